#!/usr/bin/env bash
# Builds every release artefact from clean build trees into dist/: the Debian package, the
# Windows ZIP, the page's ZIP, and dist/SHA256SUMS. The same commit gives the same bytes on
# every machine, at any path, time, time zone, locale, umask and job count (docs/release.md):
# every artefact carries the release's time, the changelog's, which SOURCE_DATE_EPOCH is set
# to here. ZV_JOBS sets the number of parallel build jobs (default: every CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ZV_INSTALL_WHY="to build the release" zv_install_missing "${ZV_RELEASE_PACKAGES[@]}"

SOURCE_DATE_EPOCH=$(cmake -DCHANGELOG=packaging/changelog -P cmake/SourceDate.cmake)
export SOURCE_DATE_EPOCH
version=$(sed -n '1s/^zozu-velko (\([^)]*\)).*/\1/p' packaging/changelog)
echo "== Zozu Velko! $version, dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')" \
     "(SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, the changelog's)"
if [ -d .git ] || [ -f .git ]; then
  if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    echo "note: the working tree has changes that are not committed; these artefacts are not the commit's"
  fi
fi

rm -rf build-release build-release-windows build-release-web dist
mkdir dist
logs=$PWD/build-release-logs
rm -rf "$logs"
mkdir -p "$logs"
# build PRESET: configures and builds one release tree, its output in build-release-logs/.
build() {
  echo "== cmake --preset $1 && cmake --build --preset $1"
  if ! { cmake --preset "$1" && cmake --build --preset "$1" -j"$ZV_JOBS"; } >"$logs/$1.log" 2>&1; then
    cat "$logs/$1.log" >&2
    echo "the $1 build failed; its output is above and in $logs/$1.log" >&2
    exit 1
  fi
}
# package TREE GENERATOR FILE: runs cpack in TREE and moves FILE to dist/.
package() {
  echo "== (cd $1 && cpack -G $2)"
  if ! (cd "$1" && cpack -G "$2" -B "$PWD/package") >"$logs/$1-cpack.log" 2>&1; then
    cat "$logs/$1-cpack.log" >&2
    exit 1
  fi
  mv "$1/package/$3" dist/
}

build release
package build-release DEB "zozu-velko_${version}_$(dpkg --print-architecture).deb"
build release-windows
package build-release-windows ZIP "zozu-velko-${version}-win64.zip"
build release-web
package build-release-web ZIP "zozu-velko-${version}-web.zip"

(cd dist && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort |
  xargs sha256sum >SHA256SUMS)
echo "== dist/ (check a download with: sha256sum -c SHA256SUMS)"
cat dist/SHA256SUMS

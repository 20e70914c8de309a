#!/usr/bin/env bash
# Test script: the release artefacts are the same bytes whoever builds them, wherever, however.
#
# The first side is what the test command's own build trees give by the documented commands: the
# .deb by cpack in the native build tree, the Windows ZIP by cpack in the Windows tree, the page's
# ZIP by cpack in the browser tree, and the Windows exe and the page's files as built there. The
# second side is scripts/release.sh run in a copy of the source tree (the files git tracks or
# would track, as they are in the working tree) at a path of about 200 characters, with umask 002,
# the time zone UTC+14, another locale, one build job and, since it runs later, another clock.
# Every pair must be equal byte for byte. On a difference it prints diffoscope's summary where
# diffoscope is installed, else the first differing member with cmp.
#
# Skipped (exit 77) without git, or before the Windows and browser trees are built.
# Usage: check_reproducible.sh SOURCE_DIR BUILD_DIR WINDOWS_BUILD WEB_BUILD WORK_DIR CPACK
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tree_copy.sh"
source=$1 build=$2 windows=$3 web=$4 work=$5 cpack=$6
skip() { echo "skipped: $*"; exit 77; }
command -v git >/dev/null || skip "git is missing (Debian: git)"
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || skip "$source is not a git checkout"
[ -f "$windows/CPackConfig.cmake" ] && [ -f "$windows/bin/zozu-velko.exe" ] ||
  skip "no Windows build in $windows: cmake --preset windows && cmake --build --preset windows"
[ -f "$web/CPackConfig.cmake" ] && [ -f "$web/web/index.html" ] ||
  skip "no browser build in $web: cmake --preset web && cmake --build --preset web"
t0=$(date +%s)
rm -rf "$work"
mkdir -p "$work/first"
version=$(sed -n '1s/^zozu-velko (\([^)]*\)).*/\1/p' "$source/packaging/changelog")
deb=zozu-velko_${version}_$(dpkg --print-architecture).deb
win_zip=zozu-velko-${version}-win64.zip
web_zip=zozu-velko-${version}-web.zip

echo "== the first side, by the documented commands in the test command's build trees"
for tree in "$build:DEB" "$windows:ZIP" "$web:ZIP"; do
  dir=${tree%:*} generator=${tree##*:}
  (cd "$dir" && "$cpack" -G "$generator" -B "$work/first/cpack") >"$work/first/cpack.log" 2>&1 ||
    { cat "$work/first/cpack.log"; echo "FAIL: cpack -G $generator in $dir"; exit 1; }
done
mv "$work/first/cpack/"*.deb "$work/first/cpack/"*.zip "$work/first/"

echo "== the second side: scripts/release.sh in a copy at a deep path, other umask, zone, locale, jobs"
# Folders are added until the copy's path has at least 200 characters.
copy=$work/second
for part in another-checkout-of-the-same-commit in-folders-nested-deep-enough \
            that-the-path-of-the-tree-passes two-hundred-characters and-then-some more; do
  [ ${#copy} -ge 189 ] && break
  copy=$copy/$part
done
copy=$copy/zozu-velko
mkdir -p "$copy"
copy_tree "$source" "$copy"
echo "copy of the tree: $copy (${#copy} characters)"
# The locale the first side did not have, of those every glibc has.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  C.UTF-8 | C.utf8) other_locale=POSIX ;;
  *) other_locale=C.UTF-8 ;;
esac
if ! (cd "$copy" && umask 002 && TZ=Pacific/Kiritimati LC_ALL=$other_locale LANG=$other_locale \
        ZV_JOBS=1 scripts/release.sh) >"$work/release.log" 2>&1; then
  cat "$work/release.log"
  echo "FAIL: scripts/release.sh failed in $copy"
  exit 1
fi
echo "built with umask 002, TZ=Pacific/Kiritimati (UTC+14), LC_ALL=$other_locale, ZV_JOBS=1"

# differs A B: explains how two files differ, as briefly as the tools here allow.
differs() {
  echo "FAIL: $1 and $2 differ"
  if command -v diffoscope >/dev/null; then
    diffoscope --no-progress --text - --max-report-size 60000 --max-page-size 60000 "$1" "$2" |
      head -n 150 || true
    return
  fi
  local a=$work/unpacked/a b=$work/unpacked/b
  rm -rf "$work/unpacked"
  mkdir -p "$a" "$b"
  case $1 in
    *.deb) (cd "$a" && ar x "$1" && mkdir data && tar -xf data.tar.* -C data)
           (cd "$b" && ar x "$2" && mkdir data && tar -xf data.tar.* -C data) ;;
    *.zip) (cd "$a" && cmake -E tar xf "$1") && (cd "$b" && cmake -E tar xf "$2") ;;
    *) cmp "$1" "$2" | head -n 1 || true; return ;;
  esac
  local member
  while IFS= read -r member; do
    if ! cmp -s "$a/$member" "$b/$member"; then
      echo "first differing member: $member"
      cmp "$a/$member" "$b/$member" | head -n 1 || true
      return
    fi
  done < <(cd "$a" && find . -type f | LC_ALL=C sort)
  echo "the members are equal: the archives differ in their own headers (dates, modes, order)"
  case $1 in
    *.deb) diff <(ar tv "$1") <(ar tv "$2") || true ;;
    *.zip) ! command -v zipinfo >/dev/null || diff <(zipinfo "$1") <(zipinfo "$2") || true ;;
  esac
  cmp "$1" "$2" | head -n 1 || true
}

failed=0
check() {
  if cmp -s "$1" "$2"; then
    echo "same bytes: $3 ($(stat -c %s "$1") bytes)"
  else
    differs "$1" "$2"
    failed=1
  fi
}
check "$work/first/$deb" "$copy/dist/$deb" "$deb"
check "$work/first/$win_zip" "$copy/dist/$win_zip" "$win_zip"
check "$work/first/$web_zip" "$copy/dist/$web_zip" "$web_zip"
# The programs as built, before packaging: the unstripped ones too.
check "$build/bin/zozu-velko" "$copy/build-release/bin/zozu-velko" "zozu-velko as built"
check "$build/bin/zozu-replay" "$copy/build-release/bin/zozu-replay" "zozu-replay as built"
check "$windows/bin/zozu-velko.exe" "$copy/build-release-windows/bin/zozu-velko.exe" \
      "zozu-velko.exe as built"
for f in zozu-velko.js zozu-velko.wasm; do
  check "$web/web/$f" "$copy/build-release-web/web/$f" "$f as built"
done
# The checksums the release lists are those of the artefacts.
(cd "$copy/dist" && sha256sum --quiet -c SHA256SUMS) || { echo "FAIL: dist/SHA256SUMS"; failed=1; }
echo "the release test took $(($(date +%s) - t0)) s"
[ $failed -eq 0 ] && rm -rf "$work"
exit $failed

#!/usr/bin/env bash
# Test script: the README's install commands (scripts/install.sh, then --uninstall), run as a
# newcomer runs them in a fresh clone: in a copy of the files git tracks, with a scratch prefix
# given. The install must build, put every file under the prefix and print a command that
# starts the game, which answers --version; the uninstall must leave no file there. A test
# installs no package: where one the build needs is missing, it is skipped (exit 77), naming it.
# Usage: check_install_script.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tree_copy.sh"
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The README's lines under "## Install", in its first ```sh block.
mapfile -t steps < <(doc_block "$source_dir/README.md" Install)
if [ "${steps[*]:-}" != "scripts/install.sh scripts/install.sh --uninstall" ]; then
  echo "FAIL: README.md's install block holds [${steps[*]:-}], which this test does not know"
  exit 1
fi

# shellcheck disable=SC1091
packages=$(bash -c 'source "$1/scripts/setup.sh" && echo "${ZV_PLAY_PACKAGES[@]}"' sh "$source_dir")
missing=()
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: scripts/install.sh would install ${missing[*]} (scripts/setup.sh's ZV_PLAY_PACKAGES)"
  exit 77
fi

# A fresh clone: the files git tracks or would track, or the whole tree without its build trees
# (a folder holding a CMakeCache.txt: a distribution's build folder, and this test's own folder,
# may lie inside the tree).
clone=$work/clone
mkdir -p "$clone"
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  copy_tree "$source_dir" "$clone"
else
  (cd "$source_dir" && tar --exclude-tag-all=CMakeCache.txt --exclude='./build*' --exclude=./dist \
    -cf - .) | tar -xf - -C "$clone"
fi
prefix=$work/prefix
files_under() { [ -d "$1" ] && (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }

echo "== scripts/install.sh --prefix $prefix"
if ! (cd "$clone" && ZV_JOBS=${ZV_JOBS:-2} scripts/install.sh --prefix "$prefix") \
    >"$work/install.log" 2>&1; then
  tail -n 40 "$work/install.log"
  fail "scripts/install.sh failed (its output: $work/install.log)"
  exit 1
fi
tail -n 4 "$work/install.log"
for file in games/zozu-velko games/zozu-replay share/applications/org.zozuvelko.ZozuVelko.desktop \
    share/man/man6/zozu-velko.6.gz share/metainfo/org.zozuvelko.ZozuVelko.metainfo.xml; do
  [ -e "$prefix/$file" ] || fail "the install put no $file under the prefix"
done
# The line it prints to start the game, indented under "Installed.".
start=$(sed -n '/^Installed\./{n;s/^  //p;}' "$work/install.log")
if [ "$start" != "$prefix/games/zozu-velko" ]; then
  fail "the install says to start the game with '$start', not $prefix/games/zozu-velko"
elif ! version=$("$start" --version); then
  fail "'$start --version' failed"
else
  echo "$start --version: $version"
fi

echo "== scripts/install.sh --uninstall --prefix $prefix"
if ! (cd "$clone" && scripts/install.sh --uninstall --prefix "$prefix") >"$work/uninstall.log" 2>&1; then
  cat "$work/uninstall.log"
  fail "scripts/install.sh --uninstall failed"
fi
left=$(files_under "$prefix")
[ -z "$left" ] || fail "after the uninstall the prefix still holds: $left"
[ $failed -eq 0 ] && echo "scripts/install.sh installed and removed the game from a copy of the tree"
exit $failed

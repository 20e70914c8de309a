#!/usr/bin/env bash
# Test script: the install and uninstall steps of docs/packaging.md ("With CMake"), run as the
# page writes them (without sudo, with this build folder, the install given a scratch prefix).
# Between them come the page's package step (cpack) and a staged install elsewhere, both of which
# rewrite CMake's build/install_manifest.txt, and a file of the install is replaced by another
# one. The uninstall must remove exactly the files the install put in the prefix, keep the
# replaced one, and touch nothing the other installs made.
# Usage: check_uninstall.sh PACKAGING_MD BUILD_DIR CPACK WORK_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tree_copy.sh"
page=$1 build=$2 cpack=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix other=$work/other
# Keeps this test's record apart from one a real install of this build tree may have left.
export ZV_INSTALL_RECORD=$work/record.txt
failed=0
fail() { echo "FAIL: $*"; failed=1; }
files_under() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }

# The page's two commands: the lines of the first ```sh block under "## With CMake", without
# sudo and the comments.
mapfile -t steps < <(doc_block "$page" "With CMake" --without-sudo)
install_step="" uninstall_step=""
for step in "${steps[@]}"; do
  case "$step" in
    "cmake --install build") install_step="cmake --install $build --prefix $prefix" ;;
    "cmake --build build --target uninstall") uninstall_step="cmake --build $build --target uninstall" ;;
    *) echo "FAIL: the install steps of $page hold '$step', which this test does not know"; exit 1 ;;
  esac
done
[ -n "$install_step" ] && [ -n "$uninstall_step" ] ||
  { echo "FAIL: $page lacks the install or the uninstall step: ${steps[*]}"; exit 1; }

echo "== $install_step"
$install_step >"$work/install.log"
installed=$(files_under "$prefix")
[ -n "$installed" ] || fail "the install put no file in $prefix"
recorded=$(sed -n "s|^[0-9a-f]\{64\}  $prefix/||p" "$ZV_INSTALL_RECORD" | sort)
[ "$recorded" = "$installed" ] || fail "the record lists other files than the install made:
$(diff <(echo "$recorded") <(echo "$installed"))"
if grep -v '^#' "$ZV_INSTALL_RECORD" | grep -vq "  $prefix/"; then
  fail "the record lists files outside $prefix"
fi

echo "== (cd $build && cpack -G DEB), into $work/package"
(cd "$build" && "$cpack" -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
echo "== DESTDIR=$other cmake --install $build"
DESTDIR=$other cmake --install "$build" >"$work/other.log"
others=$(files_under "$other")
staged=$(files_under "$work/package")

# Another installation puts its own copy of one file in place.
replaced=$(echo "$installed" | grep '\.desktop$')
echo "another installation's entry" >"$prefix/$replaced"

echo "== $uninstall_step"
$uninstall_step | tee "$work/uninstall.log"
left=$(files_under "$prefix")
[ "$left" = "$replaced" ] || fail "after the uninstall $prefix holds:
$left
expected only $replaced, which another installation had replaced"
grep -q "Left: $prefix/$replaced has changed" "$work/uninstall.log" ||
  fail "the uninstall does not say why it left $replaced"
[ "$(files_under "$other")" = "$others" ] || fail "the uninstall removed files of the staged install in $other"
[ "$(files_under "$work/package")" = "$staged" ] || fail "the uninstall removed files of cpack's staging"
[ ! -e "$ZV_INSTALL_RECORD" ] || fail "the record is still there after the uninstall"

echo "== $uninstall_step, again: nothing left to do"
$uninstall_step >"$work/again.log" || fail "a second uninstall fails"
[ "$(files_under "$prefix")" = "$replaced" ] || fail "a second uninstall changed $prefix"
exit $failed

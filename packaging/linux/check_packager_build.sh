#!/usr/bin/env bash
# Test script: a distribution can package the tree as it is. In a copy of the tree (the files git
# tracks or would track) at a path of over 200 characters, with a throwaway debian/ folder (the
# tree ships none), `dpkg-buildpackage -b` builds it with `dh $@ --buildsystem=cmake`: the flags
# of dpkg-buildflags, -DCMAKE_BUILD_TYPE=None, -DCMAKE_INSTALL_PREFIX=/usr, an install into
# DESTDIR, and the whole test suite, with the X tools, weston and Wine hidden from PATH and no
# display. Run as root, it builds as the user nobody in a network namespace with no network.
#
# It checks that
# - configure, build, install and packaging print no CMake warning;
# - the suite passes, every end-to-end case that runs a program skipped rather than failed;
# - hardening-check passes on the programs of the package debhelper made (check_hardening.sh);
# - a build without the host tools, the tests and the benchmarks finds neither GoogleTest nor
#   Google Benchmark and installs the same files, byte for byte, as the full build;
# - with the tools back on PATH, end-to-end cases that make sockets and runtime folders pass from
#   that deep build tree.
#
# Skipped (exit 77) without git, debhelper or the package's build dependencies.
# Usage: check_packager_build.sh SOURCE_DIR COPYRIGHT_FILE WORK_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tree_copy.sh"
source=$1 copyright=$2 work=$3
skip() { echo "skipped: $*"; exit 77; }
for tool in git dpkg-buildpackage dpkg-buildflags dpkg-checkbuilddeps dh hardening-check; do
  command -v $tool >/dev/null || skip "$tool is missing (Debian: git dpkg-dev debhelper devscripts)"
done
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || skip "$source is not a git checkout"
t0=$(date +%s)
version=$(sed -n '1s/^zozu-velko (\([^)]*\)).*/\1/p' "$source/packaging/changelog")
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

# Who builds: nobody, where the test runs as root (a distribution never builds as root).
as_builder=()
if [ "$(id -u)" -eq 0 ]; then
  id nobody >/dev/null 2>&1 || skip "the test runs as root and there is no user nobody to build as"
  as_builder=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  if unshare --net true 2>/dev/null; then
    as_builder=(unshare --net "${as_builder[@]}")
    echo "building as nobody, in a network namespace without network"
  else
    echo "building as nobody (unshare --net is not permitted here: with the network)"
  fi
else
  echo "building as $(id -un), with the network (only root can take it away)"
fi

rm -rf "$work"
mkdir -p "$work"
copy=$work
for part in a-distribution-unpacks-the-sources in-a-build-folder-nested-deep-enough \
            that-the-path-of-the-tree-passes two-hundred-characters and-then-some more; do
  [ ${#copy} -ge 180 ] && break
  copy=$copy/$part
done
copy=$copy/zozu-velko-$version
mkdir -p "$copy"
copy_tree "$source" "$copy"
echo "the tree: $copy (${#copy} characters)"

# The distribution's own packaging, as simple as debhelper allows.
mkdir -p "$copy/debian/source"
cp "$source/packaging/changelog" "$copy/debian/changelog"
cp "$copyright" "$copy/debian/copyright"
echo "3.0 (native)" >"$copy/debian/source/format"
cat >"$copy/debian/control" <<'CONTROL'
Source: zozu-velko
Section: games
Priority: optional
Maintainer: Zozu Velko! developers <no-address@zozu-velko.invalid>
Build-Depends: debhelper-compat (= 13), cmake, pkg-config, libwayland-dev, libwayland-bin,
 libdecor-0-dev, libx11-dev, libxext-dev, libxrandr-dev, libxinerama-dev, libxkbcommon-dev,
 zlib1g-dev, libgtest-dev, python3
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: zozu-velko
Architecture: any
Depends: ${shlibs:Depends}, ${misc:Depends}
Description: keyboard-driven side-view platform game
 A build of the tree as a distribution makes it, by the test suite.
CONTROL
printf '%s\n' '#!/usr/bin/make -f' '%:' '	dh $@ --buildsystem=cmake' \
  'override_dh_auto_configure:' \
  '	dh_auto_configure -- -DZV_INSTALL_PACKAGE_DOCS=OFF -DZV_BUILD_BENCHMARKS=OFF' \
  >"$copy/debian/rules"
chmod +x "$copy/debian/rules"
missing_deps=$(cd "$copy" && dpkg-checkbuilddeps 2>&1) || skip "$missing_deps"

# PATH without the programs the end-to-end cases and the window class test run.
hidden=(Xvfb xdotool xwd xwininfo xprop xlogo openbox wmctrl weston Xwayland wine wine64)
bin=$work/bin
mkdir -p "$bin"
for dir in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin; do
  for program in "$dir"/*; do
    name=${program##*/}
    [ -e "$bin/$name" ] && continue
    printf '%s\n' "${hidden[@]}" | grep -qxF -- "$name" && continue
    ln -s "$program" "$bin/$name"
  done
done
[ "$(id -u)" -eq 0 ] && chown -R nobody "$work"

# run_clean PATH COMMAND...: runs COMMAND as the builder, in the copy, in a clean environment.
run_clean() {
  local path=$1
  shift
  (cd "$copy" && "${as_builder[@]}" env -i PATH="$path" HOME=/nonexistent LC_ALL=C.UTF-8 \
    DEB_BUILD_OPTIONS="parallel=$jobs" "$@")
}

failed=0
fail() { echo "FAIL: $*"; failed=1; }
echo "== dpkg-buildpackage -b (dh \$@ --buildsystem=cmake), the X tools hidden from PATH"
if ! run_clean "$bin" dpkg-buildpackage -b --no-sign >"$work/dpkg-buildpackage.log" 2>&1; then
  tail -n 100 "$work/dpkg-buildpackage.log"
  echo "FAIL: dpkg-buildpackage failed (the whole log: $work/dpkg-buildpackage.log)"
  exit 1
fi
log=$work/dpkg-buildpackage.log
grep -n "CMake Warning\|CMake Deprecation Warning" "$log" && fail "CMake warned (above)"
grep -q -- "-DCMAKE_BUILD_TYPE=None" "$log" || fail "dh did not configure with -DCMAKE_BUILD_TYPE=None"
summary=$(grep -E "tests passed, [0-9]+ tests failed out of" "$log" || true)
echo "the suite under dh_auto_test: ${summary:-no summary}"
[[ $summary == "100% tests passed"* ]] || fail "the suite did not pass under dh_auto_test"
ran_e2e=$(grep -E "Test +#[0-9]+: e2e\." "$log" | grep -v "Skipped" |
  grep -vE "e2e\.(x11\.fault\.no_display|wayland\.no_surface) " || true)
[ -z "$ran_e2e" ] || fail "end-to-end cases ran (or failed) without their programs:
$ran_e2e"
skipped=$(grep -cE "Test +#[0-9]+: e2e\..*\*\*\*Skipped" "$log" || true)
echo "end-to-end cases skipped for want of their programs: $skipped"
[ "$skipped" -gt 0 ] || fail "no end-to-end case was skipped: were any registered?"
deb=$(dirname "$copy")/zozu-velko_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "dpkg-buildpackage made no $deb"

echo "== hardening-check on the programs of the package debhelper made"
if ! "$source/packaging/linux/check_hardening.sh" hardening-check c++ "$deb" "$work/hardening" \
       >"$work/hardening.log" 2>&1; then
  cat "$work/hardening.log"
  fail "hardening-check (above)"
fi
grep -E "^(note|[a-z].*:$)| (Stack protected|Fortify Source functions|Immediate binding):" \
  "$work/hardening.log" || true

echo "== the full build's install, and a build without tools, tests and benchmarks"
build=$(cd "$copy" && ls -d obj-*)
run_clean "$bin" sh -c '
  set -e
  eval "$(dpkg-buildflags --export=sh)"
  DESTDIR=$PWD/../install-full cmake --install '"$build"' >../install-full.log 2>&1
  cmake -S . -B ../build-minimal -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DZV_BUILD_TOOLS=OFF -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCHMARKS=OFF \
    -DZV_INSTALL_PACKAGE_DOCS=OFF >../build-minimal.log 2>&1
  cmake --build ../build-minimal -j'"$jobs"' >>../build-minimal.log 2>&1
  DESTDIR=$PWD/../install-minimal cmake --install ../build-minimal >>../build-minimal.log 2>&1' ||
  { tail -n 40 "$(dirname "$copy")/build-minimal.log"; fail "the minimal build failed"; }
parent=$(dirname "$copy")
grep -n "CMake Warning" "$parent/install-full.log" "$parent/build-minimal.log" &&
  fail "CMake warned (above)"
if grep -qiE "^(GTEST|GTest|benchmark)[A-Za-z_]*:" "$parent/build-minimal/CMakeCache.txt"; then
  fail "the build without tests looked for GoogleTest or Google Benchmark"
fi
# dpkg-buildflags puts _FORTIFY_SOURCE in CPPFLAGS alone, which CMake itself ignores.
fortify=$(cd "$copy" && dpkg-buildflags --get CPPFLAGS | grep -o -- "-D_FORTIFY_SOURCE=[0-9]" || true)
if [ -n "$fortify" ] &&
   ! grep -q -- "$fortify" "$parent/build-minimal/src/app/CMakeFiles/zozu-velko.dir/flags.make"; then
  fail "the build without debhelper lost CPPFLAGS' $fortify"
fi
if diff -r "$parent/install-full" "$parent/install-minimal"; then
  echo "the same files, byte for byte: $(cd "$parent/install-full" && find . -type f | wc -l) files"
else
  fail "the build without tools, tests and benchmarks installs other files (above)"
fi

echo "== with the tools on PATH: end-to-end cases that make sockets, from the deep build tree"
cases='^e2e\.(x11\.exact\.start|wayland\.no_surface|wayland\.lost)$'
if ! run_clean /usr/local/bin:/usr/bin:/bin ctest --test-dir "$build" -R "$cases" \
      --output-on-failure >"$work/deep-e2e.log" 2>&1; then
  cat "$work/deep-e2e.log"
  fail "end-to-end cases fail from $copy/$build"
fi
grep -E "Test +#|tests passed" "$work/deep-e2e.log" || true
grep -q "Skipped" "$work/deep-e2e.log" &&
  echo "note: some of them skipped here: their programs are not installed"

echo "the packager's build took $(($(date +%s) - t0)) s"
[ $failed -eq 0 ] && rm -rf "$work"
exit $failed

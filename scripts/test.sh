#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every test: the
# fuzzers for a bounded time, the Windows build, the browser build with its unit tests under
# node, the unit tests under ASan+UBSan, then the whole suite (unit, end-to-end in Xvfb, the
# Windows exe under Wine, the page in headless Chromium, Firefox and WebKitGTK, packaging, the
# release checks) in the normal build. ZV_JOBS sets the number of build and test jobs (default:
# every CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
zv_install_missing "${ZV_PACKAGES[@]}" "${ZV_TEST_PACKAGES[@]}" "${ZV_WEB_PACKAGES[@]}" \
  "${ZV_WEB_TEST_PACKAGES[@]}"
jobs=$ZV_JOBS

echo "== fuzzing (build-fuzz/)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
ZV_FUZZ_SECONDS="${ZV_FUZZ_SECONDS:-60}" fuzz/run.sh build-fuzz

echo "== the Windows build (build-windows/, mingw-w64), tested under Wine below"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"

echo "== the browser build (build-web/): the page, and the unit tests under node"
zv_build_web web
ctest --preset web -j"$jobs"

# The sanitizer build's tests also check the Windows and browser trees' files, so they run once
# those trees are current.
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

echo "== every test (build-ci/): the Windows exe under Wine and the page in Chromium, Firefox and WebKitGTK among them"
cmake --preset ci -DZV_WINDOWS_EXE="$PWD/build-windows/bin/zozu-velko.exe" -DZV_TEST_RELEASE=ON \
  >/dev/null
cmake --build --preset ci -j"$jobs"
# The test command may change this machine: it installs the package with apt and removes it.
ZV_TEST_SYSTEM_INSTALL=1 ctest --preset ci -j"$jobs"

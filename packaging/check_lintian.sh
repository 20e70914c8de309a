#!/usr/bin/env bash
# Test script: lintian reports no error and no warning on the .deb in DEB_DIR. Its notes of
# lower levels and any override are printed for the reader, not judged.
# Usage: check_lintian.sh LINTIAN DEB_DIR
set -euo pipefail
lintian=$1
debs=("$2"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb in $2"; exit 1; }
# lintian warns on stderr that it runs as root; the package is only read.
"$lintian" --fail-on error,warning --display-info --show-overrides "${debs[0]}"
echo "lintian: no error or warning in ${debs[0]}"

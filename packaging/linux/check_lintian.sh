#!/usr/bin/env bash
# Test script: lintian reports no error and no warning on the .deb in DEB_DIR and, at every level
# down to pedantic, no hardening tag (hardening-no-bindnow, hardening-no-fortify-functions, ...)
# and no unneeded section (.comment). Its other notes and any override are printed for the
# reader, not judged.
# Usage: check_lintian.sh LINTIAN DEB_DIR
set -euo pipefail
lintian=$1
debs=("$2"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb in $2"; exit 1; }
# lintian warns on stderr that it runs as root; the package is only read.
rc=0
report=$("$lintian" --fail-on error,warning --display-info --pedantic --show-overrides \
  "${debs[0]}") || rc=$?
[ -n "$report" ] && echo "$report"
if [ $rc -ne 0 ]; then
  echo "FAIL: lintian reports an error or a warning (exit code $rc)"
  exit 1
fi
if echo "$report" | grep -E ': (hardening-[a-z-]+|binary-has-unneeded-section)( |$)'; then
  echo "FAIL: lintian finds the programs not hardened, or with a section they do not need"
  exit 1
fi
echo "lintian --display-info --pedantic: no error, no warning, no hardening tag in ${debs[0]}"

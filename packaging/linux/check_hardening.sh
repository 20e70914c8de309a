#!/usr/bin/env bash
# Test script: hardening-check (devscripts) passes on every ELF file in the .deb in DEB_DIR: PIE,
# stack protector, FORTIFY, RELRO, BIND_NOW, control-flow protection.
#
# Two of its verdicts cannot be had from this code on every system, and are accepted only where
# the cause is shown, with a note:
# - control-flow protection (CET) needs every object the linker gets to be marked, the C
#   library's start files too; where the compiler's Scrt1.o lacks the IBT/SHSTK property (glibc
#   2.36 in Debian 12), no program can get the mark, and --nocfprotection is passed;
# - FORTIFY's check wants one call of a protected function: a program whose only fortifiable
#   calls are memcpy, memmove and memset with sizes the compiler cannot know (libstdc++ calls
#   them as builtins, which FORTIFY's wrappers never see) gets "only unprotected functions".
# Usage: check_hardening.sh HARDENING_CHECK CXX DEB|DEB_DIR|INSTALLED_TREE WORK_DIR
set -euo pipefail
hardening_check=$1 cxx=$2 what=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
if [ -f "$what" ]; then
  dpkg-deb --extract "$what" "$work/root"
  root=$work/root
elif compgen -G "$what/*.deb" >/dev/null; then
  debs=("$what"/*.deb)
  [ ${#debs[@]} -eq 1 ] || { echo "expected one .deb in $what"; exit 1; }
  dpkg-deb --extract "${debs[0]}" "$work/root"
  root=$work/root
else
  root=$what  # an installed tree
fi
mapfile -t elves < <(find "$root" -type f -exec sh -c \
  'for f; do [ "$(head -c 4 "$f" | od -An -tx1 | tr -d " ")" = 7f454c46 ] && echo "$f"; done' sh {} + |
  LC_ALL=C sort)
[ ${#elves[@]} -gt 0 ] || { echo "FAIL: no ELF file in $what"; exit 1; }

options=()
start_files=$("$cxx" -print-file-name=Scrt1.o)
if ! readelf -n "$start_files" 2>/dev/null | grep -q "x86 feature: .*IBT"; then
  echo "note: $start_files has no IBT/SHSTK property, so no program can be marked for CET;" \
       "checking without control-flow protection"
  options+=(--nocfprotection)
fi

failed=0
for elf in "${elves[@]}"; do
  name=${elf#"$root"/}
  report=$("$hardening_check" --verbose "${options[@]}" "$elf" || true)
  echo "$report" | sed "s|$root/||"
  verdict_lines=$(echo "$report" | grep -E '^ [A-Z].*: no' | grep -v '(ignored)' || true)
  [ -z "$verdict_lines" ] && continue
  if [ "$verdict_lines" = " Fortify Source functions: no, only unprotected functions found!" ]; then
    others=$(echo "$report" | sed -n 's/^\tunprotected: //p' | grep -vxE 'memcpy|memmove|memset' || true)
    if [ -z "$others" ]; then
      echo "note: $name calls only memcpy, memmove, memset with sizes FORTIFY cannot know" \
           "(libstdc++'s builtins); accepted"
      continue
    fi
  fi
  echo "FAIL: $name is not hardened:"
  echo "$verdict_lines"
  failed=1
done
exit $failed

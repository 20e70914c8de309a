#!/bin/sh
# Regenerates the Wayland backend's protocol code and compares it byte for byte with the
# committed files. Skipped (exit 77) where wayland-scanner or the protocol XML is missing, or
# where the scanner is another version than the one the committed files name in their first line.
# usage: check_wayland_protocols.sh GENERATE COMMITTED_DIR OUT_DIR
set -eu
generate=$1 committed=$2 out=$3
rm -rf "$out"
status=0
sh "$generate" "$out" || status=$?
[ "$status" -eq 0 ] || exit "$status"
failed=0
for file in "$out"/*; do
  name=$(basename "$file")
  if [ ! -f "$committed/$name" ]; then
    echo "$name is generated but not committed in $committed"
    failed=1
    continue
  fi
  made_by=$(head -n1 "$file")
  committed_by=$(head -n1 "$committed/$name")
  if [ "$made_by" != "$committed_by" ]; then
    echo "skipped: $name was made by another scanner ($committed_by), this one says $made_by"
    exit 77
  fi
  if ! cmp -s "$file" "$committed/$name"; then
    echo "wayland-scanner now makes another $name than the committed one:"
    diff "$committed/$name" "$file" | head -20
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "if that is intended, run: sh $generate $committed"
  exit 1
fi
echo "the protocol code in $committed is what wayland-scanner makes"

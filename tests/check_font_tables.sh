#!/bin/sh
# Regenerates the label-font tables with the font baker and compares them byte for byte with the
# committed ones. Skipped (exit 77) unless the exact font file they were baked from is installed.
# usage: check_font_tables.sh BAKE FONT FONT_SHA256 COMMITTED OUT
set -eu
bake=$1 font=$2 sha=$3 committed=$4 out=$5
if [ ! -f "$font" ] || [ "$(sha256sum "$font" | cut -d' ' -f1)" != "$sha" ]; then
  echo "skipped: $font is not the font file the tables were baked from (sha256 $sha)"
  exit 77
fi
"$bake" "$font" 13 "$out"
if ! cmp -s "$out" "$committed"; then
  echo "the font baker now makes other tables than $committed:"
  diff "$committed" "$out" | head -20
  echo "if that is intended, copy $out over $committed"
  exit 1
fi
echo "font tables match $committed"

#!/bin/sh
# Writes the Wayland protocol code the backend compiles (client headers and the interface tables)
# into OUT, with wayland-scanner from Debian's wayland-protocols XML files. The files in this
# folder are its output, committed, so that a build needs neither the scanner nor the XML.
# Exits 77 (naming what is missing) where the scanner or a protocol file is not installed.
#   generate.sh OUT        (OUT is this folder to regenerate the committed files)
set -eu
out=${1:?usage: generate.sh OUT}
scanner=$(pkg-config --variable=wayland_scanner wayland-scanner 2>/dev/null || true)
[ -n "$scanner" ] || scanner=$(command -v wayland-scanner || true)
if [ -z "$scanner" ] || [ ! -x "$scanner" ]; then
  echo "skipped: wayland-scanner is missing (Debian: libwayland-bin)"
  exit 77
fi
protocols=$(pkg-config --variable=pkgdatadir wayland-protocols 2>/dev/null || true)
[ -n "$protocols" ] || protocols=/usr/share/wayland-protocols
mkdir -p "$out"
# protocol name | its XML file under the wayland-protocols folder
for entry in \
  "xdg-shell|stable/xdg-shell/xdg-shell.xml" \
  "xdg-decoration-unstable-v1|unstable/xdg-decoration/xdg-decoration-unstable-v1.xml" \
  "fractional-scale-v1|staging/fractional-scale/fractional-scale-v1.xml" \
  "viewporter|stable/viewporter/viewporter.xml"; do
  name=${entry%%|*}
  xml=$protocols/${entry#*|}
  if [ ! -f "$xml" ]; then
    echo "skipped: $xml is missing (Debian: wayland-protocols)"
    exit 77
  fi
  "$scanner" client-header "$xml" "$out/$name-client-protocol.h"
  "$scanner" private-code "$xml" "$out/$name-protocol.c"
done

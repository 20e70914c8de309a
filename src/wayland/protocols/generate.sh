#!/bin/sh
# Writes the Wayland protocol code the backend compiles (client headers and the interface tables)
# into OUT, with wayland-scanner from Debian's wayland-protocols XML files. The files in this
# folder are its output, committed, so that a build needs neither the scanner nor the XML.
# The scanner reads each protocol without its prose (the <description> elements and summary
# attributes): the headers keep the interfaces, the signatures and each protocol's copyright,
# and the XML files stay the protocols' documentation.
# Exits 77 (naming what is missing) where the scanner, python3 or a protocol file is missing.
#   generate.sh OUT        (OUT is this folder to regenerate the committed files)
set -eu
out=${1:?usage: generate.sh OUT}
scanner=$(pkg-config --variable=wayland_scanner wayland-scanner 2>/dev/null || true)
[ -n "$scanner" ] || scanner=$(command -v wayland-scanner || true)
if [ -z "$scanner" ] || [ ! -x "$scanner" ]; then
  echo "skipped: wayland-scanner is missing (Debian: libwayland-bin)"
  exit 77
fi
command -v python3 >/dev/null || { echo "skipped: python3 is missing"; exit 77; }
protocols=$(pkg-config --variable=pkgdatadir wayland-protocols 2>/dev/null || true)
[ -n "$protocols" ] || protocols=/usr/share/wayland-protocols
mkdir -p "$out"
bare=$(mktemp)
trap 'rm -f "$bare"' EXIT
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
  python3 - "$xml" "$bare" <<'PY'
import sys
import xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
for parent in tree.iter():
    for child in [c for c in parent if c.tag == "description"]:
        parent.remove(child)
    parent.attrib.pop("summary", None)
tree.write(sys.argv[2], encoding="UTF-8", xml_declaration=True)
PY
  "$scanner" client-header "$bare" "$out/$name-client-protocol.h"
  "$scanner" private-code "$bare" "$out/$name-protocol.c"
done

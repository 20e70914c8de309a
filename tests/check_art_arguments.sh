#!/bin/sh
# zozu-art refuses a scale or size it cannot draw at (0 would divide by zero) with exit 2 and a
# message naming the argument, and still draws at the smallest and largest accepted scale.
# Usage: check_art_arguments.sh ZOZU_ART ASSETDIR
art=$1 assets=$2
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
fail=0

refused() {
  msg=$("$art" "$@" 2>&1 >/dev/null)
  rc=$?
  case "$rc:$msg" in
    "2:zozu-art: "*" must be a whole number from "*) ;;
    *) echo "zozu-art $*: exit $rc, said '$msg'; expected exit 2 and 'must be a whole number'"; fail=1 ;;
  esac
}
drawn() {
  if ! "$art" "$@" || [ ! -s "$out/ok.png" ]; then
    echo "zozu-art $*: did not write $out/ok.png"; fail=1
  fi
  rm -f "$out/ok.png"
}

for scale in 0 -1 17 2x '' ' 3' 99999999999; do
  refused png "$assets/picR0.bmp" "$out/bad.png" "$scale"
  refused sheet "$assets" "$out/bad.png" "$scale"
done
for size in 0 -16 513 x; do
  refused icon "$size" "$out/bad.png"
done
[ -e "$out/bad.png" ] && { echo "a refused command wrote $out/bad.png"; fail=1; }
drawn png "$assets/picR0.bmp" "$out/ok.png" 1
drawn png "$assets/picR0.bmp" "$out/ok.png" 16
drawn sheet "$assets" "$out/ok.png" 1
drawn icon 1 "$out/ok.png"
drawn icon 512 "$out/ok.png"
exit $fail

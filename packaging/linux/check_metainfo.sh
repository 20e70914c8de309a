#!/usr/bin/env bash
# Test script: the AppStream metadata passes `appstreamcli validate --no-net` as the build wrote
# it, and the template gives valid metadata with and without a screenshot address; an address
# AppStream cannot use is refused when the build is configured.
# Usage: check_metainfo.sh APPSTREAMCLI BUILT_METAINFO TEMPLATE WRITER APP_ID VERSION DATE WORK_DIR
set -euo pipefail
appstreamcli=$1 built=$2 template=$3 writer=$4 app_id=$5 version=$6 date=$7 work=$8
rm -rf "$work"
mkdir -p "$work"
failed=0

validate() {  # FILE: passes with no error and no warning (infos and pedantic notes are shown)
  if ! "$appstreamcli" validate --no-net --explain "$1"; then
    echo "FAIL: appstreamcli rejects $1"
    failed=1
  fi
}
echo "== as built: $built"
validate "$built"

# screenshot url | home page | bug address | the writer succeeds | the metadata lists a
# screenshot (the web addresses given are listed as given; AppStream takes no mailto:)
cases=(
  "|||yes|no"
  "https://zozu-velko.example/docs/window.png|||yes|yes"
  "file:///usr/share/zozu-velko/window.png|||no|no"
  "docs/window.png|||no|no"
  "|https://zozu-velko.example/|https://zozu-velko.example/issues|yes|no"
  "||mailto:bugs@zozu-velko.example|yes|no"
)
for case in "${cases[@]}"; do
  IFS='|' read -r url homepage bugs writes lists <<<"$case"
  out="$work/case.metainfo.xml"
  rm -f "$out"
  echo "== ZV_SCREENSHOT_URL='$url' ZV_HOMEPAGE='$homepage' ZV_BUG_URL='$bugs'"
  if cmake -DZV_METAINFO_IN="$template" -DZV_METAINFO_OUT="$out" -DZV_APP_ID="$app_id" \
      -DPROJECT_VERSION="$version" -DZV_RELEASE_DATE="$date" -DZV_SCREENSHOT_URL="$url" \
      -DZV_HOMEPAGE="$homepage" -DZV_BUG_URL="$bugs" \
      -P "$writer" >"$work/writer.log" 2>&1; then wrote=yes; else wrote=no; fi
  if [ "$wrote" != "$writes" ]; then
    echo "FAIL: writing the metadata succeeded: $wrote, expected $writes"; cat "$work/writer.log"
    failed=1
    continue
  fi
  [ "$wrote" = yes ] || continue
  validate "$out"
  if grep -q '<screenshot ' "$out"; then listed=yes; else listed=no; fi
  if [ "$listed" != "$lists" ]; then
    echo "FAIL: a screenshot is listed: $listed, expected $lists"
    failed=1
  fi
  for pair in "homepage|$homepage" "bugtracker|$bugs"; do
    IFS='|' read -r type address <<<"$pair"
    if [[ "$address" == https://* ]]; then want=1; else want=0; fi
    got=$(grep -c "<url type=\"$type\">" "$out" || true)
    if [ "$got" != "$want" ] || { [ "$want" = 1 ] && ! grep -qF ">$address</url>" "$out"; }; then
      echo "FAIL: the $type address is listed $got times, expected $want ('$address')"
      failed=1
    fi
  done
done
exit $failed

#!/usr/bin/env bash
# Test script: `apt install ./<package>.deb` puts every file dpkg lists for zozu-velko on this
# machine, and `apt remove zozu-velko` takes every one of them away again, leaving no folder of
# its own and no trace in dpkg's database.
#
# It changes the machine's installed packages, so it runs only when asked for, with
# ZV_TEST_SYSTEM_INSTALL=1 in its environment, and as root (exit 77 otherwise), never touches a
# zozu-velko that was installed before it (exit 77), and removes the package again on every way
# out, failures included.
# Usage: check_apt_round_trip.sh DEB_DIR APP_ID (the desktop entry's name)
set -euo pipefail
if [ "${ZV_TEST_SYSTEM_INSTALL:-}" != 1 ]; then
  echo "skipped: it installs and removes the package on this machine;" \
       "run ctest with ZV_TEST_SYSTEM_INSTALL=1 to let it (scripts/test.sh does)"
  exit 77
fi
debs=("$1"/*.deb)
app_id=$2
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb in $1"; exit 1; }
deb=$(realpath "${debs[0]}")
package=zozu-velko

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
status() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed; }
if [ "$(status)" != not-installed ]; then
  echo "skipped: $package is already on this machine ($(status)); this test leaves it alone"
  exit 77
fi

export DEBIAN_FRONTEND=noninteractive
# Waits for another apt or dpkg to finish rather than failing on its lock.
apt_opts=(-y -q -o DPkg::Lock::Timeout=300)
installed_by_us=no
cleanup() {
  if [ "$installed_by_us" = yes ] && [ "$(status)" != not-installed ]; then
    echo "cleaning up: removing $package"
    apt-get "${apt_opts[@]}" purge "$package" >/dev/null 2>&1 || dpkg --purge "$package" || true
  fi
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

echo "== apt install $deb"
installed_by_us=yes
apt "${apt_opts[@]}" install "$deb" 2>&1 | grep -v '^WARNING: apt does not have a stable CLI'
[ "$(status)" = installed ] || { echo "FAIL: $package is '$(status)' after apt install"; exit 1; }

mapfile -t listed < <(dpkg -L "$package")
files=() folders=()
for path in "${listed[@]}"; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then folders+=("$path"); else files+=("$path"); fi
done
echo "dpkg -L: ${#files[@]} files in ${#folders[@]} folders"
for path in /usr/games/zozu-velko /usr/games/zozu-replay /usr/share/man/man6/zozu-velko.6.gz \
            /usr/share/applications/$app_id.desktop; do
  printf '%s\n' "${files[@]}" | grep -qx "$path" || fail "dpkg does not list $path"
done
for path in "${files[@]}"; do
  [ -f "$path" ] || fail "dpkg lists $path, which is not on disk"
done
# The installed manual page is found by name.
man -w zozu-velko >/dev/null 2>&1 || fail "man does not find zozu-velko after the install"

echo "== apt remove $package"
apt "${apt_opts[@]}" remove "$package" 2>&1 | grep -v '^WARNING: apt does not have a stable CLI'
[ "$(status)" = not-installed ] || fail "dpkg still knows $package as '$(status)' after apt remove"
for path in "${files[@]}"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is still there after apt remove"
done
# A folder may stay only while another package owns it too.
for path in "${folders[@]}"; do
  [ -e "$path" ] || continue
  dpkg-query -S "$path" >/dev/null 2>&1 || fail "$path is still there after apt remove and no package owns it"
done
installed_by_us=no
exit $failed

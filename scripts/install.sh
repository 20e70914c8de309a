#!/usr/bin/env bash
# Installs the game on this machine, from a fresh clone, with one command: the Debian packages
# that building it needs (those alone, no test tools), a build of the programs (the play preset,
# in build-play/, the tree scripts/run.sh plays from), then one of
#   scripts/install.sh                    cmake --install, under /usr/local
#   scripts/install.sh --prefix DIR       the same under DIR
#   scripts/install.sh --deb              the Debian package (in build-play/package/), with apt
# and the way back:
#   scripts/install.sh --uninstall        removes the files the cmake install put there
#   scripts/install.sh --uninstall --deb  apt remove zozu-velko
# Root is needed only to write where you may not (/usr/local, apt): the script asks sudo for it
# when you are not root. ZV_JOBS sets the number of build jobs (default: every CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

mode=install deb=0 prefix=/usr/local
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix)
      [ $# -ge 2 ] || { echo "scripts/install.sh: --prefix needs a folder" >&2; exit 2; }
      prefix=$2
      shift 2 ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    --deb) deb=1; shift ;;
    --uninstall) mode=uninstall; shift ;;
    --help) sed -n '2,12s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "scripts/install.sh: unknown argument '$1' (scripts/install.sh --help lists them)" >&2
       exit 2 ;;
  esac
done
case "$prefix" in
  /*) ;;
  *) prefix=$PWD/$prefix ;;
esac

# as_root_for PATH COMMAND...: runs COMMAND, through sudo when PATH (or the folder it would be
# made in) is not yours to write and you are not root.
as_root_for() {
  local path=$1
  shift
  while [ ! -e "$path" ]; do path=$(dirname "$path"); done
  if [ "$(id -u)" -eq 0 ] || [ -w "$path" ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "scripts/install.sh: $path is not yours to write, and there is no sudo: run this as root" >&2
    exit 1
  fi
}
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q)

if [ "$mode" = uninstall ]; then
  if [ "$deb" = 1 ]; then
    echo "== apt-get remove zozu-velko"
    as_root_for /var/lib/dpkg "${apt[@]}" remove zozu-velko
  else
    [ -f build-play/zozu-velko-install-record.txt ] ||
      { echo "scripts/install.sh: build-play/ has installed nothing to remove" >&2; exit 1; }
    echo "== cmake --build build-play --target uninstall"
    as_root_for "$prefix" cmake --build build-play --target uninstall
  fi
  exit 0
fi

packages=("${ZV_PLAY_PACKAGES[@]}")
[ "$deb" = 1 ] && packages+=("${ZV_DEB_PACKAGES[@]}")
ZV_INSTALL_WHY="to build and install the game" zv_install_missing "${packages[@]}"
echo "== cmake --preset play && cmake --build --preset play (build-play/)"
cmake --preset play >/dev/null
cmake --build --preset play -j"$ZV_JOBS"

if [ "$deb" = 1 ]; then
  version=$(sed -n '1s/^zozu-velko (\([^)]*\)).*/\1/p' packaging/changelog)
  deb_file=$PWD/build-play/package/zozu-velko_${version}_$(dpkg --print-architecture).deb
  echo "== (cd build-play && cpack -G DEB): $deb_file"
  (cd build-play && cpack -G DEB -B "$PWD/package" >/dev/null)
  echo "== apt-get install $deb_file"
  as_root_for /var/lib/dpkg "${apt[@]}" install "$deb_file"
  games=/usr/games
else
  echo "== cmake --install build-play --prefix $prefix"
  as_root_for "$prefix" cmake --install build-play --prefix "$prefix"
  games=$prefix/games
fi
# The menu and man find what lies under /usr and /usr/local; elsewhere, the files themselves.
case "$games" in
  /usr/games | /usr/local/games)
    echo "Installed. Start the game from the desktop's Games menu (Zozu Velko!), or run"
    manual="man zozu-velko" ;;
  *)
    echo "Installed. Start the game with"
    manual="man -l $prefix/share/man/man6/zozu-velko.6.gz" ;;
esac
echo "  $games/zozu-velko"
echo "\"$manual\" is its manual; \"scripts/install.sh --uninstall$([ "$deb" = 1 ] && echo " --deb")\" takes it away again."

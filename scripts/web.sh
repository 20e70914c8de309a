#!/usr/bin/env bash
# Installs what is missing (emscripten, CMake, make, python3: nothing the tests alone need),
# builds the game for the browser into build-web-play/web/ and serves that folder on 127.0.0.1
# (port 8493, or the first argument; 0 picks a free one) the way a careful host would: a strict
# Content-Security-Policy, and every file revalidated by its ETag so that a reload takes a
# rebuild (scripts/web_serve.py, docs/browser.md). Open the printed address; Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
port="${1:-8493}"
case "$port" in
  *[!0-9]* | "") echo "usage: scripts/web.sh [PORT]" >&2; exit 2 ;;
esac
ZV_INSTALL_WHY="to build the game for the browser and serve it" \
  zv_install_missing "${ZV_WEB_PACKAGES[@]}"
# A port in use is said at once, not after the build.
/usr/bin/python3 scripts/web_serve.py --check-port "$port"
zv_build_web web-play
exec /usr/bin/python3 scripts/web_serve.py build-web-play/web "$port"

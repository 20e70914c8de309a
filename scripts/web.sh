#!/usr/bin/env bash
# Installs what is missing, builds the game for the browser into build-web/web/ and serves it on
# 127.0.0.1 (port 8493, or the first argument); open the printed address. Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
zv_install_missing "${ZV_PACKAGES[@]}" "${ZV_WEB_PACKAGES[@]}" python3
zv_build_web --target zozu-velko
port="${1:-8493}"
echo "Zozu Velko! in the browser: http://127.0.0.1:${port}/"
exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/web

#!/usr/bin/env bash
# Installs what is missing, builds the game into build/bin and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
zv_install_missing "${ZV_PACKAGES[@]}"
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target zozu-velko
exec ./build/bin/zozu-velko

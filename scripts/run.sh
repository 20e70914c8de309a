#!/usr/bin/env bash
# Installs what is missing to play, builds the game alone (the "play" preset: no tests, no
# benchmarks, so neither GoogleTest nor Google Benchmark is needed) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ZV_INSTALL_WHY="to build and play the game" zv_install_missing "${ZV_PLAY_PACKAGES[@]}"
cmake --preset play >/dev/null
cmake --build --preset play -j"$ZV_JOBS" --target zozu-velko
exec ./build-play/bin/zozu-velko

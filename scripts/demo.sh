#!/usr/bin/env bash
# Builds recplay, writes the demo player files (the recplay program with demo recordings
# appended) and starts the first one.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

out=build/release/demo-player
build/release/tools/recpack/recpack demo --player build/release/recplay -o "$out"
build/release/tools/recpack/recpack info "$out"
# Three recordings in one player file, for the recording menu.
build/release/tools/recpack/recpack demo --player build/release/recplay -o build/release/demo-catalog --catalog
echo "Three recordings in one player file: build/release/demo-catalog"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
    echo
    echo "There is no display to show the player on. Run it on a desktop:"
    echo "    $out"
    echo "or in a virtual display:"
    echo "    xvfb-run -s '-screen 0 1600x1000x24' $out"
    exit 0
fi
exec "$out" "$@"

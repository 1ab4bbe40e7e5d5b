#!/usr/bin/env bash
# Builds recplay and its tools, writes the demo player file and shows what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

out=build/release/demo-player
QT_QPA_PLATFORM=offscreen build/release/tools/recpack/recpack demo --player build/release/tools/recpack/recpack -o "$out"
build/release/tools/recpack/recpack info "$out"

#!/usr/bin/env bash
# Builds and runs every test: the release build's whole suite (which makes the Debian
# package from that build and checks it), the address+undefined sanitizer build's tests of
# the libraries without windows, the thread sanitizer build's tests of everything that runs
# threads, and last every fuzz target for 30 seconds on its seed corpus (clang,
# address+undefined). Exits non-zero on any failure or fuzz finding.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
# Compiler cache where there is one: paths inside the checkout are kept relative, so a
# fresh checkout in another folder reuses what an earlier build compiled.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD"
fi
export QT_QPA_PLATFORM=offscreen
# The tests that need a server or a browser fail rather than skip when it is missing: setup.sh
# has installed everything they need.
export CI="${CI:-1}"

echo "== release build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

echo "== address + undefined sanitizer build (libraries without windows)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset asan -j "$jobs" -L nongui

echo "== thread sanitizer build (the tests that run timers, the sound thread and the player)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --preset tsan -j "$jobs" -L threads

echo "== fuzz targets, 30 s each (clang, address + undefined sanitizers)"
FUZZ_JOBS="$jobs" scripts/fuzz.sh all 30

#!/usr/bin/env bash
# Makes the Debian package of recplay and recpack from the release build and prints its
# path on standard output; everything else it says goes to standard error.
set -euo pipefail

usage="usage: scripts/package.sh [--from BUILD_DIR] [--output DIR]
Installs the Debian packages the build needs when they are missing, builds the release
preset and makes the Debian package with CPack (cpack -G DEB). Prints the package's path.

  --from BUILD_DIR  package this configured and built folder as it is: no setup, no
                    configure, no build
  --output DIR      where the package goes (default: BUILD_DIR/packages)
  --help, -h        show this text

Install the package with: apt install ./recplay_VERSION_ARCH.deb"

fail_usage() {
    echo "scripts/package.sh: $1" >&2
    echo "$usage" | head -n 1 >&2
    exit 2
}

from="" output=""
while [ $# -gt 0 ]; do
    case "$1" in
        --help | -h) echo "$usage"; exit 0 ;;
        --from)
            [ $# -ge 2 ] && [ -n "$2" ] || fail_usage "--from needs a folder"
            [ -z "$from" ] || fail_usage "--from is given twice"
            from=$2
            shift 2 ;;
        --output)
            [ $# -ge 2 ] && [ -n "$2" ] || fail_usage "--output needs a folder"
            [ -z "$output" ] || fail_usage "--output is given twice"
            output=$2
            shift 2 ;;
        *) fail_usage "unknown argument '$1'" ;;
    esac
done
# Folders given are taken from where the script was started.
[ -n "$from" ] && from=$(realpath -m -- "$from")
[ -n "$output" ] && output=$(realpath -m -- "$output")

cd "$(dirname "$0")/.."
if [ -z "$from" ]; then
    {
        scripts/setup.sh
        cmake --preset release >/dev/null
        cmake --build --preset release -j "$(nproc)"
    } >&2
    from=$PWD/build/release
fi
[ -f "$from/CPackConfig.cmake" ] || { echo "scripts/package.sh: $from is not a configured build folder" >&2; exit 1; }
[ -n "$output" ] || output=$from/packages

mkdir -p "$output"
rm -f "$output"/recplay_*.deb
# CPack works in a folder of its own inside the build (its _CPack_Packages staging tree
# stays out of DIR), and only the package is moved to DIR.
staging=$(mktemp -d "$from/cpack.XXXXXX")
trap 'rm -rf "$staging"' EXIT
(cd "$from" && cpack --config CPackConfig.cmake -G DEB -B "$staging") >&2
packages=("$staging"/recplay_*.deb)
[ -f "${packages[0]}" ] || { echo "scripts/package.sh: cpack made no package" >&2; exit 1; }
mv -f "${packages[0]}" "$output/"
echo "$output/$(basename "${packages[0]}")"

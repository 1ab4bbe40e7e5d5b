#!/usr/bin/env bash
# Installs the Debian packages recplay builds, tests, runs and packages with, but only
# those that are missing. Needs root (or sudo) when something has to be installed.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev
    libturbojpeg0-dev libdeflate-dev
    libmpg123-dev libsoundtouch-dev librubberband-dev libavcodec-dev libavutil-dev libsdl2-dev
    libavformat-dev libavfilter-dev libswscale-dev libswresample-dev
    ffmpeg
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    fonts-dejavu-core
    libzstd-dev nettle-dev libicu-dev python3-fonttools
    debootstrap bubblewrap pulseaudio pulseaudio-utils imagemagick
    xvfb xauth openbox xdotool x11-utils shared-mime-info
    dpkg-dev desktop-file-utils file groff-base
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages recplay builds, tests, runs and packages with, but only
# those that are missing. Needs root (or sudo) when something has to be installed.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev
    libturbojpeg0-dev libdeflate-dev
    libmpg123-dev libsoundtouch-dev librubberband-dev libavcodec-dev libavutil-dev libsdl2-dev
    libavformat-dev libavfilter-dev libswscale-dev libswresample-dev libwebp-dev
    ffmpeg
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    fonts-dejavu-core
    libzstd-dev nettle-dev libicu-dev python3-fonttools
    debootstrap bubblewrap pulseaudio pulseaudio-utils imagemagick
    xvfb xauth openbox xdotool x11-utils shared-mime-info
    libxcb1-dev libxcb-shm0-dev libxcb-damage0-dev libxcb-xfixes0-dev libxcb-xinput-dev
    libxcb-randr0-dev libxcb-xtest0-dev libpulse-dev pulseaudio x11-xserver-utils
    libpipewire-0.3-dev libspa-0.2-dev libsystemd-dev
    sway xdg-desktop-portal xdg-desktop-portal-wlr pipewire pipewire-bin pipewire-pulse wireplumber
    dbus dbus-daemon libglib2.0-bin libwayland-dev wayland-protocols
    dpkg-dev desktop-file-utils file groff-base
    chromium
)
# Node and npm build the share page's player (web/); any node from 18 on will do, so a
# NodeSource one already installed is kept.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The share page's npm packages (esbuild, playwright-core), exactly as web/package-lock.json
# lists them, when they are missing or older than the lock file; npm's cache is used first,
# so that a second checkout needs no network.
web="$(cd "$(dirname "$0")/../web" && pwd)"
if [ ! -f "$web/node_modules/.package-lock.json" ] ||
    [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    (cd "$web" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
fi

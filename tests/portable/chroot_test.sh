#!/usr/bin/env bash
# A portable player file played on bare Debian systems: a debootstrap (minbase) of Debian 11
# (C library 2.31, no Qt 6 in its archive) and of Debian 13, with nothing added but a user.
# Only the X socket of the test's Xvfb and the socket of its sound server are made visible in
# the chroot. The file is started there as that ordinary user, with the frame range keyword:
# its first picture must reach the screen (a screenshot shows the recording's own colours),
# its sound the sound server (the server's output is recorded), and it must end with status 0.
#
# The chroots are made once and kept outside the checkout, in $RECPLAY_TEST_CHROOTS (default
# /var/cache/recplay-test/SUITE), for every later run; remove that folder to make them anew.
# usage: chroot_test.sh RECPACK PORTABLE_IMAGE [SUITE...]   (default: bullseye trixie)
set -euo pipefail

RECPACK=$1
shift 2
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bullseye trixie)
chroots=${RECPLAY_TEST_CHROOTS:-/var/cache/recplay-test}
mirror=${RECPLAY_TEST_MIRROR:-http://deb.debian.org/debian}
WORK=$(mktemp -d)
source "$(dirname "$0")/session.sh"
trap 'stop_started; rm -rf "$WORK"' EXIT

need_root
need_command debootstrap debootstrap
need_command unshare util-linux

readonly viewer_uid=4242

# Makes the chroot of a suite unless it is there: debootstrap into a scratch folder, a user
# added, then renamed into place (a run that stops half-way leaves no chroot to trust).
make_chroot() {  # suite
    local root=$chroots/$1 partial=$chroots/$1.partial
    [ -f "$root/.recplay-test-ready" ] && return 0
    rm -rf "$partial"
    if ! debootstrap --variant=minbase "$1" "$partial" "$mirror" >"$chroots/$1.log" 2>&1; then
        tail -20 "$chroots/$1.log"
        return 1
    fi
    echo "viewer:x:$viewer_uid:$viewer_uid:recplay test viewer:/home/viewer:/bin/sh" >>"$partial/etc/passwd"
    echo "viewer:x:$viewer_uid:" >>"$partial/etc/group"
    rm -rf "$partial"/var/cache/apt/archives/*.deb "$partial"/var/lib/apt/lists/*
    touch "$partial/.recplay-test-ready"
    rm -rf "$root"
    mv "$partial" "$root"
}

mkdir -p "$chroots"
# One maker at a time; the suites' chroots are made side by side.
exec 9>"$chroots/.lock"
flock 9
started=$(date +%s)
makers=()
for suite in "${suites[@]}"; do
    make_chroot "$suite" &
    makers+=($!)
done
for i in "${!makers[@]}"; do
    wait "${makers[$i]}" || { echo "FAIL: the ${suites[$i]} chroot could not be made (debootstrap from $mirror)"; exit 1; }
done
flock -u 9
echo "chroots ready in $(($(date +%s) - started)) s: ${suites[*]} in $chroots"

start_display
start_sound_server
make_demo

for suite in "${suites[@]}"; do
    root=$chroots/$suite
    echo "== $suite: $(chroot "$root" /lib/x86_64-linux-gnu/libc.so.6 | sed -n 1p)"
    home=$root/home/viewer
    rm -rf "$home"
    mkdir -p "$home" "$root/tmp/.X11-unix" "$root/run/recplay-pulse"
    cp "$WORK/demo-portable" "$home/demo"
    chown -R "$viewer_uid:$viewer_uid" "$home"
    touch "$root/tmp/.X11-unix/X$DISPLAY_NUMBER"
    start_recording "$WORK/$suite.raw"
    # A mount namespace of its own: the mounts vanish with it, whatever happens.
    unshare --mount --propagation private bash -c '
        set -e
        root=$1 display=$2 pulse=$3
        mount --rbind /dev "$root/dev"
        mount -t proc proc "$root/proc"
        mount --bind "/tmp/.X11-unix/X$display" "$root/tmp/.X11-unix/X$display"
        mount --bind "$pulse" "$root/run/recplay-pulse"
        exec chroot --userspec='"$viewer_uid:$viewer_uid"' "$root" /usr/bin/env -i HOME=/home/viewer \
            USER=viewer PATH=/usr/bin:/bin DISPLAY=":$display" PULSE_SERVER=unix:/run/recplay-pulse/native \
            /home/viewer/demo "framerange(0,30)"' bash "$root" "$DISPLAY_NUMBER" "$WORK/pulse" \
        >"$WORK/$suite.log" 2>&1 &
    player=$!
    started_pids+=($player)
    check_played "$suite" "$player"
    runtime=$(ls -d "$home"/.cache/recplay/runtime-* 2>/dev/null | sed -n 1p)
    if [ -z "$runtime" ] || [ "$(stat -c %u:%a "$runtime")" != "$viewer_uid:700" ]; then
        fail "$suite: the runtime was not unpacked into the user's private cache folder"
    fi
    if [ $failures -ne 0 ]; then
        echo "-- the player's output:"
        cat "$WORK/$suite.log"
    fi
    rm -f "$root/tmp/.X11-unix/X$DISPLAY_NUMBER"
done

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "the portable demo played in: ${suites[*]}"

#!/usr/bin/env bash
# A portable player file started in a sandbox (bubblewrap) whose /usr is empty and which has
# no /lib, /bin or /etc of the host at all: only the player file, the X socket of the test's
# Xvfb and its sound server's socket. It runs as an ordinary user of a user namespace, plays
# its first frames with picture and sound and ends with status 0.
# usage: sandbox_test.sh RECPACK PORTABLE_IMAGE
set -euo pipefail

RECPACK=$1
WORK=$(mktemp -d)
source "$(dirname "$0")/session.sh"
trap 'stop_started; rm -rf "$WORK"' EXIT

need_command bwrap bubblewrap
start_display
start_sound_server
make_demo
start_recording "$WORK/sandbox.raw"
bwrap --unshare-all --unshare-user --uid 4242 --gid 4242 --die-with-parent --clearenv \
    --proc /proc --dev /dev --tmpfs /tmp --tmpfs /usr --tmpfs /home \
    --dir /tmp/.X11-unix --ro-bind "/tmp/.X11-unix/X$DISPLAY_NUMBER" "/tmp/.X11-unix/X$DISPLAY_NUMBER" \
    --ro-bind "$WORK/pulse" /run/pulse --ro-bind "$WORK/demo-portable" /home/viewer/demo \
    --setenv HOME /home/viewer --setenv DISPLAY ":$DISPLAY_NUMBER" --setenv PULSE_SERVER unix:/run/pulse/native \
    /home/viewer/demo "framerange(0,30)" >"$WORK/player.log" 2>&1 &
player=$!
started_pids+=($player)
check_played sandbox "$player"
if [ $failures -ne 0 ]; then
    cat "$WORK/player.log"
    echo "$failures failed"
    exit 1
fi
echo "the portable demo played in a sandbox without the host's /usr"

#!/usr/bin/env bash
# Runs one command inside a private headless Wayland desktop: sway on its headless backend,
# PipeWire with WirePlumber and its pulse server, and the screen-cast portal
# (xdg-desktop-portal with xdg-desktop-portal-wlr), all on a D-Bus session bus of their own.
#
#   wayland-session.sh [--size WxH] [--portal-preload SHIM.so] -- COMMAND [ARGS...]
#
# The command runs with WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, SWAYSOCK
# and RECPLAY_WL_DIR (the session's folder) set, and with a home of its own, so that
# recpack's settings (the portal's restore tokens) start empty. Everything is stopped
# afterwards and the command's exit status returned.
#
# --portal-preload names tests/capture/screencopyshim.c built, loaded into
# xdg-desktop-portal-wlr: without it, Debian 12's portal backend cannot screen-cast from a
# compositor without a GPU (the shim's comment says why).
#
# The portal's output chooser is tests/capture/portal-chooser.sh: it stands for the
# desktop's dialog, logs every call to $RECPLAY_WL_DIR/chooser.log and answers what
# $RECPLAY_WL_DIR/chooser.answer says (an output name, or "refuse"); without that file it
# picks the first output.
#
# When a program of the session is missing: exit 77 (ctest's skip) with the reason on a
# developer's machine, but exit 1 under CI (CI set), where a skip would hide a broken setup.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
size=1280x720
preload=""
while [ $# -gt 0 ]; do
    case "$1" in
    --size) size="$2"; shift 2 ;;
    --portal-preload) preload="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--size WxH] [--portal-preload SHIM.so] -- COMMAND [ARGS...]" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--size WxH] [--portal-preload SHIM.so] -- COMMAND [ARGS...]" >&2; exit 2; }

unavailable() {
    echo "wayland-session: $*" >&2
    if [ -n "${CI:-}" ]; then exit 1; fi
    echo "wayland-session: skipped (install the packages of scripts/setup.sh)" >&2
    exit 77
}

for program in sway swaymsg pipewire wireplumber dbus-daemon gdbus \
    /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr; do
    command -v "$program" >/dev/null || unavailable "$program is not installed"
done

dir="$(mktemp -d /tmp/recplay-wayland.XXXXXX)"
chmod 0711 "$dir"
pids=()

stop_all() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        for _ in $(seq 50); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
        kill -9 "${pids[i]}" 2>/dev/null
    done
    # A portal backend the session bus started again after a test ended the first one.
    [ -f "$dir/portal-backend.pid" ] && kill "$(cat "$dir/portal-backend.pid")" 2>/dev/null
    if [ -n "${KEEP_WAYLAND_SESSION:-}" ]; then
        echo "wayland-session: kept $dir" >&2
    else
        rm -rf "$dir"
    fi
}
trap stop_all EXIT
trap 'exit 130' INT TERM

fail() {
    echo "wayland-session: $*" >&2
    for log in "$dir"/*.log; do
        [ -f "$log" ] || continue
        echo "---- $(basename "$log") (last lines)" >&2
        tail -n 15 "$log" >&2
    done
    if [ -n "${CI:-}" ]; then exit 1; fi
    exit 77
}

# Waits until a file exists (sockets), at most 10 s.
wait_for_file() {
    for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
    return 1
}

# The programs of the session run as root except sway, which refuses to run as root: it
# runs as nobody with a runtime folder of its own; clients reach its socket by full path.
mkdir -m 0700 "$dir/run" "$dir/home" "$dir/sway"
export XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home"
export XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share"
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland RECPLAY_WL_DIR="$dir"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS PULSE_SERVER

cat >"$dir/sway.conf" <<EOF
output HEADLESS-1 mode ${size} position 0 0
xwayland disable
default_border none
default_floating_border none
focus_follows_mouse no
EOF
chmod 0644 "$dir/sway.conf"

sway_env=(env XDG_RUNTIME_DIR="$dir/sway" HOME="$dir/sway" WLR_BACKENDS=headless
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman)
if [ "$(id -u)" -eq 0 ]; then
    chown nobody: "$dir/sway"
    sway_env+=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups)
fi
"${sway_env[@]}" sway -c "$dir/sway.conf" >"$dir/sway.log" 2>&1 &
pids+=($!)
wait_for_file "$dir/sway/wayland-1" || fail "sway did not start"
export WAYLAND_DISPLAY="$dir/sway/wayland-1"
for _ in $(seq 100); do
    SWAYSOCK="$(ls "$dir"/sway/sway-ipc.*.sock 2>/dev/null | head -n 1)"
    [ -n "$SWAYSOCK" ] && break
    sleep 0.1
done
export SWAYSOCK
swaymsg -q -t get_outputs >/dev/null 2>&1 || fail "sway's command socket does not answer"

cat >"$dir/xdpw.conf" <<EOF
[screencast]
chooser_type=dmenu
chooser_cmd=$here/portal-chooser.sh
EOF
# The portal backend runs through this wrapper, which the session bus also runs when the
# backend is asked for after it ended (a test ends it to see a screen cast end); its pid is
# in portal-backend.pid.
cat >"$dir/xdpw-start.sh" <<WRAPPER
#!/bin/sh
echo \$\$ >"$dir/portal-backend.pid"
LD_PRELOAD="$preload" exec /usr/libexec/xdg-desktop-portal-wlr -l DEBUG -c "$dir/xdpw.conf" >>"$dir/xdpw.log" 2>&1
WRAPPER
chmod 0755 "$dir/xdpw-start.sh"
mkdir -p "$XDG_DATA_HOME/dbus-1/services"
cat >"$XDG_DATA_HOME/dbus-1/services/org.freedesktop.impl.portal.desktop.wlr.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.impl.portal.desktop.wlr
Exec=$dir/xdpw-start.sh
SERVICE
dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" >"$dir/dbus.log" 2>&1 &
pids+=($!)
wait_for_file "$dir/bus" || fail "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"

pipewire >"$dir/pipewire.log" 2>&1 &
pids+=($!)
wait_for_file "$XDG_RUNTIME_DIR/pipewire-0" || fail "pipewire did not start"
wireplumber >"$dir/wireplumber.log" 2>&1 &
pids+=($!)
if command -v pipewire-pulse >/dev/null; then
    pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
    pids+=($!)
fi

"$dir/xdpw-start.sh" &
pids+=($!)
gdbus wait --session --timeout 10 org.freedesktop.impl.portal.desktop.wlr >/dev/null 2>&1 ||
    fail "xdg-desktop-portal-wlr did not start"
# Only the wlroots portal backend is offered, whatever other desktops' backends are installed.
mkdir "$dir/portals"
cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$dir/portals/"
XDG_DESKTOP_PORTAL_DIR="$dir/portals" /usr/libexec/xdg-desktop-portal >"$dir/portal.log" 2>&1 &
pids+=($!)
gdbus wait --session --timeout 10 org.freedesktop.portal.Desktop >/dev/null 2>&1 ||
    fail "xdg-desktop-portal did not start"

"$@"
status=$?
exit $status

#!/usr/bin/env bash
# The real recplay on a virtual display (Xvfb) with a window manager (openbox), as a person
# meets it: a recording as large as the screen opens as a window whose frame and title bar
# lie on the screen, centred, with the control window beside the picture; in full screen the
# control window comes back at the screen's bottom edge and goes again; a file that cannot be
# played (a plain video, a FIFO) and a player file cut while it plays each leave a box that
# stays until it is answered, then recplay ends with status 1 and the message on stderr.
# usage: desktop_test.sh BUILD_DIR [SHOTS_DIR]   (SHOTS_DIR: keep screenshots there)
set -euo pipefail

build=$1 shots=${2:-}
recplay=$build/recplay recpack=$build/tools/recpack/recpack
width=1280 height=800

missing=()
for tool in Xvfb openbox xdotool xprop xwininfo; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "desktop_test: ${missing[*]} not installed (scripts/setup.sh installs them)"
    # On a developer machine without them the test is skipped; in CI it fails.
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The display and its window manager.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
for _ in $(seq 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
# On a busy machine openbox now and then fails to open the display it was given: it is
# started again (up to three times) until it runs and has said it manages the screen.
for _ in 1 2 3; do
    openbox >>"$work/openbox.log" 2>&1 &
    wm=$!
    pids+=($wm)
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
        kill -0 "$wm" 2>/dev/null || break
        sleep 0.1
    done
    sleep 0.3
    kill -0 "$wm" 2>/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window && break
done
kill -0 "$wm" 2>/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window ||
    { cat "$work/openbox.log"; echo "FAIL: openbox did not start"; exit 1; }

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime SDL_AUDIODRIVER=dummy
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# A screenshot to look at, when asked for (ImageMagick's import).
shot() { [ -z "$shots" ] || { mkdir -p "$shots" && import -window root "$shots/$1.png" 2>/dev/null || true; }; }

# The first visible window whose name matches, waited for up to 10 s.
window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    return 1
}
visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# Waits up to 5 s for a window to show (or, with "not", to go).
until_shown() {
    for _ in $(seq 50); do visible "$1" && return 0; sleep 0.1; done
    return 1
}
until_gone() {
    for _ in $(seq 50); do visible "$1" || return 0; sleep 0.1; done
    return 1
}

# A window's frame on the screen: "x y width height" with the window manager's borders and
# title bar (_NET_FRAME_EXTENTS: left, right, top, bottom).
frame() {
    local info x y w h l r t b
    [ -n "$1" ] || return 1
    info=$(xwininfo -id "$1")
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/.*Width: *//p' <<<"$info")
    h=$(sed -n 's/.*Height: *//p' <<<"$info")
    # The window manager sets the extents a moment after the window shows.
    for _ in $(seq 50); do
        xprop -id "$1" _NET_FRAME_EXTENTS | grep -q '= ' && break
        sleep 0.1
    done
    read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //; s/,//gp') || true
    if [ -z "$b" ]; then
        echo "FAIL: window $1 has no frame from the window manager (openbox running: $(kill -0 "$wm" 2>/dev/null && echo yes || echo no))" >&2
        return 1
    fi
    echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b)) $w $h"
}

"$recpack" demo --player "$recplay" -o "$work/full.recplay" --width $width --height $height --seconds 30 \
    >"$work/demo.log" 2>&1 || { cat "$work/demo.log"; echo "FAIL: recpack demo"; exit 1; }
"$recpack" demo --player "$recplay" -o "$work/small.recplay" --width 320 --height 200 --seconds 30 \
    >>"$work/demo.log" 2>&1 || { cat "$work/demo.log"; echo "FAIL: recpack demo"; exit 1; }

# 1. A recording as large as the screen: the window's frame lies on the screen, title bar
# included, centred, with the recording's proportions; the control window beside it.
"$recplay" "$work/full.recplay" >"$work/full.log" 2>&1 &
player=$!
pids+=($player)
if main=$(window "recplay demo"); then
    sleep 1.5  # the window is fitted again once its frame is known
    shot first-window
    read -r fx fy fw fh cw ch < <(frame "$main")
    echo "main window frame: $fx,$fy ${fw}x$fh (picture ${cw}x$ch)"
    [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le $width ] && [ $((fy + fh)) -le $height ] ||
        fail "the main window's frame $fx,$fy ${fw}x$fh is not on the ${width}x$height screen"
    [ $((fw >= width - 2 || fh >= height - 2)) -eq 1 ] || fail "the window ${fw}x$fh is not as large as fits"
    [ $(((2 * fx + fw - width) ** 2 <= 9 && (2 * fy + fh - height) ** 2 <= 9)) -eq 1 ] ||
        fail "the window is not centred: $fx,$fy ${fw}x$fh"
    [ $(((cw * height - ch * width) ** 2 <= (width + height) ** 2)) -eq 1 ] ||
        fail "the picture ${cw}x$ch does not keep the recording's proportions"
    if control=$(window "^Playback$"); then
        read -r kx ky kw kh _ _ < <(frame "$control")
        echo "control window frame: $kx,$ky ${kw}x$kh"
        [ "$kx" -ge 0 ] && [ "$ky" -ge 0 ] && [ $((kx + kw)) -le $width ] && [ $((ky + kh)) -le $height ] ||
            fail "the control window $kx,$ky ${kw}x$kh is not on the screen"
        [ $(((2 * kx + kw - 2 * fx - fw) ** 2 <= 16)) -eq 1 ] || fail "the control window is not centred on the picture"
        [ "$ky" -ge "$fy" ] && [ "$ky" -le $((fy + fh + 8)) ] || fail "the control window is not beside the picture"
    else
        fail "no control window"
    fi

    # 2. Full screen: the control window goes, comes back at the bottom edge, goes again.
    xdotool windowactivate --sync "$main" key F11
    for _ in $(seq 50); do xprop -id "$main" _NET_WM_STATE | grep -q FULLSCREEN && break; sleep 0.1; done
    xprop -id "$main" _NET_WM_STATE | grep -q FULLSCREEN || fail "F11 did not make the window full screen"
    until_gone "^Playback$" || fail "the control window stays over the full-screen picture"
    shot full-screen
    xdotool mousemove $((width / 2)) $((height - 1))
    if until_shown "^Playback$" && control=$(window "^Playback$"); then
        sleep 0.5
        shot full-screen-bottom-edge
        read -r kx ky kw kh _ _ < <(frame "$control")
        [ $((ky + kh)) -le $height ] && [ $((ky + kh)) -ge $((height - 40)) ] ||
            fail "the control window is not at the bottom of the screen: $kx,$ky ${kw}x$kh"
        stacking=$(xprop -root _NET_CLIENT_LIST_STACKING)
        [ "$(grep -o '0x[0-9a-f]*' <<<"$stacking" | tail -n 1)" = "$(printf '0x%x' "$control")" ] ||
            fail "the control window is not above the full-screen picture ($stacking)"
    else
        fail "the pointer at the bottom edge did not bring the control window back"
    fi
    xdotool mousemove $((width / 2)) $((height / 2))
    sleep 2
    until_gone "^Playback$" || fail "the control window did not go again"
    xdotool windowactivate --sync "$main" key Escape
else
    fail "no main window for the full-screen recording"; cat "$work/full.log"
fi
wait "$player" 2>/dev/null || true

# 3. Files that cannot be played: a box that stays until it is answered, then status 1 and
# the message on stderr.
answer_box() {  # program pid, what
    local box
    if ! box=$(window "^recplay$"); then
        fail "$2: no message box"
        return
    fi
    shot "box-$3"
    sleep 1
    kill -0 "$1" 2>/dev/null || fail "$2: recplay ended before its box was answered"
    xdotool windowactivate --sync "$box" key Return
}
head -c 100000 /dev/urandom >"$work/screen capture.mp4"
mkfifo "$work/fifo"
cp "$work/small.recplay" "$work/cut.recplay"
for case in "a plain video|$work/screen capture.mp4|is not a player file: it holds no recording. To make one from a video: recpack build|plain" \
            "a FIFO|$work/fifo|cannot be opened: it is a pipe (FIFO), not a file.|fifo" \
            "a player file cut while it plays|$work/cut.recplay|changed or can no longer be read|cut"; do
    IFS='|' read -r what file text name <<<"$case"
    "$recplay" "$file" >"$work/$name.out" 2>"$work/$name.err" &
    player=$!
    pids+=($player)
    if [ "$name" = cut ]; then
        window "recplay demo" >/dev/null || fail "$what: it did not start"
        sleep 1
        truncate -s 300000 "$file"
    fi
    answer_box "$player" "$what" "$name"
    status=0
    timeout 10 tail --pid="$player" -f /dev/null || fail "$what: recplay did not end once the box was answered"
    wait "$player" || status=$?
    [ "$status" -eq 1 ] || fail "$what: exit status $status, not 1"
    grep -qF -- "$text" "$work/$name.err" || fail "$what: stderr does not say '$text': $(cat "$work/$name.err")"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "recplay behaves on the desktop as it should"

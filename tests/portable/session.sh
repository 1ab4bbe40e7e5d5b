# Sourced by the tests of portable player files: a display (Xvfb), a sound server
# (PulseAudio with a null sink whose monitor is recorded), a portable demo player file, and
# the checks that its picture reached the screen and its sound the server. Everything started
# here is stopped by its process id when the test ends.
#
# Needs WORK (a scratch folder) and RECPACK set by the caller.

started_pids=()
stop_started() {
    local pid
    for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    started_pids=()
}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A test that cannot run here: a failure in CI, a skip (exit 77, with the reason) elsewhere.
cannot_run() {
    if [ -n "${CI:-}" ]; then
        echo "FAIL: $* (in CI every part of this test must run)"
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}

need_root() { [ "$(id -u)" -eq 0 ] || cannot_run "needs root (chroots, mounts, other users' folders)"; }
need_command() {  # command, Debian package
    command -v "$1" >/dev/null || cannot_run "needs $1 (Debian package $2; scripts/setup.sh installs it)"
}

# Starts Xvfb on a free display with a black root window; sets DISPLAY_NUMBER.
start_display() {
    need_command Xvfb xvfb
    local fifo=$WORK/display
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -br 3>"$fifo" 2>"$WORK/xvfb.log" &
    started_pids+=($!)
    read -r -t 20 DISPLAY_NUMBER <"$fifo" || { cat "$WORK/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
}

# Starts a PulseAudio server with a null sink, its socket at $WORK/pulse/native (anyone may
# connect); sets PULSE_SOCKET.
start_sound_server() {
    need_command pulseaudio pulseaudio
    need_command parec pulseaudio-utils
    mkdir -p "$WORK/pulse"
    chmod 755 "$WORK/pulse"
    PULSE_SOCKET=$WORK/pulse/native
    HOME=$WORK/pulse XDG_RUNTIME_DIR=$WORK/pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no -L "module-null-sink sink_name=recorded rate=44100" \
        -L "module-native-protocol-unix socket=$PULSE_SOCKET auth-anonymous=1" >"$WORK/pulse.log" 2>&1 &
    started_pids+=($!)
    local i
    for i in $(seq 100); do
        PULSE_SERVER=unix:$PULSE_SOCKET pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    cat "$WORK/pulse.log"
    echo "FAIL: the sound server did not start"
    exit 1
}

# Records what the sound server plays into FILE until stop_recording; sets RECORDER_PID.
start_recording() {
    PULSE_SERVER=unix:$PULSE_SOCKET parec -d recorded.monitor --raw --format=s16le --rate=22050 \
        --channels=1 >"$1" 2>/dev/null &
    RECORDER_PID=$!
    started_pids+=($RECORDER_PID)
    sleep 0.3
}
stop_recording() {
    kill "$RECORDER_PID" 2>/dev/null || true
    wait "$RECORDER_PID" 2>/dev/null || true
}

# The RMS level of 16-bit mono samples.
sound_level() {
    od -An -v -td2 -w2 "$1" | awk '{ s += $1 * $1; n++ } END { printf "%d\n", n ? sqrt(s / n) : 0 }'
}

# A short portable demo player file at $WORK/demo-portable, and the colour that most of its
# first frame shows with its number of pixels ("64,124,96 35483"), for picture_shown.
make_demo_file() {
    "$RECPACK" demo --portable -o "$WORK/demo-portable" --seconds 4 --width 640 --height 400 >/dev/null
}
make_demo() {
    need_command convert imagemagick
    make_demo_file
    "$RECPACK" frames "$WORK/demo-portable" --to 0 --out "$WORK/frames" >/dev/null
    # (sed reads to the end: a reader that stops early would end sort with SIGPIPE)
    DEMO_COLOUR=$(convert "$WORK/frames/frame-000000.png" -format %c histogram:info:- | sort -rn |
                  sed -nE '1s/^ *([0-9]+): \(([0-9]+),([0-9]+),([0-9]+).*/\2,\3,\4 \1/p')
}

# Whether the screen shows the demo's first frame: its main colour on at least 80 % of the
# pixels it has there (the player shows it at 1:1, so the colours are exact).
picture_shown() {  # screenshot
    local colour=${DEMO_COLOUR% *} count=${DEMO_COLOUR#* } seen
    seen=$(convert "$1" -format %c histogram:info:- | awk -v c="($colour)" '$2 == c { print $1 + 0 }' | tr -d ':')
    [ "${seen:-0}" -ge $((count * 8 / 10)) ]
}

# Takes screenshots until the demo's picture shows (at most 30 s); the last one is kept in FILE.
wait_for_picture() {  # file
    local i
    for i in $(seq 60); do
        import -display ":$DISPLAY_NUMBER" -window root "$1" 2>/dev/null && picture_shown "$1" && return 0
        sleep 0.5
    done
    return 1
}

# The demo started as process PID (its sound recorded by start_recording) played: its picture
# reached the screen, it ended with status 0 and
# its sound reached the sound server. Failures are named after NAME.
check_played() {  # name, pid
    if wait_for_picture "$WORK/$1.png"; then
        echo "$1: the picture is on the screen"
    else
        fail "$1: the demo's picture did not appear"
    fi
    # RECPLAY_TEST_SHOTS=DIR keeps the screenshots for a person to look at.
    [ -z "${RECPLAY_TEST_SHOTS:-}" ] || cp "$WORK/$1.png" "$RECPLAY_TEST_SHOTS/portable-$1.png"
    local status=0 level
    wait "$2" || status=$?
    stop_recording
    [ "$status" -eq 0 ] || fail "$1: the player ended with status $status"
    level=$(sound_level "$WORK/$1.raw")
    echo "$1: sound level at the server $level (RMS of 16-bit samples)"
    [ "$level" -gt 200 ] || fail "$1: no sound reached the sound server"
}

#!/usr/bin/env bash
# The launcher of a portable player file unpacking its runtime, for real: the first start
# unpacks it into the private cache folder and later ones reuse it; several starts at once
# share one folder; a cache or runtime folder that is another user's or that others may write
# in is refused; a damaged runtime is refused with nothing run and nothing left; a read-only
# home falls back to TMPDIR; a full disk leaves nothing half and falls back too; --clean-cache
# removes the runtimes no player uses and keeps the one in use. "Run" is proven by the
# player's own --licenses list.
# usage: unpack_test.sh RECPACK PORTABLE_IMAGE
set -euo pipefail

RECPACK=$1
WORK=$(mktemp -d)
source "$(dirname "$0")/session.sh"
trap 'stop_started; rm -rf "$WORK"' EXIT
need_root
need_command unshare util-linux
make_demo_file
demo=$WORK/demo-portable

# Starts the player file with a clean environment: start NAME [VAR=VALUE...] [-- WORD...];
# its status, output and errors in $WORK/NAME.{status,out,err}.
start() {
    local name=$1 vars=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    local words=("$@")
    [ ${#words[@]} -gt 0 ] || words=(--licenses)
    local status=0
    env -i PATH=/usr/bin:/bin "${vars[@]}" "$demo" "${words[@]}" >"$WORK/$name.out" 2>"$WORK/$name.err" || status=$?
    echo "$status" >"$WORK/$name.status"
}
ran() { grep -q "lib/libQt6Core.so.6" "$WORK/$1.out"; }
status_of() { cat "$WORK/$1.status"; }
runtimes() { find "$1" -mindepth 1 -maxdepth 1 -name 'runtime-*' 2>/dev/null | wc -l; }
leftovers() { find "$1" -mindepth 1 -maxdepth 1 -name '.unpacking-*' 2>/dev/null | wc -l; }
expect_refused() {  # name, what the message must say
    [ "$(status_of "$1")" = 1 ] || fail "$1: status $(status_of "$1"), expected 1"
    ran "$1" && fail "$1: the player ran"
    grep -q "$2" "$WORK/$1.err" || fail "$1: the message does not say '$2': $(cat "$WORK/$1.err")"
}

echo "== first start, then a later one"
cache=$WORK/first
start first "XDG_CACHE_HOME=$cache"
[ "$(status_of first)" = 0 ] && ran first || fail "first start: $(cat "$WORK/first.err")"
folder=$(find "$cache/recplay" -mindepth 1 -maxdepth 1 -name 'runtime-*')
[ "$(stat -c %a "$cache/recplay")" = 700 ] || fail "the cache folder is not private"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the runtime folder is not private"
[ "$(leftovers "$cache/recplay")" = 0 ] || fail "an unpacking folder was left"
before=$(stat -c %i:%Y "$folder/lib/libQt6Core.so.6")
start later "XDG_CACHE_HOME=$cache"
[ "$(status_of later)" = 0 ] && ran later || fail "later start: $(cat "$WORK/later.err")"
[ "$(stat -c %i:%Y "$folder/lib/libQt6Core.so.6")" = "$before" ] || fail "the later start unpacked again"
mkdir "$cache/recplay/runtime-0000000000000000000000000000dead"
start other-hash "XDG_CACHE_HOME=$cache"
[ -d "$cache/recplay/runtime-0000000000000000000000000000dead" ] || fail "a start removed another runtime"

echo "== five starts at once"
cache=$WORK/together
pids=()
for i in 1 2 3 4 5; do
    start "together$i" "XDG_CACHE_HOME=$cache" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for i in 1 2 3 4 5; do
    [ "$(status_of "together$i")" = 0 ] && ran "together$i" || fail "start $i of five: $(cat "$WORK/together$i.err")"
done
[ "$(runtimes "$cache/recplay")" = 1 ] || fail "five starts made $(runtimes "$cache/recplay") runtime folders"
[ "$(leftovers "$cache/recplay")" = 0 ] || fail "five starts left unpacking folders"

echo "== folders that are not the user's alone"
for case in cache-owner cache-mode runtime-mode; do
    cache=$WORK/$case
    mkdir -p "$cache/recplay"
    chmod 700 "$cache/recplay"
    case $case in
        cache-owner) chown 65534 "$cache/recplay"; says="owned by another user" ;;
        cache-mode) chmod 777 "$cache/recplay"; says="written by other users" ;;
        runtime-mode)
            start "$case-setup" "XDG_CACHE_HOME=$cache"
            chmod 777 "$cache"/recplay/runtime-*
            says="written by other users" ;;
    esac
    start "$case" "XDG_CACHE_HOME=$cache"
    expect_refused "$case" "$says"
done

echo "== damaged runtimes"
image_size=$(stat -c %s "$2")
for at in $((image_size / 2)) $((image_size - 80 + 40)); do
    cp "$WORK/demo-portable" "$WORK/intact"
    printf '\xA5' | dd of="$demo" bs=1 seek="$at" conv=notrunc status=none
    cache=$WORK/damaged-$at
    start "damaged-$at" "XDG_CACHE_HOME=$cache"
    expect_refused "damaged-$at" "damaged"
    [ "$(runtimes "$cache/recplay")$(leftovers "$cache/recplay")" = 00 ] || fail "a damaged runtime left files"
    mv "$WORK/intact" "$demo"
done

# A mount namespace for the read-only and full folders (its mounts vanish with it).
in_mounts() { unshare --mount --propagation private bash -c "$1"; }

echo "== a read-only home"
mkdir -p "$WORK/rohome" "$WORK/tmp"
export -f start
export WORK demo
in_mounts "mount --bind '$WORK/rohome' '$WORK/rohome' && mount -o remount,bind,ro '$WORK/rohome' &&
           start rohome HOME='$WORK/rohome' TMPDIR='$WORK/tmp'"
[ "$(status_of rohome)" = 0 ] && ran rohome || fail "read-only home: $(cat "$WORK/rohome.err")"
[ "$(runtimes "$WORK/tmp/recplay-0")" = 1 ] || fail "read-only home: the runtime is not in TMPDIR/recplay-0"
[ -z "$(ls -A "$WORK/rohome")" ] || fail "read-only home: something was written into it"

echo "== a full disk"
mkdir -p "$WORK/full" "$WORK/fulltmp" "$WORK/roomy"
in_mounts "mount -t tmpfs -o size=4m tmpfs '$WORK/full' && mount -t tmpfs -o size=4m tmpfs '$WORK/fulltmp' &&
           start full XDG_CACHE_HOME='$WORK/full' TMPDIR='$WORK/fulltmp' &&
           find '$WORK/full/recplay' '$WORK/fulltmp/recplay-0' -mindepth 1 >'$WORK/full.left' &&
           start fallback XDG_CACHE_HOME='$WORK/full' TMPDIR='$WORK/roomy'"
expect_refused full "No space left on device"
grep -q . "$WORK/full.left" && fail "a full disk left: $(cat "$WORK/full.left")"
[ "$(status_of fallback)" = 0 ] && ran fallback || fail "a full cache folder did not fall back to TMPDIR"
[ "$(runtimes "$WORK/roomy/recplay-0")" = 1 ] || fail "the fallback's runtime is not in TMPDIR"

echo "== --clean-cache"
cache=$WORK/first
start_display
start playing "XDG_CACHE_HOME=$cache" DISPLAY=":$DISPLAY_NUMBER" SDL_AUDIODRIVER=dummy -- "framerange(0,30)" &
player=$!
started_pids+=($player)
sleep 1
start clean "XDG_CACHE_HOME=$cache" TMPDIR="$WORK/none" -- --clean-cache
wait "$player" || true
[ "$(status_of playing)" = 0 ] || fail "the player that played during --clean-cache: $(cat "$WORK/playing.err")"
grep -q "^removed $cache/recplay/runtime-0000000000000000000000000000dead$" "$WORK/clean.out" ||
    fail "--clean-cache did not remove the unused runtime: $(cat "$WORK/clean.out" "$WORK/clean.err")"
grep -q "^kept $folder (in use)$" "$WORK/clean.out" || fail "--clean-cache did not keep the runtime in use"
[ -d "$folder" ] || fail "the runtime in use was removed"

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "every unpacking case behaved"

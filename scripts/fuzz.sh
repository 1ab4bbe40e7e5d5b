#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address + undefined sanitizers, build/fuzz) and runs
# them, each on a scratch copy of its seed corpus so that fuzz/corpus/ only changes when a
# developer copies a regression seed in.
#
#   scripts/fuzz.sh TARGET SECONDS     one target, e.g. scripts/fuzz.sh fuzz_framerecords 600
#   scripts/fuzz.sh all SECONDS        every target in turn
#
# Limits per input: 2 s (-timeout) and 512 MB (-rss_limit_mb). A crash, leak, timeout or
# out-of-memory input is kept in build/fuzz/artifacts/TARGET/ and makes the script exit
# non-zero; the scratch corpus (build/fuzz/corpus/TARGET/) grows from run to run.
# FUZZ_JOBS sets the build's parallel jobs (default 2); FUZZ_CXX the compiler.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ]; then
    echo "usage: scripts/fuzz.sh TARGET|all SECONDS" >&2
    exit 2
fi
what=$1
seconds=$2

targets=(
    fuzz_playerfile fuzz_endstructures fuzz_recordingcopy fuzz_textblocks fuzz_framerecords
    fuzz_picture_jpeg fuzz_picture_wordrle fuzz_picture_zlib fuzz_picture_palette fuzz_picture_bmp
    fuzz_cursoricon
    fuzz_audio_wave fuzz_audio_packed fuzz_audio_layer3 fuzz_audio_truespeech
    fuzz_portableruntime
    fuzz_partialrecording
    fuzz_streammeta
)
if [ "$what" != all ]; then
    found=0
    for t in "${targets[@]}"; do [ "$t" = "$what" ] && found=1; done
    if [ $found -eq 0 ]; then
        echo "unknown target $what; the targets: ${targets[*]}" >&2
        exit 2
    fi
    targets=("$what")
fi

build=build/fuzz
cxx=${FUZZ_CXX:-}
if [ -z "$cxx" ]; then
    for c in clang++-14 clang++; do
        if command -v "$c" >/dev/null; then cxx=$c; break; fi
    done
fi
if [ -z "$cxx" ]; then
    echo "no clang++ found (scripts/setup.sh installs it)" >&2
    exit 1
fi
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
if [ ! -f "$build/build.ninja" ]; then
    CXX=$cxx cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECPLAY_BUILD_FUZZ=ON \
        -DRECPLAY_BUILD_GUI=OFF -DRECPLAY_BUILD_BENCH=OFF -DRECPLAY_SANITIZE=address >/dev/null
fi
nice cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target "${targets[@]}"

# Quiet Qt's warnings about damaged pictures; a sanitizer report still ends the run.
export QT_LOGGING_RULES="*=false"
export QT_QPA_PLATFORM=offscreen
# The 512 MB limit is for the program's own memory: ASan's quarantine of freed blocks (256 MB
# by default) is held to 64 MB so that a few large freed frame pictures do not count as ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
summary=()
for t in "${targets[@]}"; do
    scratch=$build/corpus/$t
    artifacts=$build/artifacts/$t
    log=$build/logs/$t.log
    mkdir -p "$scratch" "$artifacts" "$(dirname "$log")"
    if [ -d "fuzz/corpus/$t" ]; then cp -n "fuzz/corpus/$t"/* "$scratch"/ 2>/dev/null || true; fi
    before=$(find "$artifacts" -type f | wc -l)
    echo "== $t for $seconds s (log $log)"
    rc=0
    nice "$build/fuzz/$t" -timeout=2 -rss_limit_mb=512 -max_total_time="$seconds" -print_final_stats=1 \
        -dict=fuzz/recplay.dict -artifact_prefix="$artifacts/" "$scratch" >"$log" 2>&1 || rc=$?
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)
    corp=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    new=$(( $(find "$artifacts" -type f | wc -l) - before ))
    line="$t: ${runs:-?} executions, corpus ${corp:-?} (inputs/bytes), cov ${cov:-?}, ft ${ft:-?}"
    if [ $rc -ne 0 ] || [ $new -gt 0 ]; then
        kind=$(grep -o -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer): [a-z-]*' "$log" || true)
        [ -z "$kind" ] && kind=$(grep -o -m1 -E 'runtime error: .*|property violated: .*' "$log" || true)
        line="$line, FINDING (exit $rc${kind:+: $kind}); inputs in $artifacts/"
        failed+=("$t")
        tail -n 60 "$log"
    else
        line="$line, no finding"
    fi
    echo "$line"
    summary+=("$line")
done

echo
echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "findings in: ${failed[*]}"
    exit 1
fi

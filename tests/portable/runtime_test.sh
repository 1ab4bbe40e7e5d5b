#!/usr/bin/env bash
# What a portable player file carries: a launcher that needs no shared library and no C
# library version at all (a static program), and a runtime in which every library that any
# of its programs, libraries and plugins names is there, every symbol version they need
# (GLIBC_2.34 of libc.so.6, GLIBCXX_3.4.30 of libstdc++.so.6, ...) is defined by the bundled
# library of that name, and every bundled file has its copyright file listed.
# usage: runtime_test.sh RECPACK PORTABLE_IMAGE
set -euo pipefail

RECPACK=$1 image=$2
WORK=$(mktemp -d)
source "$(dirname "$0")/session.sh"
trap 'stop_started; rm -rf "$WORK"' EXIT
need_command readelf binutils

echo "== the launcher"
readelf -lW "$image" >"$WORK/segments"
grep -q "INTERP\|DYNAMIC" "$WORK/segments" && fail "the launcher asks for a dynamic loader or has a dynamic section"
readelf -VW "$image" | grep -q "Version needs" && fail "the launcher needs symbol versions of a shared library"
echo "static: no dynamic loader, no shared library, no C library version needed"

make_demo_file
env -i PATH=/usr/bin:/bin XDG_CACHE_HOME="$WORK/cache" "$WORK/demo-portable" --licenses >"$WORK/licenses" ||
    { echo "FAIL: the portable demo did not start"; exit 1; }
runtime=$(find "$WORK/cache/recplay" -mindepth 1 -maxdepth 1 -name 'runtime-*')
lib=$runtime/lib

echo "== the runtime's libraries and their symbol versions"
elves=()
while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] && elves+=("$f")
done < <(find "$runtime" -type f -print0)
[ ${#elves[@]} -gt 40 ] || fail "only ${#elves[@]} programs and libraries in the runtime"
# The versions each bundled library defines, as "library version" lines.
for f in "$lib"/*.so*; do
    readelf -VW "$f" | awk -v l="$(basename "$f")" '
        /Version definition section/ { d = 1; next } /Version needs section/ { d = 0 }
        d && /Name:/ { for (i = 1; i <= NF; i++) if ($i == "Name:") print l, $(i + 1) }'
done | sort -u >"$WORK/defined"
for f in "${elves[@]}"; do
    for needed in $(readelf -dW "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        [ -f "$lib/$needed" ] || fail "${f#$runtime/} needs $needed, which the runtime does not carry"
    done
    readelf -VW "$f" | awk '/Version needs section/ { n = 1; next }
        n { for (i = 1; i < NF; i++) { if ($i == "File:") file = $(i + 1); if ($i == "Name:") print file, $(i + 1) } }' |
        sort -u >"$WORK/needs"
    missing=$(comm -23 "$WORK/needs" "$WORK/defined")
    [ -z "$missing" ] || fail "${f#$runtime/} needs versions no bundled library defines: $(echo $missing)"
done
highest=$(readelf -VW "$runtime/bin/recplay" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
bundled=$(env -i "$lib/libc.so.6" | sed -n '1s/.*version \([0-9.]*\).*/\1/p')
echo "recplay needs up to $highest; the runtime's C library is $bundled (${#elves[@]} ELF files checked)"

echo "== licences"
for f in "$runtime"/lib/* "$runtime"/plugins/*/* "$runtime"/bin/* "$runtime"/fonts/*; do
    name=${f#$runtime/}
    [ "$name" = lib/qt.conf ] && continue
    line=$(awk -v n="$name" '$1 == n' "$runtime/licenses/index.txt")
    [ -n "$line" ] || { fail "$name has no line in the licence index"; continue; }
    licence=$(echo "$line" | awk '{ print $3 }')
    [ "$licence" = - ] || [ -s "$runtime/$licence" ] || fail "$name: its copyright file $licence is missing"
done
grep -q "libQt6Widgets.so.6 *libqt6widgets6" "$WORK/licenses" || fail "--licenses does not list Qt Widgets"

echo "== recpack portable: the recordings as they were"
player=$(dirname "$RECPACK")/../../recplay
"$RECPACK" demo --player "$player" -o "$WORK/single" --seconds 2 --width 320 --height 200 >/dev/null
"$RECPACK" demo --player "$player" -o "$WORK/catalog" --catalog --password 'pass word' >/dev/null
for name in single catalog; do
    "$RECPACK" portable "$WORK/$name" -o "$WORK/$name-portable"
    "$RECPACK" info "$WORK/$name-portable" | grep -q "^program: portable" || fail "$name: info does not say portable"
    "$RECPACK" info "$WORK/$name" | grep -q "^program: ordinary" || fail "$name: info does not say ordinary"
    # Everything but the file's size, the program and where the recordings lie is the same.
    diff <("$RECPACK" info "$WORK/$name" | grep -v '^player file\|^program\|bytes\| at ') \
         <("$RECPACK" info "$WORK/$name-portable" | grep -v '^player file\|^program\|bytes\| at ') ||
        fail "$name: recpack info differs after recpack portable"
    for file in "$name" "$name-portable"; do
        "$RECPACK" frames "$WORK/$file" --to 5 --password 'pass word' --out "$WORK/frames-$file" >/dev/null
    done
    diff -r "$WORK/frames-$name" "$WORK/frames-$name-portable" >/dev/null ||
        fail "$name: the frames differ after recpack portable"
done
# The catalog's three recordings are byte for byte the same, behind another program (only the
# entries after them, which give their offsets, change).
recordings() {  # file, its program's size
    tail -c +$(($2 + 1)) "$1" | head -c $(($(stat -c %s "$1") - $2 - 68 - 3 * 80))
}
cmp <(recordings "$WORK/catalog" "$(stat -c %s "$player")") \
    <(recordings "$WORK/catalog-portable" "$(stat -c %s "$image")") || fail "the catalog's recordings changed"

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "the launcher is static, the runtime carries everything its files need, recpack portable keeps the recordings"

#!/usr/bin/env bash
# Lists the files of the portable runtime but the player program itself (see
# recplay-packruntime for the list's form): every shared library the player loads, found by
# the dynamic loader itself (ldd) from the built program, from the Qt plugins it loads at run
# time (the xcb platform and the ICO reader for cursor shapes) and from what those need; the
# dynamic loader; Qt's and fontconfig's setup; the one bundled font; and the copyright file of
# every package a file comes from, with an index. The distribution's ICU data library is
# replaced by an empty one (icudatastub.cpp says why).
#
# usage: runtimefiles.sh PLAYER QT_PLUGIN_DIR ICU_STUB SOURCE_DIR FONT FONT_ORIGIN OUT_DIR
# (FONT is the font to bundle, cut from FONT_ORIGIN, the file its package installed)
# writes OUT_DIR/runtime.list and OUT_DIR/index.txt (the licence index the list names);
# fails when a library is not found or a package's copyright file is missing.
set -euo pipefail

player=$1 plugins=$2 icu_stub=$3 source_dir=$4 font=$5 font_origin=$6 out=$7
list=$out/runtime.list
index=$out/index.txt
mkdir -p "$out"

plugin_files=("$plugins/platforms/libqxcb.so" "$plugins/imageformats/libqico.so")
for p in "${plugin_files[@]}"; do
    [ -f "$p" ] || { echo "runtimefiles.sh: missing Qt plugin $p" >&2; exit 1; }
done

# "soname path" for everything the player and the plugins load, and the dynamic loader.
declare -A libraries=()
for elf in "$player" "${plugin_files[@]}"; do
    while read -r line; do
        case $line in
            *"=> not found"*)
                echo "runtimefiles.sh: $elf needs ${line%% *}, which is not found" >&2
                exit 1 ;;
            *" => /"*)
                name=${line%% *}
                path=${line#* => }
                libraries[$name]=${path%% (*} ;;
            /*ld-linux*)
                libraries[ld-linux-x86-64.so.2]=${line%% (*} ;;
        esac
    done < <(ldd "$elf")
done
[ -n "${libraries[ld-linux-x86-64.so.2]:-}" ] || { echo "runtimefiles.sh: no dynamic loader found" >&2; exit 1; }
[ -n "${libraries[libc.so.6]:-}" ] || { echo "runtimefiles.sh: no C library found" >&2; exit 1; }

# Which package each file comes from: dpkg knows a file by the path its package put it at,
# under /lib or /usr/lib.
declare -A owner=()
owned_paths=()
for name in "${!libraries[@]}"; do owned_paths+=("${libraries[$name]}"); done
owned_paths+=("${plugin_files[@]}" "$font_origin")
queries=()
for p in "${owned_paths[@]}"; do
    real=$(readlink -f "$p")
    for form in "$p" "$real"; do
        queries+=("$form" "${form#/usr}" "/usr${form#/usr}")
    done
done
while IFS= read -r line; do
    package=${line%%: *}
    package=${package%%:*}
    for path in ${line#*: }; do
        path=${path%,}
        owner[$path]=$package
    done
done < <(dpkg-query -S $(printf '%s\n' "${queries[@]}" | sort -u) 2>/dev/null || true)

package_of() {
    local real form
    real=$(readlink -f "$1")
    for form in "$1" "$real" "${1#/usr}" "${real#/usr}" "/usr${1#/usr}" "/usr${real#/usr}"; do
        if [ -n "${owner[$form]:-}" ]; then echo "${owner[$form]}"; return; fi
    done
    echo "runtimefiles.sh: no package owns $1" >&2
    exit 1
}

{
    printf '%s\n' lib plugins plugins/platforms plugins/imageformats bin etc etc/fonts fonts licenses
    printf 'lib/qt.conf\t%s\n' "$source_dir/qt.conf"
    printf 'etc/fonts/fonts.conf\t%s\n' "$source_dir/fonts.conf"
} >"$list"
: >"$index"
declare -A licenced=()
add_licence() {  # runtime path, source file
    local package
    package=$(package_of "$2")
    echo "$1 $package licenses/$package.copyright" >>"$index"
    if [ -z "${licenced[$package]:-}" ]; then
        licenced[$package]=1
        local copyright=/usr/share/doc/$package/copyright
        [ -f "$copyright" ] || { echo "runtimefiles.sh: $copyright is missing" >&2; exit 1; }
        printf 'licenses/%s.copyright\t%s\n' "$package" "$copyright" >>"$list"
    fi
}
for name in $(printf '%s\n' "${!libraries[@]}" | sort); do
    if [[ $name == libicudata.so.* ]]; then
        printf 'lib/%s\t%s\n' "$name" "$icu_stub" >>"$list"
        echo "lib/$name recplay -" >>"$index"
        continue
    fi
    printf 'lib/%s\t%s\n' "$name" "${libraries[$name]}" >>"$list"
    add_licence "lib/$name" "${libraries[$name]}"
done
for p in "${plugin_files[@]}"; do
    dest=plugins/$(basename "$(dirname "$p")")/$(basename "$p")
    printf '%s\t%s\n' "$dest" "$p" >>"$list"
    add_licence "$dest" "$p"
done
printf 'fonts/%s\t%s\n' "$(basename "$font")" "$font" >>"$list"
add_licence "fonts/$(basename "$font")" "$font_origin"
echo "bin/recplay recplay -" >>"$index"
sort -o "$index" "$index"
printf 'licenses/index.txt\t%s\n' "$index" >>"$list"
# The sizes and times of the files named: the list changes (and the part is made anew) when
# one of them does, after a system update say.
echo "# $(cut -f2 -s "$list" | xargs stat -L -c '%s %Y %n' | md5sum | cut -d' ' -f1)" >>"$list"

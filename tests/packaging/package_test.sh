#!/usr/bin/env bash
# Makes the Debian package from an already built tree (scripts/package.sh --from) and checks
# it as a machine that installs it would see it: exactly the files it should hold, with their
# modes; the Depends line names the package of every library the programs load; the desktop
# entry validates, points at the packaged program and icon and claims only the player files'
# own MIME type, which the package defines for *.recplay; the manual pages are gzipped and
# format without warnings; --output DIR receives the package alone.
# usage: package_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail

source_dir=$1 build_dir=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

deb=$("$source_dir/scripts/package.sh" --from "$build_dir" --output "$work/out" 2>"$work/cpack.log") || {
    cat "$work/cpack.log"
    echo "FAIL: scripts/package.sh did not make the package"
    exit 1
}
echo "package: $(basename "$deb")"
# The output folder receives the package and nothing else (no CPack staging tree).
left=$(cd "$work/out" && ls -A)
[ "$left" = "$(basename "$deb")" ] || fail "scripts/package.sh --output left more than the package: $(echo $left)"

# What the package holds: these files and no others (no test, benchmark or library), owned
# by root, programs executable.
expected="-rwxr-xr-x ./usr/bin/recpack
-rwxr-xr-x ./usr/bin/recplay
-rwxr-xr-x ./usr/lib/recplay/recplay-portable
-rw-r--r-- ./usr/share/applications/recplay.desktop
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/recplay.svg
-rw-r--r-- ./usr/share/man/man1/recpack.1.gz
-rw-r--r-- ./usr/share/man/man1/recplay.1.gz
-rw-r--r-- ./usr/share/mime/packages/recplay.xml"
dpkg-deb -c "$deb" >"$work/contents"
actual=$(awk '$1 !~ /^d/ { print $1, $6 }' "$work/contents" | sort -k2)
if [ "$actual" != "$expected" ]; then
    fail "the package's files differ from what it should hold:"
    diff <(echo "$expected") <(echo "$actual") || true
fi
if awk '$2 != "root/root"' "$work/contents" | grep -q .; then
    fail "files not owned by root in the package:"
    awk '$2 != "root/root"' "$work/contents"
fi

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = recplay ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Section)" = video ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"

dpkg-deb -x "$deb" "$work/root"
root=$work/root

# Every library a packaged program loads directly must come from a package named in Depends.
depends=$(field Depends)
echo "Depends: $depends"
# The package names alone, one a line: "a (>= 1), b | c" gives a, b and c.
sed 's/([^)]*)//g' <<<"$depends" | tr ',|' '\n\n' | tr -d ' ' >"$work/depends"
# First each needed library's path here ("name => path (address)", or "path (address)" for
# the dynamic loader), then their packages in one query: dpkg knows a file by the path its
# package put it at, under /lib or /usr/lib.
: >"$work/needed"
for program in recplay recpack; do
    binary=$root/usr/bin/$program
    ldd "$binary" >"$work/ldd"
    for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(awk -v s="$soname" '$1 == s && $2 == "=>" { print $3 }
                                   substr($1, length($1) - length(s)) == "/" s { print $1 }' "$work/ldd")
        if [ -z "$path" ]; then
            fail "$program needs $soname, which is not found here"
        else
            echo "$program $soname $path" >>"$work/needed"
        fi
    done
done
dpkg -S $(awk '{ p = $3; sub("^/usr", "", p); print p, "/usr" p }' "$work/needed" | tr ' ' '\n' | sort -u) \
    2>/dev/null | sed -E 's/^([^:]+)(:[^:]+)?: /\1 /' >"$work/owners" || true
while read -r program soname path; do
    owner=$(awk -v p="${path#/usr}" '$2 == p || $2 == "/usr" p { print $1; exit }' "$work/owners")
    if [ -z "$owner" ]; then
        fail "no installed package holds $path ($program needs $soname)"
    elif ! grep -Fqx "$owner" "$work/depends"; then
        fail "$program loads $soname from package $owner, which Depends does not name"
    fi
done <"$work/needed"

# The programs are the working release builds.
"$root/usr/bin/recpack" --help >"$work/help" || fail "the packaged recpack --help failed"
head -n 1 "$work/help" | grep -q '^usage:' || fail "the packaged recpack --help printed no usage"

# The desktop entry.
entry=$root/usr/share/applications/recplay.desktop
if [ -f "$entry" ]; then
    if ! desktop-file-validate "$entry" >"$work/validate" 2>&1 || [ -s "$work/validate" ]; then
        fail "desktop-file-validate does not pass the desktop entry:"
        cat "$work/validate"
    fi
    key() { sed -n "s/^$1=//p" "$entry"; }
    exec_line=$(key Exec)
    [ "$exec_line" = "recplay %f" ] || fail "Exec is '$exec_line', not 'recplay %f'"
    [ -x "$root/usr/bin/${exec_line%% *}" ] || fail "Exec names '${exec_line%% *}', which the package does not install"
    icon=$(key Icon)
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
        fail "Icon is '$icon', but the package has no scalable icon of that name"
    # The entry claims player files and nothing else: a file manager then offers recplay for
    # them, and every other file only through "Open with" (no executable, no unknown data).
    mime_types=$(key MimeType)
    [ "$mime_types" = "application/x-recplay;" ] ||
        fail "MimeType is '$mime_types', not only the player files' type application/x-recplay"
else
    fail "no desktop entry"
fi

# The player files' MIME type: the package's definition, read by shared-mime-info as an
# installing machine does (its dpkg trigger runs update-mime-database on /usr/share/mime),
# gives *.recplay the type the desktop entry claims, and only that.
definition=$root/usr/share/mime/packages/recplay.xml
if [ -f "$definition" ]; then
    mkdir -p "$work/mime/packages"
    cp "$definition" "$work/mime/packages/"
    # (with the folder in XDG_DATA_DIRS, it says nothing unless the definition is faulty)
    if ! XDG_DATA_DIRS=$work update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || [ -s "$work/mime.log" ]; then
        fail "update-mime-database does not take the MIME definition:"
        cat "$work/mime.log"
    fi
    globs=$(grep -v '^#' "$work/mime/globs2" 2>/dev/null || true)
    [ "$(cut -d: -f2,3 <<<"$globs")" = "application/x-recplay:*.recplay" ] ||
        fail "the MIME definition's globs are '$globs', not *.recplay for application/x-recplay"
    [ -f "$work/mime/application/x-recplay.xml" ] || fail "the MIME definition makes no type application/x-recplay"
else
    fail "no MIME definition of player files in /usr/share/mime/packages"
fi

# The icon is an SVG picture.
svg=$root/usr/share/icons/hicolor/scalable/apps/recplay.svg
[ -f "$svg" ] && { file --brief "$svg" | grep -q '^SVG' || fail "the icon is not an SVG picture: $(file --brief "$svg")"; }

# The manual pages: gzipped (Debian's policy), formatted without warnings, named after
# their program.
for program in recplay recpack; do
    page=$root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || continue
    if ! gzip -t "$page" 2>/dev/null; then
        fail "$program.1.gz is not gzip data"
        continue
    fi
    warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $program.1: $warnings"
    zcat "$page" | grep -q "^$program \\\\- " || fail "$program.1 has no NAME line for $program"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "the package holds what it should"

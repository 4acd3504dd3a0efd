#!/bin/sh
# `cmake --install` of the program into a fresh prefix: the application folder,
# the command pointing into it, the desktop entry registered as the handler of
# quorvanta: links, the icons; then a staged install (DESTDIR), which lays out
# the same files and registers nothing.
#
#   install_test.sh <cmake> <build dir> <desktop entry file name>
set -eu
cmake_command=$1
build_dir=$2
entry=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_DATA_DIRS="$prefix/share:/usr/share"
mkdir -p "$HOME"

failures=0
check() {  # check <what> <command...>
    what=$1
    shift
    if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
same_text() { [ "$1" = "$2" ]; }

"$cmake_command" --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    exit 1
}

app="$prefix/lib/quorvanta"
check "executable in the application folder" test -x "$app/quorvanta"
check "web-process module beside it" sh -c "ls '$app'/web-extensions/*.so"
check "bin/quorvanta is a symbolic link" test -L "$prefix/bin/quorvanta"
check "the link is relative" same_text "$(readlink "$prefix/bin/quorvanta")" "../lib/quorvanta/quorvanta"
check "the link leads to the executable" same_text "$(readlink -f "$prefix/bin/quorvanta")" "$(readlink -f "$app/quorvanta")"

desktop="$prefix/share/applications/$entry"
check "desktop entry installed" test -f "$desktop"
if command -v desktop-file-validate >/dev/null; then
    check "desktop entry is valid" desktop-file-validate "$desktop"
fi
check "Exec runs the command with the link" grep -qx "Exec=$prefix/bin/quorvanta %u" "$desktop"
check "handles quorvanta: links" grep -qx "MimeType=x-scheme-handler/quorvanta;" "$desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 32x32 128x128 256x256; do
    check "$size icon" test -f "$prefix/share/icons/hicolor/$size/apps/$icon.png"
done

if command -v update-desktop-database >/dev/null; then
    check "desktop database knows the scheme" \
        grep -qx "x-scheme-handler/quorvanta=$entry;" "$prefix/share/applications/mimeinfo.cache"
fi
if command -v xdg-mime >/dev/null; then
    check "xdg-mime names the entry as the handler" \
        same_text "$(xdg-mime query default x-scheme-handler/quorvanta)" "$entry"
fi
if command -v gio >/dev/null; then
    check "GIO names the entry as the default handler" \
        sh -c "gio mime x-scheme-handler/quorvanta | grep -q 'Default application.*$entry'"
fi

# Opening a quorvanta: link runs the installed command with the link, through
# the registered entry: a recording program stands in for the installed one.
record="$work/opened"
cat >"$app/quorvanta" <<SCRIPT
#!/bin/sh
printf '%s\\n' "\$@" >>"$record"
SCRIPT
chmod +x "$app/quorvanta"
opened_with() {  # opened_with <link>: the recording program got exactly it
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
        grep -qxF "$1" "$record" 2>/dev/null && return 0
        sleep 0.25
    done
    return 1
}
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
if command -v xdg-open >/dev/null; then
    link="quorvanta://workorder/7?tab=notas"
    DISPLAY=${DISPLAY:-:99} xdg-open "$link" >/dev/null 2>&1 || true
    check "xdg-open hands the link to the installed command" opened_with "$link"
fi
if command -v gio >/dev/null; then
    link="quorvanta://auth/callback?code=x"
    gio open "$link" >/dev/null 2>&1 || true
    check "GIO hands the link to the installed command" opened_with "$link"
fi

# Staged: the same layout under DESTDIR, nothing registered.
rm -rf "$HOME" && mkdir -p "$HOME"
stage="$work/stage"
DESTDIR="$stage" "$cmake_command" --install "$build_dir" --prefix /usr >"$work/staged.log" 2>&1 || {
    cat "$work/staged.log"
    exit 1
}
check "staged executable" test -x "$stage/usr/lib/quorvanta/quorvanta"
check "staged link" same_text "$(readlink "$stage/usr/bin/quorvanta")" "../lib/quorvanta/quorvanta"
check "staged entry runs /usr/bin/quorvanta" grep -qx 'Exec=/usr/bin/quorvanta %u' "$stage/usr/share/applications/$entry"
check "staged install registers nothing" test ! -e "$XDG_CONFIG_HOME/mimeapps.list"

[ "$failures" -eq 0 ]

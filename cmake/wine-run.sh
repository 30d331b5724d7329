#!/usr/bin/env bash
# Runs one Windows program under Wine in a disposable prefix copied from a template prefix,
# then removes the prefix. ctest uses this as the cross-compiling emulator, so every Windows
# test binary gets a fresh registry, profile, service database and task folder of its own.
#
#   wine-run.sh PROGRAM.exe [ARGS...]
#
# Every run also gets a display of its own (a private Xvfb) and, in it, a Wine virtual
# desktop: the template makes a 1280x1024 desktop the prefix's default, so the program and
# every process it starts share that one desktop. Windows, focus and screenshots of one run
# never meet those of another run, and windows get their frames without a window manager.
# The program's exit code and output pass through unchanged.
#
# VX_WINE_TEMPLATE  template prefix (made on first use; default under ~/.cache/vexil)
# VX_KEEP_PREFIX=1  keep the disposable prefix and print where it is (for debugging)
# VX_WINE_DISPLAY   an X display to use instead of a private Xvfb (to watch a run); DISPLAY
#                   itself is ignored, so parallel runs never share a screen by accident
set -u
if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
    exit 2
fi
exe=$1
shift

wine_version=$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)
# Bump the format when the template's making changes, so old templates are not reused
# (other checkouts may still run the older rig at the same time).
template=${VX_WINE_TEMPLATE:-${XDG_CACHE_HOME:-$HOME/.cache}/vexil/wine-template-3-$wine_version}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64

make_template() {
    mkdir -p "$(dirname "$template")"
    (
        flock 9
        [ -f "$template/.vx-ready" ] && exit 0
        rm -rf "$template.tmp"
        # No Mono/Gecko install prompts: the programs need neither.
        WINEPREFIX="$template.tmp" WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot -i >/dev/null 2>&1
        # Every process of the prefix opens its windows in the virtual desktop "Default".
        # Managed=N: should a window ever reach bare X, it still needs no window manager.
        cat >"$template.tmp/drive_c/vx-template.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1280x1024"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
REG
        WINEPREFIX="$template.tmp" wine regedit /S 'C:\vx-template.reg' >/dev/null 2>&1
        WINEPREFIX="$template.tmp" wineserver -w
        rm -f "$template.tmp/drive_c/vx-template.reg"
        if ! grep -q '^"Desktop"="Default"' "$template.tmp/user.reg"; then
            echo "wine-run: could not make the template prefix $template" >&2
            exit 1
        fi
        touch "$template.tmp/.vx-ready"
        rm -rf "$template"
        mv "$template.tmp" "$template"
    ) 9>"$template.lock" || exit 1
}
[ -f "$template/.vx-ready" ] || make_template

prefix=
xvfb_pid=
cleanup() {
    if [ -n "$prefix" ]; then
        WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
        WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    if [ -n "$prefix" ]; then
        if [ "${VX_KEEP_PREFIX:-0}" = 1 ]; then
            echo "wine-run: prefix kept at $prefix" >&2
        else
            rm -rf "$prefix"
        fi
    fi
}
# ctest ends a test that runs too long with a signal: leave no wineserver, Xvfb or prefix.
trap 'cleanup; exit 143' TERM
trap 'cleanup; exit 130' INT

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vx-prefix.XXXXXX")
# Hard-link the large binaries Wine never writes; copy every other file so nothing a test
# does can reach the template.
cp -al "$template/." "$prefix/"
find "$prefix" -type f ! -regex '.*\.\(dll\|exe\|drv\|sys\|ocx\|cpl\|acm\|tlb\|ax\|ds\|nls\|ttf\|ttc\|fon\|mui\|com\)' \
    -print0 | while IFS= read -r -d '' f; do cp -p "$f" "$f.vx" && mv -f "$f.vx" "$f"; done

if [ -n "${VX_WINE_DISPLAY:-}" ]; then
    export DISPLAY=$VX_WINE_DISPLAY
else
    # Xvfb picks a free display itself and tells which: no race between parallel runs.
    display_file=$(mktemp)
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$display_file" 2>/dev/null &
    xvfb_pid=$!
    # Slow to come up on a loaded machine; give up only when it died or after 60 s.
    for _ in $(seq 1200); do
        [ -s "$display_file" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    display=$(head -n 1 "$display_file")
    rm -f "$display_file"
    if [ -z "$display" ]; then
        echo "wine-run: Xvfb did not start" >&2
        cleanup
        exit 1
    fi
    export DISPLAY=":$display"
fi

export WINEPREFIX=$prefix
# The Windows test binaries refuse to run unless this is set (see tests/rig).
export VX_TEST_RIG=disposable-prefix
# Our filter-manager shim beside the program wins over Wine's stub; no Mono/Gecko.
export WINEDLLOVERRIDES="fltlib=n,b;mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

# In the background so that a signal from ctest's time-out is handled at once; the explicit
# stdin keeps the program's standard input as it was.
wine "$exe" "$@" <&0 &
wine_pid=$!
wait "$wine_pid"
rc=$?

cleanup
exit $rc

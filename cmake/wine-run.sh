#!/usr/bin/env bash
# Runs one Windows program under Wine in a disposable prefix copied from a template prefix,
# then removes the prefix. ctest uses this as the cross-compiling emulator, so every Windows
# test binary gets a fresh registry, profile, service database and task folder of its own.
#
#   wine-run.sh PROGRAM.exe [ARGS...]
#
# VX_WINE_TEMPLATE  template prefix (made on first use; default under ~/.cache/vexil)
# VX_KEEP_PREFIX=1  keep the disposable prefix and print where it is (for debugging)
# DISPLAY           used as it is; without one a private Xvfb is started for this run
set -u
if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
    exit 2
fi
exe=$1
shift

wine_version=$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)
# Bump the format when the template's making changes, so old templates are not reused.
template=${VX_WINE_TEMPLATE:-${XDG_CACHE_HOME:-$HOME/.cache}/vexil/wine-template-2-$wine_version}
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
        # Without a window manager, Wine's managed windows take seconds to go away; the
        # programs' windows need none of its decorations.
        WINEPREFIX="$template.tmp" wine reg add 'HKCU\Software\Wine\X11 Driver' \
            /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
        WINEPREFIX="$template.tmp" wineserver -w
        touch "$template.tmp/.vx-ready"
        rm -rf "$template"
        mv "$template.tmp" "$template"
    ) 9>"$template.lock"
}
[ -f "$template/.vx-ready" ] || make_template

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vx-prefix.XXXXXX")
# Hard-link the large binaries Wine never writes; copy every other file so nothing a test
# does can reach the template.
cp -al "$template/." "$prefix/"
find "$prefix" -type f ! -regex '.*\.\(dll\|exe\|drv\|sys\|ocx\|cpl\|acm\|tlb\|ax\|ds\|nls\|ttf\|ttc\|fon\|mui\|com\)' \
    -print0 | while IFS= read -r -d '' f; do cp -p "$f" "$f.vx" && mv -f "$f.vx" "$f"; done

xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display itself and tells which: no race between parallel runs.
    display_file=$(mktemp)
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$display_file" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
    export DISPLAY=":$(head -n 1 "$display_file")"
    rm -f "$display_file"
fi

export WINEPREFIX=$prefix
# The Windows test binaries refuse to run unless this is set (see tests/rig).
export VX_TEST_RIG=disposable-prefix
# Our filter-manager shim beside the program wins over Wine's stub; no Mono/Gecko.
export WINEDLLOVERRIDES="fltlib=n,b;mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

wine "$exe" "$@"
rc=$?

wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
if [ "${VX_KEEP_PREFIX:-0}" = 1 ]; then
    echo "wine-run: prefix kept at $prefix" >&2
else
    rm -rf "$prefix"
fi
exit $rc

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
template=${VX_WINE_TEMPLATE:-${XDG_CACHE_HOME:-$HOME/.cache}/vexil/wine-template-$wine_version}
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
# Wine resolves the prefix's owner by uid; a fresh mktemp dir is ours already.

xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 140); do
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        break
    done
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

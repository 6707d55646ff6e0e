#!/bin/sh
# wine-prefix.sh - makes a fresh Wine prefix for running the Windows build, set up
# so that WINEDEBUG=-all,+relay traces exactly the program's MessageBoxA calls.
# Usage: scripts/wine-prefix.sh [DIR]   (DIR absent or empty; default a new temp dir)
# Prints the prefix path. Takes ~15 s; make one per test run and share it.
set -eu

die() { echo "wine-prefix.sh: $*" >&2; exit 1; }

wine64=${WINE64:-/usr/lib/wine/wine64}
[ -x "$wine64" ] || wine64=$(command -v wine64) || die "wine64 not found (apt-get install wine64)"
wineserver=${WINESERVER:-$(dirname "$wine64")/wineserver}
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) || die "wineserver not found"

if [ $# -gt 0 ]; then
    prefix=$1
    [ ! -e "$prefix" ] || [ -z "$(ls -A "$prefix")" ] || die "$prefix is not empty"
    mkdir -p "$prefix"
else
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/jvmstub-wine.XXXXXX")
fi
prefix=$(cd "$prefix" && pwd)

export WINEPREFIX="$prefix" WINEDEBUG=-all
# No Mono or Gecko installer prompts: the launcher needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

"$wine64" wineboot -i >/dev/null 2>&1 || die "wineboot failed in $prefix"
"$wine64" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
    /d user32.MessageBoxA /f >/dev/null || die "could not set RelayInclude in $prefix"
# The prefix is written out only when the server ends; parallel use needs it done.
"$wineserver" -w

echo "$prefix"

#!/bin/sh
# wine-prefix.sh - makes a fresh Wine prefix for running the Windows programs of
# both widths, set up so that WINEDEBUG=-all,+relay traces exactly the program's
# MessageBoxA, MessageBoxW and ShellExecuteA calls. Make it after wine32 is
# installed: a prefix made before lacks its 32-bit half (syswow64), and 32-bit
# programs cannot run in it. With --arm64 the prefix is one of Wine for ARM64,
# for the ARM64 programs (scripts/wine-arm64.sh).
# Usage: scripts/wine-prefix.sh [--arm64] [DIR]   (DIR absent or empty; default a new temp dir)
# Prints the prefix path. Takes ~15 s; make one per test run and share it.
set -eu

die() { echo "wine-prefix.sh: $*" >&2; exit 1; }
wine=$(dirname "$0")/wine.sh
arm64=
if [ "${1:-}" = --arm64 ]; then
    wine=$(dirname "$0")/wine-arm64.sh arm64=1
    shift
fi

if [ $# -gt 0 ]; then
    prefix=$1
    [ ! -e "$prefix" ] || [ -z "$(ls -A "$prefix")" ] || die "$prefix is not empty"
    mkdir -p "$prefix"
else
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/jvmstub-wine.XXXXXX")
fi
WINEPREFIX=$(cd "$prefix" && pwd)
export WINEPREFIX

# On a loaded machine Wine now and then ends a program before it runs (about
# once in a thousand starts): each step here gets a second start.
twice() { "$@" || "$@"; }

twice "$wine" wineboot -i >/dev/null 2>&1 || die "wineboot failed in $WINEPREFIX"
[ -n "$arm64" ] || [ -f "$WINEPREFIX/drive_c/windows/syswow64/regedit.exe" ] ||
    die "$WINEPREFIX has no 32-bit half (apt-get install wine32:i386)"
twice "$wine" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
    /d 'user32.MessageBoxA;user32.MessageBoxW;shell32.ShellExecuteA;shcore.SetCurrentProcessExplicitAppUserModelID' /f >/dev/null ||
    die "could not set RelayInclude in $WINEPREFIX"
# The prefix is written out only when the server ends; parallel use needs it done.
"$wine" --server -w
# The tests reuse a $WINEPREFIX only when it carries this mark (tests/e2e/wine.py),
# which holds "arm64" in a prefix of Wine for ARM64.
if [ -n "$arm64" ]; then echo arm64; fi >"$WINEPREFIX/jvmstub-test-prefix"

echo "$WINEPREFIX"

#!/bin/sh
# wine-prefix.sh - makes a fresh Wine prefix for running the Windows programs of
# both widths, set up so that WINEDEBUG=-all,+relay traces exactly the program's
# MessageBoxA, MessageBoxW and ShellExecuteA calls. Make it after wine32 is
# installed: a prefix made before lacks its 32-bit half (syswow64), and 32-bit
# programs cannot run in it.
# Usage: scripts/wine-prefix.sh [DIR]   (DIR absent or empty; default a new temp dir)
# Prints the prefix path. Takes ~15 s; make one per test run and share it.
set -eu

die() { echo "wine-prefix.sh: $*" >&2; exit 1; }
wine=$(dirname "$0")/wine.sh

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
[ -f "$WINEPREFIX/drive_c/windows/syswow64/regedit.exe" ] ||
    die "$WINEPREFIX has no 32-bit half (apt-get install wine32:i386)"
twice "$wine" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
    /d 'user32.MessageBoxA;user32.MessageBoxW;shell32.ShellExecuteA;shcore.SetCurrentProcessExplicitAppUserModelID' /f >/dev/null ||
    die "could not set RelayInclude in $WINEPREFIX"
# The prefix is written out only when the server ends; parallel use needs it done.
"$wine" --server -w
# The tests reuse a $WINEPREFIX only when it carries this mark (tests/e2e/wine.py).
: >"$WINEPREFIX/jvmstub-test-prefix"

echo "$WINEPREFIX"

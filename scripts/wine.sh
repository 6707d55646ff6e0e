#!/bin/sh
# wine.sh - runs a program under Wine in the environment of every test of the
# Windows build: Wine's own messages off (unless WINEDEBUG is set), no Mono or
# Gecko installer, and no display, so that a message box returns at once.
# Usage: scripts/wine.sh [--display] [--32] PROGRAM [ARG]...
#        scripts/wine.sh --server [ARG]...   the wineserver
#   PROGRAM   a Windows program, or one of Wine's (regedit, reg, wineboot)
#   --32      PROGRAM is a 32-bit one: wine32's loader starts it in a third of the
#             time that wine64 takes to hand it on to that loader
#   --display keeps DISPLAY, for a real window
# The prefix is $WINEPREFIX (make one with scripts/wine-prefix.sh).
set -eu

die() { echo "wine.sh: $*" >&2; exit 127; }

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64) || die "wine64 not found (apt-get install wine64)"
display=
while :; do
    case "${1:-}" in
    --display) display=1 ;;
    --32) wine=$(dirname "$wine")/wine
          [ -x "$wine" ] || die "no 32-bit Wine (apt-get install wine32:i386)" ;;
    *) break ;;
    esac
    shift
done

export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
[ -n "$display" ] || unset DISPLAY WAYLAND_DISPLAY
if [ "${1:-}" = --server ]; then
    shift
    exec "$(dirname "$wine")/wineserver" "$@"
fi
exec "$wine" "$@"

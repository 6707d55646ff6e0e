#!/bin/sh
# screenshot.sh - shows launcher.exe's real message box under Wine on a virtual X
# display, saves a picture of it, dismisses it with Return and checks exit status 1.
# Usage: scripts/screenshot.sh [LAUNCHER.EXE [PICTURE]]
#   defaults build-windows/launcher.exe and docs/messagebox.png. Runs in a fresh
#   Wine prefix of its own (~15 s to make), removed afterwards.
# Needs xvfb-run, xdotool and ImageMagick's import.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$repo/build-windows/launcher.exe}")
picture=$(realpath -m "${2:-$repo/docs/messagebox.png}")
caption="Error launching application"

die() { echo "screenshot.sh: $*" >&2; exit 1; }

if [ -z "${SCREENSHOT_DISPLAY_READY:-}" ]; then
    [ -f "$exe" ] || die "no $exe (build it: cmake --preset windows && cmake --build --preset windows)"
    for tool in xvfb-run xdotool import; do
        command -v "$tool" >/dev/null || die "$tool not found (apt-get install xvfb xdotool imagemagick)"
    done
    SCREENSHOT_DISPLAY_READY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$exe" "$picture"
fi

wine=$repo/scripts/wine.sh

scratch=$(mktemp -d)
cleanup() {
    if [ -n "${WINEPREFIX:-}" ]; then
        "$wine" --server -k 2>/dev/null || true
        "$wine" --server -w 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

WINEPREFIX=$("$repo/scripts/wine-prefix.sh" "$scratch/prefix")
export WINEPREFIX

# The fresh prefix has no JavaSoft keys, so the launcher shows its first message.
# There is no window manager on the display: Wine draws the box's frame itself.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null

"$wine" --display "$exe" >"$scratch/out" 2>&1 &
launcher=$!

window=
for _ in $(seq 100); do
    window=$(xdotool search --name "^$caption\$" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { kill "$launcher"; die "no window captioned '$caption' appeared"; }
sleep 1 # let the box finish painting

# The root window, cut to the box and a margin around it.
eval "$(xdotool getwindowgeometry --shell "$window")"
margin=24
mkdir -p "$(dirname "$picture")"
import -window root -crop "$((WIDTH + 2 * margin))x$((HEIGHT + 2 * margin))+$((X - margin))+$((Y - margin))" +repage "$picture"

xdotool key Return # the box has the focus; Return presses its OK button
status=0
wait "$launcher" || status=$?
[ "$status" -eq 1 ] || { cat "$scratch/out" >&2; die "launcher.exe ended with status $status, not 1"; }
echo "saved $picture; launcher.exe ended with status 1"

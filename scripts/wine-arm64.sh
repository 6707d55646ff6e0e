#!/bin/bash
# wine-arm64.sh - runs an ARM64 Windows program under Wine for ARM64 Linux, on
# QEMU's user emulator, in the environment of every test of the Windows builds
# (as scripts/wine.sh does for x86): Wine's messages off unless WINEDEBUG is set,
# no Mono or Gecko installer, no display.
# Usage: scripts/wine-arm64.sh PROGRAM [ARG]...   PROGRAM a Windows program or one of Wine's
#        scripts/wine-arm64.sh --server [ARG]...  the wineserver
#        scripts/wine-arm64.sh --stop             ends the namespace, and every process in it
# The prefix is $WINEPREFIX (make one with scripts/wine-prefix.sh --arm64).
#
# Programs run in a user, mount and PID namespace of their own, kept by one
# holding process for every run, so that a wineserver outlives the program that
# started it: the namespace has a binfmt_misc instance of its own (Linux 6.7 and
# later) that hands ARM64 ELF programs to QEMU, a /proc of its own (QEMU answers
# /proc/self/exe only for its own process), and the tree of
# scripts/wine-arm64-layout.sh as its root, with /dev, /tmp and this repository
# mounted at their own paths. The machine itself is not changed.
set -euo pipefail

die() { echo "wine-arm64.sh: $*" >&2; exit 127; }

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$HERE")
LAYOUT=$("$HERE/wine-arm64-layout.sh") || die "no ARM64 layout"
ROOT=$LAYOUT/root
HOLDER=$LAYOUT/holder.pid

# The holder's process id, if it is still the holder (its command names this layout).
holder() {
    local pid
    pid=$(cat "$HOLDER" 2>/dev/null) || return 1
    [[ -n $pid ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "jvmstub-arm64-holder $LAYOUT" &&
        echo "$pid"
}

if [[ ${1:-} == --stop ]]; then
    if pid=$(holder); then
        kill -KILL "$pid"
    fi
    rm -f "$HOLDER"
    exit 0
fi

# What the holder does inside the new namespaces before it waits: the binfmt
# handler (F: QEMU opened now, from the host), then the mounts.
setup='
set -e
layout=$1 repo=$2 root=$1/root
read -r pid _ </proc/self/stat   # the host'"'"'s /proc still: the holder'"'"'s host pid
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
printf "%s" ":jvmstub-aarch64:M::\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$layout/qemu/usr/bin/qemu-aarch64-static:F" \
    >/proc/sys/fs/binfmt_misc/register
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount --rbind /tmp "$root/tmp"
mkdir -p "$root$repo"
mount --rbind "$repo" "$root$repo"
echo "$pid" >"$layout/holder.pid.new"
mv "$layout/holder.pid.new" "$layout/holder.pid"
exec 0</dev/null 1>/dev/null 2>&1
while :; do sleep 3600; done   # as the namespace'"'"'s first process it also reaps orphans
'

if ! pid=$(holder); then
    exec 9>"$LAYOUT/holder.lock"
    flock 9
    if ! pid=$(holder); then
        rm -f "$HOLDER"
        unshare --user --map-root-user --mount --pid --fork \
            bash -c "$setup" jvmstub-arm64-holder "$LAYOUT" "$REPO" </dev/null >/dev/null 2>"$LAYOUT/holder.err" &
        for _ in $(seq 100); do
            pid=$(holder) && break
            kill -0 $! 2>/dev/null || die "the namespace could not be set up (it needs Linux 6.7 or later, $(uname -r) here): $(cat "$LAYOUT/holder.err")"
            sleep 0.05
        done
        [[ -n ${pid:-} ]] || die "the namespace did not come up"
    fi
    exec 9>&-
fi

export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's wineserver script needs a shell in the tree; the server itself does not.
export WINESERVER=/usr/lib/wine/wineserver64
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
if [[ ${1:-} == --server ]]; then
    shift
    wine=$WINESERVER
fi
# nsenter's own --root and --wd would open their folders outside the namespace,
# where the mounts are not: the tree's shell enters both inside.
exec nsenter --target "$pid" --user --mount --pid -- chroot "$ROOT" \
    /bin/sh -c 'cd "$1" || exit 127; shift; exec "$@"' sh "$PWD" "$wine" "$@"

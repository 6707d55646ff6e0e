#!/bin/bash
# wine-arm64-layout.sh - lays out what runs the ARM64 Windows programs on an x86-64
# Linux host, and prints the folder that holds it: an ARM64 Debian tree with
# Wine (root/, unpacked by mmdebstrap, no package scripts run) and QEMU's user
# emulator (qemu/, unpacked from Debian's qemu-user-static, not installed). Both
# come through apt, which checks them against the archive's signed lists.
# scripts/wine-arm64.sh runs programs in it; nothing on the machine changes.
# Usage: scripts/wine-arm64-layout.sh   (cached in $XDG_CACHE_HOME/jvmstub, ~/.cache/jvmstub)
set -euo pipefail

die() { echo "wine-arm64-layout.sh: $*" >&2; exit 1; }

LAYOUT=${XDG_CACHE_HOME:-$HOME/.cache}/jvmstub/wine-arm64
if [[ -f $LAYOUT/ready ]]; then
    echo "$LAYOUT"
    exit 0
fi
command -v mmdebstrap >/dev/null || die "mmdebstrap not found (apt-get install mmdebstrap)"
[[ $(dpkg --print-architecture) == amd64 ]] || die "the layout is made for an x86-64 host"

mkdir -p "$(dirname "$LAYOUT")"
work=$(mktemp -d "$LAYOUT.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # apt-get download works as its own user

# dash is the tree's /bin/sh, which the runner enters the tree through;
# libc-bin has the C.UTF-8 locale, by which Wine reads a program's arguments.
mmdebstrap --quiet --variant=extract --arch=arm64 --include=wine64,libwine,dash,libc-bin \
    bookworm "$work/root" >&2 || die "mmdebstrap could not make the ARM64 tree"
# The folders the runner mounts over, and the caller's name for user 0 of its
# namespace, so that Wine names the same user folder the host would.
mkdir -p "$work/root/proc" "$work/root/dev" "$work/root/tmp" "$work/root/root"
echo "$(id -un):x:0:0::/root:/bin/sh" >>"$work/root/etc/passwd"

(cd "$work" && apt-get download -q qemu-user-static >&2) ||
    die "apt-get could not download qemu-user-static (run apt-get update first)"
dpkg-deb -x "$work"/qemu-user-static_*.deb "$work/qemu"
rm -f "$work"/qemu-user-static_*.deb
[[ -x $work/qemu/usr/bin/qemu-aarch64-static ]] || die "qemu-user-static has no qemu-aarch64-static"

: >"$work/ready"
rm -rf "$LAYOUT"
mv "$work" "$LAYOUT"
echo "$LAYOUT"

#!/bin/bash
# test.sh - every test of jvmstub, from a fresh Debian 12 machine: installs what is
# missing, then builds and tests the host build (unit tests, test VM and stamp tool
# checks, scenarios against the test VM and OpenJDK) and both Windows builds, 64-bit
# and 32-bit, under Wine.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
JOBS=$(nproc)

# Packages the tests need, as "package=file that shows it is installed". wine32
# (an i386 package) runs the 32-bit Windows programs.
PACKAGES=(
    cmake=/usr/bin/cmake g++=/usr/bin/g++ python3=/usr/bin/python3
    libgtest-dev=/usr/include/gtest/gtest.h
    openjdk-17-jdk-headless=/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)/bin/javac
    g++-mingw-w64-x86-64-posix=/usr/bin/x86_64-w64-mingw32-g++-posix
    g++-mingw-w64-i686-posix=/usr/bin/i686-w64-mingw32-g++-posix
    wine64=/usr/lib/wine/wine64 wine32:i386=/usr/lib/wine/wine
    osslsigncode=/usr/bin/osslsigncode openssl=/usr/bin/openssl icoutils=/usr/bin/wrestool
    xvfb=/usr/bin/xvfb-run xdotool=/usr/bin/xdotool x11-apps=/usr/bin/xwd
    openjdk-17-jre=/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)/lib/libsplashscreen.so
)

install_missing() {
    local wanted=() item
    for item in "$@"; do
        [[ -e ${item#*=} ]] || wanted+=("${item%%=*}")
    done
    ((${#wanted[@]})) || return 0
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    echo "test: installing ${wanted[*]}"
    if [[ " ${wanted[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${wanted[@]}"
}

# Each stage's heading says how long the run has taken so far.
stage() { printf '\n== %s (at %d s)\n' "$*" "$SECONDS"; }

install_missing "${PACKAGES[@]}"
unset JAVA_TOOL_OPTIONS _JAVA_OPTIONS

stage "host build"
cmake --preset host >/dev/null
cmake --build --preset host -j"$JOBS"

stage "host tests"
ctest --test-dir build --output-on-failure -j"$JOBS"
# One file: the sample's jar inside the host launcher, run through the real VMs.
python3 tests/e2e/onefile.py --build build

stage "windows builds, 64-bit and 32-bit"
for preset in windows windows32; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$JOBS"
done

stage "windows tests under Wine, both widths"
# One prefix for every Wine test of the run, made now that wine32 is installed.
# Each test keeps a server up in it while it runs, so they run one after the other.
WINEPREFIX=$(scripts/wine-prefix.sh)
export WINEPREFIX
trap 'rm -rf "$WINEPREFIX"' EXIT
python3 -m unittest discover -s tests/e2e -p wine_test.py
ctest --preset windows --output-on-failure
ctest --preset windows32 --output-on-failure
# The JDK the host build was configured with.
JDK=$(sed -n 's/^JVMSTUB_JDK:PATH=//p' build/CMakeCache.txt)
python3 tests/e2e/run.py --target wine --build build --jdk "$JDK" \
    --windows-build build-windows --windows-build build-windows32
python3 tests/e2e/widths.py --windows-build build-windows --windows-build build-windows32
python3 tests/e2e/instance.py --build build --windows-build build-windows --windows-build build-windows32
# The java-url box as a real window on a virtual display, answered Yes and No.
xvfb-run -a python3 tests/e2e/java_url.py --build build --windows-build build-windows --windows-build build-windows32
# The release archive's programs branded, carrying a jar, signed; the README's script.
python3 tests/package/brand.py --stamp build/tools/jvmstub-stamp --windows-build build-windows --windows-build build-windows32

stage "version strings: the launchers of a Windows build configured with other texts"
python3 tests/package/version_strings.py --stock build-windows . build-windows-strings

stage "sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer, every target)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$JOBS"

stage "sanitizer tests: unit tests and host scenarios"
ctest --preset asan -j"$JOBS"

stage "done"

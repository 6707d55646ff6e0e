#!/bin/bash
# test.sh - every test of jvmstub, from a fresh Debian 12 machine: installs what is
# missing, then builds and tests the host build (unit tests, test VM and stamp tool
# checks, scenarios against the test VM and OpenJDK) and the Windows build under Wine.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
JOBS=$(nproc)

# Packages the tests need, as "package:file that shows it is installed".
PACKAGES=(
    cmake:/usr/bin/cmake g++:/usr/bin/g++ python3:/usr/bin/python3
    libgtest-dev:/usr/include/gtest/gtest.h
    openjdk-17-jdk-headless:/usr/lib/jvm/java-17-openjdk-amd64/bin/javac
    g++-mingw-w64-x86-64-posix:/usr/bin/x86_64-w64-mingw32-g++-posix
    wine64:/usr/lib/wine/wine64
)

install_missing() {
    local wanted=() item
    for item in "$@"; do
        [[ -e ${item#*:} ]] || wanted+=("${item%%:*}")
    done
    ((${#wanted[@]})) || return 0
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    echo "test: installing ${wanted[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${wanted[@]}"
}

stage() { printf '\n== %s\n' "$*"; }

install_missing "${PACKAGES[@]}"
unset JAVA_TOOL_OPTIONS _JAVA_OPTIONS

stage "host build"
cmake --preset host >/dev/null
cmake --build --preset host -j"$JOBS"

stage "host tests"
ctest --test-dir build --output-on-failure -j"$JOBS"

stage "windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$JOBS"

stage "windows tests under Wine"
WINEPREFIX=$(scripts/wine-prefix.sh)
export WINEPREFIX
trap 'rm -rf "$WINEPREFIX"' EXIT
ctest --preset windows --output-on-failure
python3 -m unittest discover -s tests/e2e -p wine_test.py
python3 tests/e2e/run.py --target wine --build build --windows-build build-windows

stage "sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer, every target)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$JOBS"

stage "sanitizer tests: unit tests and host scenarios"
ctest --preset asan -j"$JOBS"

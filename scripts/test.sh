#!/bin/bash
# test.sh - every test of jvmstub, from a fresh Debian 12 machine: installs what is
# missing, builds the host build, and runs the unit tests, the test VM and stamp
# tool checks and the host scenarios (the launcher against the test VM and OpenJDK).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
JOBS=$(nproc)

# Packages the tests need, as "package:file that shows it is installed".
PACKAGES=(
    cmake:/usr/bin/cmake g++:/usr/bin/g++ python3:/usr/bin/python3
    libgtest-dev:/usr/include/gtest/gtest.h
    openjdk-17-jdk-headless:/usr/lib/jvm/java-17-openjdk-amd64/bin/javac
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

#!/bin/bash
# demo.sh - build the host launcher (and the stamp tool beside it) and run the sample
# application through it with this machine's OpenJDK, registered the way a Java 8 runtime
# registers itself on Windows.
# JVMSTUB_JDK names another JDK, JVMSTUB_BUILD another build folder, JOBS=N the number
# of compiler jobs (default: every core). Sourced by
# bench/run.sh for its steps (nothing runs then).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JDK=${JVMSTUB_JDK:-/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)}
BUILD=${JVMSTUB_BUILD:-$ROOT/build}

# need_packages "PACKAGE:FILE" ... - installs with apt-get each package whose FILE (a
# command name, or an absolute path) is missing.
need_packages() {
    local wanted=() item file
    for item in "$@"; do
        file=${item#*:}
        if [[ $file == /* ]]; then [[ -e $file ]] && continue
        else command -v "$file" >/dev/null && continue
        fi
        wanted+=("${item%%:*}")
    done
    ((${#wanted[@]})) || return 0
    local sudo=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || { echo "demo: please install ${wanted[*]} (as root)" >&2; exit 1; }
        sudo=(sudo)
    fi
    echo "demo: installing ${wanted[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${wanted[@]}"
}

# build_host [TARGET ...] - configures $BUILD (build/) against $JDK and builds the
# launcher, the sample's Zentrel.jar and any further targets named.
build_host() {
    # Configuring the tree wants GoogleTest and Python as well, for the tests it declares.
    need_packages cmake:cmake make:make g++:g++ python3:python3 \
        "openjdk-17-jdk-headless:$JDK/bin/javac" libgtest-dev:/usr/include/gtest/gtest.h
    cmake -S "$ROOT" -B "$BUILD" -DJVMSTUB_JDK="$JDK" >/dev/null
    cmake --build "$BUILD" -j"${JOBS:-$(nproc)}" --target launcher zentrel_jar "$@" >/dev/null
}

# write_registry FILE - a registry export naming $JDK as the current runtime, version 1.8.
# Paths are written as the launcher sees them on Windows; the host build's stand-in turns
# each '\' back into '/' when it opens a file.
write_registry() {
    local home=${JDK//\//\\\\}
    cat >"$1" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\Java Runtime Environment]
"CurrentVersion"="1.8"

[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\Java Runtime Environment\\1.8]
"JavaHome"="$home"
"RuntimeLib"="$home\\\\lib\\\\server\\\\libjvm.so"
REG
}

# app_folder DIR - DIR/app holding a copy of Zentrel.jar, as the built-in class path wants.
app_folder() {
    mkdir -p "$1/app"
    cp "$BUILD/Zentrel.jar" "$1/app/"
}

demo() {
    build_host jvmstub-stamp
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    write_registry "$work/jre.reg"
    app_folder "$work"

    echo "Registry ($work/jre.reg):"
    sed 's/^/    /' "$work/jre.reg"
    echo "Running build/launcher in a folder holding Zentrel.jar:"
    local status=0
    (cd "$work/app" && env -u JAVA_TOOL_OPTIONS -u _JAVA_OPTIONS -u JVMSTUB_MESSAGEBOX_LOG \
        JVMSTUB_REGISTRY="$work/jre.reg" "$BUILD/launcher") || status=$?
    echo "launcher exit status: $status (expected 1: the launcher ends with 1 after a run)"
    ((status == 1))
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    demo
fi

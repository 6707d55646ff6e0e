#!/bin/bash
# test.sh - every test of jvmstub, from a fresh Debian 12 machine: installs what is
# missing, then builds and tests the host build (unit tests, test VM and stamp tool
# checks, scenarios against the test VM and OpenJDK) and the three Windows builds,
# 64-bit and 32-bit x86 under Wine, ARM64 under Wine for ARM64 on QEMU's user
# emulator (scripts/wine-arm64.sh).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
# JOBS=N in the environment builds and tests N at a time; the default is every core.
JOBS=${JOBS:-$(nproc)}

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
    xvfb=/usr/bin/xvfb-run xdotool=/usr/bin/xdotool x11-apps=/usr/bin/xwd x11-utils=/usr/bin/xwininfo
    openjdk-17-jre=/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)/lib/libsplashscreen.so
    # The ARM64 build: Zig from the npm registry (scripts/zig.sh), LLVM's resource
    # compiler and readers, clang to preprocess resources, and what lays out the emulation.
    npm=/usr/bin/npm llvm-14=/usr/bin/llvm-windres-14 clang=/usr/bin/clang mmdebstrap=/usr/bin/mmdebstrap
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
STAGE="installing packages"
stage() { STAGE=$*; printf '\n== %s (at %d s)\n' "$*" "$SECONDS"; }

# Every stage's tests, totalled from the summary lines the tools print: ctest's
# "N% tests passed, F tests failed out of T", unittest's "Ran T tests" and its
# "FAILED (failures=F, errors=E)" or "OK (skipped=S)", and a table's own
# "P of T ... passed" lines (with run.py's "skip ..." lines); a skipped test is
# not among those that ran. A run that prints none of its kind counts as one, by
# its exit status.
CTEST=0 UNITTEST=0 ROWS=0 BY_STATUS=0 FAILED=0 SKIPPED=0
OUTPUT=$(mktemp)
summarize() {
    awk -v kind="$1" '
        kind == "ctest" && /^[0-9]+% tests? passed, [0-9]+ tests? failed out of [0-9]+$/ {
            ran += $NF; failed += $4; found = 1 }
        kind == "unittest" && /^Ran [0-9]+ tests? in / { ran += $2; found = 1 }
        kind == "unittest" && /^(OK|FAILED) \(/ {
            while (match($0, /(failures|errors|skipped)=[0-9]+/)) {
                split(substr($0, RSTART, RLENGTH), pair, "=")
                if (pair[1] == "skipped") skipped += pair[2]; else failed += pair[2]
                $0 = substr($0, RSTART + RLENGTH)
            } }
        kind == "table" && /^[0-9]+ of [0-9]+ [a-z -]+ passed( on .+)?$/ { ran += $3; failed += $3 - $1; found = 1 }
        kind == "ctest" && /\(Skipped\)$/ { skipped++ }
        kind == "table" && /^skip [^:]+: / { skipped++ }
        # ctest and unittest count a skipped test among those they ran; a table does not.
        END { print ran - (kind == "table" ? 0 : skipped), failed + 0, skipped + 0, found + 0 }' "$OUTPUT"
}
# Runs a command of `kind` (ctest, unittest, table, or status: one check), its
# output shown as it comes, and adds its summary to the totals.
counted() {
    local kind=$1 status=0 ran failed skipped found
    shift
    "$@" 2>&1 | tee "$OUTPUT" || status=$?
    read -r ran failed skipped found < <(summarize "$kind")
    if ((found == 0)); then
        ((++BY_STATUS, FAILED += status != 0)) || true
    else
        case $kind in
        ctest) ((CTEST += ran)) || true ;;
        unittest) ((UNITTEST += ran)) || true ;;
        *) ((ROWS += ran)) || true ;;
        esac
        ((FAILED += failed, SKIPPED += skipped)) || true
        # A tool that failed without counting a failure still failed.
        ((status == 0 || failed > 0)) || ((++FAILED))
    fi
    return "$status"
}
total() {
    local status=$? end="all stages passed"
    ((status == 0)) || end="stopped in \"$STAGE\" with status $status"
    printf '\ntest: %s: %d tests ran, %d failed, %d skipped (ctest tests, each test registered in the host, Windows and sanitizer builds, a scenario table run by ctest counting as one: %d; unittest tests: %d; rows of the tables this script runs itself, scenarios, cases and runs: %d; checks without a count of their own, by exit status: %d)\n' \
        "$end" $((CTEST + UNITTEST + ROWS + BY_STATUS)) "$FAILED" "$SKIPPED" "$CTEST" "$UNITTEST" "$ROWS" "$BY_STATUS"
    rm -f "$OUTPUT"
    [[ -z ${WINEPREFIX:-} ]] || rm -rf "$WINEPREFIX"
    [[ -z ${ARM64_PREFIX:-} ]] || { scripts/wine-arm64.sh --stop; rm -rf "$ARM64_PREFIX"; }
}
trap total EXIT

install_missing "${PACKAGES[@]}"
unset JAVA_TOOL_OPTIONS _JAVA_OPTIONS

stage "host build"
cmake --preset host >/dev/null
cmake --build --preset host -j"$JOBS"

stage "host tests"
counted ctest ctest --test-dir build --output-on-failure -j"$JOBS"
# One file: the sample's jar inside the host launcher, run through the real VMs.
counted table python3 tests/e2e/onefile.py --build build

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
counted unittest python3 -m unittest discover -s tests/e2e -p wine_test.py
counted ctest ctest --preset windows --output-on-failure
counted ctest ctest --preset windows32 --output-on-failure
# The JDK the host build was configured with.
JDK=$(sed -n 's/^JVMSTUB_JDK:PATH=//p' build/CMakeCache.txt)
counted table python3 tests/e2e/run.py --target wine --build build --jdk "$JDK" \
    --windows-build build-windows --windows-build build-windows32
counted table python3 tests/e2e/widths.py --windows-build build-windows --windows-build build-windows32
counted table python3 tests/e2e/instance.py --build build --windows-build build-windows --windows-build build-windows32
counted table python3 tests/e2e/output.py --build build --windows-build build-windows --windows-build build-windows32
# The java-url box as a real window on a virtual display, answered Yes and No.
counted table xvfb-run -a python3 tests/e2e/java_url.py --build build --windows-build build-windows --windows-build build-windows32
# The manifest's choices and app-id on each Windows program: read back, run, signed.
counted table python3 tests/e2e/manifest.py --stamp build/tools/jvmstub-stamp --windows-build build-windows --windows-build build-windows32
# The release archive's programs branded, carrying a jar, signed; the shipping page's script.
counted table python3 tests/package/brand.py --stamp build/tools/jvmstub-stamp --windows-build build-windows --windows-build build-windows32

stage "windows build, ARM64"
cmake --preset windows-arm64 >/dev/null
cmake --build --preset windows-arm64 -j"$JOBS"

stage "windows tests under Wine for ARM64 on QEMU's user emulator"
ARM64_START=$SECONDS
# A prefix of its own; the namespace that keeps its server up ends with the stage.
ARM64_PREFIX=$(scripts/wine-prefix.sh --arm64)
arm64() { env WINEPREFIX="$ARM64_PREFIX" "$@"; }
counted ctest arm64 ctest --preset windows-arm64 --output-on-failure
counted table arm64 python3 tests/e2e/run.py --target wine --build build --jdk "$JDK" --windows-build build-windows-arm64
counted table arm64 python3 tests/package/brand.py --stamp build/tools/jvmstub-stamp --windows-build build-windows-arm64
scripts/wine-arm64.sh --stop
rm -rf "$ARM64_PREFIX"
ARM64_PREFIX=
echo "test: the ARM64 stage took $((SECONDS - ARM64_START)) s"

stage "version strings: the launchers of a Windows build configured with other texts"
counted status python3 tests/package/version_strings.py --stock build-windows . build-windows-strings

stage "sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer, every target)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$JOBS"

stage "sanitizer tests: unit tests and host scenarios"
counted ctest ctest --preset asan -j"$JOBS"

stage "done"

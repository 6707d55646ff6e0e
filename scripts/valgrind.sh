#!/bin/bash
# valgrind.sh - every host scenario that runs on the test VM library (the three
# tables of tests/e2e) with the launcher under valgrind's memcheck. Any invalid read or
# write, or use of uninitialised memory, fails the scenario (status 99 and a
# report on standard error). Leaks are not counted: the launcher keeps what it
# allocates until the process ends. Real-JVM scenarios are left out: HotSpot's
# generated code is beyond memcheck.
#   scripts/valgrind.sh [BUILD]      (default build-valgrind, configured here)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD=${1:-build-valgrind}
command -v valgrind >/dev/null || { echo "valgrind.sh: valgrind not found (apt-get install valgrind)" >&2; exit 1; }

if [[ ! -f $BUILD/CMakeCache.txt ]]; then
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" >/dev/null
unset JAVA_TOOL_OPTIONS _JAVA_OPTIONS

python3 - "$BUILD" <<'EOF'
import concurrent.futures
import os
import shutil
import sys
import time

sys.path.insert(0, "tests/e2e")
import bad_inputs
import run
import runtimes

# By its full path: some scenarios set PATH for the launcher.
MEMCHECK = [shutil.which("valgrind"), "--tool=memcheck", "--quiet", "--error-exitcode=99", "--leak-check=no",
            "--undef-value-errors=yes", "--track-origins=yes"]
target = run.Host(sys.argv[1], MEMCHECK)
# The real-VM cases are left out: those that load libjvm, and those whose files link to the JDK.
cases = [c for c in run.CASES + runtimes.CASES + bad_inputs.CASES
         if "host" in c.targets and c.lib != "libjvm" and "{JDK}" not in str(c.files)]
start = time.monotonic()
failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for case, problems in zip(cases, pool.map(lambda c: run.run_case(target, c), cases)):
        print(f"{'ok  ' if not problems else 'FAIL'} memcheck: {case.name}")
        for problem in problems:
            print("     " + problem)
        failed += bool(problems)
print(f"{len(cases) - failed} of {len(cases)} scenarios passed under memcheck in {time.monotonic() - start:.0f} s")
sys.exit(1 if failed else 0)
EOF

"""java_url.py - under Wine on a virtual display, the java-url box as a user meets
it: a real Yes/No window, answered with a key; Yes opens the URL through
shell32's ShellExecuteA and No opens nothing (Wine's relay trace of the calls).

    xvfb-run -a python3 tests/e2e/java_url.py --build build \
        --windows-build build-windows --windows-build build-windows32

Needs a display (DISPLAY, as xvfb-run sets it) and xdotool. Runs in $WINEPREFIX
when scripts/wine-prefix.sh made it (its JavaSoft keys are cleared), else in a
fresh prefix made for the run.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import wine

CAPTION = "Error launching application"
# A URL that leads nowhere: the shell hands it to Wine's browser launcher.
URL = "http://127.0.0.1:9/jvmstub-test"
QUESTION = f"Could not locate Java runtime\n\nDo you want to open {URL} to get Java?"
MB_YESNO = 4
# The key that answers, the ShellExecuteA calls expected.
ANSWERS = [("Yes (Return, the default button)", "Return", [("open", URL)]), ("No (its key n)", "n", [])]


def answer(key, deadline):
    """Waits for the box's window and presses `key` in it; False when none came."""
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", CAPTION], capture_output=True, text=True)
        windows = found.stdout.split()
        if windows:
            time.sleep(0.5)  # until the box takes keys
            subprocess.run(["xdotool", "windowactivate", "--sync", windows[-1]], capture_output=True)
            subprocess.run(["xdotool", "key", "--window", windows[-1], key], capture_output=True)
            return True
        time.sleep(0.2)
    return False


def run_case(prefix, stamp, launcher, key):
    """Runs a copy of launcher stamped with java-url on a machine without Java,
    presses `key` in its box; returns (status, boxes, ShellExecuteA calls, problems)."""
    tmp = Path(tempfile.mkdtemp(prefix="jvmstub-url-"))
    try:
        exe = tmp / "launcher.exe"
        shutil.copy(launcher, exe)
        subprocess.run([str(stamp), "settings", str(exe), f"java-url={URL}"], check=True, capture_output=True)
        bits = wine.width(exe)
        wine.import_registry(prefix, None, bits)
        command = [str(wine.WINE), "--display"] + (["--32"] if bits == 32 else []) + [str(exe)]
        env = wine.environment(prefix, {"WINEDEBUG": "-all,+relay"})
        with open(tmp / "stderr", "wb") as errors:
            process = subprocess.Popen(command, cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=errors)
            pressed = answer(key, time.monotonic() + 60)
            try:
                status = process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                status = None
        shell = []
        _, boxes = wine.parse_trace((tmp / "stderr").read_bytes().splitlines(keepends=True), shell)
        problems = [] if pressed else ["no box appeared"]
        return status, boxes, shell, problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="host build folder (its jvmstub-stamp)")
    parser.add_argument("--windows-build", action="append", required=True, help="Windows build folder")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or shutil.which("xdotool") is None:
        parser.error("needs a display and xdotool: run it under xvfb-run -a")
    stamp = Path(args.build).resolve() / "tools" / "jvmstub-stamp"
    failed = total = 0
    # No wine.server block: the services it starts have no display, and the first
    # window of a program started beside them would never be shown.
    with wine.prefix() as prefix:
        for build in args.windows_build:
            launcher = Path(build).resolve() / "launcher.exe"
            for name, key, expected in ANSWERS:
                status, boxes, shell, problems = run_case(prefix, stamp, launcher, key)
                if [tuple(b) for b in boxes] != [(CAPTION, QUESTION, MB_YESNO)]:
                    problems.append(f"message boxes {boxes!r}")
                if shell != expected:
                    problems.append(f"ShellExecuteA calls {shell!r}, expected {expected!r}")
                if status != 1:
                    problems.append(f"exit status {status}, expected 1")
                print(f"{'ok  ' if not problems else 'FAIL'} wine{wine.width(launcher)}: {name}")
                for problem in problems:
                    print("     " + problem)
                failed += bool(problems)
                total += 1
    print(f"{total - failed} of {total} java-url answers passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""instance.py - single-instance=NAME in whole processes, on the host and under Wine
at both widths: while a first start runs (the test VM's main waits), a second
start ends at once with status 0 and never loads a VM; once the first has been
killed, a third start runs as the first again.

    python3 tests/e2e/instance.py --build build
    python3 tests/e2e/instance.py --build build --windows-build build-windows --windows-build build-windows32

Under Wine it runs in $WINEPREFIX when set, else in a prefix made for the run.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import wine

FIXTURE = Path(__file__).resolve().parents[1] / "fixtures" / "registry" / "jre13-testvm.reg"
RUNNING = "CallStaticVoidMethod main args=0"
# A second start that takes longer than this has waited for something.
QUICK = 20


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Target:
    """Starts a stamped copy of the launcher: the host program, or a Windows one
    under Wine; env holds the test VM's settings."""

    def __init__(self, stamp, launcher, tmp, prefix=None):
        self.tmp, self.prefix = tmp, prefix
        self.exe = tmp / launcher.name
        subprocess.run([str(stamp), "settings", "-o", str(self.exe), str(launcher),
                        f"single-instance=jvmstub-test.{os.getpid()}-{tmp.name}"], check=True)
        self.bits = wine.width(self.exe) if prefix else None
        lib = tmp / ("testvm.dll" if prefix else "testvm.so")
        shutil.copy(launcher.parent / "testvm" / lib.name, lib)
        text = FIXTURE.read_text().replace("@HOME@", windows_path(tmp).replace("\\", "\\\\"))
        self.reg = tmp / "registry.reg"
        self.reg.write_text(text.replace("@LIB@", windows_path(lib).replace("\\", "\\\\")))
        if prefix:
            wine.import_registry(prefix, self.reg, self.bits)

    def start(self, log, seconds=0):
        env = {"TESTVM_LOG": windows_path(log) if self.prefix else str(log), "TESTVM_MAIN_SECONDS": str(seconds),
               "DISPLAY": None, "JVMSTUB_MESSAGEBOX_LOG": str(self.tmp / "boxes.json")}
        if self.prefix:
            env = wine.environment(self.prefix, env)
            command = wine.command(self.exe)
        else:
            env = {**os.environ, **env, "JVMSTUB_REGISTRY": str(self.reg), "XDG_RUNTIME_DIR": str(self.tmp)}
            env = {k: v for k, v in env.items() if v is not None}
            command = [str(self.exe)]
        return subprocess.Popen(command, env=env, cwd=self.tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)


def lines(log):
    return log.read_text(encoding="latin-1").splitlines() if log.exists() else []


def run(target):
    """The problems of one target's three starts."""
    problems = []
    logs = [target.tmp / f"vm{i}.log" for i in range(3)]
    first = target.start(logs[0], seconds=60)
    try:
        deadline = time.monotonic() + 60
        while RUNNING not in lines(logs[0]) and first.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
        if RUNNING not in lines(logs[0]):
            return [f"the first start did not reach main: {lines(logs[0])!r}"]
        began = time.monotonic()
        second = target.start(logs[1])
        status = second.wait(timeout=120)
        took = time.monotonic() - began
        if status != 0 or took > QUICK:
            problems.append(f"the second start ended with {status} after {took:.1f} s, expected 0 at once")
        if lines(logs[1]):
            problems.append(f"the second start loaded the VM: {lines(logs[1])!r}")
        if first.poll() is not None:
            problems.append(f"the first start ended ({first.returncode}) while the second ran")
    finally:
        os.killpg(first.pid, signal.SIGKILL)
        first.wait()
    third = target.start(logs[2])
    status = third.wait(timeout=120)
    if status != 1 or RUNNING not in lines(logs[2]):
        problems.append(f"after the first was killed, a start ended with {status}: {lines(logs[2])!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="host build folder (its launcher, stamp tool, test VM)")
    parser.add_argument("--windows-build", action="append", default=[], help="Windows build folder, each width")
    args = parser.parse_args()
    stamp = Path(args.build).resolve() / "tools" / "jvmstub-stamp"
    labels = []
    failed = 0

    def check(label, make):
        nonlocal failed
        tmp = Path(tempfile.mkdtemp(prefix="jvmstub-instance-"))
        try:
            problems = run(make(tmp))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        print(f"{'ok  ' if not problems else 'FAIL'} {label}: a second start hands over, a killed first blocks none")
        for problem in problems:
            print("     " + problem)
        labels.append(label)
        failed += bool(problems)

    if not args.windows_build:
        check("host", lambda tmp: Target(stamp, Path(args.build).resolve() / "launcher", tmp))
    else:
        with wine.prefix() as prefix, wine.server(prefix):
            for build in args.windows_build:
                launcher = Path(build).resolve() / "launcher.exe"
                check(f"wine{wine.width(launcher)}", lambda tmp: Target(stamp, launcher, tmp, prefix))
    print(f"{len(labels) - failed} of {len(labels)} single-instance runs passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

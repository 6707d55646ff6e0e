"""instance.py - single-instance=NAME and instance-call=CLASS.METHOD in whole
processes, on the host and under Wine at both widths, with the test VM:

- while a first start runs (the test VM's main waits), a second ends at once with
  status 0 and never loads a VM; once the first has been killed, a third runs;
- a copy of the program in another folder, stamped with the same name, holds the
  block: a start of this program runs all the same (it is no first instance of
  this program's file);
- a start while the first, its main over, is still ending (the test VM's
  DestroyJavaVM runs the shutdown hooks and then waits, as a VM writing its
  start-up cache does) runs;
- with instance-call: the first's METHOD gets the second's folder and its own
  arguments (a Cyrillic one, one with a blank, an empty one) and the second ends
  with 0; a second start while the first's VM is still starting waits and then
  hands over; where that first's VM fails, the second runs instead; where the
  first has no such METHOD, the second says so and ends with 1.

On the host also: a second start waits ten seconds for a first whose VM does
not start and then says why; a process holding an flock on an empty file of the block's
name does not stop a start, and with OpenJDK 17 (--jdk) a fixture application's
METHOD writes what it got, in full Unicode, a start right after the first's main
ended (returned, or called System.exit) runs while that first's own shutdown
hook still keeps it, and a second start during the first's class
initialisation waits for it.

    python3 tests/e2e/instance.py --build build [--jdk /usr/lib/jvm/java-17-openjdk-amd64]
    python3 tests/e2e/instance.py --build build --windows-build build-windows --windows-build build-windows32

Under Wine it runs in $WINEPREFIX when set, else in a prefix made for the run.
"""

import argparse
import fcntl
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import wine
from cache_safety import runtime_folder
from tally import Tally

FIXTURE = Path(__file__).resolve().parents[1] / "fixtures" / "registry" / "jre13-testvm.reg"
RUNNING = "CallStaticVoidMethod main args=0"
CALL = "instance-call=com.zentrel.gui.ZentrelGUI.open"
ARGS = ["one", "Прога", "a b", ""]
FAILED = "Could not pass the arguments to the running application"
# A second start that takes longer than this has waited for something.
QUICK = 20


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def esc(text):
    """Text as the test VM logs it: printable ASCII (a backslash doubled), other bytes as \\xHH."""
    return "".join("\\\\" if b == 0x5C else chr(b) if 0x20 <= b <= 0x7E else f"\\x{b:02x}"
                   for b in text.encode("utf-8"))


class Target:
    """Starts stamped copies of the launcher: the host program, or a Windows one
    under Wine; env holds the test VM's settings."""

    def __init__(self, stamp, launcher, tmp, prefix=None):
        self.stamp, self.launcher, self.tmp, self.prefix = stamp, launcher, tmp, prefix
        self.name = f"jvmstub-test.{os.getpid()}-{tmp.name}"
        self.bits = wine.width(launcher) if prefix else None
        lib = tmp / ("testvm.dll" if prefix else "testvm.so")
        shutil.copy(launcher.parent / "testvm" / lib.name, lib)
        text = FIXTURE.read_text().replace("@HOME@", windows_path(tmp).replace("\\", "\\\\"))
        self.reg = tmp / "registry.reg"
        self.reg.write_text(text.replace("@LIB@", windows_path(lib).replace("\\", "\\\\")))
        if prefix:
            wine.import_registry(prefix, self.reg, self.bits)

    def program(self, folder, *settings, line=None):
        """A copy of the launcher in tmp/folder stamped with single-instance and `settings`."""
        (self.tmp / folder).mkdir(exist_ok=True)
        exe = self.tmp / folder / self.launcher.name
        subprocess.run([str(self.stamp), "settings", "-o", str(exe), str(self.launcher),
                        f"single-instance={self.name}", *settings], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if line:
            subprocess.run([str(self.stamp), "set", str(exe), line], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        return exe

    def start(self, exe, log, args=(), cwd=None, runtime_dir=True, **testvm):
        env = {"TESTVM_LOG": windows_path(log) if self.prefix else str(log), "DISPLAY": None,
               "JVMSTUB_MESSAGEBOX_LOG": str(self.tmp / "boxes.json"),
               **{f"TESTVM_{key.upper()}": str(value) for key, value in testvm.items()}}
        if self.prefix:
            env = wine.environment(self.prefix, env)
            command = wine.command(exe, *args)
        else:
            env = {**os.environ, **env, "JVMSTUB_REGISTRY": str(self.reg),
                   "XDG_RUNTIME_DIR": str(self.tmp) if runtime_dir else None}
            env = {k: v for k, v in env.items() if v is not None}
            command = [str(exe), *args]
        return subprocess.Popen(command, env=env, cwd=cwd or self.tmp, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)

    def boxes(self):
        """The texts of the boxes the host program showed (none are seen under Wine)."""
        path = self.tmp / "boxes.json"
        return [json.loads(line)["text"] for line in path.read_text().splitlines()] if path.exists() else []


def lines(log):
    return log.read_text(encoding="utf-8", errors="replace").splitlines() if log.exists() else []


def wait_for(log, text, process, seconds=60):
    deadline = time.monotonic() + seconds
    while not any(text in line for line in lines(log)) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.1)
    return any(text in line for line in lines(log))


def finish(process, timeout=120):
    """The exit status and the seconds it took from now; None where it has not
    ended by `timeout` (it is then killed)."""
    began = time.monotonic()
    try:
        status = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        stop(process)
        status = None
    return status, time.monotonic() - began


def stop(*processes):
    for process in processes:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def hands_over(t):
    exe = t.program("app")
    first_log, second_log, third_log = t.tmp / "first.log", t.tmp / "second.log", t.tmp / "third.log"
    first = t.start(exe, first_log, main_seconds=60)
    problems = []
    try:
        if not wait_for(first_log, RUNNING, first):
            return [f"the first start did not reach main: {lines(first_log)!r}"]
        status, took = finish(t.start(exe, second_log))
        if status != 0 or took > QUICK or lines(second_log):
            problems.append(f"the second start ended with {status} after {took:.1f} s: {lines(second_log)!r}")
        if first.poll() is not None:
            problems.append(f"the first start ended ({first.returncode}) while the second ran")
    finally:
        stop(first)
    status, _ = finish(t.start(exe, third_log))
    if status != 1 or RUNNING not in lines(third_log):
        problems.append(f"after the first was killed, a start ended with {status}: {lines(third_log)!r}")
    return problems


def own_arguments(t):
    """pass-args without instance-call: a second start naming a document runs on
    its own (nothing in the first would take it); one without arguments hands over."""
    exe = t.program("app", "pass-args=on")
    first_log, named_log, bare_log = t.tmp / "first.log", t.tmp / "named.log", t.tmp / "bare.log"
    first = t.start(exe, first_log, main_seconds=60)
    problems = []
    try:
        if not wait_for(first_log, RUNNING, first):
            return [f"the first start did not reach main: {lines(first_log)!r}"]
        status, _ = finish(t.start(exe, named_log, ["notes.txt"]))
        if status != 1 or "CallStaticVoidMethod main args=1" not in lines(named_log):
            problems.append(f"a second start naming a document ended with {status}: {lines(named_log)!r}")
        status, took = finish(t.start(exe, bare_log))
        if status != 0 or took > QUICK or lines(bare_log):
            problems.append(f"a second start without arguments ended with {status}: {lines(bare_log)!r}")
    finally:
        stop(first)
    return problems


def hook_steps(t):
    """The shutdown hook's object comes from NewObject and its constructor; a VM
    that lacks a step runs the application without the hook."""
    problems = []
    exe = t.program("app")
    for label, steer, hooked in [("a table without AllocObject", {"lacks": "AllocObject"}, True),
                                 ("a table without NewObject", {"lacks": "NewObject"}, False),
                                 ("a class without its constructor", {"no_constructor": 1}, False)]:
        log = t.tmp / f"hook-{len(problems)}-{label.split()[-1]}.log"
        status, _ = finish(t.start(exe, log, **steer))
        got = lines(log)
        if status != 1 or RUNNING not in got or ("CallVoidMethod addShutdownHook" in got) != hooked:
            problems.append(f"{label}: ended with {status}, hooked {hooked} expected: {got!r}")
        elif hooked and "NewObject JvmstubInstanceEnd" not in got:
            problems.append(f"{label}: the hook's object was not made by its constructor: {got!r}")
    return problems


def copy_holds(t):
    """Another copy of the program (another file) holds the block."""
    other, exe = t.program("other"), t.program("app")
    squatter_log, log = t.tmp / "squatter.log", t.tmp / "app.log"
    squatter = t.start(other, squatter_log, main_seconds=60)
    try:
        if not wait_for(squatter_log, RUNNING, squatter):
            return [f"the other copy did not reach main: {lines(squatter_log)!r}"]
        status, _ = finish(t.start(exe, log))
        if status != 1 or RUNNING not in lines(log):
            return [f"a start while another program held the block ended with {status}: {lines(log)!r}"]
        return []
    finally:
        stop(squatter)


def after_main(t):
    """The first's main has returned; its VM still takes 8 s to end."""
    exe = t.program("app")
    first_log, log = t.tmp / "first.log", t.tmp / "next.log"
    first = t.start(exe, first_log, exit_seconds=8)
    try:
        if not wait_for(first_log, "DestroyJavaVM", first):
            return [f"the first start's main did not end: {lines(first_log)!r}"]
        status, _ = finish(t.start(exe, log))
        problems = []
        if status != 1 or RUNNING not in lines(log):
            problems.append(f"a start after the first's main ended with {status}: {lines(log)!r}")
        if first.poll() is not None:
            problems.append("the first had ended already: the case shows nothing")
        return problems
    finally:
        stop(first)


def call_cases(t):
    """instance-call: the four ways a second start with arguments goes."""
    problems = []
    exe = t.program("app", CALL)
    elsewhere = t.tmp / "elsewhere"
    elsewhere.mkdir(exist_ok=True)
    folder = windows_path(elsewhere) if t.prefix else windows_path(elsewhere.resolve())
    expected = [f"CallStaticVoidMethod open folder={esc(folder)} args={len(ARGS)}"] + [
        f"call arg[{i}]={esc(arg)}" for i, arg in enumerate(ARGS)]

    for label, first_env, waits in [("while the first runs", {}, False),
                                    ("while the first's VM starts", {"create_seconds": 4}, True)]:
        first_log, log = t.tmp / f"first-{waits}.log", t.tmp / f"second-{waits}.log"
        first = t.start(exe, first_log, main_seconds=60, **first_env)
        try:
            if not wait_for(first_log, RUNNING if not waits else "CreateJavaVM", first):
                problems.append(f"{label}: the first did not start: {lines(first_log)!r}")
                continue
            status, took = finish(t.start(exe, log, ARGS, cwd=elsewhere))
            # METHOD runs on the first's own thread once the second has gone.
            wait_for(first_log, f"call arg[{len(ARGS) - 1}]", first, seconds=5)
            got = [line for line in lines(first_log) if line.startswith(("CallStaticVoidMethod open", "call arg"))]
            if status != 0 or took > QUICK or lines(log) or got != expected:
                problems.append(f"{label}: the second ended with {status} after {took:.1f} s, "
                                f"the first got {got!r}, expected {expected!r}")
            if waits and took < 1:
                problems.append(f"{label}: the second did not wait for the first ({took:.1f} s)")
        finally:
            stop(first)

    first_log, log = t.tmp / "failing.log", t.tmp / "instead.log"
    first = t.start(exe, first_log, create_seconds=3, create_result=-1)
    try:
        wait_for(first_log, "CreateJavaVM", first)
        status, _ = finish(t.start(exe, log, ARGS, cwd=elsewhere))
        if status != 1 or f"CallStaticVoidMethod main args=0" not in lines(log):
            problems.append(f"where the first's VM failed, the second ended with {status}: {lines(log)!r}")
    finally:
        stop(first)

    first_log, log = t.tmp / "nomethod.log", t.tmp / "refused.log"
    first = t.start(exe, first_log, main_seconds=60, instance_method="edit")
    try:
        wait_for(first_log, RUNNING, first)
        status, took = finish(t.start(exe, log, ARGS, cwd=elsewhere))
        boxes = t.boxes()
        if status != 1 or took > QUICK or lines(log) or (not t.prefix and boxes[-1:] != [FAILED]):
            problems.append(f"where the first has no such method, the second ended with {status} after "
                            f"{took:.1f} s, boxes {boxes!r}, log {lines(log)!r}")
    finally:
        stop(first)
    return problems


def never_ready(t):
    """Host only: a first whose VM takes longer than the second waits."""
    exe = t.program("app", CALL)
    first_log, log = t.tmp / "slow.log", t.tmp / "waited.log"
    first = t.start(exe, first_log, create_seconds=30, main_seconds=60)
    try:
        wait_for(first_log, "CreateJavaVM", first)
        status, took = finish(t.start(exe, log, ARGS))
        if status != 1 or not 9 < took < QUICK or lines(log) or t.boxes()[-1:] != [FAILED]:
            return [f"a second start waiting for a first that never got ready ended with {status} after {took:.1f} s, "
                    f"boxes {t.boxes()!r}"]
        return []
    finally:
        stop(first)


def busy_first(t):
    """While the first's METHOD takes the last start's document, the next is
    refused (one pipe instance, busy) until it gives up and says why."""
    exe = t.program("app", CALL)
    first_log, second_log, third_log = t.tmp / "first.log", t.tmp / "second.log", t.tmp / "third.log"
    first = t.start(exe, first_log, main_seconds=90, call_seconds=30)
    try:
        if not wait_for(first_log, RUNNING, first):
            return [f"the first start did not reach main: {lines(first_log)!r}"]
        status, _ = finish(t.start(exe, second_log, ARGS))
        if status != 0 or not wait_for(first_log, "CallStaticVoidMethod open", first, seconds=5):
            return [f"the second start ended with {status}, the first's METHOD not called: {lines(first_log)!r}"]
        status, took = finish(t.start(exe, third_log, ARGS), timeout=60)
        if status != 1 or not 9 < took < QUICK or (not t.prefix and t.boxes()[-1:] != [FAILED]):
            return [f"a start while the first's METHOD ran ended with {status} after {took:.1f} s, "
                    f"boxes {t.boxes()!r}"]
        return []
    finally:
        stop(first)


def silent_client(t):
    """Host only: a client of the first's pipe that sends nothing keeps it for a
    few seconds only; a second start then hands over."""
    exe = t.program("app", CALL)
    first_log, log = t.tmp / "first.log", t.tmp / "second.log"
    first = t.start(exe, first_log, main_seconds=60)
    silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        if not wait_for(first_log, RUNNING, first):
            return [f"the first start did not reach main: {lines(first_log)!r}"]
        claim = t.tmp / f"jvmstub-instance-{t.name}"
        deadline = time.monotonic() + 10
        holder, pipe = struct.unpack("<ii", claim.read_bytes()[:8])
        while pipe == 0 and time.monotonic() < deadline:
            time.sleep(0.05)
            holder, pipe = struct.unpack("<ii", claim.read_bytes()[:8])
        silent.connect(f"\0jvmstub:jvmstub-instance-{holder}-{pipe}")
        time.sleep(0.5)
        status, took = finish(t.start(exe, log, ARGS), timeout=30)
        called = wait_for(first_log, f"call arg[{len(ARGS) - 1}]", first, seconds=5)
        if status != 0 or not called:
            return [f"a second start behind a silent client ended with {status} after {took:.1f} s, "
                    f"the first's METHOD called: {called}"]
        return []
    finally:
        silent.close()
        stop(first)


def foreign_claim(t):
    """Host only, as root: another user's file of the claim's name in /tmp is
    left alone, and the program runs."""
    if os.getuid() != 0:
        print("skip host: another user's claim file in /tmp: needs root to make one")
        return []
    exe, log = t.program("app"), t.tmp / "app.log"
    path = Path("/tmp") / f"jvmstub-instance-{t.name}-{os.getuid()}"
    path.touch()
    try:
        os.chown(path, 65534, 65534)
        path.chmod(0o666)
        status, _ = finish(t.start(exe, log, runtime_dir=False))
        if status != 1 or RUNNING not in lines(log) or path.stat().st_size != 0:
            return [f"with another user's claim file a start ended with {status}, the file now of "
                    f"{path.stat().st_size} bytes: {lines(log)!r}"]
        return []
    finally:
        path.unlink()


def flock_holds(t):
    """Host only: an empty file of the block's name, locked by another process."""
    exe, log = t.program("app"), t.tmp / "app.log"
    with open(t.tmp / f"jvmstub-instance-{t.name}", "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        status, _ = finish(t.start(exe, log))
    if status != 1 or RUNNING not in lines(log):
        return [f"a start while another process held the empty file ended with {status}: {lines(log)!r}"]
    return []


EDITOR = """
import java.nio.charset.StandardCharsets;
import java.nio.file.*;

public class Editor {
    static {
        long ms = Long.getLong("editor.startup", 0L);
        try { Thread.sleep(ms); } catch (InterruptedException e) { }
    }
    public static void main(String[] args) throws Exception {
        // An application that takes its time to end: its own hook saves for 3 s.
        if (Boolean.getBoolean("editor.saves"))
            Runtime.getRuntime().addShutdownHook(new Thread(() -> {
                try { Thread.sleep(3000); } catch (InterruptedException e) { }
            }));
        Files.writeString(Path.of(System.getProperty("editor.log") + ".main"), "main\\n");
        Thread.sleep(Long.getLong("editor.linger", 0L));
        if (Boolean.getBoolean("editor.exit"))
            System.exit(0);
    }
    public static synchronized void open(String folder, String[] args) throws Exception {
        StringBuilder text = new StringBuilder(folder + "\\n");
        for (String arg : args) text.append("[").append(arg).append("]\\n");
        Files.writeString(Path.of(System.getProperty("editor.log")), text, StandardCharsets.UTF_8,
                          StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    }
}
"""


def openjdk_cases(stamp, launcher, jdk):
    """Host, OpenJDK 17: the fixture application Editor."""
    problems = []
    tmp = Path(tempfile.mkdtemp(prefix="jvmstub-instance-jdk-"))
    try:
        (tmp / "Editor.java").write_text(EDITOR)
        subprocess.run([str(jdk / "bin" / "javac"), "-d", str(tmp), str(tmp / "Editor.java")], check=True)
        calls = tmp / "calls.txt"
        # Found through JAVA_HOME: a runtime of the Windows layout, links into the JDK.
        runtime_folder(tmp / "rt", jdk)
        env = {k: v for k, v in os.environ.items()
               if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "DISPLAY", "JVMSTUB_REGISTRY")}
        env.update(JAVA_HOME=str(tmp / "rt"), XDG_RUNTIME_DIR=str(tmp), XDG_CACHE_HOME=str(tmp / "cache"))

        def program(name, *settings, linger=60000, startup=0, options=""):
            exe = tmp / name
            subprocess.run([str(stamp), "settings", "-o", str(exe), str(launcher),
                            f"single-instance=jvmstub-test.{os.getpid()}-{name}", *settings], check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run([str(stamp), "set", str(exe), f"-Deditor.log={calls} -Deditor.linger={linger} "
                            f"-Deditor.startup={startup} {options} -cp {tmp} Editor"], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            return exe

        def start(exe, args=(), cwd=tmp):
            return subprocess.Popen([str(exe), *args], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)

        def main_ran(process):
            marker = Path(f"{calls}.main")
            deadline = time.monotonic() + 60
            while not marker.exists() and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            return marker.exists()

        elsewhere = tmp / "elsewhere"
        elsewhere.mkdir()
        expected = f"{windows_path(elsewhere)}\n" + "".join(f"[{arg}]\n" for arg in ARGS)
        for label, startup in [("while the first runs", 0), ("during the first's class initialisation", 3000)]:
            exe = program(f"editor{startup}", "instance-call=Editor.open", startup=startup)
            calls.unlink(missing_ok=True)
            Path(f"{calls}.main").unlink(missing_ok=True)
            first = start(exe)
            try:
                if startup == 0 and not main_ran(first):
                    problems.append(f"OpenJDK {label}: the first did not reach main")
                    continue
                time.sleep(0.5 if startup else 0)
                status, took = finish(start(exe, ARGS, cwd=elsewhere))
                got = calls.read_text(encoding="utf-8") if calls.exists() else ""
                # METHOD runs on the first's own thread, after the second has ended.
                deadline = time.monotonic() + 10
                while got != expected and time.monotonic() < deadline:
                    time.sleep(0.1)
                    got = calls.read_text(encoding="utf-8") if calls.exists() else ""
                if status != 0 or got != expected:
                    problems.append(f"OpenJDK {label}: the second ended with {status} after {took:.1f} s, "
                                    f"the first's METHOD got {got!r}, expected {expected!r}")
            finally:
                stop(first)

        # The first's main ends at once, returning or calling System.exit; its
        # own shutdown hook then keeps the process 3 s longer.
        for end in ("returns", "exit"):
            exe = program(f"ending-{end}", linger=0, options=f"-Deditor.saves=true -Deditor.exit={end == 'exit'}")
            Path(f"{calls}.main").unlink(missing_ok=True)
            first = start(exe)
            try:
                main_ran(first)
                time.sleep(0.5)
                Path(f"{calls}.main").unlink(missing_ok=True)
                still = first.poll() is None
                second = start(exe)
                ran = main_ran(second)
                stop(second)
                if not still:
                    problems.append(f"OpenJDK, main {end}: the first had ended before the second started")
                elif not ran:
                    problems.append(f"OpenJDK, main {end}: a start after the first's main ended ran nothing "
                                    f"(status {second.returncode})")
            finally:
                stop(first)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return problems


CASES = [
    ("a second start hands over, a killed first blocks none", hands_over, True),
    ("pass-args without instance-call: a start naming a document runs, one without hands over",
     own_arguments, True),
    ("the shutdown hook by NewObject, none where the VM lacks a step", hook_steps, True),
    ("another program holding the block blocks no start", copy_holds, True),
    ("a start after the first's main ended runs", after_main, True),
    ("instance-call hands over folder and arguments, or runs, or says why", call_cases, True),
    ("instance-call: after ten seconds of a first not yet ready, the second says why", never_ready, False),
    ("instance-call: a start while the first's METHOD runs is refused, and says why", busy_first, True),
    ("instance-call: a silent client keeps the first's pipe a few seconds only", silent_client, False),
    ("another user's claim file in /tmp is none of ours", foreign_claim, False),
    ("an flock on an empty file of the name blocks no start", flock_holds, False),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="host build folder (its launcher, stamp tool, test VM)")
    parser.add_argument("--windows-build", action="append", default=[], help="Windows build folder, each width")
    parser.add_argument("--jdk", help="OpenJDK 17 for the fixture application (host only)")
    args = parser.parse_args()
    stamp = Path(args.build).resolve() / "tools" / "jvmstub-stamp"
    tally = Tally()

    def check(label, make, case):
        tmp = Path(tempfile.mkdtemp(prefix="jvmstub-instance-"))
        try:
            problems = case(make(tmp))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        tally.check(label, problems)

    if not args.windows_build:
        launcher = Path(args.build).resolve() / "launcher"
        for text, case, _ in CASES:
            check(f"host: {text}", lambda tmp: Target(stamp, launcher, tmp), case)
        jdk = Path(args.jdk) if args.jdk else None
        if jdk and (jdk / "bin" / "javac").exists() and (jdk / "release").read_text().find('"17') >= 0:
            tally.check("host, OpenJDK 17: METHOD gets folder and arguments; a start after main ended runs",
                        openjdk_cases(stamp, launcher, jdk))
        else:
            print(f"skip host, OpenJDK 17: no OpenJDK 17 JDK at {args.jdk}")
    else:
        with wine.prefix() as prefix, wine.server(prefix):
            for build in args.windows_build:
                launcher = Path(build).resolve() / "launcher.exe"
                for text, case, on_wine in CASES:
                    if on_wine:
                        check(f"wine{wine.width(launcher)}: {text}", lambda tmp: Target(stamp, launcher, tmp, prefix),
                              case)
    return tally.end("single-instance")


if __name__ == "__main__":
    sys.exit(main())

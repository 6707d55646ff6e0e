"""output.py - log=FILE, restart=CODE[,CODE...] and the user's own options file
in whole processes, on the host and under Wine at both widths, with the test VM:

- log: a quiet start leaves no file; what main writes on standard output and
  error and what the VM prints through its hook are in the log after a line of
  the time, the program and the runtime, and still on standard output; the
  folder of %EXEDIR%\\logs is made; a folder that cannot be made changes
  nothing; with report=on a failure's box ends with where the log is, and the
  log holds the box's text;
- restart: an application that ends with a restart code (by System.exit, or by
  main's return) runs again with its own arguments and current folder, six
  times in all (five restarts) and then ends with its own status, the box
  saying why; one that ends with another code, or fails before main, does not;
- options-file=on: %APPDATA%\\NAME\\NAME.vmoptions follows the program's own
  file, and a line of it that is no VM option stops the start, named.

On the host also, with OpenJDK 17 (--jdk) and a fixture application: System.out,
System.err and a last line without its end in the log; past 1 MiB the log moves
to FILE.1 and neither file grows past about 1 MiB, every line whole; two starts
at once, each printing thousands of lines, lose none and split none; a
System.exit code restarts the application until it ends otherwise, with the
same arguments and current folder.

    python3 tests/e2e/output.py --build build [--jdk /usr/lib/jvm/java-17-openjdk-amd64]
    python3 tests/e2e/output.py --build build --windows-build build-windows --windows-build build-windows32

Under Wine it runs in $WINEPREFIX when set, else in a prefix made for the run.
"""

import argparse
import getpass
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import wine
from cache_safety import runtime_folder
from tally import Tally

FIXTURE = Path(__file__).resolve().parents[1] / "fixtures" / "registry" / "jre13-testvm.reg"
MAIN = "CallStaticVoidMethod main"
HEADER = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC (.+): (started (.+)|no Java runtime found)$")


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def lines(path):
    return path.read_text(encoding="utf-8", errors="replace").splitlines() if path.exists() else []


class Target:
    """Runs stamped copies of the launcher with the test VM: the host program, or a
    Windows one under Wine."""

    def __init__(self, stamp, launcher, tmp, prefix=None):
        self.stamp, self.launcher, self.tmp, self.prefix = stamp, launcher, tmp, prefix
        self.lib = tmp / ("testvm.dll" if prefix else "testvm.so")
        shutil.copy(launcher.parent / "testvm" / self.lib.name, self.lib)
        text = FIXTURE.read_text().replace("@HOME@", windows_path(tmp).replace("\\", "\\\\"))
        self.reg = tmp / "registry.reg"
        self.reg.write_text(text.replace("@LIB@", windows_path(self.lib).replace("\\", "\\\\")))
        if prefix:
            wine.import_registry(prefix, self.reg, wine.width(launcher))
        self.vmlog = tmp / "vm.log"
        self.console = "console" in launcher.name  # messages on standard error, no boxes

    def program(self, *settings, line=None, folder="app"):
        (self.tmp / folder).mkdir(exist_ok=True)
        exe = self.tmp / folder / self.launcher.name
        subprocess.run([str(self.stamp), "settings", "-o", str(exe), str(self.launcher), *settings], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if line:
            subprocess.run([str(self.stamp), "set", str(exe), line], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        return exe

    def run(self, exe, args=(), cwd=None, env=None, desktop=False, **testvm):
        """(status, standard output, box texts) of one start; with desktop, as from
        the desktop (host: no standard output; Wine: no standard handles)."""
        extra = {"TESTVM_LOG": windows_path(self.vmlog) if self.prefix else str(self.vmlog),
                 "JAVA_TOOL_OPTIONS": None, "_JAVA_OPTIONS": None,
                 **{f"TESTVM_{key.upper()}": str(value) for key, value in testvm.items()}, **(env or {})}
        if self.prefix:
            done = wine.run(self.prefix, exe, args, env=extra, cwd=cwd or self.tmp, desktop=desktop)
            return done.status, done.stdout, [box.text for box in done.boxes]
        boxes = self.tmp / "boxes.json"
        boxes.unlink(missing_ok=True)
        full = {**os.environ, "JVMSTUB_REGISTRY": str(self.reg), "JVMSTUB_MESSAGEBOX_LOG": str(boxes), **extra,
                "JVMSTUB_NO_STDOUT": "1" if desktop else None}
        full = {k: v for k, v in full.items() if v is not None and k != "DISPLAY"}
        done = subprocess.run([str(exe), *args], env=full, cwd=cwd or self.tmp, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=120)
        texts = [json.loads(line)["text"] for line in boxes.read_text().splitlines()] if boxes.exists() else []
        return done.returncode, done.stdout.decode("utf-8", "replace"), texts

    def path(self, path):
        """A path below tmp as the program names it."""
        return windows_path(path)


def settled(log, text, count, seconds=60):
    """The lines of the log once it has `count` lines holding `text` and no more
    come for a second (restarted starts run detached)."""
    deadline = time.monotonic() + seconds
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        now = [line for line in lines(log) if text in line]
        if now != last:
            last, since = now, time.monotonic()
        elif len(now) >= count and time.monotonic() - since > 1.5:
            break
        time.sleep(0.1)
    return lines(log)


def log_cases(t):
    problems = []
    exe = t.program("log=%EXEDIR%\\logs\\app.log", "expand=on")
    log = t.tmp / "app" / "logs" / "app.log"
    status, _, _ = t.run(exe)
    if status != 1 or log.exists() or log.parent.exists():
        problems.append(f"a quiet start ended with {status} and left {lines(log)!r}")

    status, out, _ = t.run(exe, main_out="to standard output", main_err="to standard error", print="said by the VM")
    got = lines(log)
    header = HEADER.match(got[0]) if got else None
    if status != 1 or header is None or header.group(1) != t.path(exe) or header.group(3) != t.path(t.lib):
        problems.append(f"the log after a start that wrote ({status}) begins {got[:1]!r}")
    for text in ("to standard output", "to standard error", "said by the VM"):
        if sum(text in line for line in got) != 1:
            problems.append(f"the log holds {text!r} not once: {got!r}")
    if "to standard output" not in out:
        problems.append(f"standard output no longer has what main wrote: {out!r}")

    status, _, _ = t.run(exe, main_out="again")
    got = lines(log)
    if status != 1 or len([line for line in got if HEADER.match(line)]) != 2 or got[-1] != "again":
        problems.append(f"a second start did not add its own lines after a line of its own: {got!r}")

    # From the desktop, where standard output (under Wine every standard handle)
    # goes nowhere, the log is the one place that has it.
    status, out, _ = t.run(exe, desktop=True, main_out="from the desktop", main_err="its error")
    got = lines(log)
    if status != 1 or got[-2:] not in (["from the desktop", "its error"], ["its error", "from the desktop"]):
        problems.append(f"a start from the desktop ended with {status}, the log ends {got[-3:]!r}")

    # A VM that ends the process while it starts, by its own C runtime's exit:
    # the log still has what it said last.
    status, _, _ = t.run(exe, print="Error occurred during initialization of VM", abort=3, own_exit=1)
    if status != 3 or lines(log)[-1:] != ["Error occurred during initialization of VM"]:
        problems.append(f"a VM that ended the process ({status}) left the log ending {lines(log)[-2:]!r}")

    # A file where the log's folder would be: nothing is kept, nothing changes.
    blocked = t.program("log=%EXEDIR%\\taken\\app.log", "expand=on", folder="blocked")
    (t.tmp / "blocked" / "taken").write_text("a file")
    status, out, boxes = t.run(blocked, main_out="written anyway")
    if status != 1 or "written anyway" not in out or boxes:
        problems.append(f"with a folder that cannot be made the start ended with {status}, output {out!r}, "
                        f"boxes {boxes!r}")

    # A failure's box names the log, which holds the box's text.
    failing = t.program("log=%EXEDIR%\\app.log", "expand=on", "report=on", folder="failing")
    status, _, boxes = t.run(failing, classes="")
    where = f"The log: {t.path(t.tmp / 'failing' / 'app.log')}"
    kept = lines(t.tmp / "failing" / "app.log")
    if status != 1 or (not t.console and (len(boxes) != 1 or not boxes[0].startswith("Class not found")
                                          or not boxes[0].endswith(where))):
        problems.append(f"a failure with report=on ended with {status}, boxes {boxes!r}")
    if not any(line.startswith("Class not found") for line in kept) or any(where in line for line in kept):
        problems.append(f"the log of a failure holds {kept!r}")
    # Also below a box's longest text (the host's boxes keep every character).
    if not t.prefix and not t.console:
        status, _, boxes = t.run(failing, main_throws=1, exception="java.lang.Error: " + "x" * 3000, print="y" * 1400)
        if len(boxes) != 1 or not boxes[0].endswith(where) or len(boxes[0]) < 4000:
            problems.append(f"a long box ends {boxes[-1][-80:] if boxes else None!r}")
    return problems


def restart_cases(t):
    """Each: settings, the test VM's settings, the starts expected, the first's status."""
    problems = []
    elsewhere = t.tmp / "elsewhere"
    elsewhere.mkdir()
    (elsewhere / "here.jar").write_text("")
    line = "-cp here.jar com.zentrel.gui.ZentrelGUI"
    cases = [
        ("System.exit with a restart code", ["restart=3,7"], {"main_exit": 7}, 6, 0),
        ("main returns with the restart code 1", ["restart=1"], {}, 6, 0),
        ("System.exit with another code", ["restart=3"], {"main_exit": 4}, 1, 4),
        ("a start that fails before main", ["restart=1"], {"classes": ""}, 0, 1),
    ]
    for label, settings, testvm, starts, first in cases:
        t.vmlog.unlink(missing_ok=True)
        exe = t.program(*settings, "report=on", "pass-args=on", line=line, folder=label.replace(" ", "-"))
        status, _, boxes = t.run(exe, ["a b", "Прога"], cwd=elsewhere, check_paths=1, **testvm)
        got = settled(t.vmlog, MAIN, starts)
        mains = [line for line in got if line.startswith(MAIN)]
        here = next((line.split("]")[0] + "]" for line in got if line.endswith("=-Djava.class.path=here.jar")), "?")
        found = [line for line in got if line == f"{here} entry[0] found"]
        args = [line for line in got if line.startswith("arg[")]
        if status != first or len(mains) != starts or len(found) != max(starts, 1):
            problems.append(f"{label}: the first ended with {status} (not {first}), {len(mains)} starts ran main "
                            f"(not {starts}), {len(found)} found here.jar in the folder they started in")
        if args != ["arg[0]=a b", "arg[1]=\\xd0\\x9f\\xd1\\x80\\xd0\\xbe\\xd0\\xb3\\xd0\\xb0"] * starts:
            problems.append(f"{label}: the starts' arguments were {args!r}")
        # The last start of a chain says why it was not started again (the
        # host's boxes are those of the first start only).
        if starts == 6 and not t.prefix and not t.console and not any("started again 6 times within a minute" in line
                                                     for line in boxes + lines(t.tmp / "boxes.json")):
            problems.append(f"{label}: no box said why the last start was not restarted")
    return problems


def options_cases(t):
    problems = []
    # Wine sets APPDATA itself, to the user's folder in the prefix.
    appdata = Path(t.prefix or ".") / "drive_c" / "users" / getpass.getuser() / "AppData" / "Roaming" if t.prefix else t.tmp
    exe = t.program("options-file=on")
    stem = exe.name.rsplit(".", 1)[0] if t.prefix else exe.name
    (t.tmp / "app" / f"{stem}.vmoptions").write_text("-Dfrom=program\n")
    user = appdata / stem / f"{stem}.vmoptions"
    user.parent.mkdir(parents=True, exist_ok=True)
    shown = f"C:\\users\\{getpass.getuser()}\\AppData\\Roaming\\{stem}\\{stem}.vmoptions" if t.prefix else t.path(user)
    env = {} if t.prefix else {"APPDATA": str(appdata)}
    for text, status, want in [
        ("-Dfrom=user\n-Xmx64m\n", 1, ["=-Dfrom=program", "=-Dfrom=user", "=-Xmx64m"]),
        ("-Dfrom=user\nXmx64m\n", 1, []),
    ]:
        user.write_text(text)
        t.vmlog.unlink(missing_ok=True)
        got, out, boxes = t.run(exe, env=env)
        options = [line.split("=", 1)[1] for line in lines(t.vmlog) if re.match(r"option\[\d+\]=-D?(from|Xmx)", line)]
        if got != status or ["=" + option for option in options] != want:
            problems.append(f"user file {text!r}: ended with {got}, options {options!r}")
        refused = f"{shown}, line 2: not a VM option: Xmx64m"
        if not want and not t.console and boxes != [refused]:
            problems.append(f"user file {text!r}: boxes {boxes!r}, not {refused!r}")
    shutil.rmtree(user.parent)
    return problems


CHATTY = """\
import java.nio.file.*;

public class Chatty {
    public static void main(String[] args) throws Exception {
        Path runs = Path.of(System.getProperty("chatty.runs"));
        String line = System.getProperty("user.dir") + " " + String.join("|", args) + "\\n";
        Files.writeString(runs, line, StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        int count = Files.readAllLines(runs).size();
        String tag = System.getProperty("chatty.tag", "line");
        String pad = "x".repeat(Integer.getInteger("chatty.width", 10));
        for (int i = 0; i < Integer.getInteger("chatty.lines", 2); i++) {
            System.out.println(tag + "-out-" + i + "-" + pad);
            System.err.println(tag + "-err-" + i + "-" + pad);
        }
        System.out.print("the last line has no end");
        System.exit(count < Integer.getInteger("chatty.until", 1) ? Integer.getInteger("chatty.code", 0) : 0);
    }
}
"""


def openjdk_cases(stamp, launcher, jdk):
    """Host, OpenJDK 17: the fixture application Chatty."""
    problems = []
    tmp = Path(tempfile.mkdtemp(prefix="jvmstub-output-jdk-"))
    try:
        (tmp / "Chatty.java").write_text(CHATTY)
        subprocess.run([str(jdk / "bin" / "javac"), "-d", str(tmp), str(tmp / "Chatty.java")], check=True)
        runtime_folder(tmp / "rt", jdk)
        env = {k: v for k, v in os.environ.items()
               if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "DISPLAY", "JVMSTUB_REGISTRY")}
        env.update(JAVA_HOME=str(tmp / "rt"), JVMSTUB_MESSAGEBOX_LOG=str(tmp / "boxes.json"))
        log = tmp / "app" / "app.log"
        runs = tmp / "runs.txt"

        def program(options, *settings):
            (tmp / "app").mkdir(exist_ok=True)
            exe = tmp / "app" / "launcher"
            subprocess.run([str(stamp), "settings", "-o", str(exe), str(launcher), f"log={windows_path(log)}",
                            *settings], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([str(stamp), "set", str(exe), f"-Dchatty.runs={runs} {options} -cp {tmp} Chatty"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return exe

        def start(exe, args=(), cwd=tmp, **extra):
            return subprocess.Popen([str(exe), *args], env={**env, **extra}, cwd=cwd, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, start_new_session=True)

        def clean():
            for path in (log, Path(f"{log}.1"), runs):
                path.unlink(missing_ok=True)

        # From the desktop: no standard output of its own, all of it in the log.
        clean()
        process = start(program("-Dchatty.code=5 -Dchatty.until=2"), JVMSTUB_NO_STDOUT="1")
        process.communicate(timeout=120)
        got = lines(log)
        want = ["line-out-0-xxxxxxxxxx", "line-err-0-xxxxxxxxxx", "line-out-1-xxxxxxxxxx", "line-err-1-xxxxxxxxxx",
                "the last line has no end"]
        if process.returncode != 5 or not got or not HEADER.match(got[0]) or sorted(got[1:]) != sorted(want):
            problems.append(f"OpenJDK from the desktop: ended with {process.returncode}, log {got!r}")

        # 3 MiB of lines of 100 bytes and more.
        clean()
        process = start(program("-Dchatty.lines=16000 -Dchatty.width=90"))
        process.communicate(timeout=120)
        sizes = [path.stat().st_size if path.exists() else 0 for path in (log, Path(f"{log}.1"))]
        torn = [line for line in lines(log) + lines(Path(f"{log}.1"))
                if not (HEADER.match(line) or re.fullmatch(r"line-(out|err)-\d+-x{90}", line)
                        or line == "the last line has no end")]
        if process.returncode != 0 or not all(0 < size <= 1024 * 1024 + 4096 for size in sizes) or torn:
            problems.append(f"OpenJDK, 3 MiB printed: ended with {process.returncode}, sizes {sizes}, "
                            f"lines not whole: {torn[:3]!r}")

        # Two starts at once, 4000 lines each on both streams.
        clean()
        exe = program("-Dchatty.lines=4000 -Dchatty.width=40")
        both = [start(exe) for _ in range(2)]
        for process in both:
            process.communicate(timeout=120)
        got = lines(log)
        counts = {kind: sum(bool(re.fullmatch(rf"line-{kind}-\d+-x{{40}}", line)) for line in got)
                  for kind in ("out", "err")}
        torn = [line for line in got if not (HEADER.match(line) or re.fullmatch(r"line-(out|err)-\d+-x{40}", line)
                                             or line == "the last line has no end")]
        if counts != {"out": 8000, "err": 8000} or torn or sum(bool(HEADER.match(line)) for line in got) != 2:
            problems.append(f"OpenJDK, two starts at once: {counts}, lines not whole: {torn[:3]!r}")

        # The runtime's launcher helper ends a start whose class it cannot load
        # through System.exit(1) before main: that is no end of the application.
        clean()
        (tmp / "boxes.json").unlink(missing_ok=True)
        exe = program("", "restart=1", "java-main=on")
        subprocess.run([str(stamp), "set", str(exe), f"-cp {tmp} NoSuchClass"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        process = start(exe)
        process.communicate(timeout=120)
        time.sleep(3)
        boxes = lines(tmp / "boxes.json")
        if process.returncode != 1 or len(boxes) != 1 or "Class not found: NoSuchClass" not in boxes[0]:
            problems.append(f"OpenJDK, restart=1 and a class the helper cannot load: ended with "
                            f"{process.returncode}, boxes {boxes!r}")

        # System.exit(42) restarts until the third run ends with 0.
        clean()
        elsewhere = tmp / "elsewhere"
        elsewhere.mkdir(exist_ok=True)
        process = start(program("-Dchatty.code=42 -Dchatty.until=3 -Dchatty.lines=0", "restart=42", "pass-args=on"),
                        ["one", "a b"], cwd=elsewhere)
        process.communicate(timeout=120)
        deadline = time.monotonic() + 60
        while len(lines(runs)) < 3 and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(1)
        if process.returncode != 0 or lines(runs) != [f"{elsewhere} one|a b"] * 3:
            problems.append(f"OpenJDK restart: the first ended with {process.returncode}, runs {lines(runs)!r}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return problems


CASES = [
    ("log=FILE keeps what the VM writes, only when it writes", log_cases),
    ("restart=CODE starts the application again, at most five times a minute", restart_cases),
    ("options-file=on reads the user's own options file after the program's", options_cases),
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
        tmp = Path(tempfile.mkdtemp(prefix="jvmstub-output-"))
        try:
            problems = case(make(tmp))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        tally.check(label, problems)

    if not args.windows_build:
        launcher = Path(args.build).resolve() / "launcher"
        for text, case in CASES:
            check(f"host: {text}", lambda tmp: Target(stamp, launcher, tmp), case)
        jdk = Path(args.jdk) if args.jdk else None
        if jdk and (jdk / "bin" / "javac").exists() and (jdk / "release").read_text().find('"17') >= 0:
            tally.check("host, OpenJDK 17: the log's lines, its bound, two starts at once; a restart",
                        openjdk_cases(stamp, launcher, jdk))
        else:
            print(f"skip host, OpenJDK 17: no OpenJDK 17 JDK at {args.jdk}")
    else:
        with wine.prefix() as prefix, wine.server(prefix):
            for build in args.windows_build:
                for name in ("launcher.exe", "launcher-console.exe"):
                    launcher = Path(build).resolve() / name
                    for text, case in CASES:
                        check(f"wine{wine.width(launcher)} {name}: {text}",
                              lambda tmp: Target(stamp, launcher, tmp, prefix), case)
    return tally.end("output")


if __name__ == "__main__":
    sys.exit(main())

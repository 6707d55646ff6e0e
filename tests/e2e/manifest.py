#!/usr/bin/env python3
"""How Windows sees the process, as jvmstub-stamp writes it into each Windows
program (both widths, GUI and console): the manifest's dpi, utf8 and elevation,
and the app-id setting. For each program, under Wine:

- unstamped, its manifest (read back by wrestool -x --raw -t24) is
  cmake/launcher.manifest byte for byte; stamped, it holds each choice and only
  it: the elements of the other values are gone, every other line is as built,
  show reads the choices back and the PE checksum is right;
- with utf8=on the process's ANSI code page (GetACP, asked by the test VM) is
  65001, and a program in a folder named in two scripts (Cyrillic and CJK, which
  no single-byte code page holds) hands the VM `-cp %EXEDIR%\\app.jar` with the
  folder's full name, which exists; without it the code page is the prefix's and
  the name the short one;
- with app-id=ID the launcher sets ID through
  SetCurrentProcessExplicitAppUserModelID before anything else, before the box
  of a start that finds no runtime too (read from Wine's relay trace), and the
  VM's process reports it through GetCurrentProcessExplicitAppUserModelID where
  the system answers that (Wine 8 does not: E_NOTIMPL);
- signed after stamping it verifies; a signed program is refused by manifest,
  unchanged.

DPI awareness is not tested by running: Wine reports per-monitor awareness for
every process and refuses to change it, so the manifest is what shows it.

usage: manifest.py --stamp build/tools/jvmstub-stamp --windows-build build-windows
                   --windows-build build-windows32
"""
import argparse
import hashlib
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "stamp"))
import wine  # noqa: E402
from stamp_cli_test import pe_checksum, stored_checksum  # noqa: E402
from tally import Tally  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
FIXTURE = REPO / "tests" / "fixtures" / "registry" / "jre13-testvm.reg"
BUILT = (REPO / "cmake" / "launcher.manifest").read_bytes()
FOLDER = "Прога-日本"  # two scripts, no single-byte code page holds both
APP_ID = "Example.MyApp.Viewer"

# The elements each value writes; what the other values of a choice write must be gone.
WRITES = {
    ("dpi", "permonitorv2"): [">true/pm</dpiAware>", ">PerMonitorV2, PerMonitor</dpiAwareness>"],
    ("dpi", "system"): [">true</dpiAware>"],
    ("dpi", "unaware"): [">false</dpiAware>"],
    ("utf8", "on"): ['<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8'
                     '</activeCodePage>'],
    ("utf8", "off"): [],
    ("elevation", "asInvoker"): ['level="asInvoker"'],
    ("elevation", "highestAvailable"): ['level="highestAvailable"'],
    ("elevation", "requireAdministrator"): ['level="requireAdministrator"'],
}
COMBINATIONS = [
    {"dpi": "system", "utf8": "on", "elevation": "highestAvailable"},
    {"dpi": "unaware", "utf8": "off", "elevation": "requireAdministrator"},
    {"dpi": "permonitorv2", "utf8": "on", "elevation": "asInvoker"},
]
MANAGED = ("dpiAware", "activeCodePage", "requestedExecutionLevel")


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def esc(data):
    """The test VM's log form of bytes: \\ doubled, others outside ASCII as \\xHH."""
    return "".join("\\\\" if b == 0x5C else chr(b) if 0x20 <= b <= 0x7E else f"\\x{b:02x}" for b in data)


def unmanaged(xml):
    return [line for line in xml.splitlines() if not any(mark in line for mark in MANAGED)]


class Manifest(Tally):
    def __init__(self, stamp, prefix, tmp, builds):
        self.stamp_tool, self.prefix, self.tmp, self.builds = stamp, prefix, tmp, builds
        super().__init__()
        self.key, self.cert = tmp / "key.pem", tmp / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=jvmstub test", "-keyout", self.key, "-out", self.cert],
                       check=True, capture_output=True)

    def stamp(self, *args):
        return subprocess.run([str(self.stamp_tool), *map(str, args)], capture_output=True, text=True)

    def stamped(self, *args):
        done = self.stamp(*args)
        return [] if done.returncode == 0 and not done.stderr else \
            [f"jvmstub-stamp {args[0]}: status {done.returncode}, {done.stderr}"]

    def manifest(self, program):
        return subprocess.run(["wrestool", "-x", "--raw", "-t24", "-n1", str(program)],
                              capture_output=True).stdout

    def readback(self, program, label):
        problems = [] if self.manifest(program) == BUILT else ["wrestool's manifest is not cmake/launcher.manifest"]
        self.check(f"{label}: the unstamped manifest is the built one", problems)
        problems = []
        for choices in COMBINATIONS:
            out = self.tmp / "choices.exe"
            problems += self.stamped("manifest", "-o", out, program, *(f"{k}={v}" for k, v in choices.items()))
            xml = self.manifest(out).decode()
            for (name, value), lines in WRITES.items():
                for line in lines:
                    if (line in xml) != (choices[name] == value):
                        problems.append(f"{choices}: {line!r} {'missing' if choices[name] == value else 'left'}")
            if unmanaged(xml) != unmanaged(BUILT.decode()):
                problems.append(f"{choices}: other lines changed:\n{xml}")
            shown = self.stamp("show", out).stdout
            for name, value in choices.items():
                if f"manifest {name}={value}\n" not in shown:
                    problems.append(f"{choices}: show says {shown!r}")
            data = out.read_bytes()
            if stored_checksum(data) != pe_checksum(data):
                problems.append(f"{choices}: PE checksum {stored_checksum(data):08x}, the file's {pe_checksum(data):08x}")
        self.check(f"{label}: each choice read back by wrestool and show, and only it", problems)

    def vm_run(self, program, bits, runtime=True):
        """The program run with the test VM as its runtime (or with none): its
        boxes, the VM log's lines and the AppUserModelIDs it set."""
        home = self.tmp / "home"
        home.mkdir(exist_ok=True)
        lib = windows_path(Path(self.builds[bits]) / "testvm" / "testvm.dll")
        reg = self.tmp / "registry.reg"
        reg.write_text(FIXTURE.read_text().replace("@HOME@", windows_path(home).replace("\\", "\\\\"))
                       .replace("@LIB@", lib.replace("\\", "\\\\")))
        wine.import_registry(self.prefix, reg if runtime else None, bits)
        log = self.tmp / "vm.log"
        log.unlink(missing_ok=True)
        r = wine.run(self.prefix, program, cwd=str(self.tmp),
                     env={"TESTVM_LOG": windows_path(log), "TESTVM_LOG_PROCESS": "1", "TESTVM_CHECK_PATHS": "1",
                          "TESTVM_CLASSES": "app/Main"})
        lines = log.read_text(encoding="latin-1").splitlines() if log.exists() else []
        return [tuple(b) for b in r.boxes] + [("stderr", line) for line in r.stderr.splitlines()], lines, r.app_ids

    def runs(self, program, bits, label):
        folder = self.tmp / f"{bits}-{program.stem}" / FOLDER
        folder.mkdir(parents=True)
        (folder / "app.jar").write_bytes(b"PK\5\6" + bytes(18))
        full = esc(f"-Djava.class.path={windows_path(folder)}\\app.jar".encode())
        for utf8 in (True, False):
            copy = folder / f"MyApp-{utf8}.exe"
            problems = self.stamped("settings", "-o", copy, program, "expand=on",
                                    *([f"app-id={APP_ID}"] if utf8 else []))
            problems += self.stamped("set", copy, "-cp %EXEDIR%\\app.jar app.Main")
            if utf8:
                problems += self.stamped("manifest", copy, "utf8=on")
            boxes, log, app_ids = self.vm_run(copy, bits)
            process = [line.split(" ") for line in log if line.startswith("Process ")]
            acp, app_id = process[0][1:] if len(process) == 1 else ("", "")
            if (acp == "acp=65001") != utf8 or not acp.startswith("acp="):
                problems.append(f"the VM's code page: {process!r}")
            # The ID the process has, asked of the system, where the system answers
            # (Wine 8's shcore does not: E_NOTIMPL); the call that set it, from the trace.
            if app_id not in ((f"app-id={APP_ID}",) if utf8 else ("app-id=none",)) + ("app-id=(0x80004001)",):
                problems.append(f"the VM's AppUserModelID: {process!r}")
            if app_ids != ([(APP_ID, 0)] if utf8 else []):
                problems.append(f"AppUserModelIDs set: {app_ids!r} (does the prefix's RelayInclude name "
                                "shcore.SetCurrentProcessExplicitAppUserModelID?)")
            given = [line for line in log if "app.jar" in line and "-Djava.class.path=" in line]
            if len(given) != 1 or given[0].endswith(full) != utf8:
                problems.append(f"class path {given!r}; the full name is {full!r}")
            found = [line for line in log if line.startswith("option[") and " entry[0] " in line]
            if not found or not all(line.endswith(" found") for line in found) or boxes or \
                    "CallStaticVoidMethod main args=0" not in log:
                problems.append(f"boxes {boxes!r}, VM log {log!r}")
            self.check(f"{label}: {'with' if utf8 else 'without'} utf8=on and app-id, "
                       f"the code page, the class path's folder and the ID", problems)
        # The ID comes before any window: here before the box that says no runtime fits.
        boxes, log, app_ids = self.vm_run(folder / "MyApp-True.exe", bits, runtime=False)
        said = [b for b in boxes if "Could not locate Java runtime" in str(b)]
        self.check(f"{label}: app-id is set before the first box",
                   [] if app_ids == [(APP_ID, 0)] and len(said) == 1 else [f"{app_ids!r}, boxes {boxes!r}"])

    def signed(self, program, label):
        work = self.tmp / f"signed-{label.replace(' ', '-')}"
        work.mkdir()
        stamped, signed = work / "stamped.exe", work / "signed.exe"
        problems = self.stamped("manifest", "-o", stamped, program, "dpi=unaware", "utf8=on")
        done = subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key, "-in", stamped,
                               "-out", signed], capture_output=True, text=True)
        verified = subprocess.run(["osslsigncode", "verify", "-in", signed, "-CAfile", self.cert],
                                  capture_output=True, text=True)
        if done.returncode != 0 or "Signature verification: ok" not in verified.stdout + verified.stderr:
            problems.append(f"signing: {done.stderr} {verified.stdout[-300:]}")
        before = hashlib.sha256(signed.read_bytes()).hexdigest()
        refused = self.stamp("manifest", signed, "dpi=system")
        if refused.returncode != 2 or "signed" not in refused.stderr:
            problems.append(f"manifest on a signed program: {refused.returncode} {refused.stderr!r}")
        if hashlib.sha256(signed.read_bytes()).hexdigest() != before or \
                [p.name for p in work.iterdir() if ".stamp-" in p.name]:
            problems.append("the signed program changed, or a temporary file was left")
        self.check(f"{label}: stamped, then signed, it verifies; a signed program is refused, unchanged", problems)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stamp", required=True)
    parser.add_argument("--windows-build", action="append", required=True)
    options = parser.parse_args()
    builds = {wine.width(Path(b) / "launcher.exe"): Path(b).resolve() for b in options.windows_build}
    with tempfile.TemporaryDirectory(prefix="manifest-") as tmp, wine.prefix() as prefix, wine.server(prefix):
        test = Manifest(Path(options.stamp).resolve(), prefix, Path(tmp), builds)
        for bits, build in sorted(builds.items()):
            for name in ("launcher.exe", "launcher-console.exe"):
                program = Path(build) / name
                label = f"wine{bits} {name}"
                test.readback(program, label)
                test.runs(program, bits, label)
                test.signed(program, label)
        return test.end("manifest")


if __name__ == "__main__":
    sys.exit(main())

"""wine.py - runs the Windows build under Wine for the scenario tests.

Interface (Python 3 standard library only):

    with wine.prefix() as prefix:             # $WINEPREFIX, else a fresh one (~15 s), removed after
        with wine.server(prefix):             # one wineserver for all the runs inside
            bits = wine.width("build-windows/launcher.exe")               # 32 or 64
            wine.import_registry(prefix, "tests/fixtures/jre13.reg", bits)  # None: no JavaSoft keys
            r = wine.run(prefix, "build-windows/launcher.exe", env={"K": "V"}, cwd="/tmp/x")
            r.status                          # the program's exit status
            r.stdout                          # its standard output
            r.stderr                          # its standard error, relay lines removed
            r.boxes                           # [MessageBox(caption, text, type), ...]
            r.shell                           # [(verb, file), ...] of its ShellExecuteA calls
            r.app_ids                         # [(ID, boxes before it), ...] of the AppUserModelIDs it set

- Every Wine process starts through scripts/wine.sh, the one place that sets
  Wine's environment; environment(prefix) adds only the prefix to this process's,
  and command(exe, *args) is the command line that starts a Windows program.
- import_registry writes the registry view that a program of the given width
  reads: a 32-bit program's keys go in through the 32-bit regedit, which puts
  them under Wow6432Node. It clears Software\\JavaSoft of that view first, so
  each scenario starts from the keys of its own file only.
- Server blocks may overlap when a server already runs in the prefix; else the
  first block's end stops the server under the others. Programs run in one
  prefix share its registry.
- run starts the program without DISPLAY, so each MessageBoxA or MessageBoxW
  returns at once (with -1: no box can be shown); the calls are read from Wine's
  relay trace.
  A start that Wine ends before the program's first thread runs is made once
  more (it happens on a loaded machine), and a line on standard error says so.
  Standard error is decoded one character per byte (latin-1) with CR LF turned
  into LF, as the Windows C runtime writes text-mode streams.
- MessageBox fields: caption and text are str (MessageBoxA's one character per
  byte, MessageBoxW's the characters themselves) or None for a null pointer,
  type is the int passed. The trace cuts strings at ~290
  characters; a cut one ends in the trace's own "..." marker after the kept part.
- Paths in env values may be Unix paths: the prefix maps / to drive Z:, and a
  program started from a Unix directory resolves "/tmp/..." on that drive.

As a command, for trying things by hand (prints JSON; uses --prefix, else
$WINEPREFIX, else a temporary prefix):
    python3 tests/e2e/wine.py [--prefix DIR] [--registry FILE] [--env K=V]... EXE [ARG]...
"""

import argparse
import contextlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import NamedTuple, Optional

REPO = Path(__file__).resolve().parents[2]
PREFIX_SCRIPT = REPO / "scripts" / "wine-prefix.sh"
WINE = REPO / "scripts" / "wine.sh"
# How scripts/wine.sh starts a program of each width.
LOADER = {64: [str(WINE)], 32: [str(WINE), "--32"]}
# Wine for ARM64, under emulation, in a prefix of its own (wine-prefix.sh --arm64).
ARM64_WINE = REPO / "scripts" / "wine-arm64.sh"
# The registry editor whose writes land in the view a program of this width reads.
REGEDIT = {64: "regedit", 32: "C:\\windows\\syswow64\\regedit.exe"}
# The PE file header's machine field: each architecture and its width.
MACHINES = {0x14C: ("x86", 32), 0x8664: ("x64", 64), 0xAA64: ("ARM64", 64)}

# Every line Wine's relay channel writes starts with a thread id and one of these.
RELAY_LINE = re.compile(rb"^[0-9a-f]{4,}:(?:Call |Ret |Starting thread |trace:)")
# The line with which a process's first thread starts running the program.
STARTED = re.compile(rb"^[0-9a-f]{4,}:Starting thread proc ", re.M)

# A string argument is its address and the quoted text (L"..." for a wide one),
# cut ones followed by "..."; a null pointer is the address alone.
_STR = r'(?:[0-9a-f]+ L?"((?:[^"\\]|\\.)*)"(\.\.\.)?|[0-9a-f]+)'
MESSAGEBOX_CALL = re.compile(
    r"^[0-9a-f]{4,}:Call user32\.MessageBox([AW])\([0-9a-f]+," + _STR + "," + _STR
    + r",([0-9a-f]+)\) ret=[0-9a-f]+$")
# shell32 hands SetCurrentProcessExplicitAppUserModelID on to shcore, where the trace sees it.
APP_ID_CALL = re.compile(r"^[0-9a-f]{4,}:Call shcore\.SetCurrentProcessExplicitAppUserModelID\(" + _STR + r"\) ret=")
SHELL_CALL = re.compile(r"^[0-9a-f]{4,}:Call shell32\.ShellExecuteA\([0-9a-f]+," + _STR + "," + _STR + ",")
# Wine shows a byte outside printable ASCII as \xHH, a wide character as \HHHH.
_ESCAPE = {"A": re.compile(r"\\(x[0-9a-f]{2}|.)"), "W": re.compile(r"\\([0-9a-f]{4}|.)")}
_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


class MessageBox(NamedTuple):
    caption: Optional[str]
    text: Optional[str]
    type: int


class Result(NamedTuple):
    status: int
    stdout: str
    stderr: str
    boxes: list
    shell: list
    app_ids: list = []


def make_prefix(path=None, arm64=False):
    """Makes a fresh prefix (in a new temp dir unless path is given), of Wine for
    ARM64 with arm64, and returns its path."""
    args = [str(PREFIX_SCRIPT)] + (["--arm64"] if arm64 else []) + ([str(path)] if path else [])
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, text=True).stdout.strip()


# scripts/wine-prefix.sh leaves this file in every prefix it makes; in one of
# Wine for ARM64 it holds "arm64".
MARK = "jvmstub-test-prefix"


def is_arm64(prefix):
    """Whether prefix is one of Wine for ARM64."""
    mark = Path(prefix) / MARK
    return mark.is_file() and mark.read_text().strip() == "arm64"


def wine(prefix):
    """The script that runs Wine in prefix (scripts/wine.sh or wine-arm64.sh)."""
    return ARM64_WINE if is_arm64(prefix) else WINE


@contextlib.contextmanager
def prefix(path=None, arm64=False):
    """The prefix to run in: path, else $WINEPREFIX (both kept), else a fresh one
    that is removed at the end; with arm64 one of Wine for ARM64. A $WINEPREFIX
    that scripts/wine-prefix.sh did not make, or of the other Wine, is not used:
    the tests replace its JavaSoft keys, and it may be someone's own prefix."""
    given = path or os.environ.get("WINEPREFIX")
    if given and not path and not ((Path(given) / MARK).is_file() and is_arm64(given) == arm64):
        given = None
    made = None if given else make_prefix(arm64=arm64)
    try:
        yield given or made
    finally:
        if made:
            shutil.rmtree(made, ignore_errors=True)


def environment(prefix, extra=None):
    """This process's environment with WINEPREFIX set and `extra` applied (a value
    of None removes a variable); scripts/wine.sh adds the rest."""
    env = dict(os.environ, WINEPREFIX=str(prefix))
    for key, value in (extra or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def _machine(exe):
    with open(exe, "rb") as f:
        image = f.read(4096)
    header = int.from_bytes(image[0x3C:0x40], "little")
    if image[:2] != b"MZ" or image[header:header + 4] != b"PE\0\0":
        raise ValueError(f"{exe} is no Windows program")
    machine = int.from_bytes(image[header + 4:header + 6], "little")
    if machine not in MACHINES:
        raise ValueError(f"{exe}: machine {machine:#x} is none of x86, x64 and ARM64")
    return MACHINES[machine]


def width(exe):
    """32 or 64: the width of the Windows program exe, from its PE header."""
    return _machine(exe)[1]


def architecture(exe):
    """"x86", "x64" or "ARM64": what the Windows program exe is built for."""
    return _machine(exe)[0]


def loader(exe):
    """How the Windows program exe starts: through wine.sh at its width, or an
    ARM64 one through wine-arm64.sh."""
    return [str(ARM64_WINE)] if architecture(exe) == "ARM64" else LOADER[width(exe)]


def command(exe, *args, started=None):
    """The command line that starts the Windows program exe under Wine, by the
    name `started` where given (else its own)."""
    return loader(exe) + [started or str(exe), *args]


@contextlib.contextmanager
def server(prefix):
    """Keeps one wineserver (and Wine's own services) up while the block runs, so that
    each run takes ~0.1 s instead of ~1 s and its standard error holds only its own
    process's output. A server already running in the prefix is used and left
    running; one this block started is stopped at its end."""
    env = environment(prefix)
    # Neither the server nor the services hold this process's output open.
    quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    script = str(wine(prefix))
    started = subprocess.run([script, "--server", "-p"], **quiet).returncode
    if started not in (0, 2):  # 2: a server runs in the prefix already
        raise RuntimeError(f"wineserver could not start in {prefix} (status {started})")
    try:
        # Its services keep the output of the start open, so _start cannot take it;
        # a failed start gets one more, as there.
        if subprocess.run([script, "wineboot"], **quiet).returncode != 0:
            subprocess.run([script, "wineboot"], check=True, **quiet)
        yield prefix
    finally:
        if started == 0:
            subprocess.run([script, "--server", "-k"], env=env)
            subprocess.run([script, "--server", "-w"], env=env)


@contextlib.contextmanager
def drive(prefix, letter, folder):
    """Makes `letter` ("y:") a drive of the prefix whose root is `folder` while the
    block runs: programs started inside see folder's files under Y:\\. With
    "unc" for a letter, `folder` holds the network: \\\\server\\share\\a is
    folder/server/share/a."""
    link = Path(prefix) / "dosdevices" / letter
    Path(folder).mkdir(parents=True, exist_ok=True)
    link.symlink_to(Path(folder).resolve())
    try:
        yield
    finally:
        link.unlink()


def _windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def import_registry(prefix, reg_file, bits=64):
    """Removes the JavaSoft keys under HKEY_LOCAL_MACHINE\\Software of the view a
    program of `bits` reads, then imports reg_file (a registry editor export) there
    if one is given."""
    files = []
    if reg_file is not None:
        if not Path(reg_file).is_file():
            raise FileNotFoundError(reg_file)
        files.append(_windows_path(reg_file))
    with tempfile.TemporaryDirectory() as scratch:
        clear = Path(scratch) / "clear.reg"
        clear.write_text("REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\JavaSoft]\r\n")
        # regedit reports a bad file on its output and still exits 0. On a loaded
        # machine Wine now and then cannot start it at all ("ShellExecuteEx
        # failed", status 1); the import is the same again, so it gets a second start.
        start = [str(ARM64_WINE)] if is_arm64(prefix) else LOADER[bits]
        for _ in range(2):
            done = _start(prefix, start + [REGEDIT[bits], "/S", _windows_path(clear)] + files)
            said = (done.stdout.decode("latin-1") + parse_trace(done.stderr.splitlines(keepends=True))[0]).strip()
            if done.returncode == 0 or "ShellExecuteEx failed" not in said:
                break
    if done.returncode != 0 or said:
        raise RuntimeError(f"regedit could not import {reg_file} (status {done.returncode}): {said}")


def _unescape(text, kind):
    def one(match):
        code = match.group(1)
        return chr(int(code.lstrip("x"), 16)) if len(code) > 1 else _ESCAPES.get(code, code)
    return _ESCAPE[kind].sub(one, text)


def _string(quoted, cut, kind):
    if quoted is None:
        return None
    return _unescape(quoted, kind) + ("..." if cut else "")


def parse_trace(lines, shell=None, app_ids=None):
    """Splits raw standard error into the program's own lines and its message box
    calls; its ShellExecuteA calls, (verb, file), go to the list `shell`, and the
    AppUserModelIDs it sets, each with the count of boxes shown before it, to
    `app_ids`."""
    kept, boxes = [], []
    for line in lines:
        if not RELAY_LINE.match(line):
            kept.append(line)
            continue
        decoded = line.rstrip(b"\r\n").decode("latin-1")
        call = MESSAGEBOX_CALL.match(decoded)
        if call:
            width, text, text_cut, caption, caption_cut, kind = call.groups()
            boxes.append(MessageBox(_string(caption, caption_cut, width), _string(text, text_cut, width),
                                    int(kind, 16)))
        opened = SHELL_CALL.match(decoded)
        if opened and shell is not None:
            verb, verb_cut, file, file_cut = opened.groups()
            shell.append((_string(verb, verb_cut, "A"), _string(file, file_cut, "A")))
        named = APP_ID_CALL.match(decoded)
        if named and app_ids is not None:
            app_ids.append((_string(named.group(1), named.group(2), "W"), len(boxes)))
    return b"".join(kept).decode("latin-1").replace("\r\n", "\n"), boxes


def _start(prefix, command, env=None, cwd=None, timeout=120):
    """Runs a Wine command with the relay channel on and returns the finished
    process (output as bytes). On a loaded two-core machine Wine has been seen,
    about once in a thousand starts, to end with status 1 before it loaded anything
    of the program: no trace line and no output at all. A start whose trace never
    reached the program's first thread is made once more, and said so here."""
    env = environment(prefix, {**(env or {}), "WINEDEBUG": "-all,+relay"})
    for attempt in (1, 2):
        done = subprocess.run(command, cwd=cwd, timeout=timeout, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if attempt == 2 or STARTED.search(done.stderr):
            return done
        print(f"wine.py: Wine ended {subprocess.list2cmdline(command)} with status {done.returncode}"
              " before the program started; starting it again", file=sys.stderr)


def short_name(prefix, path):
    """The Windows name of the host's path, each component by its short (8.3) name."""
    done = subprocess.run([str(wine(prefix)), "winepath", "-s", str(path)], env=environment(prefix), check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    name = done.stdout.decode("latin-1").strip()
    return "Z:" + name.replace("/", "\\") if name.startswith("/") else name


def run(prefix, exe, args=(), env=None, cwd=None, timeout=120, desktop=False, started=None):
    """Runs exe under Wine in the prefix, started by the name `started` (else its
    own). env adds to (a value of None removes from) this process's environment;
    DISPLAY is always removed. With desktop, exe starts as from the desktop,
    through Wine's start /wait /unix: it has no standard handles (its status is
    still the status); a host path is what /unix takes, so not with `started`."""
    assert not (desktop and started)
    line = command(exe, *args, started=started)
    if desktop:
        line[-1 - len(args):-1 - len(args)] = ["start", "/wait", "/unix"]
    done = _start(prefix, line, env, cwd, timeout)
    shell, app_ids = [], []
    stderr, boxes = parse_trace(done.stderr.splitlines(keepends=True), shell, app_ids)
    return Result(done.returncode, done.stdout.decode("latin-1").replace("\r\n", "\n"), stderr, boxes, shell,
                  app_ids)


def main():
    parser = argparse.ArgumentParser(description="Run a Windows program under Wine and report its message boxes.")
    parser.add_argument("--prefix", help="an existing prefix made by scripts/wine-prefix.sh")
    parser.add_argument("--registry", help=".reg file to import (JavaSoft keys are cleared first)")
    parser.add_argument("--env", action="append", default=[], metavar="K=V")
    parser.add_argument("exe")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    opts = parser.parse_args()
    with prefix(opts.prefix, architecture(opts.exe) == "ARM64") as where, server(where):
        import_registry(where, opts.registry, width(opts.exe))
        result = run(where, opts.exe, opts.args, dict(kv.split("=", 1) for kv in opts.env))
    print(json.dumps(result._asdict(), indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())

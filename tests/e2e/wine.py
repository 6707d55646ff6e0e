"""wine.py - runs the Windows build under Wine for the scenario tests.

Interface (Python 3 standard library only):

    prefix = wine.make_prefix()               # fresh prefix via scripts/wine-prefix.sh (~15 s)
    with wine.server(prefix):                 # one wineserver for all the runs inside
        wine.import_registry(prefix, "tests/fixtures/jre13.reg")   # None: no JavaSoft keys
        r = wine.run(prefix, "build-windows/launcher.exe", env={"K": "V"}, cwd="/tmp/x")
        r.status                              # the program's exit status
        r.stdout                              # its standard output
        r.stderr                              # its standard error, relay lines removed
        r.boxes                               # [MessageBox(caption, text, type), ...]

- import_registry clears HKEY_LOCAL_MACHINE\\Software\\JavaSoft first, so each
  scenario starts from the keys of its own file only.
- run starts the program without DISPLAY, so each MessageBoxA returns at once
  (with -1: no box can be shown); the calls are read from Wine's relay trace.
  Standard error is decoded one character per byte (latin-1) with CR LF turned
  into LF, as the Windows C runtime writes text-mode streams.
- MessageBox fields: caption and text are str (one character per byte) or None
  for a null pointer, type is the int passed. The trace cuts strings at ~290
  characters; a cut one ends in the trace's own "..." marker after the kept part.
- Paths in env values may be Unix paths: the prefix maps / to drive Z:, and a
  program started from a Unix directory resolves "/tmp/..." on that drive.

As a command, for trying things by hand (prints JSON; makes a temporary prefix
unless --prefix names one):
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

# Every line Wine's relay channel writes starts with a thread id and one of these.
RELAY_LINE = re.compile(rb"^[0-9a-f]{4,}:(?:Call |Ret |Starting thread |trace:)")

# A string argument is its address and the quoted text, cut ones followed by "...";
# a null pointer is the address alone.
_STR = r'(?:[0-9a-f]+ "((?:[^"\\]|\\.)*)"(\.\.\.)?|[0-9a-f]+)'
MESSAGEBOX_CALL = re.compile(
    r"^[0-9a-f]{4,}:Call user32\.MessageBoxA\([0-9a-f]+," + _STR + "," + _STR
    + r",([0-9a-f]+)\) ret=[0-9a-f]+$")
_ESCAPE = re.compile(r"\\(x[0-9a-f]{2}|.)")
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


def wine64():
    """The 64-bit Wine loader: $WINE64, Debian's /usr/lib/wine/wine64, or PATH."""
    for candidate in (os.environ.get("WINE64"), "/usr/lib/wine/wine64", shutil.which("wine64")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise FileNotFoundError("wine64 not found (apt-get install wine64)")


def wineserver():
    beside = Path(wine64()).with_name("wineserver")
    return str(beside) if beside.exists() else shutil.which("wineserver") or "wineserver"


def make_prefix(path=None):
    """Makes a fresh prefix (in a new temp dir unless path is given) and returns its path."""
    args = [str(PREFIX_SCRIPT)] + ([str(path)] if path else [])
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, text=True).stdout.strip()


def _environment(prefix, debug, extra=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEPREFIX=str(prefix), WINEDEBUG=debug, WINEDLLOVERRIDES="mscoree,mshtml=")
    for key, value in (extra or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


@contextlib.contextmanager
def server(prefix):
    """Keeps one wineserver (and Wine's own services) up while the block runs, so that
    each run takes ~0.1 s instead of ~1 s and its standard error holds only its own
    process's output. The server is stopped at the end."""
    env = _environment(prefix, "-all")
    subprocess.run([wineserver(), "-p"], env=env, check=True)
    try:
        subprocess.run([wine64(), "wineboot"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        yield prefix
    finally:
        subprocess.run([wineserver(), "-k"], env=env)
        subprocess.run([wineserver(), "-w"], env=env)


def _windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def import_registry(prefix, reg_file):
    """Removes the JavaSoft keys under HKEY_LOCAL_MACHINE\\Software, then imports
    reg_file (a registry editor export) if one is given."""
    files = []
    if reg_file is not None:
        if not Path(reg_file).is_file():
            raise FileNotFoundError(reg_file)
        files.append(_windows_path(reg_file))
    with tempfile.TemporaryDirectory() as scratch:
        clear = Path(scratch) / "clear.reg"
        clear.write_text("REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\JavaSoft]\r\n")
        # regedit reports a bad file on its output and still exits 0.
        done = subprocess.run([wine64(), "regedit", "/S", _windows_path(clear)] + files,
                              env=_environment(prefix, "-all"),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0 or done.stdout.strip():
        raise RuntimeError(f"regedit could not import {reg_file}: {done.stdout.strip()}")


def _unescape(text):
    def one(match):
        code = match.group(1)
        return chr(int(code[1:], 16)) if len(code) == 3 else _ESCAPES.get(code, code)
    return _ESCAPE.sub(one, text)


def _string(quoted, cut):
    if quoted is None:
        return None
    return _unescape(quoted) + ("..." if cut else "")


def parse_trace(lines):
    """Splits raw standard error into the program's own lines and its MessageBoxA calls."""
    kept, boxes = [], []
    for line in lines:
        if not RELAY_LINE.match(line):
            kept.append(line)
            continue
        call = MESSAGEBOX_CALL.match(line.rstrip(b"\r\n").decode("latin-1"))
        if call:
            text, text_cut, caption, caption_cut, kind = call.groups()
            boxes.append(MessageBox(_string(caption, caption_cut), _string(text, text_cut), int(kind, 16)))
    return b"".join(kept).decode("latin-1").replace("\r\n", "\n"), boxes


def run(prefix, exe, args=(), env=None, cwd=None, timeout=120):
    """Runs exe under Wine in the prefix. env adds to (a value of None removes from)
    this process's environment; DISPLAY is always removed."""
    done = subprocess.run([wine64(), str(exe), *args], cwd=cwd, timeout=timeout,
                          env=_environment(prefix, "-all,+relay", env),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    stderr, boxes = parse_trace(done.stderr.splitlines(keepends=True))
    return Result(done.returncode, done.stdout.decode("latin-1").replace("\r\n", "\n"), stderr, boxes)


def main():
    parser = argparse.ArgumentParser(description="Run a Windows program under Wine and report its message boxes.")
    parser.add_argument("--prefix", help="an existing prefix made by scripts/wine-prefix.sh")
    parser.add_argument("--registry", help=".reg file to import (JavaSoft keys are cleared first)")
    parser.add_argument("--env", action="append", default=[], metavar="K=V")
    parser.add_argument("exe")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    opts = parser.parse_args()
    prefix = opts.prefix or make_prefix()
    try:
        with server(prefix):
            import_registry(prefix, opts.registry)
            result = run(prefix, opts.exe, opts.args, dict(kv.split("=", 1) for kv in opts.env))
    finally:
        if not opts.prefix:
            shutil.rmtree(prefix, ignore_errors=True)
    print(json.dumps(result._asdict(), indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())

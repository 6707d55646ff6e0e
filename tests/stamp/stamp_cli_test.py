#!/usr/bin/env python3
"""jvmstub-stamp from the outside: show and set on copies of a built launcher,
every refusal (which must leave the files byte for byte as they were and no
temporary file behind), and the warning for a command line without a class.

usage: stamp_cli_test.py [--wine] [--run] --plain EXE STAMP LAUNCHER
  --wine       STAMP and LAUNCHER are Windows programs: run them under Wine, in a
               fresh prefix made for this run
  --run        LAUNCHER prints its command line when run (the test fixture does),
               so stamped copies are run to see what the program itself reads
  --plain EXE  an executable of LAUNCHER's kind that has no command-line slot
"""
import argparse
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILTIN = (" -Dcom.zentrel.log=false  -Dcom.zentrel.windowlog=false"
           " -cp Zentrel.jar com.zentrel.gui.ZentrelGUI ")
SLOT = 2048
WARNING = ("jvmstub-stamp: warning: the command line names no main class"
           " after its options\n")
OPTIONS = None  # the parsed command line of this script
WINE_ENV = None  # with --wine: the environment that selects this run's prefix


def run(*command):
    if OPTIONS.wine:
        return subprocess.run([wine.wine64(), *command], capture_output=True,
                              env=WINE_ENV, stdin=subprocess.DEVNULL)
    return subprocess.run(command, capture_output=True)


def stamp(*args):
    return run(OPTIONS.stamp, *args)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def listing(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder)
                  for d, dirs, files in os.walk(folder) for n in dirs + files)


class StampCli(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="stamp-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.launcher = self.path("launcher" + os.path.splitext(OPTIONS.launcher)[1])
        shutil.copy2(OPTIONS.launcher, self.launcher)
        with open(self.launcher, "rb") as f:
            self.original = f.read()
        # The built-in text begins the slot, so its one occurrence marks the slot.
        self.slot = self.original.find(BUILTIN.encode() + b"\0")
        self.assertGreater(self.slot, 0)
        self.assertEqual(self.original.count(BUILTIN.encode() + b"\0"), 1)

    def path(self, name):
        return os.path.join(self.dir, name)

    def assertShows(self, path, text):
        result = stamp("show", path)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout.replace(b"\r\n", b"\n"), text.encode() + b"\n")

    def assertStamped(self, path, text):
        """Only the slot changed: text, then NULs to its end; and the program reads it."""
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), len(self.original))
        self.assertEqual(data[:self.slot], self.original[:self.slot])
        self.assertEqual(data[self.slot + SLOT:], self.original[self.slot + SLOT:])
        self.assertEqual(data[self.slot:self.slot + SLOT],
                         text.encode().ljust(SLOT, b"\0"))
        self.assertShows(path, text)
        if OPTIONS.run:
            self.assertEqual(run(path).stdout, text.encode())

    def assertSets(self, args, path, text):
        result = stamp("set", *args)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
        self.assertStamped(path, text)

    def testShowBuiltin(self):
        self.assertShows(self.launcher, BUILTIN)

    def testSetAgainAndAgain(self):
        # Each shorter text must clear what the longer one left in the slot.
        for text in ["-Xmx512m -cp app.jar:lib/x.jar com.example.Main a b c",
                     "-cp a.jar Main",
                     "Main",
                     "-Dq=\"x y\" -cp a.jar\tb.jar Main 'q' \\n",
                     "x" * (SLOT - 1),
                     "-o Main"]:
            with self.subTest(text=text[:40]):
                self.assertSets([self.launcher, text], self.launcher, text)

    def testOutputCopyLeavesInput(self):
        os.chmod(self.launcher, 0o750)
        out = self.path("stamped")
        text = "-Dmode=copy -cp app.jar Main"
        self.assertSets(["-o", out, self.launcher, text], out, text)
        self.assertEqual(digest(self.launcher), hashlib.sha256(self.original).hexdigest())
        if not OPTIONS.wine:
            self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o750)
        # An existing OUT is replaced.
        self.assertSets(["-o", out, self.launcher, "Other"], out, "Other")
        self.assertEqual(listing(self.dir), ["launcher" + os.path.splitext(self.launcher)[1],
                                             "stamped"])

    def testInPlaceKeepsPermissions(self):
        if OPTIONS.wine:
            self.skipTest("POSIX permission bits")
        os.chmod(self.launcher, 0o711)
        self.assertSets([self.launcher, "Main"], self.launcher, "Main")
        self.assertEqual(stat.S_IMODE(os.stat(self.launcher).st_mode), 0o711)

    def testWarnsWithoutClass(self):
        for text, warns in [("", True),
                            ("    ", True),
                            ("-Dx=1 -cp app.jar", True),
                            ("-classpath a:b -verbose", True),
                            ("-cp", True),
                            ("-cp app.jar Main", False),
                            ("-cp  app.jar  Main", False),
                            ("-jar app.jar", False),
                            ("-Dx=1 Main -cp", False)]:
            with self.subTest(text=text):
                result = stamp("set", self.launcher, text)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr.decode().replace("\r\n", "\n"),
                                 WARNING if warns else "")
                self.assertStamped(self.launcher, text)

    def testRefusalsChangeNothing(self):
        notes = self.path("notes.txt")
        with open(notes, "w") as f:
            f.write("not a launcher\n" * 300)
        truncated = self.path("truncated")  # ends one byte into the slot's end
        with open(truncated, "wb") as f:
            f.write(self.original[:self.slot + SLOT - 1])
        full = self.path("full")  # a slot without its terminating NUL
        with open(full, "wb") as f:
            f.write(self.original[:self.slot] + b"x" * SLOT
                    + self.original[self.slot + SLOT:])
        plain = self.path("plain")  # an executable of the same kind without a slot
        shutil.copy2(OPTIONS.plain, plain)
        folder = self.path("folder")
        os.mkdir(folder)
        out = self.path("out")
        missing = self.path("missing")
        files = [self.launcher, notes, truncated, full, plain]
        cases = [
            ("text of 2048 bytes", ["set", self.launcher, "x" * SLOT]),
            ("text of 2048 bytes to a copy", ["set", "-o", out, self.launcher, "y" * SLOT]),
            ("text file, set", ["set", notes, "Main"]),
            ("text file, show", ["show", notes]),
            ("no slot, set", ["set", plain, "Main"]),
            ("no slot, show", ["show", plain]),
            ("truncated launcher", ["set", truncated, "Main"]),
            ("unterminated slot, show", ["show", full]),
            ("missing file", ["set", missing, "Main"]),
            ("missing file, show", ["show", missing]),
            ("folder as file", ["set", folder, "Main"]),
            ("output in missing folder", ["set", "-o", os.path.join(missing, "x"),
                                          self.launcher, "Main"]),
            ("output below a file", ["set", "-o", os.path.join(notes, "x"),
                                     self.launcher, "Main"]),
            ("output is a folder", ["set", "-o", folder, self.launcher, "Main"]),
        ]
        usage = [
            ("no arguments", []),
            ("unknown command", ["stamp", self.launcher, "Main"]),
            ("show without file", ["show"]),
            ("show with text", ["show", self.launcher, "Main"]),
            ("set without text", ["set", self.launcher]),
            ("set -o without text", ["set", "-o", out, self.launcher]),
            ("set with extra argument", ["set", self.launcher, "Main", "x"]),
            ("-o without its value", ["set", "-o", self.launcher, "Main"]),
            ("-o and a text only", ["set", "-o", self.launcher]),
        ]
        # Permission bits stop neither root nor a Windows program under Wine.
        if os.geteuid() != 0 and not OPTIONS.wine:
            locked = self.path("locked")
            os.mkdir(locked)
            files.append(os.path.join(locked, "launcher"))
            shutil.copy2(self.launcher, files[-1])
            os.chmod(locked, 0o555)
            self.addCleanup(os.chmod, locked, 0o755)
            cases.append(("unwritable folder",
                          ["set", files[-1], "Main"]))
            unreadable = self.path("unreadable")
            shutil.copy2(self.launcher, unreadable)
            os.chmod(unreadable, 0)
            cases.append(("unreadable file", ["set", unreadable, "Main"]))
        before = {f: digest(f) for f in files}
        tree = listing(self.dir)
        for name, args in cases + usage:
            with self.subTest(name):
                result = stamp(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith(b"jvmstub-stamp: "), result.stderr)
                self.assertEqual(b"usage:" in result.stderr, (name, args) in usage)
                self.assertNotIn(b"warning", result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual({f: digest(f) for f in files}, before)
                self.assertEqual(listing(self.dir), tree)


def main():
    global OPTIONS, WINE_ENV
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--run", action="store_true")
    parser.add_argument("--plain", required=True)
    parser.add_argument("stamp")
    parser.add_argument("launcher")
    OPTIONS, rest = parser.parse_known_args()
    argv = [sys.argv[0]] + rest
    if not OPTIONS.wine:
        return unittest.main(argv=argv, verbosity=2, exit=False).result.wasSuccessful()
    prefix = wine.make_prefix()
    try:
        with wine.server(prefix):
            WINE_ENV = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                            WINEDLLOVERRIDES="mscoree,mshtml=")
            WINE_ENV.pop("DISPLAY", None)
            return unittest.main(argv=argv, verbosity=2, exit=False).result.wasSuccessful()
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
    import wine
    sys.exit(0 if main() else 1)

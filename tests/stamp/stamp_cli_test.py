#!/usr/bin/env python3
"""jvmstub-stamp from the outside: show, check, set and settings on copies of a
built launcher; the warnings; every refusal (which must leave the files byte for
byte as they were and no temporary file behind); a launcher without a settings
slot; a read-only target; a jar embedded, its offsets positions in the program; and, for a Windows program, the PE checksum after each
change (computed here from the published algorithm and read from osslsigncode)
and a signed copy.

usage: stamp_cli_test.py [--wine] [--run] --plain EXE STAMP LAUNCHER
  --wine       STAMP and LAUNCHER are Windows programs: run them under Wine, in
               $WINEPREFIX or else a fresh prefix made for this run
  --run        LAUNCHER prints its command line and settings when run (the test
               fixture does), so stamped copies are run to see what the program
               itself reads
  --plain EXE  an executable of LAUNCHER's kind that has no command-line slot
"""
import argparse
import hashlib
import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

BUILTIN = (" -Dcom.zentrel.log=false  -Dcom.zentrel.windowlog=false"
           " -cp Zentrel.jar com.zentrel.gui.ZentrelGUI ")
COMMAND, SETTINGS = ".jvmcmd", ".jvmset"
SIZES = {COMMAND: 2048, SETTINGS: 2048}
NAMES = ["runtime", "min-java", "chdir", "pass-args", "status", "report", "java-url", "caption", "cache",
         "java-main", "options-file", "single-instance", "instance-call", "expand", "app-id", "log", "restart"]
ALL_OFF = "".join(f"{name}=off\n" for name in NAMES)
NO_CLASS = ("jvmstub-stamp: warning: the command line names no main class after its options;"
            " end the options with the class to run, such as com.example.Main\n")
CHDIR_PASS_ARGS = ("jvmstub-stamp: warning: chdir=on with pass-args=on: a file named by the program's own"
                   " arguments is then sought in the program's folder, not where the program was started"
                   " (MyApp notes.txt opens notes.txt beside MyApp); turn chdir off and name files beside"
                   " the program as %EXEDIR%\\... with expand=on\n")
INSTANCE_CALL = ("jvmstub-stamp: warning: instance-call without single-instance: every start runs on its own"
                 " and no second start hands its arguments over; stamp single-instance=NAME too\n")
OWN_ARGUMENTS = ("jvmstub-stamp: warning: single-instance with pass-args=on but no instance-call: nothing in the"
                 " first instance takes a later start's arguments, so a start with arguments (MyApp notes.txt) runs"
                 " as an instance of its own, and only one without arguments brings the first to the front; stamp"
                 " instance-call=CLASS.METHOD to hand them to the first\n")
OPTIONS = None  # the parsed command line of this script
CARRIED = None  # what show prints after the unstamped program's settings


def sample_warning(path):
    """What check says of a launcher whose command line is still the built-in sample's."""
    return (f"jvmstub-stamp: warning: {path}: the command line is still the built-in sample's, which runs"
            " com.zentrel.gui.ZentrelGUI from Zentrel.jar; stamp your application's with set\n")
PREFIX = None  # with --wine: the prefix of this run


def run(*command, preexec=None):
    """preexec (not with --wine): called in the child before the program starts."""
    if OPTIONS.wine:
        assert preexec is None
        r = wine.run(PREFIX, command[0], command[1:])
        return subprocess.CompletedProcess(command, r.status, r.stdout.encode("latin-1"),
                                           r.stderr.encode("latin-1"))
    return subprocess.run(command, capture_output=True, preexec_fn=preexec)


def stamp(*args, preexec=None):
    return run(OPTIONS.stamp, *args, preexec=preexec)


def text_of(output):
    return output.replace(b"\r\n", b"\n").decode("latin-1")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def listing(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder)
                  for d, dirs, files in os.walk(folder) for n in dirs + files)


# The image formats, read here on their own: name -> (file offset, size) of each
# section, and for PE the place of the CheckSum field and the checksum itself.
def elf_sections(data):
    wide = data[4] == 2
    shoff, = struct.unpack_from("<Q" if wide else "<I", data, 0x28 if wide else 0x20)
    entsize, count, names = struct.unpack_from("<HHH", data, 0x3A if wide else 0x2E)
    header = "<IIQQQQ" if wide else "<IIIIII"

    def section(i):  # name, type, flags, address, offset, size
        return struct.unpack_from(header, data, shoff + i * entsize)
    strings = section(names)[4]
    result = {}
    for i in range(count):
        name, _, _, _, offset, size = section(i)
        end = data.index(b"\0", strings + name)
        result[data[strings + name:end].decode()] = (offset, size)
    return result


def pe_optional(data):
    pe, = struct.unpack_from("<I", data, 0x3C)
    return pe + 24


def pe_sections(data):
    pe, = struct.unpack_from("<I", data, 0x3C)
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    table = pe + 24 + optional_size
    result = {}
    for i in range(count):
        raw = data[table + 40 * i:table + 40 * i + 40]
        virtual_size, _, raw_size, raw_start = struct.unpack_from("<IIII", raw, 8)
        result[raw[:8].rstrip(b"\0").decode()] = (raw_start, min(virtual_size, raw_size))
    return result


def sections(data):
    return pe_sections(data) if data[:2] == b"MZ" else elf_sections(data)


def pe_checksum(data):
    """The image checksum as Microsoft's PE format documents it: 16-bit words
    summed with end-around carry, the CheckSum field as zero, plus the size."""
    at = pe_optional(data) + 64
    padded = data[:at] + b"\0\0\0\0" + data[at + 4:] + b"\0" * (len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def stored_checksum(data):
    return struct.unpack_from("<I", data, pe_optional(data) + 64)[0]


def make_jar(path, names, stub=b"", limits=None):
    """A jar of empty entries after stub, its offsets counted from the stub's first
    byte; with limits (entries, bytes), Python's zipfile writes zip64 records past
    them, so a small jar has them too."""
    saved = zipfile.ZIP_FILECOUNT_LIMIT, zipfile.ZIP64_LIMIT
    if limits:
        zipfile.ZIP_FILECOUNT_LIMIT, zipfile.ZIP64_LIMIT = limits
    try:
        with open(path, "wb") as f:
            f.write(stub)
            with zipfile.ZipFile(f, "w") as jar:
                for name in names:
                    jar.writestr(name, b"")
    finally:
        zipfile.ZIP_FILECOUNT_LIMIT, zipfile.ZIP64_LIMIT = saved


def osslsigncode(*args):
    if not shutil.which("osslsigncode"):
        raise FileNotFoundError("osslsigncode is not installed (apt-get install osslsigncode)")
    return subprocess.run(["osslsigncode", *args], capture_output=True, text=True)


def osslsigncode_checksums(path):
    """The checksum in the header and the one osslsigncode calculates."""
    out = osslsigncode("verify", "-in", str(path)).stdout
    current = re.search(r"^(?:Current )?PE checksum\s*:\s*([0-9A-Fa-f]+)", out, re.M)
    calculated = re.search(r"^Calculated PE checksum\s*:\s*([0-9A-Fa-f]+)", out, re.M)
    current = int(current.group(1), 16)
    return current, int(calculated.group(1), 16) if calculated else current


class StampCli(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="stamp-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.ext = os.path.splitext(OPTIONS.launcher)[1]
        self.launcher = self.path("launcher" + self.ext)
        shutil.copy2(OPTIONS.launcher, self.launcher)
        with open(self.launcher, "rb") as f:
            self.original = f.read()
        self.pe = self.original[:2] == b"MZ"
        self.slots = {name: sections(self.original)[name][0] for name in SIZES}
        for name, size in SIZES.items():
            self.assertGreaterEqual(sections(self.original)[name][1], size)
        command = self.slots[COMMAND]
        self.assertEqual(self.original[command:command + 2048],
                         BUILTIN.encode().ljust(2048, b"\0"))
        self.assertEqual(self.original[self.slots[SETTINGS]:][:SIZES[SETTINGS]], bytes(SIZES[SETTINGS]))

    def path(self, name):
        return os.path.join(self.dir, name)

    def carried(self):
        """What show prints after the settings of the unstamped program: a Windows
        program's version strings, which set and settings leave alone."""
        global CARRIED
        if CARRIED is None:
            shown = text_of(stamp("show", OPTIONS.launcher).stdout)
            self.assertTrue(shown.startswith(BUILTIN + "\n" + ALL_OFF), shown)
            CARRIED = shown[len(BUILTIN + "\n" + ALL_OFF):]
            # An ELF program carries nothing; a Windows one its version strings
            # and icon, and no jar until one is embedded.
            self.assertRegex(CARRIED, r"\A(version [A-Za-z]+=.*\n)*(manifest dpi=permonitorv2\nmanifest utf8=off\n"
                                      r"manifest elevation=asInvoker\n)?(icon: \d+ images\n)?\Z")
        return CARRIED

    def assertShows(self, path, text, settings=ALL_OFF):
        result = stamp("show", path)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(text_of(result.stdout), text + "\n" + settings + self.carried())

    def assertPeChecksum(self, path, carried=None):
        """The image's checksum is true, or none (0) where the program stamped
        carried none: as built (lld, which links the ARM64 programs, writes none)
        unless `carried` says otherwise."""
        with open(path, "rb") as f:
            data = f.read()
        if carried is None:
            carried = stored_checksum(self.original) != 0
        expected = pe_checksum(data) if carried else 0
        self.assertEqual(stored_checksum(data), expected)
        self.assertEqual(osslsigncode_checksums(path)[0], expected)
        if expected:
            self.assertEqual(osslsigncode_checksums(path)[1], expected)

    def assertStamped(self, path, text, settings="", carried=None):
        """Only the slots (and a PE image's checksum) changed: each holds its text,
        then NULs to its end; the tool and the program read them so."""
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), len(self.original))
        changed = [(self.slots[COMMAND], text), (self.slots[SETTINGS], settings)]
        expected = bytearray(self.original)
        for (start, content), size in zip(changed, SIZES.values()):
            expected[start:start + size] = content.encode("latin-1").ljust(size, b"\0")
        if self.pe:
            at = pe_optional(data) + 64
            expected[at:at + 4] = data[at:at + 4]
            self.assertPeChecksum(path, carried)
        self.assertEqual(data, bytes(expected))
        values = dict(line.split("=", 1) for line in settings.splitlines())
        self.assertShows(path, text, "".join(f"{name}={values.get(name, 'off')}\n" for name in NAMES))
        if OPTIONS.run:
            self.assertEqual(text_of(run(path).stdout), text + "\n--\n" + settings)

    def assertSets(self, args, path, text):
        result = stamp("set", *args)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
        self.assertStamped(path, text)

    def assertRefused(self, args, files, preexec=None):
        """Exit status 2, one message and nothing else; no file changed or added."""
        before = {f: digest(f) for f in files}
        tree = listing(self.dir)
        result = stamp(*args, preexec=preexec)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertTrue(result.stderr.startswith(b"jvmstub-stamp: "), result.stderr)
        self.assertNotIn(b"warning", result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual({f: digest(f) for f in files}, before)
        self.assertEqual(listing(self.dir), tree)
        return text_of(result.stderr)

    def testShowBuiltin(self):
        self.assertShows(self.launcher, BUILTIN)
        result = stamp("check", self.launcher)
        self.assertEqual((result.returncode, text_of(result.stderr)), (0, sample_warning(self.launcher)))
        if self.pe:
            self.assertPeChecksum(self.launcher)

    def testSetAgainAndAgain(self):
        # Each shorter text must clear what the longer one left in the slot.
        for text in ["-Xmx512m -cp app.jar com.example.Main a b c",
                     "-cp a.jar Main",
                     "Main",
                     "-Dq=x -cp a.jar\tb.jar Main q \\n",
                     "x" * 2047,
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
        self.assertEqual(listing(self.dir), ["launcher" + self.ext, "stamped"])

    def testInPlaceKeepsPermissions(self):
        if OPTIONS.wine:
            self.skipTest("POSIX permission bits")
        os.chmod(self.launcher, 0o711)
        self.assertSets([self.launcher, "Main"], self.launcher, "Main")
        self.assertEqual(stat.S_IMODE(os.stat(self.launcher).st_mode), 0o711)

    def testWarnings(self):
        """set writes and warns; check warns alike and writes nothing, and with
        --strict ends with status 1 when it warns."""
        other, own = (":", ";") if self.pe else (";", ":")
        cases = [
            ("-cp app.jar Main", []),
            ("-cp  app.jar  Main", []),
            ("-Dx=1 Main -cp", []),
            (f"-cp a.jar{own}b.jar Main", []),
            ("", [NO_CLASS]),
            ("-Dx=1 -cp app.jar", [NO_CLASS]),
            ("-server -cp app.jar Main",
             ["-server: the VM refuses this option of the java program (the runtime's VM"
              " library decides which VM runs); leave it out"]),
            (f"-cp a.jar{other}b.jar Main",
             [f"class path a.jar{other}b.jar: '{other}' does not separate entries in a"
              f" {'Windows' if self.pe else 'Linux'} program; use '{own}'"]),
            ("-cp \"my app.jar\" Main",
             [f"{e}: quotes do not group words, the launcher splits at every blank; leave the"
              " quotes out and use paths without blanks" for e in ("\"my", "app.jar\"")]),
            ("-jar app.jar", ["-jar app.jar: the launcher does not run jars; write -cp app.jar"
                              " and the Main-Class of its manifest instead"]),
            ("-cp %EXEDIR%/app.jar Main", ["%EXEDIR%/app.jar: the launcher replaces %EXEDIR% only with"
                                           " expand=on; stamp the setting expand=on"]),
            ("-cp C:/Program Files/app.jar Main",
             ["Files/app.jar: this is where the main class belongs, and it looks like part of a path that a"
              " blank split; the launcher splits at every blank, so write paths without blanks (or %EXEDIR%"
              " with expand=on for the program's folder), and the class as com.example.Main"]),
            ("-cp lib\\a.jar Main", [] if self.pe else
             ["class path entry lib\\a.jar: a Linux VM takes '\\' as part of a file name, not as a separator"
              " of folders; use '/'"]),
        ]
        for text, warnings in cases:
            with self.subTest(text=text):
                expected = "".join(w if w.startswith("jvmstub-stamp: ")
                                   else f"jvmstub-stamp: warning: {w}\n" for w in warnings)
                result = stamp("set", self.launcher, text)
                self.assertEqual((result.returncode, text_of(result.stderr)), (0, expected))
                self.assertStamped(self.launcher, text)
                before = digest(self.launcher)
                result = stamp("check", self.launcher)
                self.assertEqual((result.returncode, text_of(result.stderr), result.stdout),
                                 (0, expected, b""))
                # --strict: the same warnings, and status 1 when there are any.
                result = stamp("check", "--strict", self.launcher)
                self.assertEqual((result.returncode, text_of(result.stderr), result.stdout),
                                 (1 if warnings else 0, expected, b""))
                self.assertEqual(digest(self.launcher), before)

    def testFolderThatSplitsAList(self):
        """set and check warn where %EXEDIR% in a path list stands for a folder
        that holds the program's separator; with expand=on only."""
        sep = ";" if self.pe else ":"
        folder = self.path(f"Tom{sep}Jerry")
        os.mkdir(folder)
        launcher = os.path.join(folder, "MyApp" + self.ext)
        shutil.copy2(self.launcher, launcher)
        said = f"Tom{sep}Jerry holds '{sep}', which separates the paths of this list"
        for setting, warned in (("expand=on", True), ("expand=off", False)):
            with self.subTest(setting):
                self.assertEqual(stamp("settings", launcher, setting).returncode, 0)
                for command in (("set", launcher, "-cp %EXEDIR%/a.jar -Dhome=%EXEDIR% Main"), ("check", launcher)):
                    result = stamp(*command)
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(text_of(result.stderr).count(said), 1 if warned else 0, result.stderr)

    def testWarningsFollowJavaMain(self):
        """With java-main=on the java program's jar and module forms draw no warning,
        from set or check; turned off again, they do."""
        text = "-p mods --add-modules java.sql -jar app.jar"
        spaced = ("jvmstub-stamp: warning: -p mods: the VM does not know -p; write --module-path=mods instead\n"
                  "jvmstub-stamp: warning: --add-modules java.sql: the VM takes this option only with '=';"
                  " write --add-modules=java.sql instead\n"
                  "jvmstub-stamp: warning: -jar app.jar: the launcher does not run jars; write -cp app.jar"
                  " and the Main-Class of its manifest instead\n")
        for setting, expected in (("java-main=on", ""), ("java-main=off", spaced)):
            with self.subTest(setting):
                self.assertEqual(stamp("settings", self.launcher, setting).returncode, 0)
                for command in (("set", self.launcher, text), ("check", self.launcher)):
                    result = stamp(*command)
                    self.assertEqual((result.returncode, text_of(result.stderr)), (0, expected))

    def testCheckReadsTheOptionsFile(self):
        """check reads launcher.vmoptions beside the launcher as the launcher does:
        ignored with options-file off, each line it or the VM refuses named with
        it on; set leaves the file to check."""
        self.assertEqual(stamp("set", self.launcher, "-cp a.jar Main").returncode, 0)
        options = self.path("launcher.vmoptions")
        with open(options, "wb") as f:
            f.write(b"# the administrator's\r\n-Xmx1g\r\nXmx2g\r\n-server\r\n")
        prefix = f"jvmstub-stamp: warning: {options}"
        off = f"{prefix}: options-file is off, so the launcher ignores this file\n"
        places = (f"jvmstub-stamp: note: options-file=on: the launcher reads the VM options of {options}, then "
                  "those of each user's %APPDATA%\\launcher\\launcher.vmoptions\n")
        on = (f"{places}{prefix}, line 3: Xmx2g: not a VM option, which begins with '-': the launcher does not start\n"
              f"{prefix}, line 4: -server: the runtime's VM library decides which VM runs; leave it out\n")
        for setting, expected in (("options-file=off", off), ("options-file=on", on)):
            with self.subTest(setting):
                self.assertEqual(stamp("settings", self.launcher, setting).returncode, 0)
                result = stamp("check", self.launcher)
                self.assertEqual((result.returncode, text_of(result.stderr)), (0, expected))
        self.assertEqual(stamp("set", self.launcher, "-cp a.jar Main").stderr, b"")
        # This user's own file is checked too, where APPDATA names a folder that has
        # one (Wine sets APPDATA itself).
        if OPTIONS.wine:
            return
        user = os.path.join(self.path("appdata"), "launcher", "launcher.vmoptions")
        os.makedirs(os.path.dirname(user))
        with open(user, "wb") as f:
            f.write(b"-Xmx1g\n-Xmx2g -Xms1g\n")
        os.environ["APPDATA"] = self.path("appdata")
        try:
            result = stamp("check", self.launcher)
        finally:
            del os.environ["APPDATA"]
        self.assertEqual((result.returncode, text_of(result.stderr)),
                         (0, on + f"jvmstub-stamp: warning: {user}, line 2: -Xmx2g -Xms1g: one option a line: the VM "
                                  "takes the whole line as one option and refuses it; put each option on a line of its "
                                  "own\n"))

    def testCheckNamesTheOtherVariantsOptionsFile(self):
        """Each program reads the options file named after itself: check on either
        variant mentions the other's file beside it, a warning where its own is
        missing, a note (which --strict lets pass) where it is there too."""
        console = self.path("launcher-console" + self.ext)
        shutil.copy2(self.launcher, console)
        for program in (self.launcher, console):
            self.assertEqual(stamp("set", program, "-cp a.jar Main").returncode, 0)
        for name in ("launcher-console", "launcher"):
            with open(self.path(name + ".vmoptions"), "wb") as f:
                f.write(b"-Xmx1g\n")
        on = stamp("settings", console, "options-file=on"), stamp("settings", self.launcher, "options-file=on")
        self.assertEqual([r.returncode for r in on], [0, 0])
        os.remove(self.path("launcher.vmoptions"))
        said = (", which this program does not read; it reads ")
        result = stamp("check", "--strict", self.launcher)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(text_of(result.stderr), r"^jvmstub-stamp: warning: .*launcher-console\.vmoptions: the options"
                         rf" file of launcher-console{self.ext}{said}.*launcher\.vmoptions, which is not there\n"
                         r"jvmstub-stamp: note: options-file=on: .*\n$")
        with open(self.path("launcher.vmoptions"), "wb") as f:
            f.write(b"-Xmx1g\n")
        for program, other in ((self.launcher, "launcher-console"), (console, "launcher")):
            with self.subTest(program):
                result = stamp("check", "--strict", program)
                self.assertEqual(result.returncode, 0)
                self.assertRegex(text_of(result.stderr), rf"^jvmstub-stamp: note: .*{other}\.vmoptions: the options"
                                 rf" file of {other}{self.ext}{said}.*\.vmoptions\n"
                                 r"jvmstub-stamp: note: options-file=on: .*\n$")

    def testTextBeyondTheCodePage(self):
        """A caption is kept as UTF-8, whatever the code page (the Windows tool reads
        its arguments wide); the command line and a runtime folder as the launcher
        reads them, in the ANSI code page: 1252 under Wine, which has no place for
        Cyrillic letters, so that they are refused there, and UTF-8 on the host."""
        ansi = "cp1252" if OPTIONS.wine else "utf-8"
        result = stamp("settings", self.launcher, "caption=Прога", "runtime=Café")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(self.launcher, "rb") as f:
            data = f.read()
        settings = "runtime=Café\n".encode(ansi) + "caption=Прога\n".encode()
        self.assertEqual(data[self.slots[SETTINGS]:][:len(settings) + 1], settings + b"\0")
        text = "-cp Прога.jar;Café.jar Main"
        if OPTIONS.wine:
            self.assertIn("the ANSI code page lacks", self.assertRefused(("set", self.launcher, text), [self.launcher]))
            self.assertIn("the ANSI code page lacks",
                          self.assertRefused(("settings", self.launcher, "runtime=Прога"), [self.launcher]))
            text = "-cp Café.jar Main"
        self.assertEqual(stamp("set", self.launcher, text).returncode, 0)
        with open(self.launcher, "rb") as f:
            data = f.read()
        self.assertEqual(data[self.slots[COMMAND]:][:len(text.encode(ansi)) + 1], text.encode(ansi) + b"\0")
        # A file named in letters beyond the code page, as every other.
        named = self.path("Прога" + self.ext)
        shutil.copy2(self.launcher, named)
        result = stamp("settings", named, "caption=Zentrel")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(named, "rb") as f:
            self.assertIn(b"\ncaption=Zentrel\n", f.read())

    def testManifest(self):
        """manifest writes a Windows program's choices, which show reads back, and
        app-id is a setting of Windows programs only: a Linux program refuses
        both, unchanged. After utf8=on the Windows tool takes the command line in
        UTF-8, which the program then reads, and says where it holds text of the
        ANSI code page from before."""
        if not self.pe:
            for args in (["manifest", self.launcher, "utf8=on"], ["settings", self.launcher, "app-id=Example.MyApp"]):
                with self.subTest(args=args[0]):
                    self.assertIn("not a PE program", self.assertRefused(args, [self.launcher]))
            return
        if "manifest dpi=" not in self.carried():  # a Windows program without a manifest has none to change
            self.assertRegex(self.assertRefused(["manifest", self.launcher, "utf8=on"], [self.launcher]),
                             "no resources|no application manifest")
            return
        # check weighs the built-in per-monitor awareness against a Java 8 beside the program.
        os.makedirs(self.path("jre/bin/server"))
        open(self.path("jre/bin/server/jvm.dll"), "w").close()
        with open(self.path("jre/release"), "w") as f:
            f.write('JAVA_VERSION="1.8.0_292"\n')
        self.assertIn("dpi=permonitorv2 with Java 8 in the folder jre beside the program",
                      text_of(stamp("check", self.launcher).stderr))
        result = stamp("set", self.launcher, "-cp Café.jar Main")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        result = stamp("manifest", self.launcher, "dpi=system", "utf8=on")
        # Under Wine the command line was written in code page 1252, which is not UTF-8.
        self.assertEqual((result.returncode, "the program now reads as UTF-8" in text_of(result.stderr)),
                         (0, OPTIONS.wine))
        self.assertPeChecksum(self.launcher)
        result = stamp("settings", self.launcher, "app-id=Example.MyApp")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        text = "-cp Прога.jar Main"
        result = stamp("set", self.launcher, text)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(self.launcher, "rb") as f:
            data = f.read()
        self.assertEqual(data[self.slots[COMMAND]:][:len(text.encode()) + 1], text.encode() + b"\0")
        shown = text_of(stamp("show", self.launcher).stdout)
        self.assertIn("\napp-id=Example.MyApp\n", shown)
        self.assertIn("\nmanifest dpi=system\nmanifest utf8=on\nmanifest elevation=asInvoker\n", shown)
        self.assertIn("utf8=on with Java 8", text_of(stamp("check", self.launcher).stderr))
        for args, why in ((["manifest", self.launcher, "dpi=huge"], "dpi must be one of"),
                          (["manifest", self.launcher, "utf8=on", "colour=red"], "is not one of"),
                          (["manifest", self.launcher], "usage:")):
            with self.subTest(args=args[2:]):
                self.assertIn(why, self.assertRefused(args, [self.launcher]))

    def testCheckNamesTheRuntimesArchitecture(self):
        """check warns where the runtime beside a Windows program (as the launcher
        looks for it) is built for another processor, naming both and the launcher
        to use; a runtime for the program's own processor, or a file that is no
        program, gets no warning."""
        if not self.pe:
            self.skipTest("the host program has no PE machine")
        self.assertEqual(stamp("set", self.launcher, "-cp a.jar Main").returncode, 0)
        machines = {0x14C: "x86", 0x8664: "x64", 0xAA64: "ARM64"}
        own = machines[struct.unpack_from("<H", self.original, pe_optional(self.original) - 20)[0]]
        for machine, name in machines.items():
            for text in (None, "no program"):
                with self.subTest(machine=name, text=text):
                    library = Path(self.path("runtime")) / "bin" / "client" / "jvm.dll"
                    library.parent.mkdir(parents=True, exist_ok=True)
                    head = bytearray(1024)
                    head[0:2], head[0x3C:0x40], head[0x80:0x84] = b"MZ", (0x80).to_bytes(4, "little"), b"PE\0\0"
                    head[0x84:0x86] = machine.to_bytes(2, "little")
                    head[0x94:0x96] = (0xF0).to_bytes(2, "little")  # the optional header's size
                    head[0x98:0x9A] = (0x10B if name == "x86" else 0x20B).to_bytes(2, "little")
                    library.write_bytes(text.encode() if text else bytes(head))
                    result = stamp("check", self.launcher)
                    warned = [line for line in text_of(result.stderr).splitlines() if "processor" in line
                              or "beside the program is" in line]
                    if name == own or text:
                        self.assertEqual(warned, [])
                    else:
                        self.assertEqual(warned, [
                            f"jvmstub-stamp: warning: {self.launcher}: the runtime in the folder runtime beside the"
                            f" program is {name}, and the program {own}: it cannot load that runtime and passes over"
                            f" it; use the {name} launcher, or put a runtime for {own} there"])

    def testCheckSaysWhenTheRuntimeHasNoBaseArchive(self):
        """With cache=on, check names a runtime beside the program (the runtime
        setting's folder, else runtime or jre) whose VM library has no base class
        archive beside it, unless it is a Java 25 with bin\\java.exe."""
        self.assertEqual(stamp("set", self.launcher, "-cp a.jar Main").returncode, 0)
        warning = (f"jvmstub-stamp: warning: {self.launcher}: cache=on: the runtime in the folder {{0}} beside the"
                   " program has no base class archive ({0}\\bin\\server\\classes.jsa), so it starts without a"
                   " cache; make the runtime with jlink --generate-cds-archive to give it one{1}\n")
        older = " (a Java 25 or later needs none where it keeps bin\\java.exe)"
        cases = [  # settings, files beside the launcher, the folder warned about (None: no warning)
            (["cache=on"], ["jre/bin/server/jvm.dll"], "jre"),
            (["cache=on"], ["runtime/bin/server/jvm.dll", "runtime/bin/server/classes.jsa"], None),
            (["cache=off"], ["jre/bin/server/jvm.dll"], None),
            (["cache=on", "runtime=rt"], ["rt/bin/server/jvm.dll", "jre/bin/server/jvm.dll",
                                          "jre/bin/server/classes.jsa"], "rt"),
            (["cache=on"], ["runtime/bin/server/jvm.dll", "runtime/bin/java.exe",
                            "runtime/release=JAVA_VERSION=\"25.0.1\""], None),
            (["cache=on"], ["runtime/bin/server/jvm.dll", "runtime/release=JAVA_VERSION=\"21\""], "runtime"),
            # A Java 25 without java.exe takes a dynamic archive; one before 17 no cache at all.
            (["cache=on"], ["runtime/bin/server/jvm.dll", "runtime/release=JAVA_VERSION=\"25\""], "runtime"),
            (["cache=on"], ["runtime/bin/server/jvm.dll", "runtime/release=JAVA_VERSION=\"11.0.2\""], None),
            # Named as stamped.
            (["cache=on", "runtime=sub\\rt"], ["sub/rt/bin/server/jvm.dll"], "sub\\rt"),
            (["cache=on"], [], None),
        ]
        for settings, files, folder in cases:
            with self.subTest(settings=settings, files=files):
                for name in ("runtime", "jre", "rt", "sub"):
                    shutil.rmtree(self.path(name), ignore_errors=True)
                for file in files:
                    name, _, text = file.partition("=")
                    os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
                    with open(self.path(name), "w") as f:
                        f.write(text)
                self.assertEqual(stamp("settings", self.launcher, "runtime=off", *settings).returncode, 0)
                result = stamp("check", self.launcher)
                version = next((f.partition('"')[2] for f in files if "release=" in f), "")
                expected = warning.format(folder, "" if version.startswith("25") else older) if folder else ""
                self.assertEqual((result.returncode, text_of(result.stderr)), (0, expected))

    def testSettings(self):
        steps = [  # the assignments, the slot's text after them, and whether chdir and pass-args are both on
            (["runtime=runtime", "chdir=on"], "runtime=runtime\nchdir=on\n", False),
            (["min-java=11"], "runtime=runtime\nmin-java=11\nchdir=on\n", False),
            (["pass-args=on", "runtime=..\\jre"], "runtime=..\\jre\nmin-java=11\nchdir=on\npass-args=on\n", True),
            (["chdir=off", "min-java=", "expand=on"], "runtime=..\\jre\npass-args=on\nexpand=on\n", False),
            (["runtime=off", "pass-args=off", "expand=off"], "", False),
            (["caption=Zentrel 2.1", "java-url=https://example.com/java", "report=on"],
             "report=on\njava-url=https://example.com/java\ncaption=Zentrel 2.1\n", False),
            (["report=", "java-url=off", "caption="], "", False),
            (["runtime=" + "r" * 259, "min-java=999", "chdir=on", "pass-args=on", "expand=on"],
             "runtime=" + "r" * 259 + "\nmin-java=999\nchdir=on\npass-args=on\nexpand=on\n", True),
        ]
        for assignments, settings, warned in steps:
            with self.subTest(assignments=assignments):
                result = stamp("settings", self.launcher, *assignments)
                self.assertEqual((result.returncode, text_of(result.stderr)), (0, CHDIR_PASS_ARGS if warned else ""))
                self.assertStamped(self.launcher, BUILTIN, settings)
        result = stamp("check", self.launcher)
        self.assertEqual((result.returncode, text_of(result.stderr)), (0, sample_warning(self.launcher) + CHDIR_PASS_ARGS))
        # set leaves the settings alone, and warns with them in mind; settings into
        # a copy leave the input alone.
        result = stamp("set", self.launcher, "-cp %EXEDIR%/a.jar Main")
        self.assertEqual((result.returncode, text_of(result.stderr)), (0, CHDIR_PASS_ARGS))
        self.assertStamped(self.launcher, "-cp %EXEDIR%/a.jar Main", steps[-1][1])
        out = self.path("copy")
        before = digest(self.launcher)
        result = stamp("settings", "-o", out, self.launcher, "runtime=", "chdir=off")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertStamped(out, "-cp %EXEDIR%/a.jar Main", "min-java=999\npass-args=on\nexpand=on\n")
        self.assertEqual(digest(self.launcher), before)

    def testInstanceCallWants(self):
        """instance-call draws a warning until single-instance is stamped too."""
        result = stamp("settings", self.launcher, "instance-call=com.example.Main.open")
        self.assertEqual((result.returncode, text_of(result.stderr)), (0, INSTANCE_CALL))
        result = stamp("settings", self.launcher, "single-instance=com.example.MyApp")
        self.assertEqual((result.returncode, text_of(result.stderr)), (0, ""))
        self.assertStamped(self.launcher, BUILTIN, "single-instance=com.example.MyApp\n"
                           "instance-call=com.example.Main.open\n")
        # pass-args: with instance-call the arguments go to the first; without, they start their own.
        result = stamp("settings", self.launcher, "pass-args=on")
        self.assertEqual((result.returncode, text_of(result.stderr)), (0, ""))
        result = stamp("settings", self.launcher, "instance-call=")
        self.assertEqual((result.returncode, text_of(result.stderr)), (0, OWN_ARGUMENTS))

    def testSettingsRefusals(self):
        self.assertEqual(stamp("settings", self.launcher, "chdir=on").returncode, 0)
        cases = [
            ("unknown setting", ["colour=red"], "unknown setting 'colour'"),
            ("no value", ["chdir"], "'chdir' is not name=value"),
            ("drive", ["runtime=C:\\jre"], "runtime must be a folder relative"),
            ("leading backslash", ["runtime=\\jre"], "runtime must be a folder relative"),
            ("leading slash", ["runtime=/opt/jre"], "runtime must be a folder relative"),
            ("control character", ["runtime=a\tb"], "runtime must be a folder relative"),
            ("version 0", ["min-java=0"], "min-java must be a Java version"),
            ("version 1000", ["min-java=1000"], "min-java must be a Java version"),
            ("signed version", ["min-java=+11"], "min-java must be a Java version"),
            ("switch", ["pass-args=yes"], "pass-args must be on or off"),
            ("switch of its own word", ["status=on"], "status must be java or off"),
            ("one bad among good", ["min-java=11", "chdir=maybe"], "chdir must be on or off"),
            ("folder too long", ["runtime=" + "r" * 260], "at most 259 characters"),
        ]
        for name, assignments, message in cases:
            with self.subTest(name):
                why = self.assertRefused(["settings", self.launcher, *assignments], [self.launcher])
                self.assertIn(message, why)
        self.assertStamped(self.launcher, BUILTIN, "chdir=on\n")

    def testLauncherWithoutSettingsSlot(self):
        """A launcher built before the settings slot existed: its section renamed here."""
        old = self.path("old" + self.ext)
        self.assertEqual(self.original.count(SETTINGS.encode() + b"\0"), 1)
        data = self.original.replace(SETTINGS.encode() + b"\0", b".jvmold\0")
        if self.pe:  # keep the checksum true, as a real old launcher has it
            at = pe_optional(data) + 64
            data = data[:at] + struct.pack("<I", pe_checksum(data)) + data[at + 4:]
        with open(old, "wb") as f:
            f.write(data)
        result = stamp("show", old)
        self.assertEqual((result.returncode, text_of(result.stdout)), (0, BUILTIN + "\n" + self.carried()))
        self.assertIn("no settings slot", text_of(result.stderr))
        result = stamp("check", old)
        self.assertEqual((result.returncode, result.stdout, text_of(result.stderr)), (0, b"", sample_warning(old)))
        why = self.assertRefused(["settings", old, "chdir=on"], [old])
        self.assertIn("no settings slot", why)
        result = stamp("set", old, "-cp a.jar Main")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(old, "rb") as f:
            self.assertEqual(f.read()[self.slots[COMMAND]:][:15], b"-cp a.jar Main\0")

    def testDamagedSettings(self):
        """Lines the tool never writes: shown as warnings, dropped by the next change."""
        data = bytearray(self.original)
        start = self.slots[SETTINGS]
        text = b"chdir=on\ncolour=red\n"
        data[start:start + len(text)] = text
        damaged = self.path("damaged" + self.ext)
        with open(damaged, "wb") as f:
            f.write(data)
        shutil.copymode(self.launcher, damaged)
        warning = (f"jvmstub-stamp: warning: {damaged}: the settings slot's line 'colour=red'"
                   " sets nothing; the launcher ignores it\n")
        result = stamp("show", damaged)
        self.assertEqual(text_of(result.stdout),
                         BUILTIN + "\n" + ALL_OFF.replace("chdir=off", "chdir=on") + self.carried())
        self.assertEqual((result.returncode, text_of(result.stderr)), (0, warning))
        result = stamp("check", damaged)
        self.assertEqual((result.returncode, result.stdout, text_of(result.stderr)),
                         (0, b"", sample_warning(damaged) + warning))
        result = stamp("settings", damaged, "min-java=11")
        self.assertEqual(result.returncode, 0)
        self.assertIn("'colour=red' set nothing and is dropped", text_of(result.stderr))
        self.assertStamped(damaged, BUILTIN, "min-java=11\nchdir=on\n")

    def testReadOnlyTargetIsRefused(self):
        out = self.path("out" + self.ext)
        shutil.copy2(self.launcher, out)
        os.chmod(out, 0o555)
        os.chmod(self.launcher, 0o555)
        self.addCleanup(os.chmod, out, 0o755)
        self.addCleanup(os.chmod, self.launcher, 0o755)
        for args in (["set", self.launcher, "Main"],
                     ["settings", self.launcher, "chdir=on"],
                     ["set", "-o", out, self.launcher, "Main"]):
            with self.subTest(args=args[:-2]):
                self.assertIn("read-only", self.assertRefused(args, [self.launcher, out]))
        # A read-only input may still be copied into a new file.
        self.assertSets(["-o", self.path("new"), self.launcher, "Main"], self.path("new"), "Main")

    def testTemporaryFileBesideTheTarget(self):
        """The temporary file is made in the target's folder: the working directory
        may be on another drive, or gone, as here."""
        if OPTIONS.wine:
            self.skipTest("a working directory removed under the program")
        gone = self.path("gone")
        os.mkdir(gone)

        def leave_gone_folder():
            os.chdir(gone)
            os.rmdir(gone)
        result = stamp("set", self.launcher, "-cp a.jar Main", preexec=leave_gone_folder)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertStamped(self.launcher, "-cp a.jar Main")

    def testFailedWriteIsRefused(self):
        """A disk that fills up while the file is written, at its first byte or at
        its last one (which reaches the disk only when the file is closed)."""
        if OPTIONS.wine:
            self.skipTest("a file-size limit of the process")
        for limit in (0, len(self.original) - 1):
            def limited():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            with self.subTest(limit=limit):
                why = self.assertRefused(["set", self.launcher, "Main"], [self.launcher],
                                         preexec=limited)
                self.assertIn("cannot write", why)

    def testChecksumOfOtherLayouts(self):
        """A header without a checksum keeps none; data after the last section
        (of odd length here) counts in the checksum."""
        if not self.pe:
            self.skipTest("a PE image's checksum")
        at = pe_optional(self.original) + 64

        def with_checksum(data):
            return data[:at] + struct.pack("<I", pe_checksum(data)) + data[at + 4:]
        cases = [
            ("no checksum", self.original[:at] + bytes(4) + self.original[at + 4:], False),
            ("data after the sections", with_checksum(self.original + b"overlay"), True),
        ]
        text = "-cp a.jar Main"
        for name, data, summed in cases:
            with self.subTest(name):
                path = self.path("variant.exe")
                with open(path, "wb") as f:
                    f.write(data)
                result = stamp("set", path, text)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                expected = bytearray(data)
                start = self.slots[COMMAND]
                expected[start:start + 2048] = text.encode().ljust(2048, b"\0")
                if summed:
                    expected[at:at + 4] = struct.pack("<I", pe_checksum(bytes(expected)))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), bytes(expected))

    def testSignedProgram(self):
        """Stamping breaks a signature: refused unless --unsign removes it."""
        if not self.pe:
            self.skipTest("a PE image's signature")
        if not shutil.which("openssl"):
            self.fail("openssl is not installed (apt-get install openssl)")
        key, cert, signed = self.path("key.pem"), self.path("cert.pem"), self.path("signed.exe")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=jvmstub test", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)

        def sign(source, target):
            done = osslsigncode("sign", "-certs", cert, "-key", key, "-in", source, "-out", target)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

        def verify(path):
            done = osslsigncode("verify", "-in", path, "-CAfile", cert)
            return done.stdout + done.stderr

        sign(self.launcher, signed)
        self.assertIn("Signature verification: ok", verify(signed))
        out = self.path("out.exe")
        for args in (["set", signed, "-cp a.jar Main"],
                     ["set", "-o", out, signed, "-cp a.jar Main"],
                     ["settings", signed, "chdir=on"]):
            with self.subTest(args=args[:-2]):
                why = self.assertRefused(args, [signed, self.launcher])
                self.assertIn("signed", why)
                self.assertIn("--unsign", why)
        # Removed, the signature leaves exactly the unsigned program, stamped.
        for args in (["set", "--unsign", "-o", out, signed, "-cp a.jar Main"],
                     ["set", "-o", out, "--unsign", signed, "-cp a.jar Main"]):
            with self.subTest(args=args[1:4]):
                result = stamp(*args)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                # Signing wrote a checksum, which stamping keeps true.
                self.assertStamped(out, "-cp a.jar Main", carried=True)
                self.assertIn("No signature found", verify(out))
        result = stamp("settings", "--unsign", signed, "chdir=on")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertStamped(signed, BUILTIN, "chdir=on\n", carried=True)
        # Stamp first, then sign: the signature holds.
        resigned = self.path("resigned.exe")
        sign(out, resigned)
        self.assertIn("Signature verification: ok", verify(resigned))

    def assertJarReads(self, program, names, origin):
        """zipfile reads every entry of the jar inside the program, and unzip finds
        its offsets counting from origin: it tells of as many extra bytes."""
        listed = subprocess.run(["unzip", "-l", program], capture_output=True, text=True)
        said = re.findall(r"(\d+) extra bytes? at beginning", listed.stdout + listed.stderr)
        self.assertEqual(set(said), {str(origin)} if origin else set(), listed.stderr)
        self.assertEqual(listed.returncode, 1 if origin else 0, listed.stderr)
        self.assertIn(f"{len(names)} files", listed.stdout)
        with zipfile.ZipFile(program) as jar:
            self.assertEqual(jar.namelist(), names)
            self.assertIsNone(jar.testzip())

    def testEmbedWritesTheJarsOffsetsAsARuntimeReadsThem(self):
        """embed writes the offsets of a zip64 jar as positions in the program, its
        records' and locator's too, and again when icon moves the jar; another jar's
        count from its first entry, as a runtime takes them when a signature
        follows, or with --positions are positions too; a jar after a shell stub is
        taken, its offsets counted from the stub or from the zip. A PE program ends
        at an even size, its checksum osslsigncode's. show and check warn of a jar
        that a runtime cannot read where it lies."""
        stub = b"#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n"
        names = [f"e/{i}" for i in range(65600)]
        jar = self.path("app.jar")
        program = self.path("program" + self.ext)
        # (what, entries, stub, zipfile's limits, the offsets positions in the program, options)
        jars = [("zip64, 65,600 entries", names, b"", None, True, []),
                ("zip64 records in a small jar", names[:3], b"", (1, 40), True, []),
                ("a jar", names[:4], b"", None, False, []),
                ("a jar, --positions", names[:4], b"", None, True, ["--positions"]),
                ("after a stub, counted from the stub", names[:5], stub, None, False, [])]
        for what, entries, before, limits, positions, options in jars:
            make_jar(jar, entries, before, limits)
            with self.subTest(what):
                shutil.copy2(self.launcher, program)
                result = stamp("embed", *options, program, jar)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                jar_size = os.path.getsize(jar)
                pad = int(self.pe and (len(self.original) + jar_size) % 2)
                size, first = os.path.getsize(program), len(self.original) + pad + len(before)
                self.assertEqual(size, len(self.original) + pad + jar_size)
                self.assertJarReads(program, entries, 0 if positions else first)
                shown = stamp("show", program)
                self.assertIn(f"jar: {pad + jar_size} bytes, {len(entries)} entries\n", text_of(shown.stdout))
                self.assertEqual(shown.stderr, b"")
                if self.pe:
                    self.assertPeChecksum(program)
                if self.pe and self.carried():  # a program with resources to grow
                    ico = self.path("app.ico")
                    image = b"\x89PNG\r\n\x1a\n" + bytes(6000)
                    with open(ico, "wb") as f:
                        f.write(struct.pack("<HHHBBBBHHII", 0, 1, 1, 48, 48, 0, 0, 1, 32, len(image), 22) + image)
                    self.assertEqual(stamp("icon", program, ico).returncode, 0)
                    moved = os.path.getsize(program) - size
                    self.assertGreater(moved, 0)
                    self.assertJarReads(program, entries, 0 if positions else first + moved)
                    self.assertPeChecksum(program)
        # The same jar after the stub, its offsets counted from the zip's own start.
        make_jar(jar, names[:5])
        with open(jar, "rb") as f:
            zip_only = f.read()
        with open(jar, "wb") as f:
            f.write(stub + zip_only)
        shutil.copy2(self.launcher, program)
        self.assertEqual(stamp("embed", program, jar).returncode, 0)
        pad = int(self.pe and (len(self.original) + len(stub + zip_only)) % 2)
        self.assertJarReads(program, names[:5], len(self.original) + pad + len(stub))

        # What show and check say of a jar a runtime cannot read where it lies.
        signature = bytes(8) + os.urandom(9000)
        placed = {}
        for what, limits, options in (("zip", None, []), ("zip64", (1, 40), []), ("positions", None, ["--positions"])):
            make_jar(jar, names[:3], b"", limits)
            shutil.copy2(self.launcher, program)
            self.assertEqual(stamp("embed", *options, program, jar).returncode, 0)
            with open(jar, "rb") as f, open(program, "rb") as p:
                placed[what] = (f.read(), p.read())
        cases = [("a jar appended as it was", self.original + placed["zip"][0], None),
                 ("a placed jar, a signature after it", placed["zip"][1] + signature, None),
                 ("a zip64 jar appended as it was", self.original + placed["zip64"][0],
                  "its zip64 jar's offsets are no positions in the program, so a runtime finds no class in it:"
                  " embed the jar again with this jvmstub-stamp"),
                 ("a placed zip64 jar, a signature after it", placed["zip64"][1] + signature,
                  "other bytes (a signature) follow its zip64 jar, and a runtime then finds no class in it: a"
                  " signed program can carry a jar of at most 65,535 entries"),
                 ("a jar embedded with --positions, a signature after it", placed["positions"][1] + signature,
                  "other bytes (a signature) follow its jar, whose offsets do not count from its first entry, so a"
                  " runtime finds no class in it: embed the jar again with this jvmstub-stamp, without"
                  " --positions, then sign")]
        appended = self.path("appended" + self.ext)
        for what, data, warning in cases:
            with self.subTest(what):
                with open(appended, "wb") as f:
                    f.write(data)
                said = f"jvmstub-stamp: warning: {appended}: {warning}\n" if warning else ""
                shown = stamp("show", appended)
                self.assertIn("jar: ", text_of(shown.stdout))
                self.assertEqual(text_of(shown.stderr), said)
                checked = stamp("check", "--strict", appended)
                self.assertIn(said, text_of(checked.stderr))
                self.assertEqual(checked.returncode, 1 if warning else
                                 stamp("check", "--strict", self.launcher).returncode)
        # Embedded again, the jar replaces all that followed the image.
        self.assertEqual(stamp("embed", appended, jar).returncode, 0)
        pad = int(self.pe and (len(self.original) + os.path.getsize(jar)) % 2)
        self.assertJarReads(appended, names[:3], len(self.original) + pad)
        self.assertEqual(os.path.getsize(appended), len(self.original) + pad + os.path.getsize(jar))

    def testRefusalsChangeNothing(self):
        notes = self.path("notes.txt")
        with open(notes, "w") as f:
            f.write("not a launcher\n" * 300)
        command = self.slots[COMMAND]
        truncated = self.path("truncated")  # ends one byte into the slot's end
        with open(truncated, "wb") as f:
            f.write(self.original[:command + 2047])
        full = self.path("full")  # slots without their terminating NUL
        with open(full, "wb") as f:
            data = bytearray(self.original)
            for name, size in SIZES.items():
                data[self.slots[name]:self.slots[name] + size] = b"x" * size
            f.write(data)
        bad = self.path("bad-settings")  # only the settings slot without its NUL
        with open(bad, "wb") as f:
            start = self.slots[SETTINGS]
            size = SIZES[SETTINGS]
            f.write(self.original[:start] + b"x" * size + self.original[start + size:])
        plain = self.path("plain")  # an executable of the same kind without a slot
        shutil.copy2(OPTIONS.plain, plain)
        folder = self.path("folder")
        os.mkdir(folder)
        out = self.path("out")
        missing = self.path("missing")
        files = [self.launcher, notes, truncated, full, bad, plain]
        cases = [
            ("text of 2048 bytes", ["set", self.launcher, "x" * 2048]),
            ("text of 2048 bytes to a copy", ["set", "-o", out, self.launcher, "y" * 2048]),
            ("text file, set", ["set", notes, "Main"]),
            ("text file, show", ["show", notes]),
            ("text file, check", ["check", notes]),
            ("text file, settings", ["settings", notes, "chdir=on"]),
            ("no slot, set", ["set", plain, "Main"]),
            ("no slot, show", ["show", plain]),
            ("truncated launcher", ["set", truncated, "Main"]),
            ("unterminated slot, show", ["show", full]),
            ("unterminated slot, check", ["check", full]),
            ("unterminated settings", ["settings", bad, "chdir=on"]),
            ("unterminated settings, show", ["show", bad]),
            ("missing file", ["set", missing, "Main"]),
            ("missing file, show", ["show", missing]),
            ("missing file, settings", ["settings", missing, "chdir=on"]),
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
            ("check with text", ["check", self.launcher, "Main"]),
            ("set without text", ["set", self.launcher]),
            ("set -o without text", ["set", "-o", out, self.launcher]),
            ("set with extra argument", ["set", self.launcher, "Main", "x"]),
            ("-o without its value", ["set", "-o", self.launcher, "Main"]),
            ("-o and a text only", ["set", "-o", self.launcher]),
            ("-o at the end", ["set", "-o"]),
            ("settings -o at the end", ["settings", "-o"]),
            ("--unsign alone", ["set", "--unsign"]),
            ("settings without a setting", ["settings", self.launcher]),
            ("settings -o without a setting", ["settings", "-o", out, self.launcher]),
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
        for name, args in cases + usage:
            with self.subTest(name):
                message = self.assertRefused(args, files)
                self.assertEqual("usage:" in message, (name, args) in usage)


def main():
    global OPTIONS, PREFIX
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
    with wine.prefix(arm64=wine.architecture(OPTIONS.stamp) == "ARM64") as PREFIX, wine.server(PREFIX):
        return unittest.main(argv=argv, verbosity=2, exit=False).result.wasSuccessful()


if __name__ == "__main__":
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
    import wine
    sys.exit(0 if main() else 1)

"""run.py - whole-process scenarios of the launcher, one table for both builds.

Each scenario stamps a command line into a copy of the launcher, places it (in
an application folder, or in the bin folder of a Java home), gives it a registry
fixture and test VM settings, runs it, and compares the exit status, the
message boxes, standard error and the test VM's log with what is expected.

    python3 tests/e2e/run.py --target host --build build --jdk JDK [-k NAME]...
    python3 tests/e2e/run.py --target wine --build build --jdk JDK \
        --windows-build build-windows [--windows-build build-windows32] [--variant gui|console]

On the host the message boxes come from the stand-in's JVMSTUB_MESSAGEBOX_LOG;
under Wine from the relay trace (tests/e2e/wine.py), in $WINEPREFIX when set
(its JavaSoft keys are replaced), else in a prefix made for the run. Under Wine
the table runs against launcher.exe and launcher-console.exe of each build. Placeholders in fixtures
and expectations ({HOME}, {LIB}, ...) are filled with each target's paths.
"""

import argparse
import concurrent.futures
import contextlib
import getpass
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(Path(__file__).parent))
from case import Ansi, Case, Utf8  # noqa: E402
import bad_inputs  # noqa: E402
import cache  # noqa: E402
import javamain  # noqa: E402
import qualified  # noqa: E402
import report  # noqa: E402
import runtimes  # noqa: E402
import text  # noqa: E402
import wine  # noqa: E402
FIXTURES = REPO / "tests" / "fixtures" / "registry"
JDK = None  # the configured JDK (--jdk), whose VM the real-VM scenarios run
CAPTION = "Error launching application"
MB_OK = 0
# A PE file header's machine field for each architecture, and the other
# architecture of the same width.
MACHINES = {"x86": 0x14C, "x64": 0x8664, "ARM64": 0xAA64}
PEERS = {"x64": "ARM64", "ARM64": "x64"}
DRIVE = "Y:"  # the drive a case with drive=True maps to its folder {TMP}/drive (Wine)
EXCEPTION = 'Exception in thread "main" java.lang.RuntimeException: thrown by the test VM\n'
HOME_LAYOUT = "{SEEN}\\lib\\rt.jar;{SEEN}\\lib\\i18n.jar;{SEEN}\\lib\\classes.zip;{SEEN}\\classes"
JDK_LAYOUT = "{HOME}\\jre\\lib\\rt.jar;{HOME}\\jre\\lib\\i18n.jar;{HOME}\\jre\\lib\\classes.zip;{HOME}\\classes"

BUILTIN_1_2 = [
    "GetDefaultJavaVMInitArgs version=0x00010002",
    "CreateJavaVM version=0x00010002",
    "nOptions=4 ignoreUnrecognized=0",
    "option[0]=-Djava.class.path=.",
    "option[1]=-Dcom.zentrel.log=false",
    "option[2]=-Dcom.zentrel.windowlog=false",
    "option[3]=-Djava.class.path=Zentrel.jar",
    "FindClass com/zentrel/gui/ZentrelGUI",
    "GetStaticMethodID main ([Ljava/lang/String;)V",
    "FindClass java/lang/String",
    "NewObjectArray 0",
    "CallStaticVoidMethod main args=0",
    "ExceptionOccurred 0",
    "DestroyJavaVM",
    "Unload",
]


# The fields of a 1.1 start-up record after its properties, as the test VM logs
# them when its own defaults were kept (the class path is the launcher's)...
DEFAULTS_1_1 = {"checkSource": "0", "nativeStackSize": "131072", "javaStackSize": "409600",
                "minHeapSize": "1048576", "maxHeapSize": "16777216", "verifyMode": "1", "classpath": None,
                "vfprintf": "default", "exit": "default", "abort": "default", "enableClassGC": "1",
                "enableVerboseGC": "0", "disableAsyncGC": "0", "verbose": "0", "debugging": "0", "debugPort": "0"}
# ... and when the VM, as current ones do, set javaStackSize alone: every other
# field is as the launcher cleared it.
CLEARED_1_1 = {**{name: "0" for name in DEFAULTS_1_1}, "vfprintf": "null", "exit": "null", "abort": "null",
               "classpath": None, "javaStackSize": "1048576"}


def record_1_1(properties, classpath, fields=DEFAULTS_1_1):
    """The start-up record a 1.1 VM receives."""
    lines = ["CreateJavaVM version=0x00010001"]
    lines += [f"property[{i}]={p}" for i, p in enumerate(properties)]
    lines.append(f"properties={len(properties)}")
    lines += [f"{name}={classpath if value is None else value}" for name, value in fields.items()]
    return lines


BUILTIN_1_1 = (
    ["GetDefaultJavaVMInitArgs version=0x00010001",
     "InitHeapOptions minf=0 maxf=0 mine=0 maxe=0",
     "SetHeapOptions minf=0.35 maxf=0.6 mine=1048576 maxe=4194304"]
    + record_1_1(["java.home={HOME}", "java.compiler=symcjit", "com.zentrel.log=false",
                  "com.zentrel.windowlog=false"], "Zentrel.jar;{HOME}\\lib\\classes.zip")
    + ["FindClass com/zentrel/gui/ZentrelGUI", "GetStaticMethodID main ([Ljava/lang/String;)V",
       "FindClass java/lang/String", "NewObjectArray 0", "CallStaticVoidMethod main args=0", "ExceptionOccurred 0",
       "DestroyJavaVM", "Unload"])


# Failures met by both generations, each run on a 1.2 and a 1.1 runtime ({VM} is
# the generation's version). Where the launch ends in a failure, the VM and its
# library are left to the process's end ("Exit", never "Unload").
FAILURES = [
    ("library without the default-arguments export", dict(
        lib="testvm_nodefault", boxes=["Could not initialize Java VM"], log=["Exit"], log_exact=True)),
    ("library without the create export", dict(
        lib="testvm_nocreate", boxes=["Could not create Java VM"],
        log=["GetDefaultJavaVMInitArgs version={VM}", "Exit"], log_lacks=["FindClass", "Unload"])),
    ("VM refuses to start", dict(
        env={"TESTVM_CREATE_RESULT": "-6"}, boxes=["Could not create Java VM"],
        log=["CreateJavaVM version={VM}", "Exit"], log_lacks=["FindClass", "DestroyJavaVM", "Unload"])),
    ("main class missing", dict(
        env={"TESTVM_CLASSES": "other/Main"}, boxes=["Class not found: com.zentrel.gui.ZentrelGUI"],
        log=["FindClass com/zentrel/gui/ZentrelGUI", "Exit"], log_lacks=["GetStaticMethodID", "DestroyJavaVM"])),
    ("main method missing", dict(
        env={"TESTVM_NO_MAIN": "1"},
        boxes=["In class com.zentrel.gui.ZentrelGUI: public static void main(String args[]) is not defined"],
        log=["GetStaticMethodID main ([Ljava/lang/String;)V", "Exit"], log_lacks=["NewObjectArray", "DestroyJavaVM"])),
    ("main throws", dict(
        env={"TESTVM_MAIN_THROWS": "1"}, stderr=EXCEPTION,
        log=["CallStaticVoidMethod main args=0", "ExceptionOccurred 1", "ExceptionDescribe", "DestroyJavaVM",
             "Unload"])),
    # The VM's fatal error ends the process at once: no exit handler runs.
    ("argument list cannot be built", dict(
        line="-cp Zentrel.jar com.zentrel.gui.ZentrelGUI a b", env={"TESTVM_FAIL_ELEMENT": "1"}, status=70,
        stderr=None, stderr_has=["FATAL ERROR in native method: Couldn't build argument list for main\n"],
        log=["NewObjectArray 2", "NewString a", "NewString b", "NewString failed", "ExceptionOccurred 1",
             "ExceptionDescribe",
             "FatalError Couldn't build argument list for main\n"],
        log_lacks=["CallStaticVoidMethod", "DestroyJavaVM", "Unload", "Exit"])),
]
GENERATIONS = (("1.2", "jre13-testvm.reg", "0x00010002"), ("1.1", "jre11-testvm.reg", "0x00010001"))
# Folders of 203 characters: below /tmp/jvmstub-e2e-XXXXXXXX, the program's own full
# name passes 243 characters, and its runtime folder's VM library's 259.
DEEP = "/".join(["q" * 50] * 4)


CASES = [
    # Runtime discovery and loading
    Case("empty registry", boxes=["Could not locate Java runtime"]),
    Case("own arguments are ignored", args=["-help", "x"], boxes=["Could not locate Java runtime"]),
    Case("missing runtime library", reg="jre13-testvm.reg", lib="missing",
         boxes=["Could not load runtime library: {MISSING}"]),
    Case("percent signs in the library path", reg="jre13-testvm.reg", lib="{TMP}/100%s%n%d/jvm.dll",
         boxes=["Could not load runtime library: {TMP}/100%s%n%d/jvm.dll"], targets=("host",)),
    Case("library path cut to the message buffer", reg="jre13-testvm.reg", lib="{TMP}/" + "p" * 600,
         boxes=["Could not load runtime library: {TMP}/" + "p" * 600], targets=("host",)),
    Case("fallback from a home's bin folder", place="homebin",
         boxes=["Could not load runtime library: {SEEN}\\jre\\bin\\classic\\jvm.dll"]),
    Case("help options end silently", line="-help -cp x Main", reg="jre13-testvm.reg"),
    Case("short help option", line="-h", reg="jre13-testvm.reg"),
    Case("question-mark help option", line="-Dx=1 -? Main", reg="jre13-testvm.reg"),
    Case("help in place of the class path", line="-cp -help Main", reg="jre13-testvm.reg"),
    Case("help after the first non-option is not a pre-scan help", line="-cp x -help Main",
         reg="jre13-testvm.reg", boxes=["Could not parse arguments"], log=["Exit"], log_exact=True),

    # The 1.2 generation
    Case("built-in command line on a 1.2 VM", reg="jre13-testvm.reg", log=BUILTIN_1_2, log_exact=True),
    Case("class path option without a path", reg="jre13-testvm.reg", line="-Dx=1 -cp",
         boxes=["-cp requires class path specification", "Could not parse arguments"], log=["Exit"], log_exact=True),
    Case("full version", reg="jre13-testvm.reg", line="-fullversion Main",
         stderr='launcher full version "1.2"\n', boxes=["Could not parse arguments"], log=["Exit"], log_exact=True),
    Case("class written with slashes", reg="jre13-testvm.reg", line="-cp a.jar org/x/Main",
         env={"TESTVM_CLASSES": "org/x/Main"}, log=["option[1]=-Djava.class.path=a.jar", "FindClass org/x/Main",
                                                   "CallStaticVoidMethod main args=0"]),
    # Their bytes are ANSI text: code page 1252 under Wine, where they are letters,
    # and UTF-8 on the host, where they are not.
    *[Case("arguments after the class reach main", reg="jre13-testvm.reg", targets=(target,),
           line="-cp Zentrel.jar com.zentrel.gui.ZentrelGUI -cp a\xe9\xff -X --",
           log=["nOptions=2 ignoreUnrecognized=0", "CallStaticVoidMethod main args=4", "arg[0]=-cp",
                Utf8("arg[1]=" + shown), "arg[2]=-X", "arg[3]=--"])
      for target, shown in (("host", "a\ufffd\ufffd"), ("wine", "a\xe9\xff"))],
    Case("translated options", reg="jre13-testvm.reg",
         line="-mx64m -ss256k -verbosegc -prof:my.prof -noverify -Xfuture -Dk=v -cp a -classpath b Main",
         env={"TESTVM_CLASSES": "Main"},
         log=["nOptions=10 ignoreUnrecognized=0", "option[0]=-Djava.class.path=.", "option[1]=-Xmx64m",
              "option[2]=-Xss256k", "option[3]=-verbose:gc", "option[4]=-Xrunhprof:cpu=old,file=my.prof",
              "option[5]=-Xverify:none", "option[6]=-Xverify:all", "option[7]=-Dk=v",
              "option[8]=-Djava.class.path=a", "option[9]=-Djava.class.path=b", "FindClass Main"]),
    Case("retired option warns and goes on", reg="jre13-testvm.reg", line="-cs com.zentrel.gui.ZentrelGUI",
         boxes=["Warning: -cs option is no longer supported."], log=["nOptions=1 ignoreUnrecognized=0", "DestroyJavaVM"]),
    Case("jar name where the class was expected", reg="jre13-testvm.reg", line="-jar app.jar a",
         boxes=["Class not found: app.jar"], log=["Exit"], log_exact=True),
    Case("version request names no class", reg="jre13-testvm.reg", line="-version Main", log=["Exit"], log_exact=True),
    Case("options only on a 1.2 VM", reg="jre13-testvm.reg", line="-Dx=1", log=["Exit"], log_exact=True),

    # Both generations
    *[Case(f"{name} ({generation})", reg=reg, vars={"VM": version}, **fields)
      for name, fields in FAILURES for generation, reg, version in GENERATIONS],

    # The 1.1 generation
    Case("built-in command line on a 1.1 VM", reg="jre11-testvm.reg", log=BUILTIN_1_1, log_exact=True),
    Case("1.1 options", reg="jre11-testvm.reg",
         line="-mx64m -ms999 -ss1k -minf0.25 -maxf1.5 -mine0 -maxe-1 -noclassgc -verify -nojit -v "
              "-classpath a -cp b Main x",
         env={"TESTVM_CLASSES": "Main"},
         log=["SetHeapOptions minf=0.25 maxf=0.6 mine=0 maxe=4194304",
              "property[2]=java.compiler=", "properties=3", "nativeStackSize=1024",
              "minHeapSize=1048576", "maxHeapSize=67108864", "verifyMode=2", "classpath=b;a",
              "enableClassGC=0", "verbose=1", "FindClass Main", "arg[0]=x"]),
    Case("illegal 1.1 option", reg="jre11-testvm.reg", line="-verb Main", boxes=["Illegal option: -verb"],
         log_lacks=["CreateJavaVM"]),
    Case("1.1 class path option without a path", reg="jre11-testvm.reg", line="-classpath",
         boxes=["No class path given for classpath option"], log_lacks=["CreateJavaVM"]),
    Case("1.1 help after a class path", reg="jre11-testvm.reg", line="-cp x -help Main", log_lacks=["CreateJavaVM"]),
    Case("options only on a 1.1 VM", reg="jre11-testvm.reg", line="-verbose -Dx=1",
         log_lacks=["CreateJavaVM", "FindClass"]),
    Case("1.1 VM without heap options", reg="jre11-testvm.reg", lib="testvm_noheap",
         log=["CreateJavaVM version=0x00010001", "FindClass com/zentrel/gui/ZentrelGUI", "DestroyJavaVM", "Unload"],
         log_lacks=["InitHeapOptions", "SetHeapOptions"]),
    Case("classic library takes the 1.1 path", reg="jre13-testvm.reg", lib="{TMP}\\classic\\testvm.dll", lib_copy=True,
         log=["GetDefaultJavaVMInitArgs version=0x00010001", "CreateJavaVM version=0x00010001", "DestroyJavaVM"]),
    Case("1.1 VM found from a home's bin folder", place="homebin", javai=True,
         log=["InitHeapOptions minf=0 maxf=0 mine=0 maxe=0"]
         + record_1_1(["java.home={SEEN}", "com.zentrel.log=false", "com.zentrel.windowlog=false"],
                      "Zentrel.jar;" + HOME_LAYOUT)
         + ["FindClass com/zentrel/gui/ZentrelGUI", "DestroyJavaVM", "Unload"]),
    # Current VMs answer a 1.1 record with an error and fill one field of it.
    Case("1.1 VM that fills few defaults gets a cleared record", reg="jre11-testvm.reg",
         env={"TESTVM_FEW_DEFAULTS": "1", "TESTVM_DEFAULT_RESULT": "-1"},
         log=record_1_1(["java.home={HOME}", "java.compiler=symcjit", "com.zentrel.log=false",
                         "com.zentrel.windowlog=false"], "Zentrel.jar;{HOME}\\lib\\classes.zip", CLEARED_1_1)
         + ["FindClass com/zentrel/gui/ZentrelGUI", "DestroyJavaVM", "Unload"]),
    Case("JDK registration without a class path", reg="jdk11-testvm.reg",
         log=["classpath=Zentrel.jar;" + JDK_LAYOUT, "DestroyJavaVM"]),

    # A runtime folder so deep that its VM library's name passes MAX_PATH - 1
    # characters: taken by its short name (Wine gives every long name one), or
    # where it has none (the host keeps none) a message names it.
    Case("runtime folder beside a program in a deep folder", under=DEEP,
         files=runtimes.runtime(DEEP.replace("/", "\\") + "\\app\\runtime"), **runtimes.RUN_1_2, targets=("wine",)),
    Case("runtime folder beside a program in a deep folder without short names", under=DEEP,
         files=runtimes.runtime(DEEP.replace("/", "\\") + "\\app\\runtime"),
         boxes=["Folder name too long for the files in it, with no short name: {APP}\\runtime"], log_exact=True,
         targets=("host",)),

    # A real VM
    Case("OpenJDK runs the sample", reg="openjdk.reg", lib="libjvm", vars={"VERSION": "1.8"}, jar=True,
         stdout_has=["com.zentrel.log=false\n", "com.zentrel.windowlog=false\n", "java.class.path=Zentrel.jar\n",
                     "args=0\n"], targets=("host",)),
    Case("OpenJDK gets the arguments after the class", reg="openjdk.reg", lib="libjvm", vars={"VERSION": "1.8"},
         jar=True, line="-cp Zentrel.jar com.zentrel.gui.ZentrelGUI one -two \xc3\xa9t\xc3\xa9",
         env={"LC_ALL": "C.UTF-8"},
         stdout_has=["args=3\n", "arg[0]=one\n", "arg[1]=-two\n", "arg[2]=\xc3\xa9t\xc3\xa9\n"], targets=("host",)),
    Case("OpenJDK as a 1.1 runtime ends in a message", reg="openjdk.reg", lib="libjvm", vars={"VERSION": "1.1"},
         jar=True, boxes=["Class not found: com.zentrel.gui.ZentrelGUI"], stderr=None, targets=("host",)),
]


class Host:
    """The POSIX host build: the stand-in's files carry registry and boxes."""

    name = label = "host"
    exe = "launcher"
    console = False
    bits = 64  # as the launcher tells its own width from a pointer's
    arch = "x64"  # as its compiler targets
    ansi = "utf-8"  # the stand-in's ANSI code page

    def __init__(self, build, wrap=()):
        self.build = Path(build).resolve()
        self.wrap = list(wrap)
        self.launcher = self.build / "launcher"
        self.stamp = self.build / "tools" / "jvmstub-stamp"
        self.testvm = self.build / "testvm"
        self.jar = self.build / "Zentrel.jar"

    def library(self, variant):
        return self.testvm / f"{variant}.so"

    def path(self, path):
        """A host path as the launcher sees it: the stand-in shows the host's root
        as drive Z:, as Wine does."""
        return "Z:" + str(path).replace("/", "\\")

    seen = path

    def vm_path(self, path):
        """A host path as the VM receives it in its options: the stand-in hands the
        host's VM library host paths."""
        return str(path)

    def run(self, exe, case, tmp, registry, extra, cwd):
        """Runs exe with the environment changed by `extra` (None removes a variable)."""
        boxes_file, shell_file = tmp / "boxes.json", tmp / "shell.json"
        env = {k: v for k, v in os.environ.items() if not k.startswith("JVMSTUB_")}
        env.update(extra)
        env = {k: v for k, v in env.items() if v is not None}
        env["JVMSTUB_MESSAGEBOX_LOG"] = str(boxes_file)
        env["JVMSTUB_SHELL_LOG"] = str(shell_file)
        if case.answer is not None:
            env["JVMSTUB_MESSAGEBOX_ANSWER"] = case.answer
        if case.desktop:
            env["JVMSTUB_NO_STDOUT"] = "1"
        env.setdefault("LOCALAPPDATA", str(tmp / "local"))
        if registry is not None:
            env["JVMSTUB_REGISTRY"] = str(registry)
        result = subprocess.run(self.wrap + [str(exe)] + case.args, cwd=cwd, env=env, capture_output=True,
                                timeout=300)
        boxes = []
        if boxes_file.exists():
            for line in boxes_file.read_bytes().decode("latin-1").splitlines():
                box = json.loads(line)
                boxes.append((box["caption"], box["text"], box["type"]))
        shell = []
        if shell_file.exists():
            for line in shell_file.read_bytes().decode("latin-1").splitlines():
                call = json.loads(line)
                shell.append((call["verb"], call["file"]))
        boxes_file.unlink(missing_ok=True)
        shell_file.unlink(missing_ok=True)
        return (result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1"), boxes,
                shell)

    def cache(self, tmp):
        """The start-up cache's folder as the VM is given it."""
        return f"{tmp}/local/launcher/jvmcache/"


class Wine:
    """A Windows program under Wine: a real registry and real message boxes. The
    console variant, launcher-console.exe, is placed as launcher.exe too, and
    shows every message on standard error instead (see compare)."""

    name = "wine"
    exe = "launcher.exe"
    ansi = "cp1252"  # a prefix's ANSI code page

    def __init__(self, build, windows_build, prefix, console=False):
        self.stamp = Path(build).resolve() / "tools" / "jvmstub-stamp"
        self.jar = Path(build).resolve() / "Zentrel.jar"
        self.windows = Path(windows_build).resolve()
        self.console = console
        self.launcher = self.windows / ("launcher-console.exe" if console else "launcher.exe")
        self.testvm = self.windows / "testvm"
        self.prefix = prefix
        self.bits = wine.width(self.launcher)
        self.arch = wine.architecture(self.launcher)
        self.label = {"x86": "wine32", "x64": "wine64", "ARM64": "wine-arm64"}[self.arch] + ("-console" if console else "")

    def library(self, variant):
        return self.testvm / f"{variant}.dll"

    def path(self, path):
        return "Z:" + str(path).replace("/", "\\")

    seen = vm_path = path

    def run(self, exe, case, tmp, registry, env, cwd):
        wine.import_registry(self.prefix, str(registry) if registry else None, self.bits)
        with contextlib.ExitStack() as mapped:
            if case.drive:
                mapped.enter_context(wine.drive(self.prefix, DRIVE.lower(), tmp / "drive"))
            if case.unc:
                mapped.enter_context(wine.drive(self.prefix, "unc", tmp / "unc"))
            started = wine.short_name(self.prefix, exe) if case.short_start else None
            r = wine.run(self.prefix, str(exe), args=case.args, env=env, cwd=str(cwd),
                         desktop=case.desktop and not self.console, started=started)
        return r.status, r.stdout, r.stderr, [(b.caption, b.text, b.type) for b in r.boxes], r.shell

    def cache(self, tmp):
        """The start-up cache's folder as the VM is given it: Wine sets LOCALAPPDATA
        to the prefix's own user folder whatever the environment says, so that is
        emptied for each case."""
        for folder in Path(self.prefix, "drive_c", "users").glob("*/AppData/Local/launcher"):
            shutil.rmtree(folder)
        return f"C:\\users\\{getpass.getuser()}\\AppData\\Local\\launcher\\jvmcache\\"


def escape(text):
    """A text as the test VM writes it in its log."""
    return "".join(c if " " <= c <= "~" and c != "\\" else "\\\\" if c == "\\" else f"\\x{ord(c):02x}"
                   for c in text)


def write_slot(stamp, exe, text, scratch):
    """Writes `text` into exe's settings slot as it stands, past the tool's checks:
    the tool stamps a line of the same length that no program holds elsewhere,
    which is then replaced byte for byte, NULs after the text."""
    raw = text.encode("latin-1")
    line = b"runtime=" + b"q" * max(1, len(raw) - 9) + b"\n"
    subprocess.run([str(stamp), "settings", str(exe), line[:-1].decode()], check=True, capture_output=True)
    data = exe.read_bytes()
    if data.count(line) != 1:
        raise RuntimeError(f"{exe}: the stamped line {line!r} is not there once")
    # Copied into place by a child process, as the launcher itself is (see run_case).
    scratch.write_bytes(data.replace(line, raw.ljust(len(line), b"\0")))
    subprocess.run(["cp", str(scratch), str(exe)], check=True)


def fill(text, values):
    return re.sub(r"\{([A-Z_]+)\}", lambda m: values.get(m.group(1), m.group(0)), text)


def run_case(target, case):
    """Runs one scenario; returns a list of differences (empty when it passed)."""
    tmp = Path(tempfile.mkdtemp(prefix="jvmstub-e2e-"))
    try:
        tail = "home/bin" if case.place == "homebin" else "app"
        # The launcher sees its folder with the target's drive in front.
        shown = len(target.seen(tmp)) - len(str(tmp))
        base = (bad_inputs.padded(tmp, tail, case.pad - shown) if case.pad else tmp) / case.under
        home = base / "home"
        (base / "app").mkdir(parents=True)
        folder = base / tail
        folder.mkdir(parents=True, exist_ok=True)
        values = {"TMP": target.path(tmp), "HOSTTMP": str(tmp), "HOME": target.path(home), "SEEN": target.seen(home),
                  "APP": target.seen(folder), "MISSING": target.path(tmp / "missing" / "jvm.dll"), "JDK": str(JDK),
                  "BITS": str(target.bits), "OTHER": str(96 - target.bits), "JDK_VERSION": jdk_version(),
                  "ARCH": target.arch, "PEER": PEERS.get(target.arch, ""),
                  "BUILD": str(target.jar.parent),
                  # the program's folder as its VM receives it in options, a separator after it
                  "VMAPP": target.vm_path(folder / "_")[:-1]}
        # libm: a library that is no VM, found on the host's own library path.
        libraries = {"missing": values["MISSING"], "libjvm": f"{JDK}/lib/server/libjvm.so", "libm": "libm.so.6"}
        if case.lib in libraries:
            values["LIB"] = libraries[case.lib]
        elif "{" in case.lib:
            values["LIB"] = fill(case.lib, values)
            if case.lib_copy:
                host_lib = Path(fill(case.lib, {"TMP": str(tmp)}).replace("\\", "/"))
                host_lib.parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(target.library("testvm"), host_lib)
        else:
            values["LIB"] = target.path(target.library(case.lib))
        if case.drive:
            values["DRIVE"] = DRIVE
        # {TMP} written with forward slashes, and without its drive.
        values["TMP_SLASHED"] = values["TMP"].replace("\\", "/")
        values["TMP_ROOTED"] = values["TMP"][2:] if values["TMP"][1:2] == ":" else values["TMP"]
        values.update(case.vars)
        if case.javai:
            shutil.copy(target.library("testvm"), home / "bin" / "javai.dll")
        if case.jar:
            shutil.copy(target.jar, folder / "Zentrel.jar")
        if case.report_jar:
            shutil.copy(target.jar.parent / "Report.jar", folder / "Report.jar")
        for name, source in case.files.items():
            place = tmp / fill(name, values).replace("\\", "/")
            place.parent.mkdir(parents=True, exist_ok=True)
            if source.startswith("link:"):
                place.symlink_to(fill(source[5:], values))
            elif source.startswith("text:"):
                place.write_bytes(fill(source[5:], values).encode("latin-1"))
            elif source == "image:other":
                place.write_bytes(image_head("x86" if target.bits == 64 else "x64"))
            elif source == "image:peer":
                place.write_bytes(image_head(PEERS[target.arch]))
            else:
                shutil.copy(target.library(source), place)

        exe = folder / (case.program + Path(target.exe).suffix)
        if case.line is None:
            # Written by a child process, not here: a launcher this process holds open for
            # writing leaks into any child another thread forks meanwhile, and running it
            # then fails with "Text file busy".
            subprocess.run(["cp", str(target.launcher), str(exe)], check=True)
        else:
            subprocess.run([str(target.stamp), "set", "-o", str(exe), str(target.launcher),
                            case.line.encode(target.ansi if isinstance(case.line, Ansi) else "latin-1")],
                           check=True, capture_output=True)
        if case.settings:
            subprocess.run([str(target.stamp), "settings", str(exe), *case.settings], check=True, capture_output=True)
        if case.slot is not None:
            write_slot(target.stamp, exe, case.slot, tmp / "slotted")

        registry = None
        if case.reg is not None or case.reg_text is not None:
            escaped = {k: v.replace("\\", "\\\\") for k, v in values.items()}
            text = case.reg_text if case.reg is None else (FIXTURES / case.reg).read_bytes().decode("latin-1")
            text = re.sub(r"@([A-Z_]+)@", lambda m: escaped[m.group(1)], text)
            registry = tmp / "registry.reg"
            registry.write_bytes(text.encode("latin-1"))

        log = tmp / "vm.log"
        # The VM would report these options on standard error.
        env = {"JAVA_TOOL_OPTIONS": None, "_JAVA_OPTIONS": None, "DISPLAY": None}
        env.update({k: None if v is None else fill(v, values) for k, v in case.env.items()})
        env["TESTVM_LOG"] = str(log) if target.name == "host" else target.path(log)
        cwd = tmp / case.cwd if case.cwd else folder
        cwd.mkdir(parents=True, exist_ok=True)
        values["CACHE"] = target.cache(tmp)
        runs = [target.run(exe, case, tmp, registry, env, cwd) for _ in range(case.starts)]
        status = next((r[0] for r in runs if r[0] != case.status), case.status)
        stdout, stderr = "".join(r[1] for r in runs), "".join(r[2] for r in runs)
        boxes = [box for r in runs for box in r[3]]
        shell = [call for r in runs for call in r[4]]
        log_lines = log.read_bytes().decode("latin-1").splitlines() if log.exists() else []
        problems = compare(case, values, status, stdout, stderr, boxes, log_lines, target.console, target.ansi)
        if case.shell is not None and shell != case.shell:
            problems.append(f"ShellExecuteA calls {shell!r}, expected {case.shell!r}")
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def image_head(arch):
    """The first bytes of a Windows library for `arch`: its DOS and PE headers."""
    head = bytearray(1024)
    head[0:2] = b"MZ"
    head[0x3C:0x40] = (0x80).to_bytes(4, "little")
    head[0x80:0x84] = b"PE\0\0"
    head[0x84:0x86] = MACHINES[arch].to_bytes(2, "little")
    head[0x98:0x9A] = (0x10B if arch == "x86" else 0x20B).to_bytes(2, "little")
    return bytes(head)


def jdk_version():
    """The feature version of the configured JDK, from its release file."""
    found = re.search(r'^JAVA_VERSION="(\d+)', (JDK / "release").read_text(), re.M) if JDK else None
    return found.group(1) if found else "?"


def as_bytes(text, values, ansi):
    """An expected text filled in, as the run's output and log are read: one
    character per byte, the bytes of Ansi and Utf8 text in their encodings."""
    text_filled = fill(text, values)
    codec = ansi if isinstance(text, Ansi) else "utf-8" if isinstance(text, Utf8) else None
    return text_filled.encode(codec, "surrogatepass").decode("latin-1") if codec else text_filled


def on_console(text, values):
    """A message as the console program writes it, cut to the launcher's 511
    characters: a Utf8 one, a message of wide text, in UTF-8."""
    shown = fill(text, values)[:511]
    return shown.encode("utf-8", "surrogatepass").decode("latin-1") if isinstance(text, Utf8) else shown


def compare(case, values, status, stdout, stderr, boxes, log_lines, console=False, ansi="latin-1"):
    """The differences between a run and the case. A console program shows no box:
    each message goes to standard error instead, a line of its own, after what
    the case expects there besides (in UTF-8 for a Utf8 one, a message of wide
    text)."""
    problems = []
    if status != case.status:
        problems.append(f"exit status {status}, expected {case.status}")
    shown = [box if isinstance(box, tuple) else (box, MB_OK) for box in case.boxes]
    # No bare message is longer than the launcher's 511-character buffer; with
    # report=on a box adds what came about below it.
    cut = None if "report=on" in case.settings else 511
    expected_boxes = [] if console else [(case.caption or CAPTION, fill(text, values)[:cut], kind)
                                         for text, kind in shown]
    if boxes != expected_boxes and not (case.box_has and not case.boxes):
        problems.append(f"message boxes {boxes!r}, expected {expected_boxes!r}")
    for part in case.box_has:
        where = stderr if console else "\n".join(text or "" for _, text, _ in boxes)
        wanted = fill(part, values).replace("\n\n", "\n") if console else fill(part, values)
        if wanted not in where:
            problems.append(f"{'standard error' if console else 'no box'} holds {wanted!r}: {boxes or stderr!r}")
    # The console writes why a message came about on the line after it.
    messages = [on_console(text, values) for text in
                (case.console_boxes if case.console_boxes is not None
                 else [type(text)(text.replace("\n\n", "\n")) for text, _ in shown])]
    lines = "".join(text + "\n" for text in messages) + fill(case.stderr_console, values) if console else ""
    if case.stderr is not None and stderr != fill(case.stderr, values) + lines:
        problems.append(f"standard error {stderr!r}, expected {fill(case.stderr, values) + lines!r}")
    if case.stderr is None and lines not in stderr:
        problems.append(f"standard error lacks {lines!r}: {stderr!r}")
    for part in case.stderr_has:
        if as_bytes(part, values, ansi) not in stderr:
            problems.append(f"standard error lacks {part!r}: {stderr!r}")
    for part in case.stdout_has:
        if as_bytes(part, values, ansi) not in stdout:
            problems.append(f"standard output lacks {part!r}: {stdout!r}")
    wanted = [escape(as_bytes(line, values, ansi)) for line in case.log]
    # A line of the case that ends in "..." stands for every line that begins with
    # what comes before it (a name the run chooses follows).
    log_lines = [next((w for w in wanted if w.endswith("...") and line.startswith(w[:-3])), line)
                 for line in log_lines]
    if case.log_exact:
        if log_lines != wanted:
            problems.append("VM log differs:\n    got      " + "\n             ".join(log_lines)
                            + "\n    expected " + "\n             ".join(wanted))
    else:
        position = 0
        for line in wanted:
            try:
                position = log_lines.index(line, position) + 1
            except ValueError:
                problems.append(f"VM log lacks {line!r} (in order):\n    " + "\n    ".join(log_lines))
                break
    for prefix in case.log_lacks:
        if any(line.startswith(escape(fill(prefix, values))) for line in log_lines):
            problems.append(f"VM log has {prefix!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--target", choices=("host", "wine"), default="host")
    parser.add_argument("--build", default=str(REPO / "build"), help="host build folder")
    parser.add_argument("--windows-build", action="append",
                        help="Windows build folder, once per width (default: build-windows)")
    parser.add_argument("--variant", action="append", choices=("gui", "console"),
                        help="program to run under Wine: launcher.exe (gui), launcher-console.exe"
                             " (console); default both")
    parser.add_argument("--jdk", required=True, help="the JDK the build was configured with (JVMSTUB_JDK)")
    parser.add_argument("-k", action="append", default=[], help="run only scenarios whose name contains this")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--wrap", default="", help="command that runs each host launcher (e.g. valgrind ...)")
    parser.add_argument("--table", choices=("scenarios", "bad-inputs", "runtimes", "qualified", "java-main",
                                            "report", "cache", "text", "all"),
                        default="all")
    args = parser.parse_args()
    global JDK
    JDK = Path(args.jdk)

    table = {"scenarios": CASES, "bad-inputs": bad_inputs.CASES, "runtimes": runtimes.CASES,
             "qualified": qualified.CASES, "java-main": javamain.CASES, "report": report.CASES, "cache": cache.CASES,
             "text": text.CASES,
             "all": CASES + runtimes.CASES + qualified.CASES + text.CASES + bad_inputs.CASES + javamain.CASES
             + report.CASES + cache.CASES}[args.table]
    table = [c for c in table if not args.k or any(k in c.name for k in args.k)]
    if args.target == "host":
        return 1 if run_targets([Host(args.build, args.wrap.split())], table, args.j) else 0
    # One prefix for every program, and the programs one after the other: each
    # width reads a registry view of its own, yet run side by side on a two-core
    # machine a 64-bit program was seen to read the fixture that the 32-bit lane
    # had just imported.
    # ARM64 programs run under Wine for ARM64, in a prefix of its own: not beside x86 ones.
    builds = args.windows_build or [str(REPO / "build-windows")]
    arm64 = {wine.architecture(Path(b) / "launcher.exe") == "ARM64" for b in builds}
    if len(arm64) > 1:
        parser.error("ARM64 builds run in a run of their own")
    with wine.prefix(arm64=arm64.pop()) as prefix, wine.server(prefix):
        targets = [Wine(args.build, build, prefix, variant == "console")
                   for build in builds for variant in args.variant or ["gui", "console"]]
        return 1 if run_targets(targets, table, 1) else 0


def run_targets(targets, table, workers):
    """Runs the table on each target in turn, each on `workers` threads. Returns
    the number of failed scenarios."""
    failed = 0
    for target in targets:
        cases = [c for c in table if target.name in c.targets and target.bits in c.bits and not c.skip]
        for case in table:
            if target.name in case.targets and target.bits in case.bits and case.skip:
                print(f"skip {target.label}: {case.name}: {case.skip}")
        failed_here = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for case, problems in zip(cases, pool.map(lambda c: run_case(target, c), cases)):
                print(f"{'ok  ' if not problems else 'FAIL'} {target.label}: {case.name}")
                for problem in problems:
                    print("     " + problem)
                failed_here += bool(problems)
        print(f"{len(cases) - failed_here} of {len(cases)} scenarios passed on {target.label}", flush=True)
        failed += failed_here
    return failed


if __name__ == "__main__":
    sys.exit(main())

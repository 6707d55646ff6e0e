"""report.py - whole-process runs of what the launcher tells its user with the
packager's settings report=on (what the VM printed, the Java exception behind a
failure, why a VM library did not load, what min-java passed over), java-url
(where Java is to be had) and caption (the boxes' title).

The test VM prints through the hook it is handed (TESTVM_PRINT) and describes
its exceptions as TESTVM_EXCEPTION, TESTVM_STACK and TESTVM_CAUSE say. On the
host the real OpenJDK refuses an option, refuses a class compiled for a newer
class-file version, and runs a main that throws.
"""

from pathlib import Path

from cache import BASE
from case import Case

MB_YESNO = 4
LOCATE = "Could not locate Java runtime"
REFUSED = "Unrecognized option: -server"
REPORT = ["report=on"]
URL = "https://example.com/get-java?for=zentrel"
ASK = f"\n\nDo you want to open {URL} to get Java?"
BUILTIN_CLASS = "com.zentrel.gui.ZentrelGUI"
UCVE = ("java.lang.UnsupportedClassVersionError: com/zentrel/gui/ZentrelGUI has been compiled by a more recent "
        "version of the Java Runtime (class file version 69.0)")
STACK = ";".join(f"com.zentrel.gui.Step{i}.run(Step{i}.java:{i})" for i in range(17))
BOOM = "java.lang.IllegalStateException: boom"


def runtime(folder, release=None):
    """A runtime folder below {TMP} whose VM library is the test VM."""
    files = {f"{folder}\\bin\\server\\jvm.dll": "testvm"}
    if release is not None:
        files[f"{folder}\\release"] = f'text:JAVA_VERSION="{release}"\n'
    return files


def openjdk(folder):
    return {f"{folder}\\bin\\server\\jvm.dll": "link:{JDK}/lib/server/libjvm.so", f"{folder}\\release": "link:{JDK}/release"}


# What a VM says before it ends the process while it starts, through the hook and
# on standard output.
INIT = "Error occurred during initialization of VM"
BOOT = "Error occurred during initialization of boot layer"
ENDS = {"TESTVM_PRINT": INIT, "TESTVM_STDOUT": BOOT, "TESTVM_ABORT": "3"}

# A file that starts as a Windows library of the other width than the program's
# would: the launcher reads the machine from its PE header.
OTHER_WIDTH = {"app\\runtime\\bin\\server\\jvm.dll": "image:other"}
OTHER_WIDTH_TEXT = "The Java runtime is {OTHER}-bit, and this program is {BITS}-bit: it needs a {BITS}-bit Java runtime."
# One of the program's width built for the other architecture (x64, ARM64).
PEER = {"app\\runtime\\bin\\server\\jvm.dll": "image:peer"}
PEER_TEXT = "The Java runtime is {PEER}, and this program is {ARCH}: use the {PEER} launcher."
# The same, where the registry names them.
PEER_LIB = "{TMP}\\home\\bin\\server\\jvm.dll"
OTHER_WIDTH_AT_LIB = {"home\\bin\\server\\jvm.dll": "image:other"}
PEER_AT_LIB = {"home\\bin\\server\\jvm.dll": "image:peer"}

CASES = [
    # The hook: handed over only with report=on, in either generation; what the VM
    # prints through it still reaches standard error
    Case("VM prints to standard error without report", reg="jre13-testvm.reg", env={"TESTVM_PRINT": REFUSED},
         stderr=REFUSED + "\n", log=["nOptions=4 ignoreUnrecognized=0", "Print null", "DestroyJavaVM"],
         log_lacks=["option[4]"]),
    Case("report hands the 1.2 VM the vfprintf and abort hooks", reg="jre13-testvm.reg", settings=REPORT,
         env={"TESTVM_PRINT": "a warning"}, stderr="a warning\n",
         log=["nOptions=6 ignoreUnrecognized=0", "option[0]=vfprintf extraInfo=set", "option[1]=abort extraInfo=set",
              "option[2]=-Djava.class.path=.", "option[5]=-Djava.class.path=Zentrel.jar", "Print other",
              "DestroyJavaVM", "Unload"]),
    Case("report hands the 1.1 VM the vfprintf and abort hooks", reg="jre11-testvm.reg", settings=REPORT,
         env={"TESTVM_PRINT": "a warning"}, stderr="a warning\n",
         log=["vfprintf=other", "exit=default", "abort=other", "Print other", "DestroyJavaVM"]),
    Case("VM refusal in the box", reg="jre13-testvm.reg", settings=REPORT,
         env={"TESTVM_PRINT": REFUSED, "TESTVM_CREATE_RESULT": "-1"}, stderr=REFUSED + "\n",
         boxes=["Could not create Java VM\n\n" + REFUSED], console_boxes=["Could not create Java VM"]),
    Case("VM refusal in the box (1.1)", reg="jre11-testvm.reg", settings=REPORT,
         env={"TESTVM_PRINT": REFUSED, "TESTVM_CREATE_RESULT": "-1"}, stderr=REFUSED + "\n",
         boxes=["Could not create Java VM\n\n" + REFUSED], console_boxes=["Could not create Java VM"]),
    Case("long VM output is cut keeping its start", reg="jre13-testvm.reg", settings=REPORT,
         env={"TESTVM_PRINT": "x" * 1490 + "0123456789abcdef", "TESTVM_CREATE_RESULT": "-1"}, stderr=None,
         boxes=["Could not create Java VM\n\n" + "x" * 1490 + "0123456789..."],
         console_boxes=["Could not create Java VM"], targets=("host",)),

    # A VM library without an export the launch needs: the box names it
    *[Case(f"VM library without {export} ({generation})", reg=reg, settings=REPORT, lib=lib, stderr=None,
           boxes=[f"{message}\n\nThe runtime's VM library has no {export} export: it is no Java VM library, "
                  "or a damaged one."], console_boxes=[message, f"The runtime's VM library has no {export} export: "
                                                                "it is no Java VM library, or a damaged one."])
      for lib, export, message in (("testvm_nocreate", "JNI_CreateJavaVM", "Could not create Java VM"),
                                   ("testvm_nodefault", "JNI_GetDefaultJavaVMInitArgs", "Could not initialize Java VM"))
      for generation, reg in (("1.2", "jre13-testvm.reg"), ("1.1", "jre11-testvm.reg"))],

    # A VM that ends the process while it starts calls the abort hook: with report
    # the box says why, what it printed and, where standard output goes nowhere,
    # what it wrote there; the status stays the VM's
    *[Case(f"VM that ends while it starts says why ({generation})", reg=reg, settings=REPORT, desktop=True,
           env=ENDS, status=3, stderr=None, boxes=["Could not create Java VM\n\n" + INIT + "\n" + BOOT],
           console_boxes=["Could not create Java VM"], log=[hooked, "Abort other", "Exit"])
      for generation, reg, hooked in (("1.2", "jre13-testvm.reg", "option[1]=abort extraInfo=set"),
                                      ("1.1", "jre11-testvm.reg", "abort=other"))],
    Case("VM that ends while it starts leaves redirected output alone", reg="jre13-testvm.reg", settings=REPORT,
         env=ENDS, status=3, stderr=INIT + "\n", stdout_has=[BOOT + "\n"], boxes=["Could not create Java VM\n\n" + INIT],
         console_boxes=["Could not create Java VM"]),
    # A start that writes the start-up cache hands the VM an abort hook of its own,
    # which must still let report=on say why
    Case("VM that ends while it starts says why, with cache=on writing", settings=REPORT + ["cache=on"],
         desktop=True, env={**ENDS, "JAVA_HOME": "{TMP}\\rt"}, status=3, stderr=None,
         files={**runtime("rt", release="17.0.2"), **BASE},
         boxes=["Could not create Java VM\n\n" + INIT + "\n" + BOOT], console_boxes=["Could not create Java VM"],
         log=["option[6]=-XX:ArchiveClassesAtExit={CACHE}...", "Abort other", "Exit"]),
    Case("VM that ends while it starts without report", reg="jre13-testvm.reg", desktop=True, env=ENDS, status=3,
         stderr=None, log=["nOptions=4 ignoreUnrecognized=0", "Abort null", "Exit"], log_lacks=["option[4]"]),
    Case("VM that ends after it started", reg="jre13-testvm.reg", settings=REPORT, desktop=True,
         env={"TESTVM_PRINT": INIT, "TESTVM_STDOUT": BOOT, "TESTVM_MAIN_ABORT": "3"}, status=3, stderr=None,
         log=["CallStaticVoidMethod main args=0", "Abort other", "Exit"]),

    # The exception pending where the class or its main is not found
    Case("exception behind a class not found", reg="jre13-testvm.reg", settings=REPORT,
         env={"TESTVM_CLASSES": "other/Main", "TESTVM_EXCEPTION": UCVE},
         boxes=[f"Class not found: {BUILTIN_CLASS}\n\n{UCVE}"],
         log=["FindClass com/zentrel/gui/ZentrelGUI", "ExceptionOccurred 1", "ExceptionClear",
              "CallObjectMethod toString", "ReleaseStringChars", "Exit"],
         log_lacks=["ExceptionDescribe", "GetStaticMethodID main"]),
    Case("exception behind a missing main", reg="jre11-testvm.reg", settings=REPORT,
         env={"TESTVM_NO_MAIN": "1", "TESTVM_EXCEPTION": "java.lang.NoSuchMethodError: main"},
         boxes=[f"In class {BUILTIN_CLASS}: public static void main(String args[]) is not defined\n\n"
                "java.lang.NoSuchMethodError: main"]),
    Case("class not found without report", reg="jre13-testvm.reg",
         env={"TESTVM_CLASSES": "other/Main", "TESTVM_EXCEPTION": UCVE},
         boxes=[f"Class not found: {BUILTIN_CLASS}"], log=["FindClass com/zentrel/gui/ZentrelGUI", "Exit"],
         log_exact=False, log_lacks=["ExceptionOccurred", "CallObjectMethod"]),
    # The host's ANSI code page is UTF-8, which holds every character; a box of
    # text beyond ASCII is one of wide text, which shows each.
    Case("exception text in the ANSI code page", reg="jre13-testvm.reg", settings=REPORT,
         env={"TESTVM_CLASSES": "other/Main", "TESTVM_EXCEPTION": "java.lang.Error: caf\u00e9 \u20ac"},
         boxes=[f"Class not found: {BUILTIN_CLASS}\n\njava.lang.Error: caf\u00e9 \u20ac"], targets=("host",)),

    # An exception thrown out of main: described as before, then a box of its own
    Case("exception out of main in a box", reg="jre13-testvm.reg", settings=REPORT,
         env={"TESTVM_MAIN_THROWS": "1", "TESTVM_EXCEPTION": BOOM, "TESTVM_STACK": STACK,
              "TESTVM_CAUSE": "java.io.IOException: no disk"},
         stderr=f'Exception in thread "main" {BOOM}\n' + "".join(f"\tat {line}\n" for line in STACK.split(";")),
         boxes=[f'Exception in thread "main" {BOOM}\n'
                + "".join(f"    at {line}\n" for line in STACK.split(";")[:15])
                + "    ... 2 more\nCaused by: java.io.IOException: no disk"],
         console_boxes=[],
         log=["CallStaticVoidMethod main args=0", "ExceptionOccurred 1", "ExceptionDescribe",
              "CallObjectMethod getStackTrace", "GetArrayLength 17", "GetObjectArrayElement 14",
              "CallObjectMethod getCause", "DestroyJavaVM", "Unload"],
         log_lacks=["GetObjectArrayElement 15", "Characters not released"], targets=("host",)),
    # Short enough for Wine's trace of the box
    Case("short exception out of main in a box", reg="jre11-testvm.reg", settings=REPORT,
         env={"TESTVM_MAIN_THROWS": "1", "TESTVM_EXCEPTION": BOOM, "TESTVM_STACK": "a.B.c(B.java:1);a.B.main(B.java:2)"},
         stderr=f'Exception in thread "main" {BOOM}\n\tat a.B.c(B.java:1)\n\tat a.B.main(B.java:2)\n',
         boxes=[f'Exception in thread "main" {BOOM}\n    at a.B.c(B.java:1)\n    at a.B.main(B.java:2)'],
         console_boxes=[], log=["ExceptionDescribe", "DestroyJavaVM", "Unload"]),
    Case("exception out of main without report", reg="jre13-testvm.reg",
         env={"TESTVM_MAIN_THROWS": "1", "TESTVM_EXCEPTION": BOOM},
         stderr=f'Exception in thread "main" {BOOM}\n', log_lacks=["CallObjectMethod"]),

    # Why a VM library did not load
    Case("reason a library did not load", reg="jre13-testvm.reg", lib="missing", settings=REPORT,
         boxes=["Could not load runtime library: {MISSING}\n\nThe specified module could not be found. (error 126)"],
         targets=("host",)),
    Case("library that is no program", settings=REPORT, files={"app\\runtime\\bin\\server\\jvm.dll": "text:no DLL"},
         boxes=["Could not load runtime library: {APP}\\runtime\\bin\\server\\jvm.dll\n\n"
                "{APP}\\runtime\\bin\\server\\jvm.dll is not a valid Win32 application. (error 193)"],
         targets=("host",)),
    # A library the program cannot load: a search passes over it and, where it
    # finds nothing else, says why it took none (with report or without); one the
    # registry names is loaded as ever, and report says why that failed.
    Case("library of the other width", settings=REPORT, files=OTHER_WIDTH, boxes=[OTHER_WIDTH_TEXT]),
    Case("library of the other width without report", files=OTHER_WIDTH, boxes=[OTHER_WIDTH_TEXT]),
    Case("library of the other architecture", files=PEER, boxes=[PEER_TEXT], bits=(64,)),
    Case("registered library of the other width", reg="jre13-testvm.reg", lib=PEER_LIB, files=OTHER_WIDTH_AT_LIB,
         settings=REPORT, boxes=["Could not load runtime library: " + PEER_LIB + "\n\n" + OTHER_WIDTH_TEXT]),
    Case("registered library of the other architecture", reg="jre13-testvm.reg", lib=PEER_LIB, files=PEER_AT_LIB,
         settings=REPORT, boxes=["Could not load runtime library: " + PEER_LIB + "\n\n" + PEER_TEXT], bits=(64,)),
    Case("registered library of the other architecture without report", reg="jre13-testvm.reg", lib=PEER_LIB,
         files=PEER_AT_LIB, boxes=["Could not load runtime library: " + PEER_LIB], bits=(64,)),

    # What min-java passed over
    Case("min-java names the runtime it passed over", settings=REPORT + ["min-java=21"],
         files={**runtime("app\\runtime", "17.0.2"), **runtime("app\\jre", "11")},
         boxes=["This application needs Java 21 or later. Found: Java 17 in {APP}\\runtime"]),
    Case("min-java that passed over nothing", settings=REPORT + ["min-java=21"],
         boxes=["This application needs Java 21 or later."]),
    Case("min-java without report", settings=["min-java=21"], files=runtime("app\\runtime", "17"), boxes=[LOCATE]),

    # java-url: Yes opens it, No does not; the console variant prints it
    Case("java-url asks, No opens nothing", settings=[f"java-url={URL}"], answer="no",
         boxes=[(LOCATE + ASK, MB_YESNO)], console_boxes=[LOCATE], stderr_console=f"Get Java from {URL}\n", shell=[]),
    Case("java-url asks, Yes opens it", settings=[f"java-url={URL}"], answer="yes",
         boxes=[(LOCATE + ASK, MB_YESNO)], shell=[("open", URL)], targets=("host",)),
    Case("java-url after min-java", settings=REPORT + ["min-java=21", f"java-url={URL}"], answer="yes",
         files=runtime("app\\runtime", "1.8.0_292"),
         boxes=[("This application needs Java 21 or later. Found: Java 8 in {APP}\\runtime" + ASK, MB_YESNO)],
         console_boxes=["This application needs Java 21 or later. Found: Java 8 in {APP}\\runtime"],
         stderr_console=f"Get Java from {URL}\n", shell=[("open", URL)], targets=("host",)),
    Case("java-url is not asked where a runtime was found", reg="jre13-testvm.reg", lib="missing",
         settings=[f"java-url={URL}"], answer="yes", boxes=["Could not load runtime library: {MISSING}"], shell=[]),

    # caption: every box's title
    Case("caption", reg="jre13-testvm.reg", settings=["caption=Zentrel 2.1 (beta)"], line="-cs Main",
         env={"TESTVM_CLASSES": ""}, caption="Zentrel 2.1 (beta)",
         boxes=["Warning: -cs option is no longer supported.", "Class not found: Main"]),
    # The caption is UTF-8, shown in any code page: Cyrillic under Wine's 1252 too.
    Case("caption in Cyrillic letters", reg="jre13-testvm.reg", settings=["caption=Прога 2.1"], line="-cs Main",
         env={"TESTVM_CLASSES": ""}, caption="Прога 2.1",
         boxes=["Warning: -cs option is no longer supported.", "Class not found: Main"]),
]

# The real OpenJDK (host): a refused option, a class of a newer class-file
# version (com.example.Newer, in Report.jar), main throwing, and min-java
# passing over it.
TEMURIN = Path("/usr/lib/jvm/temurin-25-jdk-amd64")
# None: the configured JDK ({JDK}).
JDKS = [("OpenJDK 17", None, ""),
        ("Temurin 25", TEMURIN, "" if (TEMURIN / "lib/server/libjvm.so").is_file() else f"{TEMURIN} is absent here")]
REAL = dict(reg="openjdk.reg", lib="libjvm", vars={"VERSION": "1.8"}, settings=REPORT, targets=("host",))
CASES += [
    Case("OpenJDK's refusal of an option in the box", line="-server -cp Zentrel.jar com.zentrel.gui.ZentrelGUI",
         jar=True, boxes=["Could not create Java VM\n\n" + REFUSED], stderr=REFUSED + "\n", **REAL),
    Case("OpenJDK's UnsupportedClassVersionError in the box", line="-cp Report.jar com.example.Newer",
         report_jar=True, stderr=None,
         box_has=["Class not found: com.example.Newer\n\njava.lang.UnsupportedClassVersionError: com/example/Newer "
                  "has been compiled by a more recent version of the Java Runtime (class file version 69.0)"],
         **REAL),
    Case("OpenJDK's exception out of main in a box", line="-cp Report.jar com.example.Boom", report_jar=True,
         stderr_has=[f'Exception in thread "main" {BOOM}\n\tat com.example.Boom.check(Boom.java:18)'],
         box_has=[f'Exception in thread "main" {BOOM}\n    at com.example.Boom.check(Boom.java:18)\n'
                  "    at com.example.Boom.start(Boom.java:14)\n    at com.example.Boom.main(Boom.java:10)"],
         stderr=None, **REAL),
    # A VM that ends the process while it starts: a heap it refuses, a module that
    # is missing (whose words go to standard output)
    *[Case(f"{vm} that ends while it starts says why", desktop=True, files=openjdk("app\\runtime"),
           stderr=None, vars={"JDK": str(jdk)} if jdk else {}, skip=skip, targets=("host",), **fields)
      for vm, jdk, skip in JDKS
      for fields in (dict(line="-Xms2g -Xmx1g -cp Zentrel.jar com.zentrel.gui.ZentrelGUI", settings=REPORT,
                          boxes=["Could not create Java VM\n\n" + INIT
                                 + "\nInitial heap size set to a larger value than the maximum heap size"]),
                     dict(line="-m nosuch.mod", settings=REPORT + ["java-main=on"],
                          boxes=["Could not create Java VM\n\n" + BOOT
                                 + "\njava.lang.module.FindException: Module nosuch.mod not found"]))],
    Case("OpenJDK passed over by min-java", settings=REPORT + ["min-java=21"], files=openjdk("app\\runtime"),
         boxes=["This application needs Java 21 or later. Found: Java {JDK_VERSION} in {APP}\\runtime"],
         targets=("host",)),
]

"""javamain.py - whole-process runs of what the launcher does as the java program
does it, each behind its setting: the exit status of a finished run
(status=java), the runtime's own launcher helper with the java program's
options for jars and modules, main's own thread and sun.java.command
(java-main=on), and the options file beside the program (options-file=on).

The test VM shows what the VM is handed (it has no launcher helper, so the class
is then looked for the specified way); the real OpenJDK 17 runs the applications
of tests/fixtures/javamain (built into {BUILD}/javamain), and a Java 25 JDK runs
an instance main method where the machine has one (JVMSTUB_JDK25, else
/usr/lib/jvm/temurin-25-jdk-amd64).
"""

import os
from pathlib import Path

from case import Case, Utf8

EXCEPTION = 'Exception in thread "main" java.lang.RuntimeException: thrown by the test VM\n'
REG = {"1.2": "jre13-testvm.reg", "1.1": "jre11-testvm.reg"}
JAVA_MAIN = ["java-main=on"]
JDK25 = Path(os.environ.get("JVMSTUB_JDK25", "/usr/lib/jvm/temurin-25-jdk-amd64"))

# The built-in command line with java-main=on on the test VM: sun.java.command and
# the exit hook follow the options; the VM is made on a thread of its own, whose
# stack the VM's default gives (the test VM's 409600 bytes, which Windows rounds
# up to a size of its own); without a helper the class is looked for as ever.
BUILTIN_JAVA_MAIN = ["GetDefaultJavaVMInitArgs version=0x00010002", "GetDefaultJavaVMInitArgs version=0x00010001",
                     "CreateJavaVM version=0x00010002", "Thread other stack=409600", "nOptions=6 ignoreUnrecognized=0",
                     "option[0]=-Djava.class.path=.", "option[1]=-Dcom.zentrel.log=false",
                     "option[2]=-Dcom.zentrel.windowlog=false", "option[3]=-Djava.class.path=Zentrel.jar",
                     "option[4]=-Dsun.java.command=com.zentrel.gui.ZentrelGUI", "option[5]=exit extraInfo=set",
                     "FindClass sun/launcher/LauncherHelper", "ExceptionClear", "FindClass com/zentrel/gui/ZentrelGUI",
                     "GetStaticMethodID main ([Ljava/lang/String;)V", "FindClass java/lang/String", "NewObjectArray 0",
                     "CallStaticVoidMethod main args=0", "ExceptionOccurred 0", "DestroyJavaVM", "Unload"]


THREAD = {"TESTVM_LOG_THREAD": "1"}

CASES = [
    # status=java: a main that returns ends with 0, one that throws with 1, on
    # either generation; without it every run ends with 1.
    *[Case(f"status=java after main returned ({generation})", reg=reg, settings=["status=java"], status=0,
           log=["CallStaticVoidMethod main args=0", "ExceptionOccurred 0", "DestroyJavaVM", "Unload"])
      for generation, reg in REG.items()],
    *[Case(f"status=java after main threw ({generation})", reg=reg, settings=["status=java"], status=1,
           env={"TESTVM_MAIN_THROWS": "1"}, stderr=EXCEPTION,
           log=["ExceptionOccurred 1", "ExceptionDescribe", "DestroyJavaVM", "Unload"])
      for generation, reg in REG.items()],
    Case("status off after main returned", reg=REG["1.2"], status=1, log=["ExceptionOccurred 0", "DestroyJavaVM"]),
    # A failure before main keeps its own status.
    Case("status=java when the class is missing", reg=REG["1.2"], settings=["status=java"],
         env={"TESTVM_CLASSES": "other/Main"}, boxes=["Class not found: com.zentrel.gui.ZentrelGUI"]),
    Case("OpenJDK with status=java", reg="openjdk.reg", lib="libjvm", vars={"VERSION": "1.8"}, jar=True,
         settings=["status=java"], status=0, stdout_has=["args=0\n"], targets=("host",)),

    # java-main=on on the test VM: what the VM receives, and where it is made
    Case("java-main on the built-in command line", reg=REG["1.2"], settings=JAVA_MAIN, env=THREAD,
         log=BUILTIN_JAVA_MAIN, log_exact=True, targets=("host",)),
    Case("java-main on the built-in command line (Windows)", reg=REG["1.2"], settings=JAVA_MAIN, env=THREAD,
         log=[line for line in BUILTIN_JAVA_MAIN if not line.startswith("Thread")], log_lacks=["Thread first"],
         targets=("wine",)),
    Case("java-main: the java program's module options", reg=REG["1.2"], settings=JAVA_MAIN,
         line="-Xss3m -p mods --add-opens java.base/java.lang=ALL-UNNAMED --module-path=more --class-path a.jar "
              "--add-modules ALL-DEFAULT -cp -p --enable-native-access m.a -m m.a/p.Main -p x",
         env={**THREAD, "TESTVM_CLASSES": "m/a/p/Main"},
         log=["CreateJavaVM version=0x00010002", "Thread other stack=3145728", "nOptions=12 ignoreUnrecognized=0",
              "option[0]=-Djava.class.path=.", "option[1]=-Xss3m", "option[2]=--module-path=mods",
              "option[3]=--add-opens=java.base/java.lang=ALL-UNNAMED", "option[4]=--module-path=more",
              "option[5]=-Djava.class.path=a.jar", "option[6]=--add-modules=ALL-DEFAULT",
              "option[7]=-Djava.class.path=-p", "option[8]=--enable-native-access=m.a",
              "option[9]=-Djdk.module.main=m.a", "option[10]=-Dsun.java.command=m.a/p.Main -p x",
              "option[11]=exit extraInfo=set", "FindClass sun/launcher/LauncherHelper", "ExceptionClear",
              "FindClass m/a/p/Main", "CallStaticVoidMethod main args=2", "arg[0]=-p", "arg[1]=x"]),
    Case("java-main: --module= and --class-path=", reg=REG["1.2"], settings=JAVA_MAIN,
         line="--class-path=b.jar --module=m.b", env={"TESTVM_CLASSES": "m/b"},
         log=["nOptions=5 ignoreUnrecognized=0", "option[1]=-Djava.class.path=b.jar", "option[2]=-Djdk.module.main=m.b",
              "option[3]=-Dsun.java.command=m.b", "FindClass m/b", "CallStaticVoidMethod main args=0"]),
    Case("java-main: a jar is the class path", reg=REG["1.2"], settings=JAVA_MAIN,
         line="-cp other.jar -jar app.jar a b", boxes=["Class not found: app.jar"],
         log=["nOptions=5 ignoreUnrecognized=0", "option[1]=-Djava.class.path=other.jar",
              "option[2]=-Djava.class.path=app.jar", "option[3]=-Dsun.java.command=app.jar a b",
              "option[4]=exit extraInfo=set", "FindClass sun/launcher/LauncherHelper", "ExceptionClear",
              "FindClass app/jar", "Exit"]),
    Case("java-main: sun.java.command with the program's own arguments", reg=REG["1.2"],
         settings=JAVA_MAIN + ["pass-args=on"], line="-jar app.jar a", args=["b c", "d"],
         boxes=["Class not found: app.jar"], log=["option[2]=-Dsun.java.command=app.jar a b c d"]),
    # The splash screen is the launcher's: the VM never sees -splash (the test VM's
    # runtime has no splash-screen library, so there is none to show).
    Case("java-main: -splash is not the VM's", reg=REG["1.2"], settings=JAVA_MAIN,
         line="-splash:s.png -cp Zentrel.jar com.zentrel.gui.ZentrelGUI",
         log=["nOptions=4 ignoreUnrecognized=0", "option[1]=-Djava.class.path=Zentrel.jar",
              "option[2]=-Dsun.java.command=com.zentrel.gui.ZentrelGUI", "DestroyJavaVM"]),
    Case("java-main: a spaced option at the end keeps its form", reg=REG["1.2"], settings=JAVA_MAIN,
         line="-Dx=1 --add-opens", log=["Exit"], log_exact=True),
    Case("java-main off: the java program's options go to the VM as written", reg=REG["1.2"],
         line="-p mods -m m.a/p.Main", env={"TESTVM_CLASSES": "mods"},
         log=["nOptions=2 ignoreUnrecognized=0", "option[0]=-Djava.class.path=.", "option[1]=-p",
              "FindClass mods", "CallStaticVoidMethod main args=2", "arg[0]=-m", "arg[1]=m.a/p.Main"]),
    Case("java-main on a 1.1 runtime", reg=REG["1.1"], settings=JAVA_MAIN,
         log=["CreateJavaVM version=0x00010001", "FindClass com/zentrel/gui/ZentrelGUI", "DestroyJavaVM"],
         log_lacks=["FindClass sun/launcher", "ExceptionClear", "GetDefaultJavaVMInitArgs version=0x00010002"]),
    Case("java-main: -Xss sizes main's thread", reg=REG["1.2"], settings=JAVA_MAIN, env=THREAD,
         line="-Xss1g -ss2m -cp Zentrel.jar com.zentrel.gui.ZentrelGUI",
         log=["Thread other stack=2097152", "option[1]=-Xss1g", "option[2]=-Xss2m"],
         log_lacks=["GetDefaultJavaVMInitArgs version=0x00010001"]),
    Case("java-main off: the VM is made on the first thread", reg=REG["1.2"], env=THREAD,
         log=["CreateJavaVM version=0x00010002", "nOptions=4 ignoreUnrecognized=0", "Unload"],
         log_lacks=["Thread other"]),
]


def app(**files):
    """The executable jar and its lib/dep.jar beside the program, with more files."""
    return {"app\\app.jar": "link:{BUILD}/javamain/app/app.jar",
            "app\\lib\\dep.jar": "link:{BUILD}/javamain/app/lib/dep.jar", **files}


def runtime(home, folder="app\\runtime"):
    """A runtime folder of the Windows layout whose VM library and release are home's."""
    return {f"{folder}\\bin\\server\\jvm.dll": f"link:{home}/lib/server/libjvm.so",
            f"{folder}\\release": f"link:{home}/release"}


OPENJDK = runtime("{JDK}")
REAL = dict(settings=JAVA_MAIN, targets=("host",), stderr=None)

CASES += [
    # The real VM: manifests, the main thread, modules, the helper's refusals
    Case("OpenJDK runs an executable jar", line="-Xmx300m -jar app.jar", files=app(**OPENJDK),
         stdout_has=["dep=lib/dep.jar\n", "opens=true\n", "command=app.jar\n", "thread=main\n",
                     "MaxHeapSize=314572800\n"], **REAL),
    # The jar by the program's folder, from another folder: the helper opens it too.
    Case("OpenJDK runs the jar %EXEDIR% names", line="-jar %EXEDIR%\\app.jar", files=app(**OPENJDK), cwd="elsewhere",
         settings=JAVA_MAIN + ["expand=on"], targets=("host",), stderr=None,
         stdout_has=["dep=lib/dep.jar\n", "command={VMAPP}app.jar\n"]),
    # What jps shows names the program's own arguments too, as java's does.
    Case("OpenJDK: sun.java.command with the program's own arguments", line="-jar app.jar one",
         args=["two", "\u00e9t\u00e9"], files=app(**OPENJDK), settings=JAVA_MAIN + ["pass-args=on"],
         targets=("host",), stderr=None, stdout_has=[Utf8("command=app.jar one two \u00e9t\u00e9\n")]),
    Case("OpenJDK: main's stack is the -Xss size", line="-Xss64m -jar app.jar depth=600000",
         files=app(**OPENJDK), stdout_has=["depth 600000 reached\n"], **REAL),
    Case("OpenJDK: System.exit's status", line="-jar app.jar exit=7", files=app(**OPENJDK), status=7, **REAL),
    Case("OpenJDK: status=java after main threw", line="-jar app.jar throw", files=app(**OPENJDK),
         settings=JAVA_MAIN + ["status=java"], status=1, targets=("host",), stderr=None,
         stderr_has=['Exception in thread "main" java.lang.IllegalStateException: thrown by the application']),
    Case("OpenJDK: the helper's refusal of a class", line="-cp app.jar com.zentrel.Missing", files=app(**OPENJDK),
         boxes=["Class not found: com.zentrel.Missing"],
         stderr_has=["Error: Could not find or load main class com.zentrel.Missing\n"], **REAL),
    # With report=on the helper's words, which it prints on System.err, follow in the box.
    Case("OpenJDK: the helper's refusal in a report", line="-cp app.jar com.zentrel.Missing", files=app(**OPENJDK),
         settings=JAVA_MAIN + ["report=on"], targets=("host",),
         boxes=["Class not found: com.zentrel.Missing\n\nError: Could not find or load main class "
                "com.zentrel.Missing\nCaused by: java.lang.ClassNotFoundException: com.zentrel.Missing"]),
    Case("OpenJDK: a jar without Main-Class", line="-jar lib/dep.jar", files=app(**OPENJDK),
         boxes=["Class not found: lib/dep.jar"], stderr_has=["no main manifest attribute, in lib/dep.jar"], **REAL),
    Case("OpenJDK runs a module from a module path", files={**OPENJDK, "app\\mods": "link:{BUILD}/javamain/mods"},
         line="-p mods --module com.zentrel.mods.app/com.zentrel.mods.app.Main one two",
         stdout_has=["module=com.zentrel.mods.app\n", "greeting=from com.zentrel.mods.lib\n",
                     "command=com.zentrel.mods.app/com.zentrel.mods.app.Main one two\n", "args=one,two\n"], **REAL),
    Case("jlink's runtime beside the program runs its module", line="-m com.zentrel.mods.app x",
         files=runtime("{BUILD}/javamain/runtime"),
         stdout_has=["module=com.zentrel.mods.app\n", "greeting=from com.zentrel.mods.lib\n",
                     "command=com.zentrel.mods.app x\n", "args=x\n"], **REAL),
    # The VM itself ends the process when its boot layer lacks the module.
    Case("OpenJDK: a module the runtime lacks", line="-m com.zentrel.absent", files=OPENJDK,
         stdout_has=["Module com.zentrel.absent not found"], **REAL),
]

if (JDK25 / "lib" / "server" / "libjvm.so").exists():
    CASES.append(Case("Java 25 runs an instance main method", line="-cp instance Instance",
                      files={**runtime(str(JDK25)), "app\\instance": "link:{BUILD}/javamain/instance"},
                      stdout_has=["instance main on main\n"], **REAL))
else:
    print(f"javamain: no Java 25 JDK at {JDK25} (JVMSTUB_JDK25): the instance main case is left out")

# options-file=on: the options file beside the program (launcher.vmoptions beside
# launcher and launcher.exe alike), its options after the built-in ones.
OPTIONS_FILE = "app\\launcher.vmoptions"
WITH_FILE = ["options-file=on"]
FILE_REFUSED = dict(settings=WITH_FILE, log_lacks=["CreateJavaVM"])

CASES += [
    Case("options file after the built-in options", reg=REG["1.2"], settings=WITH_FILE,
         files={OPTIONS_FILE: "text:\xef\xbb\xbf# set by the administrator\r\n\r\n  -Xmx512m \t\r\n"
                              "-Dgreeting=two words\n#-Xmx1g\n-Xss2m"},
         log=["nOptions=7 ignoreUnrecognized=0", "option[3]=-Djava.class.path=Zentrel.jar", "option[4]=-Xmx512m",
              "option[5]=-Dgreeting=two words", "option[6]=-Xss2m", "FindClass com/zentrel/gui/ZentrelGUI"]),
    Case("options file with java-main: after the options, before what java adds", reg=REG["1.2"],
         settings=WITH_FILE + JAVA_MAIN, line="-jar app.jar", files={OPTIONS_FILE: "text:-Xmx1g\n"},
         boxes=["Class not found: app.jar"],
         log=["option[1]=-Djava.class.path=app.jar", "option[2]=-Dsun.java.command=app.jar",
              "option[3]=exit extraInfo=set", "option[4]=-Xmx1g"]),
    Case("options file that is empty", reg=REG["1.2"], settings=WITH_FILE, files={OPTIONS_FILE: "text:"},
         log=["nOptions=4 ignoreUnrecognized=0", "DestroyJavaVM"]),
    Case("no options file", reg=REG["1.2"], settings=WITH_FILE, log=["nOptions=4 ignoreUnrecognized=0", "DestroyJavaVM"]),
    Case("options file without the setting", reg=REG["1.2"], files={OPTIONS_FILE: "text:-Xmx1g\nnot an option\n"},
         log=["nOptions=4 ignoreUnrecognized=0", "DestroyJavaVM"]),
    Case("options file with a line that is no option", reg=REG["1.2"],
         files={OPTIONS_FILE: "text:-Xmx512m\r\n\r\n  Xmx2g  \r\n-Dafter=1\n"},
         boxes=["{APP}\\launcher.vmoptions, line 3: not a VM option: Xmx2g"], **FILE_REFUSED),
    Case("options file with a NUL in a line", reg=REG["1.2"], files={OPTIONS_FILE: "text:-Da=b\x00c\n"},
         boxes=["{APP}\\launcher.vmoptions, line 1: not a VM option: -Da=b"], **FILE_REFUSED),
    Case("options file that is too long", reg=REG["1.2"], files={OPTIONS_FILE: "text:" + "#" * 65537},
         boxes=["The options file {APP}\\launcher.vmoptions holds more than 65536 bytes"], **FILE_REFUSED),
    Case("options file of the longest length", reg=REG["1.2"], settings=WITH_FILE,
         files={OPTIONS_FILE: "text:-Xmx1g\n" + "#" * (65536 - 7)}, log=["option[4]=-Xmx1g", "DestroyJavaVM"]),
    Case("options file that is a folder", reg=REG["1.2"], files={OPTIONS_FILE + "\\x": "text:"},
         boxes=["Could not read the options file {APP}\\launcher.vmoptions"], **FILE_REFUSED),
    Case("OpenJDK: the options file's -Xmx wins", line="-Xmx300m -jar app.jar", files=app(**OPENJDK,
         **{OPTIONS_FILE: "text:-Xmx512m\n"}), settings=JAVA_MAIN + WITH_FILE, targets=("host",), stderr=None,
         stdout_has=["MaxHeapSize=536870912\n", "dep=lib/dep.jar\n"]),
]

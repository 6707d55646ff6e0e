"""runtimes.py - whole-process runs of the places current runtimes are found in
(a runtime folder beside the program, the Java 9+ keys, JAVA_HOME, PATH), of the
packager's settings, and of where a VM library's own DLLs come from.

Which runtime a run took shows in how it ends: the runtime that should be taken
is the full test VM, the ones that should not are the variant without
JNI_CreateJavaVM ("Could not create Java VM"). On the host the real OpenJDK
runs the sample from each place, through a runtime folder in the Windows layout
made of symbolic links into the JDK.
"""

from case import Case

JAVASOFT = r"HKEY_LOCAL_MACHINE\Software\JavaSoft"
LOCATE = "Could not locate Java runtime"
CREATE = "Could not create Java VM"
WRONG = "testvm_nocreate"  # a runtime that must not be taken
SERVER = r"bin\server\jvm.dll"

# The built-in command line on the 1.2 start-up, as the test VM logs it.
RUN_1_2 = dict(log=[
    "GetDefaultJavaVMInitArgs version=0x00010002", "CreateJavaVM version=0x00010002",
    "nOptions=4 ignoreUnrecognized=0", "option[0]=-Djava.class.path=.", "option[1]=-Dcom.zentrel.log=false",
    "option[2]=-Dcom.zentrel.windowlog=false", "option[3]=-Djava.class.path=Zentrel.jar",
    "FindClass com/zentrel/gui/ZentrelGUI", "GetStaticMethodID main ([Ljava/lang/String;)V",
    "FindClass java/lang/String", "NewObjectArray 0", "CallStaticVoidMethod main args=0", "ExceptionOccurred 0",
    "DestroyJavaVM", "Unload"], log_exact=True)
NOT_TAKEN = dict(boxes=[CREATE])


def runtime(folder, variant="testvm", vm="server", release=None):
    """A runtime folder below {TMP} whose VM library is `variant`."""
    files = {f"{folder}\\bin\\{vm}\\jvm.dll": variant}
    if release is not None:
        files[f"{folder}\\release"] = f'text:IMPLEMENTOR="jvmstub"\nJAVA_VERSION="{release}"\n'
    return files


def reg_path(text):
    """A path below {TMP} as a .reg string value."""
    return '"@TMP@' + ("\\" + text).replace("\\", "\\\\") + '"'


def key(name, version, home, lib=None):
    """A Java 9+ key (JRE or JDK) naming `version`, its runtime in {TMP}\\home."""
    text = f'[{JAVASOFT}\\{name}]\n"CurrentVersion"="{version}"\n\n[{JAVASOFT}\\{name}\\{version}]\n'
    text += f'"JavaHome"={reg_path(home)}\n'
    if lib is not None:
        text += f'"RuntimeLib"={reg_path(lib)}\n'
    return text + "\n"


def old_key(lib_path, version="1.3"):
    """The Java Runtime Environment key naming a runtime whose library is `lib_path` (.reg text)."""
    return (f'[{JAVASOFT}\\Java Runtime Environment]\n"CurrentVersion"="{version}"\n\n'
            f'[{JAVASOFT}\\Java Runtime Environment\\{version}]\n"JavaHome"="C:\\\\jre"\n'
            f'"RuntimeLib"={lib_path}\n\n')


def registry(*sections):
    return "REGEDIT4\n\n" + "".join(sections)


def on_path(folder):
    """Environment that puts {TMP}\\folder\\bin on the PATH, for each target: Wine
    builds a program's PATH from its registry and puts WINEPATH in front."""
    return [("host", {"PATH": "/usr/bin:{HOSTTMP}/" + folder + "/bin"}),
            ("wine", {"WINEPATH": "{TMP}\\" + folder + "\\bin"})]


def both(name, per_target, **fields):
    """One case per target, each with its own environment."""
    return [Case(name, env=env, targets=(target,), **fields) for target, env in per_target]


CASES = [
    # Each place, alone
    Case("runtime folder beside the program", files=runtime("app\\runtime"), **RUN_1_2),
    Case("jre folder beside the program, client VM", files=runtime("app\\jre", vm="client"), **RUN_1_2),
    Case("Java 9+ JRE key", reg_text=registry(key("JRE", "17", "jre17")), files=runtime("jre17"), **RUN_1_2),
    Case("Java 9+ JDK key with its own RuntimeLib", reg_text=registry(key("JDK", "11.0.2", "jdk", "lib\\vm.dll")),
         files={"lib\\vm.dll": "testvm"}, **RUN_1_2),
    # The 1.2 start-up for every runtime found so, whatever its version says.
    Case("Java 9+ key that names version 1.1", reg_text=registry(key("JRE", "1.1", "old")), files=runtime("old"),
         **RUN_1_2),
    Case("JAVA_HOME", env={"JAVA_HOME": "{TMP}\\jh"}, files=runtime("jh"), **RUN_1_2),
    *both("runtime bin folder on PATH", on_path("onpath"), files=runtime("onpath"), **RUN_1_2),

    # Of the two Java 9+ keys the higher version; the JRE key on a tie
    Case("JDK key of a higher version than the JRE key",
         reg_text=registry(key("JRE", "11.0.2", "jre"), key("JDK", "17", "jdk")),
         files={**runtime("jre", WRONG), **runtime("jdk")}, **RUN_1_2),
    Case("JRE and JDK keys of one version", reg_text=registry(key("JRE", "17.0.2", "jre"), key("JDK", "17.0.2", "jdk")),
         files={**runtime("jre"), **runtime("jdk", WRONG)}, **RUN_1_2),
    Case("versions compared as numbers", reg_text=registry(key("JRE", "17.0.10", "jre"), key("JDK", "17.0.9", "jdk")),
         files={**runtime("jre"), **runtime("jdk", WRONG)}, **RUN_1_2),

    # A runtime whose VM library is of another machine than the program's is passed over
    Case("a runtime of the other architecture is passed over", env={"JAVA_HOME": "{TMP}\\jh"},
         files={"app\\runtime\\bin\\server\\jvm.dll": "image:peer", **runtime("jh")}, bits=(64,), **RUN_1_2),
    Case("a runtime of the other width is passed over", reg_text=registry(key("JRE", "17", "jre17")),
         files={"app\\jre\\bin\\server\\jvm.dll": "image:other", **runtime("jre17")}, **RUN_1_2),

    # Several places: the first one wins
    Case("runtime folder before everything else",
         reg_text=registry(key("JRE", "17", "jre17")), env={"JAVA_HOME": "{TMP}\\jh"},
         files={**runtime("app\\runtime"), **runtime("app\\jre", WRONG), **runtime("jre17", WRONG),
                **runtime("jh", WRONG)}, **RUN_1_2),
    Case("jre folder before the keys", reg_text=registry(key("JRE", "17", "jre17")),
         files={**runtime("app\\jre"), **runtime("jre17", WRONG)}, **RUN_1_2),
    Case("keys before JAVA_HOME", reg_text=registry(key("JDK", "17", "jdk")), env={"JAVA_HOME": "{TMP}\\jh"},
         files={**runtime("jdk"), **runtime("jh", WRONG)}, **RUN_1_2),
    *both("JAVA_HOME before PATH", [(t, {**env, "JAVA_HOME": "{TMP}\\jh"}) for t, env in on_path("onpath")],
          files={**runtime("jh"), **runtime("onpath", WRONG)}, **RUN_1_2),
    *both("the first runtime on PATH", [("host", {"PATH": "{HOSTTMP}/none/bin:{HOSTTMP}/a/bin:{HOSTTMP}/b/bin"}),
                                        ("wine", {"WINEPATH": "{TMP}\\none\\bin;{TMP}\\a\\bin;{TMP}\\b\\bin"})],
          files={**runtime("a"), **runtime("b", WRONG)}, **RUN_1_2),

    # A place that names a missing library is passed over; a library that is there
    # but does not load ends the launch
    Case("JAVA_HOME without a VM library", env={"JAVA_HOME": "{TMP}\\jh"}, files={"jh\\bin\\java.exe": "text:"},
         boxes=[LOCATE]),
    Case("Java 9+ key whose RuntimeLib is missing",
         reg_text=registry(key("JRE", "17", "jre17", "missing\\jvm.dll")), files=runtime("jre17", WRONG),
         boxes=[LOCATE]),
    Case("runtime folder without its library, then JAVA_HOME", env={"JAVA_HOME": "{TMP}\\jh"},
         files={"app\\runtime\\bin\\jvm.dll": "testvm", **runtime("jh")}, **RUN_1_2),
    Case("runtime folder whose library does not load", files={"app\\runtime\\bin\\server\\jvm.dll": "text:no DLL"},
         boxes=["Could not load runtime library: {APP}\\runtime\\bin\\server\\jvm.dll"]),

    # The old keys, when they name a runtime, are all there is
    Case("old keys come before a runtime folder", reg="jre13-testvm.reg", lib=WRONG, files=runtime("app\\runtime"),
         **NOT_TAKEN),
    Case("old keys with a missing library end as they always did", reg="jre13-testvm.reg", lib="missing",
         env={"JAVA_HOME": "{TMP}\\jh"}, files={**runtime("app\\runtime"), **runtime("jh")},
         boxes=["Could not load runtime library: {MISSING}"]),

    # runtime=FOLDER: tried before the registry
    Case("runtime setting before the old keys", reg="jre13-testvm.reg", lib=WRONG, settings=["runtime=bundled"],
         files=runtime("app\\bundled"), **RUN_1_2),
    Case("runtime setting to a folder beside the program's", settings=["runtime=..\\shared"], files=runtime("shared"),
         **RUN_1_2),
    Case("runtime setting naming no runtime", reg="jre13-testvm.reg", settings=["runtime=bundled"],
         files={"app\\bundled\\bin\\java.exe": "text:"}, log=RUN_1_2["log"]),
    Case("runtime setting off", reg="jre13-testvm.reg", lib=WRONG, files=runtime("app\\bundled"), **NOT_TAKEN),

    # min-java=N: every place passes over a runtime known to be older
    Case("min-java passes over the old keys", reg="jre13-testvm.reg", lib=WRONG, settings=["min-java=11"],
         files=runtime("app\\runtime", release="17.0.2"), **RUN_1_2),
    Case("min-java takes a runtime of that version", reg="jre13-testvm.reg", lib=WRONG, settings=["min-java=3"],
         files=runtime("app\\runtime"), **NOT_TAKEN),
    Case("min-java off", reg="jre13-testvm.reg", lib=WRONG, files=runtime("app\\runtime", release="17"), **NOT_TAKEN),
    Case("min-java passes over an older release", settings=["min-java=17"], env={"JAVA_HOME": "{TMP}\\jh"},
         files={**runtime("app\\runtime", WRONG, release="1.8.0_292"), **runtime("jh", release="17")}, **RUN_1_2),
    Case("min-java takes a runtime whose version is unknown", settings=["min-java=17"],
         files={**runtime("app\\runtime"), "app\\runtime\\release": 'text:IMPLEMENTOR="jvmstub"\n'}, **RUN_1_2),
    Case("min-java passes over an older Java 9+ key", settings=["min-java=17"],
         reg_text=registry(key("JDK", "11", "jdk")), env={"JAVA_HOME": "{TMP}\\jh"},
         files={**runtime("jdk", WRONG, release="17"), **runtime("jh", release="17")}, **RUN_1_2),
    Case("min-java with nothing new enough", settings=["min-java=21"], files=runtime("app\\runtime", release="17"),
         boxes=[LOCATE]),

    # chdir=on: the program's folder is the current directory, so a library named
    # relative to it is found from anywhere (on the host, where a relative name
    # means the current directory alone; see below for Windows)
    Case("chdir on", reg_text=registry(old_key('".\\\\testvm.dll"')), settings=["chdir=on"],
         files={"app\\testvm.dll": "testvm"}, cwd="elsewhere", log=["CreateJavaVM version=0x00010002", "Unload"],
         targets=("host",)),
    Case("chdir off", reg_text=registry(old_key('".\\\\testvm.dll"')), files={"app\\testvm.dll": "testvm"},
         cwd="elsewhere", boxes=["Could not load runtime library: .\\testvm.dll"], targets=("host",)),

    # pass-args=on: the program's arguments follow the built-in ones
    Case("pass-args on", reg="jre13-testvm.reg", settings=["pass-args=on"],
         line="-cp Zentrel.jar com.zentrel.gui.ZentrelGUI built-in",
         args=["one", "two words", 'say "hi"', "C:\\dir\\", "", "a\\\\\"b"],
         log=["CallStaticVoidMethod main args=7", "arg[0]=built-in", "arg[1]=one", "arg[2]=two words",
              'arg[3]=say "hi"', "arg[4]=C:\\dir\\", "arg[5]=", 'arg[6]=a\\\\"b', "DestroyJavaVM"]),
    Case("pass-args on without arguments", reg="jre13-testvm.reg", settings=["pass-args=on"], **RUN_1_2),
    # Without a class built in they would be options and the class: they are left out.
    Case("pass-args on, no class built in", reg="jre13-testvm.reg", settings=["pass-args=on"],
         line="-Dbuilt=in -cp Zentrel.jar", args=["-XX:OnError=calc", "-cp", "x.jar", "com.example.Other", "a"],
         log_lacks=["GetDefaultJavaVMInitArgs", "CreateJavaVM", "FindClass"]),
    Case("pass-args off", reg="jre13-testvm.reg", args=["one", "two"], **RUN_1_2),
    Case("every setting on", settings=["runtime=rt", "min-java=9", "chdir=on", "pass-args=on"], cwd="elsewhere",
         files=runtime("app\\rt", release="11.0.2"), args=["x"],
         log=["CreateJavaVM version=0x00010002", "CallStaticVoidMethod main args=1", "arg[0]=x", "Unload"]),
]

# Where the VM library's own DLLs come from (Windows): testvm_helped imports
# testvm_helper.dll, which logs the path it was loaded from. The library lies in
# {TMP}\rt\bin\server, the launcher in {TMP}\app.
def helped(name, helpers, cwd=None, **fields):
    files = {"rt\\bin\\server\\jvm.dll": "testvm_helped"}
    files.update({f"{folder}\\testvm_helper.dll": "testvm_helper" for folder in helpers})
    return Case(name, reg_text=registry(old_key(reg_path("rt\\bin\\server\\jvm.dll"))), files=files, cwd=cwd,
                targets=("wine",), **fields)


def helper_from(folder, directory="cwd"):
    return dict(log=[f"Helper {{TMP}}\\{folder}\\testvm_helper.dll", f"Directory {{TMP}}\\{directory}",
                     "CreateJavaVM version=0x00010002", "Unload"],
                log_lacks=["Helper {TMP}\\cwd"])


CASES += [
    helped("VM library's DLL from the folder above it", ["rt\\bin"], **helper_from("rt\\bin", "app")),
    helped("VM library's DLL from its own folder", ["rt\\bin\\server"], **helper_from("rt\\bin\\server", "app")),
    helped("VM library's DLL from the launcher's folder", ["app"], **helper_from("app", "app")),
    helped("VM library's DLL only in the current directory", ["cwd"], cwd="cwd",
           boxes=["Could not load runtime library: {TMP}\\rt\\bin\\server\\jvm.dll"], log_lacks=["Helper"]),
    helped("VM library's DLL planted in the current directory", ["rt\\bin", "cwd"], cwd="cwd",
           **helper_from("rt\\bin")),
    Case("runtime folder whose VM library needs a DLL from its bin folder", targets=("wine",),
         files={**runtime("app\\runtime", "testvm_helped"), "app\\runtime\\bin\\testvm_helper.dll": "testvm_helper"},
         log=["Helper {TMP}\\app\\runtime\\bin\\testvm_helper.dll", "Directory {TMP}\\app",
              "Library {TMP}\\app\\runtime\\bin\\server\\jvm.dll"] + RUN_1_2["log"],
         log_exact=True),
    # A library in a drive root's bin folder: the folder above it is the root itself.
    Case("VM library's DLL from the root of a drive", drive=True, targets=("wine",),
         reg_text=registry(old_key('"@DRIVE@\\\\bin\\\\jvm.dll"')),
         files={"drive\\bin\\jvm.dll": "testvm_helped", "drive\\testvm_helper.dll": "testvm_helper"},
         log=["Helper Y:\\testvm_helper.dll", "CreateJavaVM version=0x00010002", "Unload"]),
    # chdir=on under Windows: the helper logs the current directory
    helped("chdir on (Windows)", ["rt\\bin"], cwd="elsewhere", settings=["chdir=on"],
           **helper_from("rt\\bin", "app")),
    helped("chdir off (Windows)", ["rt\\bin"], cwd="elsewhere", **helper_from("rt\\bin", "elsewhere")),
]


# The real OpenJDK from each place (host): a runtime folder in the Windows layout
# whose VM library and release file are links into the JDK.
def openjdk(folder):
    return {f"{folder}\\{SERVER}": "link:{JDK}/lib/server/libjvm.so", f"{folder}\\release": "link:{JDK}/release"}


SAMPLE = dict(jar=True, targets=("host",), stdout_has=[
    "com.zentrel.log=false\n", "com.zentrel.windowlog=false\n", "java.class.path=Zentrel.jar\n", "args=0\n"])

CASES += [
    Case("OpenJDK from a runtime folder", files=openjdk("app\\runtime"), **SAMPLE),
    Case("OpenJDK from a jre folder", files=openjdk("app\\jre"), **SAMPLE),
    Case("OpenJDK from the Java 9+ JRE key", reg_text=registry(key("JRE", "17", "jdk17")), files=openjdk("jdk17"),
         **SAMPLE),
    Case("OpenJDK from the Java 9+ JDK key", reg_text=registry(key("JDK", "17.0.2", "jdk17")), files=openjdk("jdk17"),
         **SAMPLE),
    Case("OpenJDK from JAVA_HOME", env={"JAVA_HOME": "{TMP}/jdk17"}, files=openjdk("jdk17"), **SAMPLE),
    Case("OpenJDK from PATH", env={"PATH": "/usr/bin:{HOSTTMP}/jdk17/bin"}, files=openjdk("jdk17"), **SAMPLE),
    Case("OpenJDK from the runtime setting", settings=["runtime=..\\bundled"], files=openjdk("bundled"), **SAMPLE),
    Case("OpenJDK of at least the minimum version", settings=["min-java=17"], files=openjdk("app\\runtime"),
         **SAMPLE),
    Case("OpenJDK below the minimum version", settings=["min-java=18"], files=openjdk("app\\runtime"),
         jar=True, boxes=[LOCATE], targets=("host",)),
    Case("OpenJDK started from another folder with chdir on", settings=["chdir=on"], cwd="elsewhere",
         files=openjdk("app\\runtime"), **SAMPLE),
    Case("OpenJDK started from another folder with chdir off", cwd="elsewhere", files=openjdk("app\\runtime"),
         jar=True, boxes=["Class not found: com.zentrel.gui.ZentrelGUI"], stderr=None, targets=("host",)),
    Case("OpenJDK gets the program's arguments", settings=["pass-args=on"], args=["one", "two words"],
         files=openjdk("app\\runtime"), jar=True, targets=("host",),
         stdout_has=["args=2\n", "arg[0]=one\n", "arg[1]=two words\n"]),
]

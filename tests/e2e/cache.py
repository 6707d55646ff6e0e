"""cache.py - whole-process runs of the start-up cache (cache=on) with the test VM:
the options a VM receives at each start, for each kind of runtime, and the
runtimes and settings that get none. The test VM writes the file it is asked
for when it is destroyed, as a VM does at exit, so the starts after the first
show the file promoted and used. {CACHE} is the cache folder as the VM is given
it; a log line ending in "..." stands for the name the run chose.
"""

from case import Case
from runtimes import RUN_1_2, runtime

JAVA_HOME = {"JAVA_HOME": "{TMP}\\rt"}
JAVA = {"rt\\bin\\java.exe": "text:"}  # bin\java.exe in the runtime (bin/java on the host), which cannot run
BASE = {"rt\\bin\\server\\classes.jsa": "text:\xa2\xab\x0b\xf0"}  # a base archive's magic


def start(options, written=None):
    """The log lines of one start of the built-in command line: the VM's own
    four options, then `options`, then the run, and the file the VM writes."""
    head = [f"nOptions={4 + len(options)} ignoreUnrecognized=0", "option[0]=-Djava.class.path=.",
            "option[1]=-Dcom.zentrel.log=false", "option[2]=-Dcom.zentrel.windowlog=false",
            "option[3]=-Djava.class.path=Zentrel.jar"]
    lines = head + [f"option[{4 + i}]={option}" for i, option in enumerate(options)]
    lines += ["CallStaticVoidMethod main args=0", "DestroyJavaVM"]
    return lines + ([f"Archive written {written}"] if written else [])


def quiet(*tags):
    return [option for tag in tags for option in (f"-Xlog:{tag}*=off", f"-Xlog:{tag}*=error:stderr")]


CREATE_DYNAMIC = "-XX:ArchiveClassesAtExit={CACHE}..."
# A start that writes: the VM's output on standard error, and the hooks that keep the exit status.
WRITING = ["-XX:+DisplayVMOutputToStderr", "-Xlog:jni+resolve=off", "abort extraInfo=set", "exit extraInfo=set"]
# A start that knows the promoted file by its identity has the VM map it unchecked.
USE_DYNAMIC = ["-XX:SharedArchiveFile={CACHE}..."]

CASES = [
    # Each kind of runtime: a file made at the first start, promoted and used at the next ones
    Case("cache on: Java 17 makes and uses a dynamic archive", settings=["cache=on"], env=JAVA_HOME, starts=3,
         files={**runtime("rt", release="17.0.2"), **BASE},
         log=start([CREATE_DYNAMIC] + quiet("cds") + WRITING, "{CACHE}...") + start(USE_DYNAMIC + quiet("cds"))
         + start(USE_DYNAMIC + quiet("cds")), log_lacks=["Unrecognized option"]),
    # The VM's line that names the configuration it recorded stays off both streams (stderr must be empty)
    Case("cache on: Java 25 with java.exe records the AOT cache's configuration, without a base archive",
         settings=["cache=on"], env=JAVA_HOME, starts=3, files={**runtime("rt", release="25.0.1"), **JAVA},
         log=start(["-XX:AOTConfiguration={CACHE}..."] + quiet("aot", "cds")
                   + ["-XX:AOTMode=record", "vfprintf extraInfo=set"] + WRITING, "{CACHE}...")
         + RUN_1_2["log"] * 2, log_lacks=["option[4]=-XX:AOTCache"]),  # java.exe assembled nothing: none for a day
    Case("cache on: Java 25 without java.exe makes a dynamic archive", settings=["cache=on"], env=JAVA_HOME,
         starts=2, files={**runtime("rt", release="25"), **BASE},
         log=start([CREATE_DYNAMIC] + quiet("aot", "cds") + WRITING, "{CACHE}...")
         + start(USE_DYNAMIC + quiet("aot", "cds"))),
    Case("cache on with pass-args and chdir: the same file serves every start",
         settings=["cache=on", "pass-args=on", "chdir=on"], env=JAVA_HOME, starts=2, args=["one"], cwd="elsewhere",
         files={**runtime("rt", release="21"), **BASE},
         log=[f"option[4]={CREATE_DYNAMIC}", "arg[0]=one", "Archive written {CACHE}...",
              "option[4]=-XX:SharedArchiveFile={CACHE}...", "arg[0]=one"]),

    # Nothing added, and the launch is exactly the one without the setting
    Case("cache off: a Java 17 runtime gets no cache option", env=JAVA_HOME, starts=2,
         files=runtime("rt", release="17.0.2"), log=RUN_1_2["log"] * 2, log_exact=True),
    Case("cache on: a Java 17 runtime without a base archive (jlink's default) gets none", settings=["cache=on"],
         env=JAVA_HOME, starts=2, files=runtime("rt", release="17.0.2"), log=RUN_1_2["log"] * 2, log_exact=True),
    Case("cache on: a runtime that tells no version gets none", settings=["cache=on"], env=JAVA_HOME,
         files=runtime("rt"), **RUN_1_2),
    Case("cache on: a Java 11 runtime gets none", settings=["cache=on"], env=JAVA_HOME,
         files=runtime("rt", release="11.0.2"), **RUN_1_2),
    Case("cache on: a 1.3 runtime of the old keys gets none", settings=["cache=on"], reg="jre13-testvm.reg",
         **RUN_1_2),
    Case("cache on: a 1.1 runtime gets none", settings=["cache=on"], reg="jre11-testvm.reg",
         log=["CreateJavaVM version=0x00010001", "DestroyJavaVM", "Unload"], log_lacks=["option", "Archive"]),
    Case("cache on: a VM that knows no archive flags gets none", settings=["cache=on"], env=JAVA_HOME,
         files=runtime("rt", "testvm_noarchive", release="17"), **RUN_1_2),
    Case("cache on: a class path with a folder gets none", settings=["cache=on"], env=JAVA_HOME,
         line="-cp classes com.zentrel.gui.ZentrelGUI", files={**runtime("rt", release="17"), "app\\classes\\a": "text:"},
         log=["nOptions=2 ignoreUnrecognized=0", "option[1]=-Djava.class.path=classes", "DestroyJavaVM"],
         log_lacks=["option[2]", "Archive"]),
    Case("cache on: the packager's own -Xshare:off is left alone", settings=["cache=on"], env=JAVA_HOME,
         line="-Xshare:off -cp Zentrel.jar com.zentrel.gui.ZentrelGUI", files=runtime("rt", release="17"),
         log=["nOptions=3 ignoreUnrecognized=0", "option[1]=-Xshare:off", "DestroyJavaVM"],
         log_lacks=["option[3]", "Archive"]),
]

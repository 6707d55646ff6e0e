"""qualified.py - whole-process runs of which paths a runtime source may name:
JAVA_HOME, PATH entries, the Java 9+ keys' JavaHome and RuntimeLib, the old keys
as their library is loaded, and the runtime setting in the settings slot.

Only a fully qualified path is taken (X:\\ or X:/, or \\\\server\\share), with '/'
read as '\\' before the VM library is loaded, so that its own DLLs come from the
runtime. Everything else names a place that the current directory decides.

Under Wine every row stands in a current directory that holds an attacker's
copies: VM libraries (testvm_helped) where a rooted, drive-relative or relative
name would find one, each with the C-runtime stand-in (testvm_helper) beside it,
that directory being the root of drive Y:. The host \\\\bin is the network too, where
"\\bin\\server\\jvm.dll" below a home of "\\" leads. Both libraries log where they
were loaded from ("Library PATH", "Helper PATH"). A row ends with the runtime's
own copies or "Could not locate Java runtime", and never loads the attacker's.
"""

from case import Case
from runtimes import JAVASOFT, LOCATE, RUN_1_2, WRONG, registry, runtime

# The attacker's VM libraries below the current directory (drive Y:) and on the
# network (\\bin\server), each with the C-runtime stand-in beside it: the pair in
# the current directory itself is what a plain library search finds there.
PLANTED_LIBRARIES = ["drive\\jvm.dll", "drive\\jdk\\jvm.dll", "drive\\jdk\\bin\\server\\jvm.dll",
                     "drive\\bin\\server\\jvm.dll", "unc\\bin\\server\\jvm.dll"]
PLANTED = {**{path: "testvm_helped" for path in PLANTED_LIBRARIES},
           **{path.rsplit("\\", 1)[0] + "\\testvm_helper.dll": "testvm_helper" for path in PLANTED_LIBRARIES}}
# What loading any of them would leave in the log, by each name it can have
# (Wine names a module loaded from a share UNC\server\...).
ATTACKER = [f"{kind} {place}" for kind in ("Library", "Helper") for place in ("Y:", "{TMP}\\drive", "\\\\", "UNC\\")]

# The runtime's own copies: its VM library and, in its bin folder, its C runtime.
OWN = {"rt\\bin\\server\\jvm.dll": "testvm_helped", "rt\\bin\\testvm_helper.dll": "testvm_helper"}
OWN_RUN = dict(log=["Helper {TMP}\\rt\\bin\\testvm_helper.dll", "Directory Y:\\",
                    "Library {TMP}\\rt\\bin\\server\\jvm.dll", "CreateJavaVM version=0x00010002", "Unload"])
NOTHING = dict(boxes=[LOCATE], log_lacks=["Library", "Helper", "CreateJavaVM"])


def attacked(name, expected, files=None, **fields):
    """A Wine row in the attacker's current directory."""
    return Case(name, drive=True, unc=True, cwd="drive", files={**PLANTED, **OWN, **(files or {})},
                targets=("wine",), **{**expected, **fields, "log_lacks": expected.get("log_lacks", []) + ATTACKER})


def reg(text):
    """Text as a .reg string value (placeholders of the form @NAME@ kept)."""
    return '"' + text.replace("\\", "\\\\") + '"'


def keys(name, version, home, lib=None):
    """The key JavaSoft\\name naming `version` as current, that version's JavaHome
    and RuntimeLib as given."""
    text = (f'[{JAVASOFT}\\{name}]\n"CurrentVersion"="{version}"\n\n'
            f'[{JAVASOFT}\\{name}\\{version}]\n"JavaHome"={reg(home)}\n')
    return registry(text + (f'"RuntimeLib"={reg(lib)}\n' if lib is not None else "") + "\n")


def key9(home, lib=None, name="JRE"):
    """A Java 9+ key naming version 17."""
    return keys(name, "17", home, lib)


def old_keys(home, lib=None):
    """The old keys, naming version 1.3."""
    return keys("Java Runtime Environment", "1.3", home, lib)


SLASHED = "@TMP_SLASHED@/rt"  # the runtime's folder written with forward slashes

CASES = [
    # Forward slashes: taken, and the runtime's own C runtime loaded with its VM library
    attacked("JAVA_HOME written with forward slashes", OWN_RUN, env={"JAVA_HOME": "{TMP_SLASHED}/rt"}),
    attacked("PATH entry written with forward slashes", OWN_RUN, env={"WINEPATH": "{TMP_SLASHED}/rt/bin"}),
    attacked("Java 9+ JavaHome written with forward slashes", OWN_RUN, reg_text=key9(SLASHED)),
    attacked("Java 9+ RuntimeLib written with forward slashes", OWN_RUN,
             reg_text=key9("@TMP@\\rt", SLASHED + "/bin/server/jvm.dll", name="JDK")),
    attacked("old keys' RuntimeLib written with forward slashes", OWN_RUN,
             reg_text=old_keys("C:\\jre", SLASHED + "/bin/server/jvm.dll")),
    # Without a RuntimeLib the old keys' library lies below JavaHome: a classic VM,
    # which takes the 1.1 start-up.
    attacked("old keys' JavaHome written with forward slashes",
             dict(log=["Helper {TMP}\\old\\jre\\bin\\testvm_helper.dll", "Directory Y:\\",
                       "Library {TMP}\\old\\jre\\bin\\classic\\jvm.dll", "CreateJavaVM version=0x00010001", "Unload"]),
             reg_text=old_keys("@TMP_SLASHED@/old"),
             files={"old\\jre\\bin\\classic\\jvm.dll": "testvm_helped",
                    "old\\jre\\bin\\testvm_helper.dll": "testvm_helper"}),

    # Rooted and drive-relative: the current directory's drive decides
    attacked("rooted JAVA_HOME", NOTHING, env={"JAVA_HOME": "\\jdk"}),
    attacked("rooted JAVA_HOME written with a forward slash", NOTHING, env={"JAVA_HOME": "/jdk"}),
    attacked("rooted PATH entry", NOTHING, env={"WINEPATH": "\\jdk\\bin"}),
    attacked("rooted Java 9+ JavaHome", NOTHING, reg_text=key9("\\jdk")),
    attacked("drive-relative Java 9+ JavaHome", NOTHING, reg_text=key9("Y:jdk")),

    # Relative: the current directory decides
    attacked("relative Java 9+ JavaHome", NOTHING, reg_text=key9("jdk")),
    attacked("relative Java 9+ RuntimeLib", NOTHING, reg_text=key9("@TMP@\\empty", "jdk\\jvm.dll")),
    attacked("bare Java 9+ RuntimeLib", NOTHING, reg_text=key9("@TMP@\\empty", "jvm.dll")),

    # A root for a home: "\bin\server\jvm.dll" below it is \\bin\server, a host on the network
    *[attacked(f"JAVA_HOME of {home}", NOTHING, env={"JAVA_HOME": home}) for home in ("/", "\\", "\\\\")],

    # The old keys keep the library search they always had: a relative RuntimeLib is
    # loaded by the system's plain search, which reaches the current directory.
    Case("relative RuntimeLib of the old keys is found in the current directory", drive=True, unc=True,
         cwd="drive", files=PLANTED, reg_text=old_keys("C:\\jre", "jvm.dll"), targets=("wine",),
         log=["Helper Y:\\testvm_helper.dll", "Directory Y:\\", "Library Y:\\jvm.dll",
              "CreateJavaVM version=0x00010002", "Unload"]),
]

# The settings slot: a runtime line that names no folder below the program's
# leaves the setting off, whatever folder of that name lies there.
CASES += [
    Case(f"settings slot line runtime={value}", slot=f"runtime={value}\n",
         files={**runtime(f"app\\{folder}", WRONG), **runtime("app\\runtime")}, **RUN_1_2)
    for value, folder in (("off", "off"), ("1:rt", "1:rt"), ("@:rt", "@:rt"), ("C:rt", "C:rt"))
]

# The host: its root is drive Z:, and a rooted or relative name is not taken there either.
HOST = dict(targets=("host",), cwd="elsewhere")
CASES += [
    Case("JAVA_HOME written with forward slashes (host)", env={"JAVA_HOME": "{TMP_SLASHED}/jh"}, files=runtime("jh"),
         **RUN_1_2, **HOST),
    Case("rooted JAVA_HOME (host)", env={"JAVA_HOME": "{TMP_ROOTED}\\jh"}, files=runtime("jh"), boxes=[LOCATE],
         **HOST),
    Case("relative Java 9+ JavaHome (host)", reg_text=key9("jdk"), files=runtime("elsewhere\\jdk"), boxes=[LOCATE],
         **HOST),
    Case("relative Java 9+ RuntimeLib (host)", reg_text=key9("@TMP@\\empty", "jdk\\jvm.dll"),
         files={"elsewhere\\jdk\\jvm.dll": "testvm"}, boxes=[LOCATE], **HOST),
]

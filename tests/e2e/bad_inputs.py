"""bad_inputs.py - whole-process runs on hostile input: each must end in one of
the launcher's own messages or a normal run, never in a crash or a hang.

The registry cases build their .reg text here (Case.reg_text) around one base
runtime whose every value is literal text, so that any value can be rewritten
as any registry type, cut, emptied or grown to a mebibyte. Its VM library is
the test VM copied beside the launcher and named by a relative path.
"""

import random
from pathlib import Path

from case import Case

JRE = r"HKEY_LOCAL_MACHINE\Software\JavaSoft\Java Runtime Environment"
JDK = r"HKEY_LOCAL_MACHINE\Software\JavaSoft\Java Development Kit"
MIB = 1 << 20
LOCATE = "Could not locate Java runtime"


def refused(message):
    """The launch ends in `message` without loading any VM library: the VM log stays empty."""
    return dict(boxes=[message], log_exact=True)


def padded(tmp, tail, length):
    """The folder below `tmp` under which `tail` (e.g. "app") ends a path of
    exactly `length` characters; folders of 'p's make up the difference."""
    base, missing = Path(tmp), length - len(str(Path(tmp) / tail))
    if missing < 0 or missing == 1:
        raise ValueError(f"no folder path of {length} characters ends in {tail} below {tmp}")
    while missing > 0:
        step = min(missing, 200)
        if missing - step == 1:  # a folder takes at least two characters: a name and a separator
            step -= 1
        base /= "p" * (step - 1)
        missing -= step
    return base


# Registry text ----------------------------------------------------------------

def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def hex_data(kind, data, wrap=False):
    """`data` (bytes) as hex: (kind None) or hex(kind): data. With `wrap` the bytes
    run on over lines ending in a backslash, 25 to a line, as regedit writes them."""
    head = "hex:" if kind is None else f"hex({kind:x}):"
    digits = [f"{b:02x}" for b in data]
    if not wrap:
        return head + ",".join(digits)
    lines = [",".join(digits[i:i + 25]) for i in range(0, len(digits), 25)]
    return head + ",\\\n  ".join(lines)


def registry(*sections):
    """Registry text from (key, [(name, data)]) sections; data is the .reg text
    after the '=' (see quoted and hex_data)."""
    parts = ["REGEDIT4", ""]
    for key, values in sections:
        parts.append(f"[{key}]")
        parts += [f"{quoted(name)}={data}" for name, data in values]
        parts.append("")
    return "\n".join(parts) + "\n"


# The base runtime: a 1.1.8 JRE whose library is the test VM beside the launcher.
# CurrentVersion belongs to the JRE key, the other values to its version key 1.1.
BASE = {"CurrentVersion": "1.1.8", "JavaHome": "C:\\jdk", "RuntimeLib": ".\\testvm.dll",
        "ClassPath": "C:\\jdk\\lib\\classes.zip", "Compiler": "symcjit", "MicroVersion": "8"}
BESIDE = "{TMP}/app/testvm.dll"  # where the test VM is copied, for the relative RuntimeLib


def base_registry(replace=None, drop=(), extra=()):
    """The base runtime's registry, with values replaced by raw .reg data
    (`replace`), left out (`drop`) or added to the version key (`extra`)."""
    replace = replace or {}

    def values(names):
        return [(n, replace.get(n, quoted(BASE[n]))) for n in names if n not in drop]

    return registry((JRE, values(["CurrentVersion"])),
                    (f"{JRE}\\1.1", values([n for n in BASE if n != "CurrentVersion"]) + list(extra)))


def run_1_1(properties=("java.home=C:\\jdk", "java.compiler=symcjit"), classpath="C:\\jdk\\lib\\classes.zip"):
    """The VM log of the base runtime's run of the built-in command line."""
    props = list(properties) + ["com.zentrel.log=false", "com.zentrel.windowlog=false"]
    return (["CreateJavaVM version=0x00010001"] + [f"property[{i}]={p}" for i, p in enumerate(props)]
            + [f"properties={len(props)}", f"classpath=Zentrel.jar;{classpath}",
               "FindClass com/zentrel/gui/ZentrelGUI", "CallStaticVoidMethod main args=0", "DestroyJavaVM", "Unload"])


def base_case(name, reg_text, **expect):
    """A run of the built-in command line against a registry built on the base."""
    return Case(name, reg_text=reg_text, lib=BESIDE, lib_copy=True, **expect)


# Every registry type a value can have, as .reg data of `text`: what a string
# reader would find there, were it to read a value of that type.
def other_types(text):
    raw = text.encode("latin-1")
    return {
        "REG_NONE": hex_data(0, raw + b"\0"),
        "REG_EXPAND_SZ": hex_data(2, raw + b"\0"),
        "REG_BINARY": hex_data(None, raw),
        "REG_DWORD": "dword:%08x" % int.from_bytes(raw[:4].ljust(4, b"\0"), "little"),
        "REG_MULTI_SZ": hex_data(7, raw + b"\0\0"),
        "REG_QWORD": hex_data(0xB, raw[:8].ljust(8, b"\0")),
    }


DEFAULT_LAYOUT = "C:\\jdk\\lib\\rt.jar;C:\\jdk\\lib\\i18n.jar;C:\\jdk\\lib\\classes.zip;C:\\jdk\\classes"
DEFAULT_LIB = "C:\\jdk\\jre\\bin\\classic\\jvm.dll"

# What a launch makes of the base runtime when one value counts as absent.
ABSENT = {
    "CurrentVersion": refused(LOCATE),
    "JavaHome": refused(LOCATE),
    "RuntimeLib": refused("Could not load runtime library: " + DEFAULT_LIB),
    "ClassPath": dict(log=run_1_1(classpath=DEFAULT_LAYOUT)),
    "Compiler": dict(log=run_1_1(properties=("java.home=C:\\jdk",))),
    "MicroVersion": refused(LOCATE),  # 1.1.8 asks for micro version 8
}

# ... and when it is a REG_SZ of no bytes at all, which reads as "": an empty
# value is still a value wherever the launcher would otherwise take a default.
EMPTY = {
    "JavaHome": dict(log=run_1_1(properties=("java.home=", "java.compiler=symcjit"))),
    "RuntimeLib": refused("Could not load runtime library: "),
    "ClassPath": dict(log=run_1_1(classpath="")),
    "Compiler": dict(log=run_1_1(properties=("java.home=C:\\jdk", "java.compiler="))),
}


def type_cases():
    # Only a REG_SZ is read as a string: each value stored as another type counts
    # as absent, with its own consequence; each type appears once.
    kinds = list(other_types("").keys())
    cases = [base_case(f"{name} stored as {kind}", base_registry({name: other_types(text)[kind]}), **ABSENT[name])
             for (name, text), kind in zip(BASE.items(), kinds)]
    cases += [
        base_case("JavaHome as a REG_SZ without its NUL",
                  base_registry({"JavaHome": hex_data(1, BASE["JavaHome"].encode("latin-1"))}), log=run_1_1()),
        base_case("ClassPath as a REG_SZ with bytes after its NUL",
                  base_registry({"ClassPath": hex_data(1, BASE["ClassPath"].encode("latin-1") + b"\0junk\0")}),
                  log=run_1_1()),
    ]
    cases += [base_case(f"{name} as a REG_SZ of no bytes", base_registry({name: hex_data(1, b"")}), **expect)
              for name, expect in EMPTY.items()]
    return cases


# A JDK registration (and no JRE key): a CurrentVersion that is no string makes the
# search fail, and the fallback from the program's bin folder then takes the JDK
# layout for its class path.
JDK_FALLBACK_LOG = ["CreateJavaVM version=0x00010001", "property[0]=java.home={SEEN}",
                    "classpath=Zentrel.jar;{SEEN}\\jre\\lib\\rt.jar;{SEEN}\\jre\\lib\\i18n.jar;"
                    "{SEEN}\\jre\\lib\\classes.zip;{SEEN}\\classes", "DestroyJavaVM"]
JDK_REGISTERED_LOG = ["CreateJavaVM version=0x00010001", "property[0]=java.home=C:\\jdk",
                      "classpath=Zentrel.jar;C:\\jdk\\jre\\lib\\rt.jar;C:\\jdk\\jre\\lib\\i18n.jar;"
                      "C:\\jdk\\jre\\lib\\classes.zip;C:\\jdk\\classes", "DestroyJavaVM"]


def jdk_registry(current):
    return registry((JDK, [("CurrentVersion", current)]),
                    (f"{JDK}\\1.1", [("JavaHome", quoted("C:\\jdk")), ("RuntimeLib", quoted(".\\testvm.dll")),
                                     ("MicroVersion", quoted("8"))]))


def jdk_cases():
    def case(name, current, log):
        return Case(name, reg_text=jdk_registry(current), place="homebin", javai=True,
                    lib="{TMP}/home/bin/testvm.dll", lib_copy=True, log=log)

    return [case("JDK CurrentVersion as a plain string", quoted("1.1.8"), JDK_REGISTERED_LOG),
            case("JDK CurrentVersion as a REG_SZ of no bytes", hex_data(1, b""), JDK_FALLBACK_LOG),
            case("JDK CurrentVersion stored as REG_EXPAND_SZ", other_types("1.1.8")["REG_EXPAND_SZ"],
                 JDK_FALLBACK_LOG)]


# Mebibyte values ----------------------------------------------------------------

BIG = "h" * MIB


def big_cases():
    big = {"BIG": BIG}
    return [
        base_case("CurrentVersion and MicroVersion of a mebibyte that match",
                  base_registry({"CurrentVersion": quoted("1.1." + "8" * MIB), "MicroVersion": quoted("8" * MIB)}),
                  log=run_1_1()),
        base_case("CurrentVersion of a mebibyte names no key",
                  base_registry({"CurrentVersion": quoted("1." + "1" * MIB)}), **refused(LOCATE)),
        base_case("JavaHome of a mebibyte with the default class path",
                  base_registry({"JavaHome": quoted(BIG)}, drop=("ClassPath",)), vars=big,
                  log=run_1_1(properties=("java.home={BIG}", "java.compiler=symcjit"), classpath="{BIG}\\lib\\rt.jar;"
                              "{BIG}\\lib\\i18n.jar;{BIG}\\lib\\classes.zip;{BIG}\\classes")),
        base_case("JavaHome of a mebibyte with the default library",
                  base_registry({"JavaHome": quoted(BIG)}, drop=("RuntimeLib",)), vars=big,
                  **refused("Could not load runtime library: {BIG}")),
        base_case("RuntimeLib of a mebibyte", base_registry({"RuntimeLib": quoted(BIG)}), vars=big,
                  **refused("Could not load runtime library: {BIG}")),
        base_case("ClassPath of a mebibyte", base_registry({"ClassPath": quoted(BIG)}), vars=big,
                  log=run_1_1(classpath="{BIG}")),
        base_case("Compiler of a mebibyte written over continued hex lines",
                  base_registry({"Compiler": hex_data(1, BIG.encode() + b"\0", wrap=True)}), vars=big,
                  log=run_1_1(properties=("java.home=C:\\jdk", "java.compiler={BIG}"))),
        base_case("JavaHome as a mebibyte of REG_BINARY", base_registry({"JavaHome": hex_data(None, b"h" * MIB, True)}),
                  **refused(LOCATE)),
        base_case("value name of a mebibyte beside the launcher's own",
                  base_registry(extra=[(BIG, quoted("x"))]), log=run_1_1()),
    ]


# Deep keys, odd names ---------------------------------------------------------------

DEEP = "\\".join(f"k{i}" for i in range(1, 101))


def deep_cases():
    inner = [("JavaHome", quoted("C:\\deep")), ("RuntimeLib", quoted(".\\missing.dll"))]
    return [
        # The version key exists only because keys below it do; it holds no JavaHome.
        base_case("version key known only by keys 100 deep below it",
                  registry((JRE, [("CurrentVersion", quoted("1.1.8"))]), (f"{JRE}\\1.1\\{DEEP}", inner)),
                  **refused(LOCATE)),
        base_case("keys 100 deep below the version key are not read",
                  base_registry() + registry((f"{JRE}\\1.1\\{DEEP}", inner)).replace("REGEDIT4\n", "", 1),
                  log=run_1_1()),
    ]


# Registry files that are not registry files --------------------------------------------

def garbage(seed, size):
    """Deterministic bytes as latin-1 text: no line breaks, backslashes or '@'."""
    rng = random.Random(seed)
    data = bytes(rng.choice([b for b in range(256) if b not in b"\r\n\\@"]) for _ in range(size))
    return data.decode("latin-1")


def interleaved():
    """The base registry with a line of garbage after each of its lines."""
    lines = base_registry().splitlines()
    text = lines[0] + "\n"
    for i, line in enumerate(lines[1:]):
        text += "\x01" + garbage(i, 60) + "\n" + line + "\n"
    return text, [2 * i + 2 for i in range(len(lines) - 1)]


def skipped(numbers):
    return "".join(f"jvmstub: {{HOSTTMP}}/registry.reg:{n}: cannot parse registry line, skipped\n" for n in numbers)


def utf16(text):
    """A version 5 export as regedit writes it: UTF-16LE with a byte-order mark."""
    data = b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le")
    return data.decode("latin-1")


def file_cases():
    mixed, numbers = interleaved()
    cut = base_registry({"CurrentVersion": quoted("1.1")}, drop=("MicroVersion",))
    cut = cut[:cut.index('"Compiler"') + 16]  # ends inside the last value, the compiler's name
    version5 = base_registry().replace("REGEDIT4", "Windows Registry Editor Version 5.00", 1)
    # regedit imports a version 5 export on Windows too; the rest is the stand-in's own reader.
    return [base_case("version 5 registry file in UTF-16", utf16(version5), log=run_1_1())] + host_only([
        Case("registry file of binary garbage", reg_text="\x00\xff" + garbage(1, 4096),
             stderr="jvmstub: {HOSTTMP}/registry.reg:1: not a registry file\n", **refused(LOCATE)),
        Case("registry file of a mebibyte of NULs", reg_text="\0" * MIB,
             stderr="jvmstub: {HOSTTMP}/registry.reg:1: not a registry file\n", **refused(LOCATE)),
        Case("registry header followed by garbage", reg_text="REGEDIT4\n\x01" + garbage(2, 4096),
             stderr=skipped([2]), **refused(LOCATE)),
        base_case("garbage lines between the registry's own", mixed, stderr=skipped(numbers), log=run_1_1()),
        base_case("registry file cut inside a value", cut, stderr=skipped([cut.count("\n") + 1]),
                  log=run_1_1(properties=("java.home=C:\\jdk",))),
        Case("empty registry file", reg_text="", **refused(LOCATE)),
        Case("registry file that is a folder", env={"JVMSTUB_REGISTRY": "{TMP}"}, **refused(LOCATE)),
    ])


# Odd characters: %, quotes and backslashes in names, values and the command line -----------

ODD = '100%s "q" %n\\x\\\\%d'
ODD_NAMES = ("JavaHome%s", 'Java"Home', "JavaHome\\", "%s")


def odd_cases():
    return [
        base_case("values holding percent signs, quotes and backslashes",
                  base_registry({"JavaHome": quoted("C:\\" + ODD), "ClassPath": quoted(ODD),
                                 "Compiler": quoted(ODD)}),
                  log=run_1_1(properties=("java.home=C:\\" + ODD, "java.compiler=" + ODD), classpath=ODD)),
        # Names near the launcher's own are other values: without its JavaHome the key is no runtime.
        base_case("names holding percent signs, quotes and backslashes",
                  base_registry(drop=("JavaHome",), extra=[(name, quoted("C:\\other")) for name in ODD_NAMES]),
                  **refused(LOCATE)),
        base_case("CurrentVersion holding a percent sign", base_registry({"CurrentVersion": quoted("1.1%s")}),
                  **refused(LOCATE)),
        base_case("RuntimeLib holding percent signs, quotes and backslashes",
                  base_registry({"RuntimeLib": quoted(".\\" + ODD)}),
                  **refused("Could not load runtime library: .\\" + ODD)),
        Case("1.2 command line holding percent signs, quotes and backslashes", reg="jre13-testvm.reg",
             line='-D%s="%n" -prof:%n\\%s -mx%d "%x%s\\%n"', boxes=['Class not found: "%x%s\\%n"'],
             log=["option[1]=-D%s=\"%n\"", "option[2]=-Xrunhprof:cpu=old,file=%n\\%s", "option[3]=-Xmx%d",
                  'FindClass "%x%s\\%n"'], log_lacks=["GetStaticMethodID"]),
        Case("quoted option is a class name", reg="jre13-testvm.reg", line='"-cp" a Main',
             boxes=['Class not found: "-cp"'], log=["nOptions=1 ignoreUnrecognized=0", 'FindClass "-cp"']),
        Case("1.1 command line holding percent signs, quotes and backslashes", reg="jre11-testvm.reg",
             line='-D%s="%n\\" -%n%s"\\ Main', boxes=['Illegal option: -%n%s"\\'], log_lacks=["CreateJavaVM"]),
        Case("tabs and control bytes are ordinary characters", reg="jre13-testvm.reg",
             line="-D\tk=\x01v -cp\ta M\x7fain x\ty", env={"TESTVM_CLASSES": "M\x7fain"},
             log=["option[1]=-D\tk=\x01v", "option[2]=-cp\ta", "FindClass M\x7fain", "arg[0]=x\ty"]),
    ]


# Long command lines, long options, sizes beyond 32 bits ----------------------------------------

def long_line(prefix, count, length):
    """`prefix` followed by arguments of one or two characters: `count` elements and
    `length` characters in all, one blank between elements."""
    rest = count - len(prefix)
    chars = length - (count - 1) - sum(len(element) for element in prefix)
    two = chars - rest  # arguments that take a second character
    args = [chr(ord("a") + i % 26) + ("z" if i < two else "") for i in range(rest)]
    line = " ".join(prefix + args)
    assert len(line) == length and len(line.split()) == count
    return line, args


def line_cases():
    cases = []
    for generation, reg in (("1.2", "jre13-testvm.reg"), ("1.1", "jre11-testvm.reg")):
        line, args = long_line(["-cp", "a", "Main"], 1000, 2047)
        cases.append(Case(f"{generation} command line of 2047 characters in 1000 elements", reg=reg, line=line,
                          env={"TESTVM_CLASSES": "Main"},
                          log=["FindClass Main", f"NewObjectArray {len(args)}"]
                          + [f"arg[{i}]={a}" for i, a in enumerate(args)] + ["DestroyJavaVM"]))
    line = " ".join(["a"] * 1024)
    cases.append(Case("1024 elements fill the whole slot", reg="jre13-testvm.reg", line=line,
                      env={"TESTVM_CLASSES": "a"}, log=["FindClass a", "CallStaticVoidMethod main args=1023"]))

    name = "p" * 1000
    cases += [
        Case("1.2 -prof with a 1000-character name", reg="jre13-testvm.reg", line=f"-prof:{name} Main",
             env={"TESTVM_CLASSES": "Main"}, log=[f"option[1]=-Xrunhprof:cpu=old,file={name}", "DestroyJavaVM"]),
        # Host only: Wine's trace of MessageBoxA cuts texts past some 290 characters.
        Case("1.1 -prof with a 1000-character name", reg="jre11-testvm.reg", line=f"-prof:{name} Main",
             boxes=[f"Illegal option: -prof:{name}"], log_lacks=["CreateJavaVM"], targets=("host",)),
        Case("1.1 class name of 2000 characters", reg="jre11-testvm.reg", line="C" * 2000,
             boxes=["Class not found: " + "C" * 2000], targets=("host",)),
        # Too large for 32 bits: ignored, so the last size in range stays. The last two
        # overflow even 64 bits once their unit is applied.
        Case("1.1 sizes beyond 32 bits", reg="jre11-testvm.reg",
             line="-mx2047m -mx99999999999m -ms4294967296 -ss2147483648 -oss-99999999999k "
                  "-maxe99999999999 -mine4294967296k -maxf1e40 -ms99999999999999m -ss99999999999999999999k Main",
             env={"TESTVM_CLASSES": "Main"},
             log=["SetHeapOptions minf=0.35 maxf=0.6 mine=1048576 maxe=4194304", "nativeStackSize=131072",
                  "javaStackSize=409600", "minHeapSize=1048576", "maxHeapSize=2146435072", "FindClass Main"]),
        # "nan" is a NaN to glibc's atof, and no number at all (so 0.0) to msvcrt's.
        *[Case(f"1.1 fraction nan on {where}", reg="jre11-testvm.reg", line="-minfnan Main",
               env={"TESTVM_CLASSES": "Main"}, log=[f"SetHeapOptions minf={minf} maxf=0.6 mine=1048576 maxe=4194304"],
               targets=(target,)) for where, target, minf in (("the host", "host", "0.35"), ("Windows", "wine", "0"))],
        Case("1.2 sizes beyond 32 bits", reg="jre13-testvm.reg", line="-mx99999999999m -ss99999999999k Main",
             env={"TESTVM_CLASSES": "Main"},
             log=["option[1]=-Xmx99999999999m", "option[2]=-Xss99999999999k", "FindClass Main"]),
    ]
    return cases


# Where the launcher lies and what its library is ----------------------------------------------

def place_cases():
    # Paths past MAX_PATH run on the host only: Wine starts no program in such a
    # folder, and Windows' ANSI file and library calls stop at MAX_PATH.
    long_lib = "{TMP}/" + "/".join(["d" * 99] * 6)
    return [
        # The name is cut to 259 characters: "...\la".
        Case("full version under a path of 256 characters", reg="jre13-testvm.reg", line="-fullversion Main",
             pad=256, stderr='la full version "1.2"\n', boxes=["Could not parse arguments"], targets=("host",)),
        Case("launcher under a path of 300 characters", reg="jre13-testvm.reg", pad=300,
             log=["FindClass com/zentrel/gui/ZentrelGUI", "DestroyJavaVM"], targets=("host",)),
        # The fallback searches the cut name: its bin folder survives a cut inside the file
        # name ("...\bin\launche", "...\bin\") and not a cut that leaves "...\bin".
        *[Case(f"fallback from a bin folder whose path has {n} characters", place="homebin", javai=True, pad=n,
               log=["property[0]=java.home={SEEN}", "DestroyJavaVM"], targets=("host",)) for n in (251, 258)],
        *[Case(f"no fallback from a bin folder whose path has {n} characters", place="homebin", javai=True, pad=n,
               **refused(LOCATE), targets=("host",)) for n in (259, 300)],
        Case("RuntimeLib of over 600 characters", reg="jre13-testvm.reg", lib=long_lib + "/jvm.dll", lib_copy=True,
             log=["CreateJavaVM version=0x00010002", "DestroyJavaVM"], targets=("host",)),
        Case("classic past the message's 511 characters", reg="jre13-testvm.reg", lib=long_lib + "/classic/jvm.dll",
             lib_copy=True, log=["CreateJavaVM version=0x00010001", "DestroyJavaVM"], targets=("host",)),
        Case("RuntimeLib names a folder", reg="jre13-testvm.reg", lib="{TMP}",
             **refused("Could not load runtime library: {TMP}")),
        Case("RuntimeLib names a file that is no library", reg="jre13-testvm.reg", lib="{TMP}/registry.reg",
             **refused("Could not load runtime library: {TMP}/registry.reg")),
        Case("RuntimeLib names a library that is no VM", reg="jre13-testvm.reg", targets=("host",),
             lib="libm", **refused("Could not initialize Java VM")),
    ]


# A real VM handed sizes and names it cannot take: it ends the process itself,
# with its own words on standard output, or refuses to be created.
REAL = dict(reg="openjdk.reg", lib="libjvm", vars={"VERSION": "1.8"}, jar=True, targets=("host",))


def real_cases():
    main = "-cp Zentrel.jar com.zentrel.gui.ZentrelGUI"
    return [
        Case("OpenJDK asked for a heap beyond 32 bits", line="-mx99999999999m " + main,
             stdout_has=["Could not reserve enough space for 102400000000000"], **REAL),  # "KB" or " KB" by release
        Case("OpenJDK asked for a heap size it cannot read", line="-Xmx99999999999999999999m " + main,
             stderr="Invalid maximum heap size: -Xmx99999999999999999999m\n", boxes=["Could not create Java VM"],
             **REAL),
        Case("OpenJDK asked to profile into a 1000-character name", line="-prof:" + "p" * 1000 + " " + main,
             stdout_has=["Could not find agent library hprof"], **REAL),
    ]


def host_only(cases):
    """Cases of the POSIX stand-in's own behaviour, or past what the Wine trace shows."""
    for case in cases:
        case.targets = ("host",)
    return cases


CASES = (type_cases() + jdk_cases() + host_only(big_cases()) + deep_cases() + file_cases() + odd_cases()
         + line_cases() + place_cases() + real_cases())

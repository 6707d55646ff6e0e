"""text.py - whole-process runs of the built-in arguments expanded (expand=on)
and of text beyond the ANSI code page: main's arguments decoded as the code page
says, the program's own arguments from the wide command line, and the
program's folder in full wherever the launcher hands it on, under Wine with
folders of Cyrillic and Latin-1 letters (a prefix's code page is 1252, and Wine
gives every long name a short one) and on the host (whose code page is UTF-8,
so that only a name that is not UTF-8 is one it cannot hold; the host keeps no
short names). On the host the real OpenJDK 17, and Temurin 25 where the machine
has it, run the sample from a folder with a blank and non-ASCII letters.
"""

from pathlib import Path

from case import Ansi, Case, Utf8
from runtimes import RUN_1_2, old_key, openjdk, reg_path, registry, runtime

CYRILLIC = "Проверка"
LATIN = "Café"
# On the host the bytes c a f E9: no UTF-8, so neither an ANSI name nor a short one.
NOT_UTF8 = "caf\udce9"
TEMURIN = Path("/usr/lib/jvm/temurin-25-jdk-amd64")

CHECK = {"TESTVM_CHECK_PATHS": "1"}
EXPANDED = "-cp %EXEDIR%\\Zentrel.jar;%JVMSTUB_LIB% com.zentrel.gui.ZentrelGUI %EXEDIR% -Dp=100% %JVMSTUB_NOPE% %% " \
           "%JVMSTUB_WORDS%"
WORDS = {"JVMSTUB_WORDS": "two words", "JVMSTUB_LIB": "lib.jar", "JVMSTUB_NOPE": None}
UNNAMED = "Folder name beyond the system's code page, with no short name: "
UNSPLIT = "Folder name holding the path list separator ':', with no short name: "
LISTS = ("-Dhome=%EXEDIR% -cp %EXEDIR%\\Zentrel.jar -Djava.library.path=%EXEDIR% --module-path=%EXEDIR% "
         "-Xbootclasspath/a:%JVMSTUB_DIR% --upgrade-module-path=%JVMSTUB_LIST% com.zentrel.gui.ZentrelGUI %EXEDIR%")
SAMPLE_LINE = "-cp %EXEDIR%\\Zentrel.jar com.zentrel.gui.ZentrelGUI"

CASES = [
    # expand=on: each element after the split, VM options, the class and main's
    # arguments alike; the program's own arguments are never expanded.
    Case("expand on", reg="jre13-testvm.reg", settings=["expand=on", "pass-args=on"], line=EXPANDED, env=WORDS,
         args=["%JVMSTUB_WORDS%"],
         log=["option[1]=-Djava.class.path={VMAPP}Zentrel.jar;lib.jar", "CallStaticVoidMethod main args=6",
              "arg[0]={APP}", "arg[1]=-Dp=100%", "arg[2]=%JVMSTUB_NOPE%", "arg[3]=%", "arg[4]=two words",
              "arg[5]=%JVMSTUB_WORDS%"]),
    Case("expand off", reg="jre13-testvm.reg", line=EXPANDED, env=WORDS,
         log=["option[1]=-Djava.class.path=%EXEDIR%\\Zentrel.jar;%JVMSTUB_LIB%", "CallStaticVoidMethod main args=5",
              "arg[0]=%EXEDIR%", "arg[1]=-Dp=100%", "arg[2]=%JVMSTUB_NOPE%", "arg[3]=%%", "arg[4]=%JVMSTUB_WORDS%"]),
    Case("expand on, the class", reg="jre13-testvm.reg", settings=["expand=on"],
         env={"JVMSTUB_MAIN": "org.x.Main", "TESTVM_CLASSES": "org/x/Main"},
         line="-cp a.jar %JVMSTUB_MAIN%", log=["FindClass org/x/Main"]),
    Case("expand on, the 1.1 generation", reg="jre11-testvm.reg", settings=["expand=on"],
         line="-classpath %EXEDIR%\\a.jar -Dhome=%EXEDIR% com.zentrel.gui.ZentrelGUI",
         log=["property[2]=home={APP}", "classpath={APP}\\a.jar", "FindClass com/zentrel/gui/ZentrelGUI"]),

    # main's arguments are ANSI text, decoded as the code page says: a VM whose
    # String(byte[]) takes UTF-8, as Java 18 and later do, sees the same letters.
    *[Case(f"main's arguments in the ANSI code page ({generation})", reg=reg, env={"TESTVM_CHARSET": "UTF-8"},
           line=Ansi("-cp Zentrel.jar com.zentrel.gui.ZentrelGUI café Œuvre"),
           log=["CallStaticVoidMethod main args=2", Utf8("arg[0]=café"), Utf8("arg[1]=Œuvre")])
      for generation, reg in (("1.2", "jre13-testvm.reg"), ("1.1", "jre11-testvm.reg"))],
    # The program's own arguments come from the wide command line: every character.
    Case("the program's own arguments in full", reg="jre13-testvm.reg", settings=["pass-args=on"],
         args=["Отчёт é.txt", "日本", "\U0001F600"],
         log=["CallStaticVoidMethod main args=3", Utf8("arg[0]=Отчёт é.txt"), Utf8("arg[1]=日本"),
              Utf8("arg[2]=\U0001F600")]),

    # The program's folder in full: a runtime folder beside it, %EXEDIR% (which
    # the test VM finds), the location fallback and chdir.
    *[Case(f"runtime folder beside a program in {name}", under=folder,
           files=runtime(f"{folder}\\app\\runtime"), **RUN_1_2) for name, folder in
      (("Cyrillic letters", CYRILLIC), ("Latin-1 letters", LATIN))],
    Case("runtime setting beside a program in Cyrillic letters", under=CYRILLIC, settings=["runtime=..\\rt"],
         files=runtime(f"{CYRILLIC}\\rt"), **RUN_1_2),
    *[Case(f"%EXEDIR% in {name}", under=folder, files=runtime(f"{folder}\\app\\runtime"), settings=["expand=on"],
           line=SAMPLE_LINE, jar=True, env=CHECK, log=lines + ["option[1] entry[0] found", "DestroyJavaVM"])
      for name, folder, lines in
      (("Cyrillic letters", CYRILLIC, []),
       ("Latin-1 letters", LATIN, [Ansi("option[1]=-Djava.class.path={VMAPP}Zentrel.jar")]))],
    # %EXEFILE%: the program itself, by the name that leads to it (a short one under Wine).
    Case("%EXEFILE% in Cyrillic letters", under=CYRILLIC, files=runtime(f"{CYRILLIC}\\app\\runtime"),
         settings=["expand=on"], line="-cp %EXEFILE% com.zentrel.gui.ZentrelGUI", env=CHECK,
         log=["option[1] entry[0] found", "DestroyJavaVM"]),
    # The 1.1 record's home is not handed to the host's VM as a host path.
    Case("location fallback from a home in Cyrillic letters", place="homebin", under=CYRILLIC, javai=True, env=CHECK,
         log=["property[0] entry[0] found", "FindClass com/zentrel/gui/ZentrelGUI", "DestroyJavaVM"],
         targets=("wine",)),
    Case("location fallback from a home in Cyrillic letters", place="homebin", under=CYRILLIC, javai=True,
         log=[Utf8("property[0]=java.home={SEEN}"), "FindClass com/zentrel/gui/ZentrelGUI", "DestroyJavaVM"],
         targets=("host",)),
    # The helper DLL logs the current directory by its full name.
    Case("chdir on in Cyrillic letters", under=CYRILLIC, settings=["chdir=on"], cwd="elsewhere",
         reg_text=registry(old_key(reg_path("rt\\bin\\server\\jvm.dll"))),
         files={"rt\\bin\\server\\jvm.dll": "testvm_helped", "rt\\bin\\testvm_helper.dll": "testvm_helper"},
         log=[Utf8(f"Directory {{TMP}}\\{CYRILLIC}\\app"), "CreateJavaVM version=0x00010002", "Unload"],
         targets=("wine",)),
    Case("chdir on in Cyrillic letters", under=CYRILLIC, settings=["chdir=on"], cwd="elsewhere",
         reg_text=registry(old_key('".\\\\testvm.dll"')), files={f"{CYRILLIC}\\app\\testvm.dll": "testvm"},
         log=["CreateJavaVM version=0x00010002", "Unload"], targets=("host",)),

    # A name that is neither held nor has a short name ends the launch with a
    # message that names the folder, shown in full; nothing is run with a wrong path.
    Case("runtime folder beside a program in a folder without a name to hand on", under=NOT_UTF8,
         files=runtime(f"{NOT_UTF8}\\app\\runtime"), boxes=[Utf8(UNNAMED + "{APP}\\runtime")], targets=("host",)),
    Case("%EXEDIR% in a folder without a name to hand on", under=NOT_UTF8, settings=["expand=on"],
         line=SAMPLE_LINE, files=runtime(f"{NOT_UTF8}\\app\\runtime"), boxes=[Utf8(UNNAMED + "{APP}\\")],
         log_exact=True, targets=("host",)),
    Case("location fallback in a folder without a name to hand on", place="homebin", under=NOT_UTF8, javai=True,
         boxes=[Utf8(UNNAMED + "{SEEN}")], targets=("host",)),
    # The options file is found by the program's full name: in a folder the code
    # page cannot hold, and when the program was started by its 8.3 name, where
    # the file is the long name's.
    Case("options file beside a program in Cyrillic letters", under=CYRILLIC, settings=["options-file=on"],
         files={**runtime(f"{CYRILLIC}\\app\\runtime"), f"{CYRILLIC}\\app\\launcher.vmoptions": "text:-Xmx512m\n"},
         log=["option[3]=-Djava.class.path=Zentrel.jar", "option[4]=-Xmx512m", "DestroyJavaVM"]),
    Case("options file of a program started by its 8.3 name", program="My Application", short_start=True,
         settings=["options-file=on"], files={**runtime("app\\runtime"), "app\\My Application.vmoptions": "text:-Xmx512m\n"},
         log=["option[3]=-Djava.class.path=Zentrel.jar", "option[4]=-Xmx512m", "DestroyJavaVM"], targets=("wine",)),
    # A folder whose name holds the separator of path lists splits none: in each
    # list it is named by its short name (Wine gives every such name one), which
    # holds none, from %EXEDIR% or a variable; elsewhere, and a value that names
    # nothing (a list itself), as it is. The host keeps no short names.
    Case("%EXEDIR% in path lists from a folder with the separator", under="Tom;Jerry", settings=["expand=on"],
         files=runtime("Tom;Jerry\\app\\runtime"), line=LISTS, jar=True,
         env={**CHECK, "JVMSTUB_DIR": "{TMP}\\Tom;Jerry\\app", "JVMSTUB_LIST": "a.jar;b.jar"},
         log=["option[1]=-Dhome={APP}", "option[2] entry[0] found", "option[6]=--upgrade-module-path=a.jar;b.jar",
              "CallStaticVoidMethod main args=1", "arg[0]={APP}"],
         log_lacks=["option[2]=-Djava.class.path={APP}", "option[2] entry[1]", "option[3]=-Djava.library.path={APP}",
                    "option[4]=--module-path={APP}", "option[5]=-Xbootclasspath/a:{APP}",
                    "option[5]=-Xbootclasspath/a:%"],
         targets=("wine",)),
    # The jar of -jar is the class path's entry: by its short name there too. On the
    # host ';' separates nothing, and the full name reaches the VM whole.
    *[Case(f"-jar {jar} from a folder with the separator ';'", under="Tom;Jerry",
           settings=["expand=on", "java-main=on"], files=runtime("Tom;Jerry\\app\\runtime"), line=f"-jar {jar}",
           jar=True, env=CHECK, box_has=["Class not found: "], stderr=None, log=["option[1] entry[0] found"],
           log_lacks=["option[1]=-Djava.class.path={APP}", "option[1] entry[1]"])
      for jar in ("%EXEFILE%", "%EXEDIR%\\Zentrel.jar")],
    Case("-cp %EXEFILE% from a folder with ';'", under="Tom;Jerry", settings=["expand=on"],
         files=runtime("Tom;Jerry\\app\\runtime"), line="-cp %EXEFILE% com.zentrel.gui.ZentrelGUI", env=CHECK,
         log=["option[1] entry[0] found", "DestroyJavaVM"], log_lacks=["option[1] entry[1]"]),
    Case("%EXEDIR% in a path list from a folder with the separator, without a short name", under="Tom:Jerry",
         settings=["expand=on"], files=runtime("Tom:Jerry\\app\\runtime"), line=LISTS,
         boxes=[UNSPLIT + "{APP}\\"], log_exact=True, targets=("host",)),
    # Without a runtime folder there, nothing needs the name, and the search goes on.
    Case("no runtime folder beside a program in a folder without a name to hand on", under=NOT_UTF8,
         env={"JAVA_HOME": "{TMP}\\jh"}, files=runtime("jh"), targets=("host",), **RUN_1_2),
]


def real(name, jdk, **fields):
    """A run of the sample by the real VM in `jdk` from a folder with a blank and
    non-ASCII letters, its runtime folder beside the program; skipped where the
    machine lacks that VM."""
    fields["stdout_has"] = [Utf8("java.class.path={VMAPP}Zentrel.jar\n")] + fields.get("stdout_has", ["args=0\n"])
    skip = "" if jdk is None or (jdk / "lib" / "server" / "libjvm.so").is_file() else f"{jdk} is absent here"
    return Case(name, under="My Прога é", line=Ansi(SAMPLE_LINE + fields.pop("main", "")),
                settings=["expand=on"] + fields.pop("settings", []), cwd="elsewhere", jar=True, targets=("host",),
                files=openjdk("My Прога é\\app\\runtime"), env={"LC_ALL": "C.UTF-8"},
                vars={"JDK": str(jdk)} if jdk is not None else {}, skip=skip, **fields)


for vm, jdk in (("OpenJDK 17", None), ("Temurin 25", TEMURIN)):
    CASES += [
        real(f"{vm} from a folder of non-ASCII letters through %EXEDIR%", jdk),
        real(f"{vm} from a folder of non-ASCII letters through %EXEDIR%, chdir on", jdk, settings=["chdir=on"]),
        real(f"{vm} gets non-ASCII arguments", jdk, main=Ansi(" été"), settings=["pass-args=on"],
             args=["Отчёт é.txt"], stdout_has=["args=2\n", Utf8("arg[0]=été\n"), Utf8("arg[1]=Отчёт é.txt\n")]),
    ]

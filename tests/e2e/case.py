"""case.py - one whole-process scenario of the launcher (see run.py)."""

from dataclasses import dataclass, field
from typing import Optional


class Ansi(str):
    """Text in the target's ANSI code page (UTF-8 on the host, 1252 under Wine):
    a command line stamped so, or a log line the VM receives so."""


class Utf8(str):
    """A log line or output the VM writes as UTF-8: Java strings, full names."""


@dataclass
class Case:
    name: str
    reg: Optional[str] = None          # fixture in tests/fixtures/registry, or None: no keys
    reg_text: Optional[str] = None     # registry text in place of a fixture, with the same placeholders
    lib: str = "testvm"                # what {LIB} names: a test VM variant, "missing", "libjvm" or a path
    lib_copy: bool = False             # copy the test VM to that path
    line: Optional[str] = None         # command line to stamp; None keeps the built-in one
    place: str = "app"                 # "app": {TMP}/app; "homebin": {TMP}/home/bin
    under: str = ""                    # a folder between {TMP} and app or home ('/' between folders)
    pad: int = 0                       # folders put between {TMP} and app/home, so that the launcher's
                                       # folder path has this many characters (0: none)
    program: str = "launcher"          # the program's file name, without the target's extension
    short_start: bool = False          # Wine: started by its short (8.3) name
    javai: bool = False                # copy the test VM into {TMP}/home/bin as javai.dll
    jar: bool = False                  # put the sample Zentrel.jar beside the launcher
    args: list = field(default_factory=list)  # the process's own arguments (ignored unless pass-args)
    settings: list = field(default_factory=list)  # packager settings stamped in, "name=value"
    files: dict = field(default_factory=dict)  # path below {TMP} ('\\' between folders): a test VM
                                       # variant copied there, "link:TARGET" (a symbolic link, host
                                       # only), "text:TEXT", "image:other" (the head of a Windows
                                       # library of the other width than the program's, {OTHER}) or
                                       # "image:peer" (of the other architecture of the program's
                                       # width, {PEER}); placeholders filled in each
    cwd: Optional[str] = None          # current directory below {TMP}; None: the launcher's folder
    desktop: bool = False              # started as from the desktop, its standard output going nowhere
                                       # (host: JVMSTUB_NO_STDOUT; Wine: through start /wait /unix, no
                                       # standard handles at all, so no standard error either); the
                                       # console variant starts as ever
    drive: bool = False                # Wine: drive {DRIVE} (Y:) is the folder {TMP}\drive
    unc: bool = False                  # Wine: \\server\share\... is the folder {TMP}\unc\server\share\...
    slot: Optional[str] = None         # the settings slot's text, written as it stands (no checks)
    env: dict = field(default_factory=dict)  # None as a value unsets the variable
    vars: dict = field(default_factory=dict)  # extra placeholders
    status: int = 1
    boxes: list = field(default_factory=list)  # texts, or (text, type); the type is else MB_OK
    caption: Optional[str] = None      # every box's caption; None: "Error launching application"
    console_boxes: Optional[list] = None  # the console variant's lines in place of `boxes`; None: the same,
                                       # each blank line (before what a box adds) left out
    stderr_console: str = ""           # what the console variant writes after those lines
    box_has: list = field(default_factory=list)  # texts each found in one of the boxes (console: stderr)
    answer: Optional[str] = None       # the host stand-in's answer to a Yes/No box ("yes", "no")
    shell: Optional[list] = None       # (verb, file) of each ShellExecuteA call; None: not checked
    report_jar: bool = False           # put Report.jar (com.example.Boom, com.example.Newer) beside the launcher
    stderr: Optional[str] = ""         # exact standard error; None: not compared
    stderr_has: list = field(default_factory=list)
    stdout_has: list = field(default_factory=list)
    log: list = field(default_factory=list)    # VM log lines expected, in this order
    log_lacks: list = field(default_factory=list)  # lines (prefixes) that must not appear
    log_exact: bool = False            # the log holds exactly the lines of `log`
    targets: tuple = ("host", "wine")
    bits: tuple = (32, 64)             # the program widths it runs at
    starts: int = 1                    # runs of the launcher, one after the other; each must end with
                                       # `status`, and boxes, output and the VM log are those of all
    skip: str = ""                     # why the case cannot run on this machine; "" runs it

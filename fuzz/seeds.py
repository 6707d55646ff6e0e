"""seeds.py - writes the fuzz targets' seed corpora from the tests' own inputs.

    python3 fuzz/seeds.py OUT BUILD

OUT/<target>/ receives: for version and atoml, the strings of the unit tests'
tables; for options, the built-in command line and every command line of the
scenario tables; for registry, the registry fixtures (placeholders filled) and
the scenario tables' own registry texts; for settings, the scenarios' stamped
settings and program arguments; for slot, small ELF and PE images in
both word sizes holding a command-line slot (made with clang and lld), and the
Windows launcher when build-windows holds one; for resources, the Windows
programs of both widths where they are built.
"""

import hashlib
import re
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import bad_inputs  # noqa: E402
import run  # noqa: E402
import runtimes  # noqa: E402

VERSIONS = ["1.1", "1.1.8", "1.3.0", "10.20.RC1", "01.002", "1.4.2b", "1.2.2_005", "1", "1.", ".1", "1.a",
            "1..2", "1.2.", "1.2x", "1.2.3.4", "1.2.-1", " 1.2", "1.2 ", "+1.2", "1\0" "3\0" "0", "1\0" "3"]
SIZES = ["64m", "64M", "512k", "4096", "", "k", "-2k", " 12", "+7", "64mb", "1g", "12x", "2047m", "2048m",
         "2097151k", "2097152k", "2147483647", "2147483648", "-2048m", "-2049m", "99999999999m",
         "99999999999999999999", "-2147483649"]
PLACEHOLDERS = {"HOME": "C:\\\\jdk1.3", "LIB": "C:\\\\jdk1.3\\\\bin\\\\classic\\\\jvm.dll", "VERSION": "1.3",
                "JDK": "C:\\\\jdk", "TMP": "C:\\\\tmp"}
REGISTRY_SEED_LIMIT = 16384  # the mebibyte cases only slow the fuzzer down

SLOT_SOURCE = 'char commandLine[2048] __attribute__((section(".jvmcmd"))) = " -cp a Main ";\n'


def fill(text):
    return re.sub(r"@([A-Z_]+)@", lambda m: PLACEHOLDERS.get(m.group(1), m.group(0)), text)


def write(folder, data):
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def slot_images(folder):
    """Object files are enough for ELF (the finder reads section headers only);
    PE needs a linked image, here a DLL without entry point."""
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        source = scratch / "slot.c"
        source.write_text(SLOT_SOURCE)
        for name, target in (("elf32", "i386-linux-gnu"), ("elf64", "x86_64-linux-gnu")):
            image = scratch / f"{name}.o"
            subprocess.run(["clang", f"--target={target}", "-c", str(source), "-o", str(image)], check=True)
            write(folder, image.read_bytes())
        for name, target, machine in (("pe32", "i686-pc-windows-msvc", "x86"),
                                      ("pe64", "x86_64-pc-windows-msvc", "x64")):
            obj, image = scratch / f"{name}.obj", scratch / f"{name}.dll"
            subprocess.run(["clang", f"--target={target}", "-c", str(source), "-o", str(obj)], check=True)
            subprocess.run(["lld-link", "/dll", "/noentry", f"/machine:{machine}", f"/out:{image}", str(obj)],
                           check=True, capture_output=True)
            write(folder, image.read_bytes())
    windows = REPO / "build-windows" / "launcher.exe"
    if windows.exists():
        write(folder, windows.read_bytes())


def main():
    out, build = Path(sys.argv[1]), Path(sys.argv[2])
    cases = run.CASES + runtimes.CASES + bad_inputs.CASES
    for text in VERSIONS:
        write(out / "version", text)
    for text in SIZES:
        write(out / "atoml", text)

    builtin = subprocess.run([str(build / "tools" / "jvmstub-stamp"), "show", str(build / "launcher")],
                             check=True, capture_output=True).stdout.split(b"\n")[0]
    write(out / "options", builtin)
    for case in cases:
        if case.line is not None:
            write(out / "options", case.line)

    for fixture in sorted((REPO / "tests" / "fixtures" / "registry").glob("*.reg")):
        write(out / "registry", fill(fixture.read_bytes().decode("latin-1")))
    for case in cases:
        if case.reg_text is not None and len(case.reg_text) <= REGISTRY_SEED_LIMIT:
            write(out / "registry", fill(case.reg_text))

    # settings: the stamped lines in the slot's 512 bytes, then a program command line.
    for case in cases:
        if case.settings or case.args:
            slot = "".join(f"{s}\n" for s in case.settings).encode("latin-1").ljust(512, b"\0")
            write(out / "settings", slot + " ".join(["launcher.exe"] + [f'"{a}"' for a in case.args]).encode())

    slot_images(out / "slot")
    # resources: the Windows programs as built, which hold resources to rewrite.
    for build in ("build-windows", "build-windows32"):
        for name in ("launcher.exe", "launcher-console.exe"):
            if (REPO / build / name).exists():
                write(out / "resources", (REPO / build / name).read_bytes())
    # manifest: the launcher's own.
    write(out / "manifest", (REPO / "cmake" / "launcher.manifest").read_bytes())


if __name__ == "__main__":
    main()

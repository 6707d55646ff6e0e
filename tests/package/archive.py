#!/usr/bin/env python3
"""The release archive of a Windows build: cpack makes it into a folder of its own,
and it must be named with the version and kind (64, 32 or arm64) and hold exactly the two
launchers, jvmstub-stamp.exe, the archive's own README.md, LICENSE and the
packagers' pages of docs/, each program a PE of the build's kind with the
subsystem it is meant to have, each document as it stands in the source tree,
and every relative link of its Markdown pages resolving inside the archive (a
file it holds, a heading of that page).

usage: archive.py --cpack CPACK --config CPackConfig.cmake --out DIR
                  --version X.Y.Z --kind 64|32|arm64 --source SOURCE
"""
import argparse
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

import links

GUI, CONSOLE = 2, 3
PROGRAMS = {"launcher.exe": GUI, "launcher-console.exe": CONSOLE, "jvmstub-stamp.exe": CONSOLE}
# Kind: (COFF machine, optional-header magic).
KINDS = {"64": (0x8664, 0x20B), "32": (0x14C, 0x10B), "arm64": (0xAA64, 0x20B)}


def pe_kind(data):
    """(machine, magic, subsystem) of a PE image, or None for anything else."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return None
    at, = struct.unpack_from("<I", data, 0x3C)
    if data[at:at + 4] != b"PE\0\0" or len(data) < at + 24 + 70:
        return None
    machine, = struct.unpack_from("<H", data, at + 4)
    magic, = struct.unpack_from("<H", data, at + 24)
    subsystem, = struct.unpack_from("<H", data, at + 24 + 68)  # same place in PE32 and PE32+
    return machine, magic, subsystem


# Each document of the archive by the source tree's file it is.
DOCUMENTS = {"README.md": "cmake/archive-README.md", "LICENSE": "LICENSE",
             **{f"docs/{name}": f"docs/{name}"
                for name in ("shipping.md", "stamp.md", "settings.md", "runtimes.md", "windows.md", "messagebox.png")}}


def check(archive, top, kind, source):
    problems = []
    with zipfile.ZipFile(archive) as packed:
        names = {name for name in packed.namelist() if not name.endswith("/")}
        wanted = {f"{top}/{name}" for name in (*PROGRAMS, *DOCUMENTS)}
        problems += [f"missing {name}" for name in sorted(wanted - names)]
        problems += [f"not meant to ship: {name}" for name in sorted(names - wanted)]
        for name, subsystem in PROGRAMS.items():
            if f"{top}/{name}" not in names:
                continue
            found = pe_kind(packed.read(f"{top}/{name}"))
            if found != (*KINDS[kind], subsystem):
                problems.append(f"{name}: (machine, magic, subsystem) {found}, expected "
                                f"{(*KINDS[kind], subsystem)}")
        for name, origin in DOCUMENTS.items():
            if f"{top}/{name}" in names and \
                    packed.read(f"{top}/{name}") != (source / origin).read_bytes():
                problems.append(f"{name} differs from the source tree's {origin}")
        inside = {name[len(top) + 1:] for name in names if name.startswith(f"{top}/")}
        pages = {name: packed.read(f"{top}/{name}").decode("utf-8") for name in inside if name.endswith(".md")}
        problems += [f"a link that leads nowhere in the archive: {line}" for line in links.broken(pages, inside)]
    return problems


def main():
    parser = argparse.ArgumentParser()
    for option in ("--cpack", "--config", "--version"):
        parser.add_argument(option, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--kind", choices=KINDS, required=True)
    args = parser.parse_args()

    for old in args.out.glob("*.zip"):
        old.unlink()
    subprocess.run([args.cpack, "-G", "ZIP", "--config", args.config, "-B", str(args.out)],
                   check=True, stdout=subprocess.DEVNULL)
    top = f"jvmstub-{args.version}-win{args.kind}"
    made = sorted(path.name for path in args.out.glob("*.zip"))
    if made != [f"{top}.zip"]:
        sys.exit(f"cpack made {made}, expected {top}.zip")
    problems = check(args.out / f"{top}.zip", top, args.kind, args.source)
    for line in problems:
        print(f"{top}.zip: {line}", file=sys.stderr)
    print(f"{top}.zip: {'FAILED' if problems else 'ok'}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

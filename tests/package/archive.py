#!/usr/bin/env python3
"""The release archive of a Windows build: cpack makes it into a folder of its own,
and it must be named with the version and kind (64, 32 or arm64) and hold
exactly the two launchers, jvmstub-stamp.exe, README.md, LICENSE and the docs
folder that the README links to, each program a PE of the build's kind with the subsystem it
is meant to have, each document as it stands in the source tree.

usage: archive.py --cpack CPACK --config CPackConfig.cmake --out DIR
                  --version X.Y.Z --kind 64|32|arm64 --source SOURCE
"""
import argparse
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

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


def documents(source):
    return ["README.md", "LICENSE",
            *sorted(str(p.relative_to(source)) for p in (source / "docs").rglob("*") if p.is_file())]


def check(archive, top, kind, source):
    problems = []
    docs = documents(source)
    with zipfile.ZipFile(archive) as packed:
        names = {name for name in packed.namelist() if not name.endswith("/")}
        wanted = {f"{top}/{name}" for name in (*PROGRAMS, *docs)}
        problems += [f"missing {name}" for name in sorted(wanted - names)]
        problems += [f"not meant to ship: {name}" for name in sorted(names - wanted)]
        for name, subsystem in PROGRAMS.items():
            if f"{top}/{name}" not in names:
                continue
            found = pe_kind(packed.read(f"{top}/{name}"))
            if found != (*KINDS[kind], subsystem):
                problems.append(f"{name}: (machine, magic, subsystem) {found}, expected "
                                f"{(*KINDS[kind], subsystem)}")
        for name in docs:
            if f"{top}/{name}" in names and \
                    packed.read(f"{top}/{name}") != (source / name).read_bytes():
                problems.append(f"{name} differs from the source tree's")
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

#!/usr/bin/env python3
"""The texts of the Windows launchers' version information, read back from the
programs: a build configured with other values (quotes, backslashes, text that
looks like CMake syntax, text outside ASCII, a version of two numbers and a free
product version) must carry exactly those values, the console variant keeping its
own names, while its release archive keeps jvmstub's own name; a text with a line
break, and a version that is not 1 to 4 numbers up to 65535, are refused when the
build is configured; and the stock build carries the stock texts.

usage: version_strings.py [--stock BUILD] SOURCE BUILD
  SOURCE        the source tree
  BUILD         folder for the build configured with other values (only the two
                launchers are built there)
  --stock DIR   also check the launchers of this stock Windows build
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

WINDRES = "x86_64-w64-mingw32-windres"
OTHER = {
    "FILE_DESCRIPTION": 'Zentrel "GUI" client C:\\new\\tools\\ 2.1; ${HOME} @lines@',
    "PRODUCT_NAME": "Zentrel",
    "COMPANY_NAME": 'Zentrel "Labs" S.\\A.',
    "LEGAL_COPYRIGHT": "© 2026 Zentrel Ärzte — all rights reserved",
    "INTERNAL_NAME": "Zentrel",
    "ORIGINAL_FILENAME": "Zentrel.exe",
}
OTHER_VERSION = "5.5"
OTHER_PRODUCT_VERSION = '5.6pre1 "beta" \\ ${HOME}'
REFUSED_VERSIONS = ["5.5.0.1.2", "5.x", "65536", "5..5", "v5", ""]
KEYS = {
    "FILE_DESCRIPTION": "FileDescription",
    "PRODUCT_NAME": "ProductName",
    "COMPANY_NAME": "CompanyName",
    "LEGAL_COPYRIGHT": "LegalCopyright",
    "INTERNAL_NAME": "InternalName",
    "ORIGINAL_FILENAME": "OriginalFilename",
}


def expected(values, version, internal, original, product=None):
    texts = {KEYS[name]: text for name, text in values.items()}
    texts.update(InternalName=internal, OriginalFilename=original,
                 FileVersion=version, ProductVersion=product or version)
    return texts


def version_resource(exe):
    """The VS_VERSIONINFO bytes of exe, through windres's .res output."""
    with tempfile.TemporaryDirectory() as tmp:
        res = Path(tmp) / "out.res"
        subprocess.run([WINDRES, "-i", str(exe), "-O", "res", "-o", str(res)],
                       check=True)
        data = res.read_bytes()
    at = 0
    while at + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, at)
        kind = struct.unpack_from("<HH", data, at + 8)
        if kind == (0xFFFF, 16):  # RT_VERSION, named by number
            return data[at + header:at + header + size]
        at += (header + size + 3) & ~3
    raise AssertionError(f"{exe}: no version information")


def node(data, at):
    """One node of the version tree: (key, value, children, end)."""
    length, value_length, text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while key_end < end and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    at = (key_end + 2 + 3) & ~3
    size = value_length * 2 if text else value_length
    value = data[at:at + size]
    at = (at + size + 3) & ~3
    children = []
    while at < end:
        child = node(data, at)
        children.append(child)
        at = (child[3] + 3) & ~3
    return key, value, children, end


def read_texts(exe):
    """The StringFileInfo texts and the fixed file version of exe."""
    data = version_resource(exe)
    key, fixed, children, _ = node(data, 0)
    assert key == "VS_VERSION_INFO", key
    ms, ls = struct.unpack_from("<II", fixed, 8)
    numbers = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    texts = {}
    for block in children:
        if block[0] == "StringFileInfo":
            for table in block[2]:
                for name, value, _, _ in table[2]:
                    texts[name] = value.decode("utf-16-le").rstrip("\0")
    return texts, numbers


def check(exe, want, numbers):
    texts, fixed = read_texts(exe)
    problems = [f"{key}: {texts.get(key)!r}, expected {text!r}"
                for key, text in sorted(want.items()) if texts.get(key) != text]
    problems += [f"{key}: {texts[key]!r}, expected none"
                 for key in sorted(set(texts) - set(want))]
    if fixed != numbers:
        problems.append(f"FILEVERSION {fixed}, expected {numbers}")
    for line in problems:
        print(f"{exe}: {line}", file=sys.stderr)
    print(f"{exe}: {'FAILED' if problems else 'ok'} "
          f"({len(want)} texts, FILEVERSION {'.'.join(map(str, fixed))})")
    return not problems


def configure(source, build, values):
    command = ["cmake", "-S", str(source), "-B", str(build),
               f"-DCMAKE_TOOLCHAIN_FILE={source}/cmake/mingw-w64-x86_64.cmake",
               "-DCMAKE_BUILD_TYPE=MinSizeRel", "-DJVMSTUB_TESTS=OFF"]
    command += [f"-D{name}={text}" for name, text in values.items()]
    return subprocess.run(command, capture_output=True, text=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stock", type=Path)
    parser.add_argument("source", type=Path)
    parser.add_argument("build", type=Path)
    args = parser.parse_args()
    source = args.source.resolve()
    ok = True

    # Refused first, so that the good configuration below replaces the value.
    broken = configure(source, args.build, {"JVMSTUB_COMPANY_NAME": "Zentrel\nLabs"})
    if broken.returncode == 0 or \
            "JVMSTUB_COMPANY_NAME must be a single line of text" not in broken.stderr:
        print("a company name with a line break was not refused:\n"
              + broken.stderr, file=sys.stderr)
        ok = False

    for version in REFUSED_VERSIONS:
        refused = configure(source, args.build, {"JVMSTUB_VERSION": version})
        if refused.returncode == 0 or "JVMSTUB_VERSION must be 1 to 4 numbers" not in refused.stderr:
            print(f"the version {version!r} was not refused:\n" + refused.stderr, file=sys.stderr)
            ok = False

    values = {f"JVMSTUB_{name}": text for name, text in OTHER.items()}
    values["JVMSTUB_VERSION"] = OTHER_VERSION
    values["JVMSTUB_PRODUCT_VERSION"] = OTHER_PRODUCT_VERSION
    done = configure(source, args.build, values)
    if done.returncode:
        sys.exit(f"configuring {args.build} failed:\n{done.stdout}{done.stderr}")
    subprocess.run(["cmake", "--build", str(args.build), "-j", str(os.cpu_count()),
                    "--target", "launcher", "launcher-console"],
                   check=True, stdout=subprocess.DEVNULL)
    numbers = (5, 5, 0, 0)
    ok &= check(args.build / "launcher.exe",
                expected(OTHER, OTHER_VERSION, "Zentrel", "Zentrel.exe", OTHER_PRODUCT_VERSION), numbers)
    ok &= check(args.build / "launcher-console.exe",
                expected(OTHER, OTHER_VERSION, "launcher-console",
                         "launcher-console.exe", OTHER_PRODUCT_VERSION), numbers)
    # The release archive keeps jvmstub's own version in its name.
    cpack = (args.build / "CPackConfig.cmake").read_text()
    if 'set(CPACK_PACKAGE_FILE_NAME "jvmstub-1.0.0-win64")' not in cpack:
        print("the release archive of the build with other values is not named jvmstub-1.0.0-win64",
              file=sys.stderr)
        ok = False

    if args.stock:
        stock = {"FILE_DESCRIPTION": "Java application launcher",
                 "PRODUCT_NAME": "jvmstub"}
        ok &= check(args.stock / "launcher.exe",
                    expected(stock, "1.0.0", "launcher", "launcher.exe"), (1, 0, 0, 0))
        ok &= check(args.stock / "launcher-console.exe",
                    expected(stock, "1.0.0", "launcher-console",
                             "launcher-console.exe"), (1, 0, 0, 0))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Branding the release archive's programs with jvmstub-stamp alone, at both
widths: the archive is made afresh (cpack), and its launcher.exe and
launcher-console.exe get an icon and version strings (`icon`, `version`) and a
jar (`embed`). Then, for each program:

- its PE checksum is right, `wrestool -x` gives back each of the .ico file's
  images byte for byte, and `objdump -p` reads the program;
- under Wine, resinfo.exe (a test helper of the Windows build) reads the version
  strings through GetFileVersionInfoW and VerQueryValueW, the fixed version, and
  counts the icons through ExtractIconExW;
- the branded program still runs the test VM (the VM is made, main runs, no
  message), and with the jar embedded and expand=on the test VM gets the
  program's own name by `-cp %EXEFILE%`, and by `-jar %EXEFILE%` with
  java-main=on;
- with the jar embedded the program is of an even size, and `osslsigncode
  verify` finds its PE checksum right;
- signed with osslsigncode (a throwaway key made by openssl here) after branding
  and after embedding, `osslsigncode verify` passes, and the signed program's
  jar is still found (show, with no warning, and zipfile); a signed program is
  refused by icon, version and embed;
- a truncated .ico, a program without resources and a jar that is no zip are
  refused with a message, and the program is left byte for byte as it was.

Then the shipping page's script runs as it stands against the 64-bit archive
(the archive's jvmstub-stamp.exe under Wine), and its signed program is checked
the same way; the script must keep Wine quiet and in a prefix of its own: none
of Wine's messages on its standard error, no ~/.wine made, and its temporary
prefix gone at its end.

usage: brand.py --stamp build/tools/jvmstub-stamp --windows-build build-windows
                --windows-build build-windows32
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "stamp"))
import wine  # noqa: E402
from stamp_cli_test import pe_checksum, stored_checksum  # noqa: E402
from tally import Tally  # noqa: E402

FIXTURE = Path(__file__).resolve().parents[1] / "fixtures" / "registry" / "jre13-testvm.reg"
SHIPPING = Path(__file__).resolve().parents[2] / "docs" / "shipping.md"
# What Wine writes of its own: its notices, and the debug channels' lines.
WINE_MESSAGE = re.compile(r"^(?:wine: |(?:[0-9a-f]{4}:)?(?:fixme|err|warn|trace):).*$", re.M)
SCRIPT_START = "# From the release archive to a signed, branded, one-file program."
# MinGW's objdump reads x86 programs only; LLVM's reads the ARM64 ones.
OBJDUMP = {"x86": "x86_64-w64-mingw32-objdump", "x64": "x86_64-w64-mingw32-objdump", "ARM64": "llvm-objdump-14"}
STRINGS = {
    "FileVersion": "2.1", "ProductVersion": "2.1beta", "ProductName": "MyApp", "FileDescription": "My App",
    "CompanyName": "Example Ltd", "LegalCopyright": "© 2026 Example Ltd", "InternalName": "MyApp",
    "OriginalFilename": "MyApp.exe",
}


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def png(size):
    """A PNG image of size x size pixels, RGBA, a gradient."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"".join(bytes((x * 255 // size, y * 255 // size, 128, 255)) for x in range(size))
                    for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def bitmap(size):
    """An icon's bitmap image: its header (twice the height, for the mask),
    32-bit pixels, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((i % 256, 64, 192, 255)) for i in range(size * size))
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    return header + pixels + mask


def icon_file(images):
    """An .ico file of (width, bit count, image bytes), the images after the list."""
    out = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    for size, bits, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(data), at)
        at += len(data)
    return out + b"".join(data for _, _, data in images)


IMAGES = [(16, 32, bitmap(16)), (32, 32, bitmap(32)), (48, 32, png(48)), (256, 32, png(256))]


class Brand(Tally):
    def __init__(self, stamp, prefix, tmp, builds):
        """builds: each Windows build folder by its width."""
        self.stamp_tool, self.prefix, self.tmp, self.builds = stamp, prefix, tmp, builds
        super().__init__()
        self.ico = tmp / "myapp.ico"
        self.ico.write_bytes(icon_file(IMAGES))
        self.jar = tmp / "myapp.jar"
        with zipfile.ZipFile(self.jar, "w") as jar:
            jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: app.Main\r\n\r\n")
            jar.writestr("app/Main.class", b"\xca\xfe\xba\xbe")
        self.key, self.cert = tmp / "key.pem", tmp / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=jvmstub test", "-keyout", self.key, "-out", self.cert],
                       check=True, capture_output=True)

    def stamp(self, *args):
        return subprocess.run([str(self.stamp_tool), *map(str, args)], capture_output=True, text=True)

    def sign(self, source, target):
        done = subprocess.run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key, "-n", "MyApp",
                               "-in", source, "-out", target], capture_output=True, text=True)
        verified = subprocess.run(["osslsigncode", "verify", "-in", target, "-CAfile", self.cert],
                                  capture_output=True, text=True)
        out = verified.stdout + verified.stderr
        return [] if done.returncode == 0 and "Signature verification: ok" in out else \
            [f"signing or verifying {target.name}: {done.stderr}{out[-400:]}"]

    def refused(self, args, program, words):
        """The command refused with a message holding `words`, the program unchanged."""
        before = hashlib.sha256(program.read_bytes()).hexdigest()
        done = self.stamp(*args)
        problems = []
        if done.returncode != 2 or words not in done.stderr:
            problems.append(f"jvmstub-stamp {' '.join(map(str, args[:1]))}: status {done.returncode}, "
                            f"stderr {done.stderr!r}, expected 2 and {words!r}")
        if hashlib.sha256(program.read_bytes()).hexdigest() != before:
            problems.append(f"{program.name} changed")
        leftovers = [p.name for p in program.parent.iterdir() if ".stamp-" in p.name]
        return problems + ([f"temporary files left: {leftovers}"] if leftovers else [])

    def vm_run(self, program, bits):
        """The program run with the test VM as its runtime: (boxes, VM log lines)."""
        home = self.tmp / "home"
        home.mkdir(exist_ok=True)
        lib = windows_path(Path(self.builds[bits]) / "testvm" / "testvm.dll")
        reg = self.tmp / "registry.reg"
        reg.write_text(FIXTURE.read_text().replace("@HOME@", windows_path(home).replace("\\", "\\\\"))
                       .replace("@LIB@", lib.replace("\\", "\\\\")))
        wine.import_registry(self.prefix, reg, bits)
        log = self.tmp / "vm.log"
        log.unlink(missing_ok=True)
        r = wine.run(self.prefix, program, cwd=str(self.tmp), env={"TESTVM_LOG": windows_path(log)})
        lines = log.read_text(encoding="latin-1").splitlines() if log.exists() else []
        boxes = [tuple(b) for b in r.boxes] + [("stderr", line) for line in r.stderr.splitlines()]
        return boxes, lines

    def program(self, bits, archived, name):
        arch = wine.architecture(archived)
        label = f"wine{'-arm64' if arch == 'ARM64' else bits} {name}"
        carried = stored_checksum(archived.read_bytes()) != 0  # lld, which links the ARM64 programs, writes none
        work = self.tmp / f"{bits}-{name}"
        work.mkdir()
        program = work / "MyApp.exe"
        shutil.copy(archived, program)

        done = [self.stamp("icon", program, self.ico),
                self.stamp("version", program, *(f"{k}={v}" for k, v in STRINGS.items()))]
        problems = [f"{d.args[1]}: status {d.returncode}: {d.stderr}" for d in done if d.returncode != 0]
        data = program.read_bytes()
        expected = pe_checksum(data) if carried else 0
        if stored_checksum(data) != expected:
            problems.append(f"PE checksum {stored_checksum(data):08x}, expected {expected:08x}")
        self.check(f"{label}: icon and version written, the PE checksum right (none where the program had none)",
                   problems)

        problems = []
        for i, (_, _, data) in enumerate(IMAGES, 1):
            got = subprocess.run(["wrestool", "-x", "--raw", "-t3", f"-n{i}", str(program)], capture_output=True)
            if got.stdout != data:
                problems.append(f"icon {i}: wrestool gives {len(got.stdout)} bytes, not the .ico's {len(data)}")
        dump = subprocess.run([OBJDUMP[arch], "-p", str(program)], capture_output=True, text=True)
        if dump.returncode != 0 or "Resource Directory [.rsrc]" not in dump.stdout:
            problems.append(f"objdump -p: {dump.returncode} {dump.stderr}")
        self.check(f"{label}: wrestool gives back the icon's images, objdump reads it", problems)

        info = wine.run(self.prefix, Path(self.builds[bits]) / "tests" / "package" / "resinfo.exe",
                        [windows_path(program)])
        got = dict(line.split("=", 1) for line in
                   info.stdout.encode("latin-1").decode("utf-8").splitlines() if "=" in line)
        want = {**STRINGS, "fixed": "2.1.0.0", "icons": "1"}
        self.check(f"{label}: Windows reads the version strings and the icon",
                   [] if got == want else [f"resinfo: {got!r}, expected {want!r}"])

        boxes, log = self.vm_run(program, bits)
        self.check(f"{label}: the branded program runs the test VM",
                   [] if not boxes and "CallStaticVoidMethod main args=0" in log
                   else [f"boxes {boxes!r}, VM log {log!r}"])

        signed = work / "signed.exe"
        problems = self.sign(program, signed)
        for args in (["icon", signed, self.ico], ["version", signed, "ProductName=Other"],
                     ["embed", signed, self.jar]):
            problems += self.refused(args, signed, "signed")
        self.check(f"{label}: signed after branding, verified; a signed program is refused", problems)

        own = windows_path(program).replace("\\", "\\\\")  # as the VM log writes it
        problems = []
        for line, settings, expected in (
                ("-cp %EXEFILE% app.Main", ["expand=on"], [f"option[1]=-Djava.class.path={own}", "FindClass app/Main"]),
                ("-jar %EXEFILE%", ["expand=on", "java-main=on"],
                 [f"option[1]=-Djava.class.path={own}", f"option[2]=-Dsun.java.command={own}"])):
            for step in (["set", program, line], ["settings", program, *settings], ["embed", program, self.jar]):
                done = self.stamp(*step)
                if done.returncode != 0:
                    problems.append(f"{step[0]}: {done.stderr}")
            boxes, log = self.vm_run(program, bits)
            missing = [e for e in expected if e not in log]
            if missing:
                problems.append(f"{line}: the VM log lacks {missing}: {log!r}")
        shown = self.stamp("show", program).stdout
        size = self.jar.stat().st_size
        summary = f"jar: {size + (Path(archived).stat().st_size + size) % 2} bytes, 2 entries"  # the even-size pad
        verified = subprocess.run(["osslsigncode", "verify", "-in", program], capture_output=True, text=True)
        # A program without a checksum (0: an ARM64 one) keeps none until it is signed.
        disputed = carried and "invalid PE checksum" in verified.stdout + verified.stderr
        if disputed or program.stat().st_size % 2:
            problems.append(f"{program.stat().st_size} bytes: osslsigncode verify: {verified.stdout[-300:]}")
        resigned = work / "resigned.exe"
        problems += self.sign(program, resigned)
        signed_shown = self.stamp("show", resigned)
        if summary not in shown or summary not in signed_shown.stdout or signed_shown.stderr:
            problems.append(f"show: {shown!r}, signed {signed_shown.stdout!r} {signed_shown.stderr!r}, "
                            f"expected {summary!r}")
        with zipfile.ZipFile(resigned) as jar:
            if jar.testzip() is not None or len(jar.namelist()) != 2:
                problems.append(f"zipfile reads {jar.namelist()!r} in the signed program")
        self.check(f"{label}: the embedded jar is the program's own name to the VM, and stays after signing",
                   problems)

        # Bad inputs, each refused with the program as it was.
        cut, text = work / "cut.ico", work / "notes.jar"
        cut.write_bytes(self.ico.read_bytes()[:-100])
        text.write_text("not a zip\n")
        bare = work / "bare.exe"
        data = bytearray(Path(archived).read_bytes())
        pe, = struct.unpack_from("<I", data, 0x3C)
        directories = pe + 24 + (96 if bits == 32 else 112)
        data[directories + 16:directories + 24] = bytes(8)  # no resource directory
        bare.write_bytes(data)
        problems = self.refused(["icon", program, cut], program, "cut short")
        problems += self.refused(["icon", bare, self.ico], bare, "has no resources")
        problems += self.refused(["version", bare, "ProductName=X"], bare, "has no resources")
        problems += self.refused(["embed", program, text], program, "not a jar")
        problems += self.refused(["version", program, "Colour=red"], program, "sets no version string")
        problems += self.refused(["version", program, "FileVersion=2.x"], program, "1 to 4 numbers")
        self.check(f"{label}: a truncated icon, a program without resources, a jar that is no zip refused",
                   problems)


    def shipping_script(self, archive, bits):
        """The shipping page's script, run as it stands in a folder with the archive,
        a jar, an icon and a certificate, with a home and a temporary folder of its
        own and no Wine settings; the program it makes is checked here."""
        text = SHIPPING.read_text()
        start = text.index("```sh\n" + SCRIPT_START) + len("```sh\n")
        script = text[start:text.index("```", start)]
        work = self.tmp / f"shipping{bits}"
        work.mkdir()
        shutil.copy(archive, work)
        shutil.copy(self.jar, work / "myapp.jar")
        shutil.copy(self.ico, work / "myapp.ico")
        subprocess.run(["openssl", "pkcs12", "-export", "-in", self.cert, "-inkey", self.key,
                        "-out", work / "mycert.pfx", "-passout", "pass:secret"], check=True, capture_output=True)
        home, temporary = work / "home", work / "tmp"
        home.mkdir()
        temporary.mkdir()
        env = {key: value for key, value in os.environ.items() if not key.startswith("WINE")}
        env.update(PASSWORD="secret", LC_ALL="C.UTF-8", HOME=str(home), TMPDIR=str(temporary))
        done = subprocess.run(["bash", "-c", script], cwd=work, env=env, capture_output=True, text=True)
        problems = [] if done.returncode == 0 else [f"the script ended with {done.returncode}: {done.stderr}"]
        problems += [f"Wine's own message: {line}" for line in WINE_MESSAGE.findall(done.stderr)][:3]
        if (home / ".wine").exists():
            problems.append("the script used ~/.wine, not a prefix of its own")
        # Wine keeps its server's socket in a folder of its own there (wine-XXXXXX), as it does
        # for every prefix; anything else is the script's.
        problems += [f"left behind in the temporary folder: {p.name}" for p in temporary.iterdir()
                     if not (p.name.startswith("wine-") and all(q.name.startswith("server-") for q in p.iterdir()))]
        program = work / "MyApp-signed.exe"
        if program.exists():
            verified = subprocess.run(["osslsigncode", "verify", "-in", program, "-CAfile", self.cert],
                                      capture_output=True, text=True)
            if "Signature verification: ok" not in verified.stdout:
                problems.append(f"osslsigncode verify: {verified.stdout[-300:]}")
            info = wine.run(self.prefix, self.builds[bits] / "tests" / "package" / "resinfo.exe",
                            [windows_path(program)])
            if "LegalCopyright=© 2026 Example Ltd" not in info.stdout.encode("latin-1").decode("utf-8"):
                problems.append(f"resinfo: {info.stdout!r}")
            boxes, log = self.vm_run(program, bits)
            own = windows_path(program).replace("\\", "\\\\")
            if not any(line.endswith(f"=-Djava.class.path={own}") for line in log):
                problems.append(f"the VM log lacks the program's own name: {log!r}")
        else:
            problems.append("the script made no MyApp-signed.exe")
        self.check(f"wine{bits}: the shipping script makes a signed, branded program that carries its jar,"
                   " Wine quiet and in a prefix of its own",
                   problems)


def archive_programs(build, out):
    """The archive made afresh from the build's CPack configuration, unpacked in out."""
    subprocess.run(["cpack", "-G", "ZIP", "--config", str(build / "CPackConfig.cmake"), "-B", str(out)],
                   check=True, stdout=subprocess.DEVNULL)
    zips = list(out.glob("*.zip"))
    with zipfile.ZipFile(zips[0]) as packed:
        packed.extractall(out)
    return zips[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--stamp", type=Path, required=True, help="the host build's jvmstub-stamp")
    parser.add_argument("--windows-build", type=Path, action="append", required=True)
    args = parser.parse_args()
    tmp = Path(tempfile.mkdtemp(prefix="jvmstub-brand-"))
    try:
        # ARM64 programs run under Wine for ARM64: a run of their own, as the 64-bit build.
        kinds = {wine.architecture(b / "launcher.exe") == "ARM64" for b in args.windows_build}
        if len(kinds) > 1:
            parser.error("an ARM64 build is branded in a run of its own")
        arm64 = kinds.pop()
        with wine.prefix(arm64=arm64) as prefix, wine.server(prefix):
            builds = {wine.width(b.resolve() / "launcher.exe"): b.resolve() for b in args.windows_build}
            brand = Brand(args.stamp.resolve(), prefix, tmp, builds)
            for bits, build in brand.builds.items():
                archive = archive_programs(build, tmp / f"archive{bits}")
                for name in ("launcher.exe", "launcher-console.exe"):
                    brand.program(bits, archive.parent / archive.stem / name, name)
                # The shipping page's script ships the 64-bit x86 archive.
                if bits == 64 and not arm64:
                    brand.shipping_script(archive, bits)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return brand.end("branding")


if __name__ == "__main__":
    sys.exit(main())

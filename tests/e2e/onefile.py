"""onefile.py - one file: the host launcher with the sample's jar embedded
(jvmstub-stamp embed) runs the sample from itself through the real VMs by
`-cp %EXEFILE%`, before and after a signature-sized tail is appended to it (a
jar is read from its end, as the runtime reads it), and with cache=on gets a
start-up cache for it; `-jar %EXEFILE%` with java-main=on runs it too, the
manifest's Main-Class read by the runtime's launcher helper. Each with the
sample's jar and with a zip64 jar of the sample and 65,536 more entries, whose
offsets must be positions in the program for the runtime to find a class (its
zip64 end locator among them); with bytes after it the runtime finds no class
in a zip64 jar, and check says so. OpenJDK 17 always;
Temurin 25 where the machine has it (the run says when it has not). Under Wine
tests/package/brand.py shows the test VM gets the program's own name.

    python3 tests/e2e/onefile.py --build build
"""

import argparse
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

from cache_safety import runtime_folder
from tally import Tally

OPENJDK = Path("/usr/lib/jvm/java-17-openjdk-amd64")
TEMURIN = Path("/usr/lib/jvm/temurin-25-jdk-amd64")
MAIN = "com.zentrel.gui.ZentrelGUI"
TAIL = 9 * 1024  # about what an Authenticode signature adds

# (what, program name, command line, settings)
FORMS = [
    ("-cp %EXEFILE%", "MyApp", f"-cp %EXEFILE% {MAIN}", ["expand=on"]),
    ("-jar %EXEFILE%", "MyJarApp", "-jar %EXEFILE%", ["expand=on", "java-main=on"]),
]


FILLER = 65536  # entries beyond 65,535 make a zip64 jar


def zip64_jar(jar, out):
    """The entries of jar, then FILLER empty ones: a zip64 jar that runs as jar does."""
    with zipfile.ZipFile(jar) as source, zipfile.ZipFile(out, "w") as big:
        for info in source.infolist():
            big.writestr(info, source.read(info))
        for i in range(FILLER):
            big.writestr(f"filler/{i}", b"")
    return out


class Run(Tally):
    def __init__(self, build):
        self.build = build
        self.stamp = build / "tools" / "jvmstub-stamp"
        super().__init__()

    def stamp_ok(self, *args):
        done = subprocess.run([str(self.stamp), *map(str, args)], capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"jvmstub-stamp {' '.join(map(str, args))}: {done.stderr}")
        return done

    def launch(self, program, tmp, env=None):
        """The program started from another folder: (status, stdout, boxes)."""
        boxes = tmp / "boxes.log"
        boxes.unlink(missing_ok=True)
        environment = {k: v for k, v in os.environ.items() if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS")}
        environment.update(JVMSTUB_MESSAGEBOX_LOG=str(boxes), LC_ALL="C.UTF-8", **(env or {}))
        environment.pop("JVMSTUB_REGISTRY", None)
        done = subprocess.run([str(program)], cwd=tmp, env=environment, capture_output=True, text=True, timeout=120)
        shown = [json.loads(line) for line in boxes.read_text().splitlines()] if boxes.exists() else []
        return done.returncode, done.stdout, shown

    def expect_sample(self, name, program, tmp, env=None):
        status, stdout, boxes = self.launch(program, tmp, env)
        problems = []
        if f"java.class.path={program}\n" not in stdout or "args=0\n" not in stdout:
            problems.append(f"the sample did not run from the program itself: stdout {stdout!r}")
        if boxes or status != 1:
            problems.append(f"status {status}, boxes {boxes!r}")
        self.check(name, problems)

    def one_vm(self, vm, jdk, tmp):
        app = tmp / "app"
        runtime_folder(app / "runtime", jdk, java=False)
        sample = self.build / "Zentrel.jar"
        jars = [("", sample), (" (zip64 jar)", zip64_jar(sample, tmp / "Zentrel64.jar"))]
        # A program of its own name each: one that just ran may still be mapped
        # for a moment, and cannot be written then.
        for (kind, jar), (what, name, line, settings) in itertools.product(jars, FORMS):
            what, name = what + kind, name + ("64" if kind else "")
            program = app / name
            shutil.copy(self.build / "launcher", program)
            self.stamp_ok("set", program, line)
            self.stamp_ok("settings", program, *settings)
            warned = "carries no jar" in self.stamp_ok("check", program).stderr
            self.stamp_ok("embed", program, jar)
            shown = self.stamp_ok("show", program).stdout
            with zipfile.ZipFile(jar) as archive:
                entries = archive.namelist()
            summary = f"jar: {jar.stat().st_size} bytes, {len(entries)} entries\n"
            self.check(f"{vm}: {what}: check warns before the jar is embedded, show names it",
                       ([] if warned else ["check gave no warning about %EXEFILE% without a jar"]) +
                       ([] if summary in shown else [f"show says {shown!r}, expected {summary!r}"]))
            self.expect_sample(f"{vm}: {what} runs the sample from the program", program, tmp)
            grown = program.with_name(name + ".new")
            grown.write_bytes(program.read_bytes() + os.urandom(TAIL))
            grown.chmod(0o755)
            grown.replace(program)
            if not kind:
                self.expect_sample(f"{vm}: {what}, {TAIL} bytes appended after the jar", program, tmp)
                continue
            # The runtime finds no zip64 jar with bytes after it, however its
            # offsets count: check says so.
            status, stdout, boxes = self.launch(program, tmp)
            checked = subprocess.run([str(self.stamp), "check", "--strict", str(program)], capture_output=True,
                                     text=True)
            self.check(f"{vm}: {what}, {TAIL} bytes appended after the jar: no class found, as check says",
                       ([] if boxes and "Class not found" in boxes[0]["text"] else [f"boxes {boxes!r}"]) +
                       ([] if checked.returncode == 1 and "at most 65,535 entries" in checked.stderr
                        else [f"check: {checked.returncode} {checked.stderr!r}"]))
        # The cache's key reads the jar inside the program, so a cache is made for it.
        program = app / "MyCache"
        shutil.copy(self.build / "launcher", program)
        self.stamp_ok("set", program, FORMS[0][2])
        self.stamp_ok("settings", program, "expand=on", "cache=on")
        self.stamp_ok("embed", program, sample)
        cache = tmp / "cache"
        for start in range(3):
            self.expect_sample(f"{vm}: cache=on, start {start + 1}", program, tmp, {"XDG_CACHE_HOME": str(cache)})
        made = sorted(p.name for p in (cache / "MyCache" / "jvmcache").glob("*") if p.suffix in (".jsa", ".aot"))
        self.check(f"{vm}: cache=on keeps a cache for the program's own jar",
                   [] if len(made) == 1 else [f"cache files {made!r}, expected one"])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=Path("build"))
    parser.add_argument("--jdk25", type=Path, default=Path(os.environ.get("JVMSTUB_JDK25", TEMURIN)))
    args = parser.parse_args()
    run = Run(args.build.resolve())
    for vm, jdk in (("OpenJDK 17", OPENJDK), ("Temurin 25", args.jdk25)):
        if not (jdk / "lib" / "server" / "libjvm.so").is_file():
            print(f"skip {vm}: {jdk} is absent here")
            continue
        tmp = Path(tempfile.mkdtemp(prefix="jvmstub-onefile-"))
        try:
            run.one_vm(vm, jdk, tmp)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    return run.end("one-file")


if __name__ == "__main__":
    sys.exit(main())

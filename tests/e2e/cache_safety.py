"""cache_safety.py - the start-up cache (cache=on) against real runtimes on the host:
OpenJDK 17 (dynamic class archive) and, where the machine has one, Java 25
(AOT cache). Each test starts a stamped host launcher in a folder of its own
and checks that every start runs the application correctly, whatever was done
to the cache or the jar between starts.

    python3 tests/e2e/cache_safety.py --build build --jdk JDK17 [--jdk25 JDK25] [-k NAME]

The application prints a text compiled into one of its classes and the archive
options its VM was given (RuntimeMXBean), so a test can tell which classes ran
and whether the start used, made or left the cache.
"""

import argparse
import concurrent.futures
import fcntl
import glob
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import warnings
import zipfile
from pathlib import Path

BUILD = JDK17 = JDK25 = JLINKED = None
APP = r"""
package safety;
public final class Main {
    static java.net.ServerSocket listening;  // left open, as a server's is when the process ends
    public static void main(String[] args) throws Exception {
        String port = System.getProperty("safety.listen");
        if (port != null)
            listening = new java.net.ServerSocket(Integer.parseInt(port), 50, java.net.InetAddress.getLoopbackAddress());
        System.out.println("text=" + Text.text());
        // Some of the runtime's own classes, so that the archive holds more than a few.
        java.util.Map<String, Integer> counts = new java.util.TreeMap<>();
        for (String word : "a b c a b a".split(" ")) counts.merge(word, 1, Integer::sum);
        System.out.println("counts=" + counts + " " + java.time.LocalDate.of(2024, 2, 29).plusDays(1)
                           + " " + String.format("%.2f", Math.PI));
        StringBuilder archive = new StringBuilder();
        for (String option : java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments())
            if (option.startsWith("-XX:AOT") || option.startsWith("-XX:Shared") || option.startsWith("-XX:Archive"))
                archive.append(option.substring(4, option.indexOf('='))).append(' ');
        System.out.println("archive=" + archive.toString().trim());
        if (args.length > 0) System.exit(Integer.parseInt(args[0]));
    }
}
"""
# A method, not a constant: javac would copy a constant into Main.
# Public: from the boot class path it is in a package of its own.
TEXT = "package safety;\npublic final class Text {\n    public static String text() {\n        return \"%s\";\n    }\n}\n"


def make_jar(folder, text, jar, library=None):
    """The application whose Text.text() is `text`, its classes stored (not deflated),
    so that two texts of one length make jars of one size. With `library`, Text
    lies in that jar instead, which the application jar's manifest names."""
    src = folder / "src" / "safety"
    src.mkdir(parents=True, exist_ok=True)
    (src / "Main.java").write_text(APP)
    (src / "Text.java").write_text(TEXT % text)
    classes = folder / "classes"
    shutil.rmtree(classes, ignore_errors=True)
    subprocess.run([f"{JDK17}/bin/javac", "--release", "17", "-d", str(classes), str(src / "Main.java"),
                    str(src / "Text.java")], check=True)
    jar.unlink(missing_ok=True)
    if library is None:
        subprocess.run([f"{JDK17}/bin/jar", "--create", "--no-compress", "--file", str(jar), "-C", str(classes), "."],
                       check=True)
        return
    manifest = folder / "manifest.txt"
    manifest.write_text(f"Class-Path: {library.relative_to(jar.parent).as_posix()}\n")
    library.parent.mkdir(parents=True, exist_ok=True)
    library.unlink(missing_ok=True)
    for target, names, extra in ((jar, ["safety/Main.class"], ["--manifest", str(manifest)]),
                                 (library, ["safety/Text.class"], [])):
        subprocess.run([f"{JDK17}/bin/jar", "--create", "--no-compress", "--file", str(target), *extra,
                        "-C", str(classes), *names], check=True)


def compiled(work, text):
    """Main.class and a Text.class whose text() is `text`, compiled once per text."""
    if text not in COMPILED:
        folder = work / f"compiled-{text}"
        src = folder / "src" / "safety"
        src.mkdir(parents=True)
        (src / "Main.java").write_text(APP)
        (src / "Text.java").write_text(TEXT % text)
        subprocess.run([f"{JDK17}/bin/javac", "--release", "17", "-d", str(folder / "classes"), str(src / "Main.java"),
                        str(src / "Text.java")], check=True)
        COMPILED[text] = {name: (folder / "classes" / "safety" / name).read_bytes()
                          for name in ("Main.class", "Text.class")}
    return COMPILED[text]


COMPILED = {}


def manifest(*headers):
    """A manifest's text: each header's lines cut at 72 bytes, as the jar tool cuts them."""
    lines = []
    for header in headers:
        lines.append(header[:72])
        lines += [" " + header[at:at + 71] for at in range(72, len(header), 71)]
    return "".join(line + "\r\n" for line in lines)


def write_jar(path, entries):
    """A jar of `entries` (name, bytes or text), stored, every entry of one time, so
    that two jars of entries of one size are of one size. Entries may repeat."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a repeated name
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as jar:
            for name, data in entries:
                jar.writestr(zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0)), data)


# The ways the application jar comes to name lib/text.jar, which holds Text: the
# application jar's manifests (or None: one without), the other jars beside it,
# the command line, and the runtimes whose starts use a cache (of the others only
# the classes that ran are checked), or "": no start takes one.
SHAPES = {
    "its own jar": ([manifest("Class-Path: app.jar lib/text.jar")], {}, "-cp app.jar", "17 25"),
    "a cycle": ([manifest("Class-Path: b.jar lib/text.jar")], {"b.jar": manifest("Class-Path: app.jar")},
                "-cp app.jar", "17 25"),
    # The runtimes follow app.jar again as lib/../app.jar, and on: no cache.
    "a cycle through ..": ([manifest("Class-Path: lib/back.jar lib/text.jar")],
                           {"lib/back.jar": manifest("Class-Path: ../app.jar")}, "-cp app.jar", ""),
    "300 entries": ([manifest("Class-Path: " + " ".join(f"gone/x{i}.jar" for i in range(300)) + " lib/text.jar")], {},
                    "-cp app.jar", "17 25"),
    "an absolute path": ([manifest("Class-Path: {APP}/lib/text.jar")], {}, "-cp app.jar", "17 25"),
    "a file: URL": ([manifest("Class-Path: file:{APP}/lib/text.jar")], {}, "-cp app.jar", "17 25"),
    "two manifests": ([manifest("Class-Path: lib/none.jar"), manifest("Class-Path: lib/text.jar")], {}, "-cp app.jar",
                      "17 25"),
    # 25 logs a warning of the header twice, and then cannot assemble its cache.
    "a repeated header": ([manifest("Class-Path: lib/none.jar", "Class-Path: lib/text.jar")], {}, "-cp app.jar",
                          "17"),
    "-Xbootclasspath/a:": (None, {}, "-Xbootclasspath/a:lib/text.jar -cp app.jar", "17 25"),
}


def runtime_folder(folder, jdk, java=True):
    """A runtime of the Windows layout made of links into the JDK: the VM library
    as bin/server/jvm.dll with the base archives beside it that the JDK has, its
    release file, class library and, with `java`, java (without it, Java 25's
    cache is a dynamic archive too, written by the run itself)."""
    (folder / "bin" / "server").mkdir(parents=True)
    (folder / "lib").mkdir()
    (folder / "bin" / "server" / "jvm.dll").symlink_to(f"{jdk}/lib/server/libjvm.so")
    for base in Path(jdk, "lib", "server").glob("classes*.jsa"):
        (folder / "bin" / "server" / base.name).symlink_to(base)
    if java:
        (folder / "bin" / "java").symlink_to(f"{jdk}/bin/java")
    (folder / "release").symlink_to(f"{jdk}/release")
    (folder / "lib" / "modules").symlink_to(f"{jdk}/lib/modules")


class CacheTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="jvmstub-cache-"))
        self.app = self.tmp / "app"
        self.app.mkdir()
        self.jar = self.app / "app.jar"
        self.work = self.tmp / "work"
        self.work.mkdir()
        make_jar(self.work, "one", self.jar)
        self.launcher = self.app / "launcher"
        self.stamp("-cp app.jar safety.Main")
        self.runtimes = {}
        for name, jdk in (("17", JDK17), ("25", JDK25)):
            if jdk is not None:
                runtime_folder(self.tmp / f"jdk{name}", jdk)
                self.runtimes[name] = self.tmp / f"jdk{name}"
        self.local = self.tmp / "local"
        self.folder = self.local / "launcher" / "jvmcache"

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def stamp(self, line, *settings):
        """The launcher with `line` for its command line, and cache=on."""
        stamp = BUILD / "tools" / "jvmstub-stamp"
        subprocess.run([str(stamp), "set", "-o", str(self.launcher), str(BUILD / "launcher"), line], check=True,
                       capture_output=True)
        subprocess.run([str(stamp), "settings", str(self.launcher), "cache=on", *settings], check=True,
                       capture_output=True)

    def need(self, version):
        if version not in self.runtimes:
            self.skipTest(f"no Java {version} on this machine (--jdk25)")
        return self.runtimes[version]

    def start(self, runtime, text="one", wrap=(), wait=True, status=1):
        """One start with JAVA_HOME naming `runtime`; checks that the application
        ran with `text` and ended with `status`, and returns the archive options
        its VM had. A start that made the AOT cache returns once its assembly is
        done."""
        env = {k: v for k, v in os.environ.items() if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "DISPLAY")}
        env.update(JAVA_HOME=str(runtime), LOCALAPPDATA=str(self.local))
        process = subprocess.Popen([*wrap, str(self.launcher)], cwd=self.app, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        if not wait:
            return process
        archive = self.finish(process, text, status)
        self.assembled()
        return archive

    def finish(self, process, text="one", status=1):
        stdout, stderr = process.communicate(timeout=300)
        out, err = stdout.decode(errors="replace"), stderr.decode(errors="replace")
        self.assertEqual(process.returncode, status, f"status {process.returncode}\n{out}\n{err}")
        lines = out.splitlines()
        self.assertEqual(lines[:1], [f"text={text}"], f"{out}\n{err}")
        self.assertEqual(len(lines), 3, out)
        self.assertNotIn("AOTConfiguration recorded", err, "the application's output is its own, on both streams")
        return lines[2][len("archive="):]

    def assembling(self, folder=None):
        """Whether a writer's marker in the cache folder (the test's own, or
        `folder`) is still held: the assembly of an AOT cache that inherited it
        still runs."""
        folder = folder or self.folder
        for marker in folder.glob("*.run") if folder.exists() else []:
            with open(marker, "rb") as file:
                try:
                    fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    return True
        return False

    def assembled(self, folder=None):
        deadline = time.monotonic() + 120
        while self.assembling(folder):
            self.assertLess(time.monotonic(), deadline, "the assembly never ended")
            time.sleep(0.05)

    def files(self):
        return sorted(p.name for p in self.folder.iterdir()) if self.folder.exists() else []

    def cache_files(self):
        return [name for name in self.files() if name.endswith((".jsa", ".aot"))]

    def made_and_used(self, runtime):
        """Starts until the cache is in use: the first makes it, the second
        promotes and uses it. The promoted file's path."""
        make, use = self.mechanism(runtime)
        self.assertEqual(self.start(runtime), make)
        self.assertEqual(self.start(runtime), use)
        [name] = self.cache_files()
        return self.folder / name

    def mechanism(self, runtime):
        return ("AOTConfiguration AOTMode", "AOTCache") if "25" in runtime.name else ("ArchiveClassesAtExit",
                                                                                        "SharedArchiveFile")

    def flips(self, version):
        runtime = self.need(version)
        path = self.made_and_used(runtime)
        pristine = path.read_bytes()
        size = len(pristine)
        chances = random.Random(20 + int(version))
        for turn in range(30):
            at = chances.randrange(4096, size)
            damaged = bytearray(pristine)
            damaged[at] ^= 1 << chances.randrange(8)
            path.unlink(missing_ok=True)
            path.write_bytes(bytes(damaged))
            with self.subTest(turn=turn, offset=at):
                self.assertEqual(self.start(runtime), "", "a damaged file is never given to the VM")
                self.assertFalse(path.exists(), "and is removed")
        path.write_bytes(pristine)
        self.assertEqual(self.start(runtime), self.mechanism(runtime)[1])

    def test_byte_flips_dynamic_archive(self):
        self.flips("17")

    def test_byte_flips_aot_cache(self):
        self.flips("25")

    def rebuilt_jar(self, version, manifest=False):
        """A jar rebuilt with new classes and its old size and time: the one on the
        class path, or one its manifest names."""
        runtime = self.need(version)
        library = self.app / "lib" / "text.jar" if manifest else None
        if manifest:
            make_jar(self.work, "one", self.jar, library)
        self.made_and_used(runtime)
        rebuilt = library or self.jar
        stat = rebuilt.stat()
        if manifest:  # only the named jar is new: the application jar stays as it was
            other = self.work / "other"
            make_jar(self.work, "two", other / "app.jar", other / "lib" / "text.jar")
            shutil.copyfile(other / "lib" / "text.jar", library)
        else:
            make_jar(self.work, "two", self.jar)
        os.utime(rebuilt, ns=(stat.st_atime_ns, stat.st_mtime_ns))
        self.assertEqual(rebuilt.stat().st_size, stat.st_size)
        make, use = self.mechanism(runtime)
        self.assertEqual(self.start(runtime, "two"), make)
        self.assertEqual(self.start(runtime, "two"), use)
        self.assertEqual(len(self.cache_files()), 1)

    def test_jar_rebuilt_with_same_size_and_time_dynamic_archive(self):
        self.rebuilt_jar("17")

    def test_jar_rebuilt_with_same_size_and_time_aot_cache(self):
        self.rebuilt_jar("25")

    def test_jar_a_manifest_names_rebuilt_dynamic_archive(self):
        self.rebuilt_jar("17", manifest=True)

    def test_jar_a_manifest_names_rebuilt_aot_cache(self):
        self.rebuilt_jar("25", manifest=True)

    def test_promoted_file_stays_the_one_promoted(self):
        """The VM maps the promoted file without changing it, so each later start
        knows it by the identity its name holds (one that did not would check it
        again and rename it)."""
        for version in ("17", "25"):
            with self.subTest(version=version):
                runtime = self.need(version)
                shutil.rmtree(self.local, ignore_errors=True)
                path = self.made_and_used(runtime)
                self.assertEqual([self.start(runtime) for _ in range(2)], [self.mechanism(runtime)[1]] * 2)
                self.assertEqual(self.cache_files(), [path.name])

    def test_runtime_switched_from_17_to_25(self):
        old, new = self.need("17"), self.need("25")
        self.made_and_used(old)
        self.assertEqual(self.start(new), "AOTConfiguration AOTMode")
        self.assertEqual(self.start(new), "AOTCache")
        self.assertEqual([name[-4:] for name in self.cache_files()], [".aot"])
        self.assertEqual(self.start(old), "ArchiveClassesAtExit")
        self.assertEqual(self.start(old), "SharedArchiveFile")

    def test_unwritable_cache_folder(self):
        runtime = self.need("17")
        self.folder.mkdir(parents=True)
        self.folder.chmod(0o555)
        # root writes anywhere; without CAP_DAC_OVERRIDE it meets the folder's mode
        wrap = ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-all"] if os.geteuid() == 0 \
            else []
        if wrap and shutil.which("setpriv") is None:
            self.skipTest("root without setpriv writes every folder")
        for _ in range(3):
            self.assertEqual(self.start(runtime, wrap=wrap), "")
        self.assertEqual(self.files(), [])
        self.folder.chmod(0o755)

    def test_two_starts_at_once(self):
        runtime = self.need("17")
        make, use = self.mechanism(runtime)
        for round_ in ("without a cache", "with one"):
            with self.subTest(round_):
                both = [self.start(runtime, wait=False) for _ in range(2)]
                archives = sorted(self.finish(process) for process in both)
                self.assertIn(archives, [["", make], ["", use], [use, use]])
                self.start(runtime)
                self.assertEqual(len(self.cache_files()), 1, self.files())
                self.assertEqual(self.start(runtime), use)

    def stamped(self, folder, line, settings=("cache=on",)):
        """A launcher in `folder` with the built-in command line `line` and `settings`."""
        folder.mkdir(parents=True, exist_ok=True)
        stamp = BUILD / "tools" / "jvmstub-stamp"
        subprocess.run([str(stamp), "set", "-o", str(folder / "launcher"), str(BUILD / "launcher"), line], check=True,
                       capture_output=True)
        subprocess.run([str(stamp), "settings", str(folder / "launcher"), *settings], check=True, capture_output=True)
        return folder / "launcher"

    def launch(self, launcher, runtime, local):
        """One start of `launcher` in its folder, and the AOT cache's assembly it
        may leave running: its status, standard output and error."""
        env = {k: v for k, v in os.environ.items() if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "DISPLAY")}
        env.update(JAVA_HOME=str(runtime), LOCALAPPDATA=str(local))
        done = subprocess.run([str(launcher)], cwd=launcher.parent, env=env, capture_output=True, timeout=300)
        self.assembled(local / launcher.name / "jvmcache")
        return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")

    def shape(self, runtime, name):
        """A start with lib/text.jar named one of the SHAPES ways: made and used,
        then text.jar rebuilt with the same size and time, then with another size and
        a later time. Each start runs the classes of its time; what went otherwise."""
        manifests, others, line, versions = SHAPES[name]
        cached = runtime.name[3:] in versions.split()
        checked = cached or not versions
        folder = self.tmp / "shapes" / f"{runtime.name}-{sorted(SHAPES).index(name)}"
        launcher = self.stamped(folder / "app", f"{line} safety.Main")
        app = launcher.parent
        for other, text in others.items():
            write_jar(app / other, [("META-INF/MANIFEST.MF", text)])
        write_jar(app / "app.jar", [("META-INF/MANIFEST.MF", text.replace("{APP}", str(app)))
                                    for text in manifests or []] +
                  [("safety/Main.class", compiled(self.work, "one")["Main.class"])])
        library = app / "lib" / "text.jar"
        make, use = self.mechanism(runtime)
        problems = []
        for turn, (text, archive) in enumerate((("one", make), ("one", use), ("two", make), ("three", make))):
            stat = library.stat() if turn >= 2 else None
            if turn != 1:
                write_jar(library, [("safety/Text.class", compiled(self.work, text)["Text.class"])])
            if stat is not None:
                later = stat.st_mtime_ns + (10 ** 10 if text == "three" else 0)
                os.utime(library, ns=(stat.st_atime_ns, later))
            status, out, err = self.launch(launcher, runtime, folder / "local")
            lines = out.splitlines()
            seen = lines[2][len("archive="):] if len(lines) == 3 else None
            if status != 1 or lines[:1] != [f"text={text}"] or (checked and seen != (archive if cached else "")):
                problems.append(f"start {turn + 1} ({text}): status {status}, {lines[:1]} {seen!r}\n{err[-800:]}")
        return problems

    def shapes(self, version):
        runtime = self.need(version)
        for text in ("one", "two", "three"):
            compiled(self.work, text)
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(len(SHAPES), os.cpu_count() or 1)) as pool:
            found = dict(zip(SHAPES, pool.map(lambda name: self.shape(runtime, name), SHAPES)))
        for name, problems in found.items():
            with self.subTest(name):
                self.assertEqual(problems, [])

    def test_each_way_to_name_a_jar_dynamic_archive(self):
        self.shapes("17")

    def test_each_way_to_name_a_jar_aot_cache(self):
        self.shapes("25")

    def module_image(self, version):
        """-m from a runtime that jlink made of the two-module application (with
        its base archive): a cache file by the third start."""
        jdk = {"17": JDK17, "25": JDK25}[version]
        self.need(version)
        image = self.tmp / f"image{version}"
        subprocess.run([f"{jdk}/bin/jlink", "--module-path", str(BUILD / "javamain" / "mods"), "--add-modules",
                        "com.zentrel.mods.app", "--generate-cds-archive", "--output", str(image)], check=True,
                       capture_output=True)
        runtime = self.tmp / f"jdk{version}m"
        runtime_folder(runtime, image)
        launcher = self.stamped(self.tmp / "modapp", "-m com.zentrel.mods.app x", ("cache=on", "java-main=on"))
        for turn in range(3):
            status, out, err = self.launch(launcher, runtime, self.local)
            self.assertIn("greeting=from com.zentrel.mods.lib\n", out, f"start {turn + 1}: status {status}\n{err}")
        self.assertEqual(len(self.cache_files()), 1, self.files())

    def test_module_of_the_runtime_image_dynamic_archive(self):
        self.module_image("17")

    def test_module_of_the_runtime_image_aot_cache(self):
        self.module_image("25")

    def jlinked(self, version, cds):
        """A runtime that jlink made of the JDK (java.base and java.management), with
        or without a base archive, in the Windows layout: made once per run."""
        self.need(version)
        jdk = JDK17 if version == "17" else JDK25
        image = JLINKED / f"image{version}{'-cds' if cds else ''}"
        if not image.exists():
            subprocess.run([f"{jdk}/bin/jlink", "--add-modules", "java.base,java.management", "--output", str(image),
                            *(["--generate-cds-archive"] if cds else [])], check=True, capture_output=True)
        folder = self.tmp / f"jlinked{version}{'-cds' if cds else ''}"
        runtime_folder(folder, image)
        self.assertEqual(any((folder / "bin" / "server").glob("classes*.jsa")), cds)
        return folder

    def test_runtime_without_base_archive(self):
        """17 takes no dynamic archive without a base archive to lay it on (its VM
        would end at start-up); 25's AOT cache needs none; with jlink's
        --generate-cds-archive 17 gets its archive."""
        for version, cds, archives in (("17", False, ["", "", ""]),
                                       ("17", True, ["ArchiveClassesAtExit", "SharedArchiveFile", "SharedArchiveFile"]),
                                       ("25", False, ["AOTConfiguration AOTMode", "AOTCache", "AOTCache"])):
            with self.subTest(version=version, cds=cds):
                if version == "25" and JDK25 is None:
                    continue
                runtime = self.jlinked(version, cds)
                shutil.rmtree(self.local, ignore_errors=True)
                self.assertEqual([self.start(runtime) for _ in archives], archives)

    def full_volume(self, version, modules, turn):
        """A cache folder on a small tmpfs that is full but for 64 KiB, far less
        than any archive (LOCALAPPDATA of its own for each turn); with `modules`
        the runtime's lib/modules is a file of that many bytes, so that the room
        asked for is less than the volume has left: the VM tries, and fails, to
        write."""
        runtime = self.tmp / f"full{turn}"
        runtime_folder(runtime, JDK17 if version == "17" else JDK25)
        if modules is not None:
            (runtime / "lib" / "modules").unlink()
            (runtime / "lib" / "modules").write_bytes(b"m" * modules)
        self.local = self.tmp / f"local{turn}"
        self.folder = self.local / "launcher" / "jvmcache"
        self.local.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(self.local)],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.decode().strip()}")
        self.folder.mkdir(parents=True)
        with open(self.local / "fill", "wb") as fill:
            try:
                fill.write(b"x" * ((1 << 20) - (64 << 10)))
            except OSError:
                pass  # full
        return runtime

    def full(self, version):
        make = self.mechanism(self.need(version))[0]
        cases = [(modules, first, line, settings, status)
                 for modules, first in ((None, ""), (1, make))
                 for line, settings, status in (("-cp app.jar safety.Main 3", [], 3),
                                                ("-cp app.jar safety.Main", ["status=java"], 0))]
        for turn, (modules, first, line, settings, status) in enumerate(cases):
            with self.subTest(modules=modules, status=status):
                runtime = self.full_volume(version, modules, turn)
                self.stamp(line, *settings)
                try:
                    self.assertEqual(self.start(runtime, status=status), first,
                                     "the VM tries only where the volume seems to have room")
                    self.assertEqual(self.start(runtime, status=status), "", "and not again")
                    self.assertEqual(self.cache_files(), [])
                finally:
                    subprocess.run(["umount", str(self.local)], check=False)

    def test_full_volume_dynamic_archive(self):
        self.full("17")

    def test_full_volume_aot_cache(self):
        self.full("25")

    def failing_before_main(self, version):
        """A start whose class is missing, found by the launcher or, with
        java-main=on, by the runtime's launcher helper, which ends the VM through
        System.exit (so the VM writes what it recorded)."""
        runtime = self.need(version)
        for settings in ([], ["java-main=on"]):
            with self.subTest(settings=settings):
                shutil.rmtree(self.local, ignore_errors=True)
                self.fails_before_main(runtime, settings)

    def fails_before_main(self, runtime, settings):
        self.stamp("-cp app.jar safety.Missing", *settings)
        for _ in range(3):
            env = {k: v for k, v in os.environ.items() if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "DISPLAY")}
            env.update(JAVA_HOME=str(runtime), LOCALAPPDATA=str(self.local))
            result = subprocess.run([str(self.launcher)], cwd=self.app, env=env, capture_output=True, timeout=300)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"Class not found: safety.Missing", result.stderr)
            self.assembled()
            self.assertEqual([f for f in self.files() if f.endswith((".jsa", ".aot", ".tmp"))], [])
        self.stamp("-cp app.jar safety.Main", *settings)
        make, use = self.mechanism(runtime)
        self.assertEqual([self.start(runtime) for _ in range(2)], [make, use], "the working start has its own key")

    def test_start_failing_before_main_dynamic_archive(self):
        self.failing_before_main("17")

    def test_start_failing_before_main_aot_cache(self):
        self.failing_before_main("25")

    def test_options_the_runtime_refuses_while_it_writes(self):
        """Options with which a runtime will not write its archive, and ends the
        writing start before main with status 1: every start runs, none with a
        cache."""
        agent = self.work / "agent"
        (agent / "safety").mkdir(parents=True)
        (agent / "safety" / "Agent.java").write_text(
            "package safety;\npublic final class Agent { public static void premain(String a) {} }\n")
        subprocess.run([f"{JDK17}/bin/javac", "--release", "17", "-d", str(agent), str(agent / "safety" / "Agent.java")],
                       check=True)
        (agent / "manifest.txt").write_text("Premain-Class: safety.Agent\n")
        subprocess.run([f"{JDK17}/bin/jar", "--create", "--file", str(self.app / "agent.jar"), "--manifest",
                        str(agent / "manifest.txt"), "-C", str(agent), "safety/Agent.class"], check=True)
        for version, option in (("17", "--limit-modules=java.base,java.management"), ("17", "-javaagent:agent.jar"),
                                ("25", "--limit-modules=java.base,java.management")):
            with self.subTest(version=version, option=option):
                runtime = self.need(version)
                shutil.rmtree(self.local, ignore_errors=True)
                self.stamp(f"{option} -cp app.jar safety.Main")
                self.assertEqual([self.start(runtime) for _ in range(2)], ["", ""])

    def test_assembly_holds_no_socket_of_the_application(self):
        """A server restarted while the AOT cache is assembled takes its port
        again: the assembly did not inherit its listening socket."""
        runtime = self.need("25")
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        self.stamp(f"-Dsafety.listen={port} -cp app.jar safety.Main")
        self.assertEqual(self.finish(self.start(runtime, wait=False)), "AOTConfiguration AOTMode")
        self.assertTrue(self.assembling(), "the assembly still runs")
        with socket.socket() as again:
            again.bind(("127.0.0.1", port))
            again.listen()
        self.assembled()

    def test_creating_start_does_not_wait_for_the_assembly(self):
        runtime = self.need("25")
        process = self.start(runtime, wait=False)
        self.assertEqual(self.finish(process), "AOTConfiguration AOTMode")
        self.assertTrue(self.assembling(), "the assembly goes on after the first start has ended")
        self.assertEqual(self.cache_files(), [])
        self.assertEqual(self.start(runtime, wait=False).wait(timeout=300), 1)  # while it runs: no cache
        self.assembled()
        self.assertEqual(self.start(runtime), "AOTCache")
        self.assertEqual(len(self.cache_files()), 1)


def main():
    global BUILD, JDK17, JDK25, JLINKED
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--jdk", required=True, help="the JDK 17 the build was configured with")
    parser.add_argument("--jdk25", help="a Java 25 JDK (default: one in /usr/lib/jvm, if any)")
    args, rest = parser.parse_known_args()
    BUILD, JDK17 = Path(args.build).resolve(), args.jdk
    found = sorted(glob.glob("/usr/lib/jvm/*-25-*")) + sorted(glob.glob("/usr/lib/jvm/*25*"))
    JDK25 = args.jdk25 or next((j for j in found if Path(j, "lib", "server", "libjvm.so").exists()), None)
    with tempfile.TemporaryDirectory(prefix="jvmstub-jlinked-") as images:
        JLINKED = Path(images)
        program = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False)
    sys.exit(not program.result.wasSuccessful())


if __name__ == "__main__":
    main()

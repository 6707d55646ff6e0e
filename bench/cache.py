"""cache.py - what the start-up cache (cache=on) gains: the time from a process's
start to the end of main for a class-loading-heavy application (1,500 classes
of its own, lambdas, streams, XML, Swing components, regular expressions),
the host launcher with cache=on against `java` with the same class path, in
paired turns from the third start on, on each runtime the machine has:

    python3 bench/cache.py [--build build] [--jdk17 JDK] [--jdk25 JDK] [--turns N]

Also: the first (creating) start's own time beside java's, the median of
several, each in a cache folder of its own (on Java 25 the process ends before
the detached assembly of the cache, which the script waits for before the next
start), the second (promoting) start's, whole-process times from hyperfine, and
a launcher whose cache folder cannot be written against one without the
setting (the same paired turns). Targets: at most 0.65 of java on Java 25, 0.82
on Java 17; the creating start's whole process at most 1.6 times java's on Java
25; the unwritable folder no slower (1.00). Results also go to
BUILD/bench-results/.
"""

import argparse
import fcntl
import glob
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from cache_safety import runtime_folder  # noqa: E402  a runtime of the Windows layout, links into a JDK
CLASSES = 1500


def generate(folder):
    """The application's sources: CLASSES steps, every third with a lambda, and
    a main that runs them all, then some of the runtime's own libraries, and
    prints the time it ends (microseconds since 1970)."""
    src = folder / "bench" / "app"
    src.mkdir(parents=True)
    (src / "Step.java").write_text("package bench.app;\npublic interface Step { int run(int x); }\n")
    for i in range(CLASSES):
        body = (f"java.util.function.IntUnaryOperator f = v -> v * {i % 7 + 1} + SEED;\n"
                "        return f.applyAsInt(values.stream().mapToInt(Integer::intValue).sum());"
                if i % 3 == 0 else "int sum = SEED;\n        for (int v : values) sum += v;\n        return sum;")
        (src / f"C{i}.java").write_text(f"""package bench.app;
final class C{i} implements Step {{
    static final int SEED = {i} * 31 + 7;
    private final java.util.List<Integer> values = new java.util.ArrayList<>();
    public int run(int x) {{
        for (int k = 0; k < 3; k++) values.add(x + k + SEED);
        {body}
    }}
}}
""")
    calls = "\n".join(f"        total += new C{i}().run((int) (total & 0xff));" for i in range(CLASSES))
    (src / "Main.java").write_text(f"""package bench.app;
public final class Main {{
    public static void main(String[] args) throws Exception {{
        long total = 0;
{calls}
        total += Library.run();
        System.out.println("total=" + total);
        java.time.Instant end = java.time.Instant.now();
        System.out.println("end=" + (end.getEpochSecond() * 1000000L + end.getNano() / 1000));
    }}
}}
""")
    (src / "Library.java").write_text("""package bench.app;
import java.util.stream.Collectors;
import java.util.stream.IntStream;
final class Library {
    static long run() throws Exception {
        long n = java.util.regex.Pattern.compile("a(b+)c").matcher("xabbbcx").find() ? 1 : 0;
        n += IntStream.range(0, 100).boxed().collect(Collectors.groupingBy(i -> i % 7)).size();
        n += java.time.LocalDate.of(2024, 2, 29).plusYears(1).getDayOfMonth();
        n += String.format("%08.3f|%s", 3.14159, java.time.Duration.ofMinutes(90)).length();
        n += javax.xml.parsers.DocumentBuilderFactory.newInstance().newDocumentBuilder()
                 .parse(new java.io.ByteArrayInputStream("<a><b/><b/></a>".getBytes())).getElementsByTagName("b").getLength();
        java.util.concurrent.ExecutorService pool = java.util.concurrent.Executors.newFixedThreadPool(2);
        n += pool.submit(() -> 5).get();
        pool.shutdown();
        n += new javax.swing.JTable(new Object[][] {{"a", 1}}, new Object[] {"k", "v"}).getRowCount();
        n += new javax.swing.JTree().getRowCount();
        n += java.security.MessageDigest.getInstance("SHA-256").digest("x".getBytes()).length;
        return n;
    }
}
""")


def build_app(work, jdk):
    src = work / "src"
    generate(src)
    classes = work / "classes"
    sources = [str(p) for p in src.rglob("*.java")]
    subprocess.run([f"{jdk}/bin/javac", "--release", "17", "-J-Xss8m", "-d", str(classes), *sources], check=True)
    jar = work / "app" / "app.jar"
    jar.parent.mkdir()
    subprocess.run([f"{jdk}/bin/jar", "--create", "--file", str(jar), "-C", str(classes), "."], check=True)
    return jar


def launcher(build, folder, name, settings):
    stamp = build / "tools" / "jvmstub-stamp"
    exe = folder / name
    subprocess.run([str(stamp), "set", "-o", str(exe), str(build / "launcher"), "-cp app.jar bench.app.Main"],
                   check=True, capture_output=True)
    if settings:
        subprocess.run([str(stamp), "settings", str(exe), *settings], check=True, capture_output=True)
    return exe


def timed(command, cwd, env):
    """Milliseconds from just before the process starts to the end of its main,
    and to its end."""
    start = time.time_ns()
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True)
    done = time.time_ns()
    lines = result.stdout.decode().split()
    ends = [int(line[4:]) for line in lines if line.startswith("end=")]
    if not ends or not any(line.startswith("total=") for line in lines) or result.stdout.count(b"\n") != 2:
        sys.exit(f"bench: {command} did not run the application (status {result.returncode}):\n"
                 f"{result.stdout.decode()}{result.stderr.decode()}")
    return (ends[0] * 1000 - start) / 1e6, (done - start) / 1e6


def assembled(folder):
    """Waits until no writer's marker in the cache folder is held: the assembly
    of an AOT cache, which inherits it, has ended."""
    for marker in folder.glob("*.run") if folder.exists() else []:
        with open(marker, "rb") as file:
            fcntl.flock(file, fcntl.LOCK_EX)


def paired(first, second, turns):
    """Turns of first and second, which goes first alternating; the median of
    first's time over second's in each turn, and the ranks around it that hold
    the true median with 95% confidence."""
    ratios, a, b = [], [], []
    for turn in range(turns):
        if turn % 2 == 0:
            x, y = first(), second()
        else:
            y, x = second(), first()
        ratios.append(x[0] / y[0])
        a.append(x[0])
        b.append(y[0])
    ratios.sort()
    n = len(ratios)
    d = 0.98 * math.sqrt(n)
    lo, hi = max(int(n / 2 - d), 1), min(int(n / 2 + d + 1), n)
    return statistics.median(ratios), ratios[lo - 1], ratios[hi - 1], statistics.median(a), statistics.median(b)


def verdict(value, limit, lo, hi):
    if hi <= limit:
        return "met"
    if value <= limit:
        return "met (within noise)"
    return "missed (within noise)" if lo <= limit else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(REPO / "build"))
    parser.add_argument("--jdk17", default=f"/usr/lib/jvm/java-17-openjdk-{os.uname().machine.replace('x86_64', 'amd64')}")
    parser.add_argument("--jdk25", default=next(iter(sorted(glob.glob("/usr/lib/jvm/*-25-*"))), None))
    parser.add_argument("--turns", type=int, default=30)
    parser.add_argument("--runs", type=int, default=10, help="hyperfine runs of each command")
    parser.add_argument("--creating", type=int, default=5, help="creating starts, each in a folder of its own")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    out = build / "bench-results"
    out.mkdir(exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="jvmstub-cache-bench-"))
    report = []

    def say(line=""):
        print(line, flush=True)
        report.append(line)

    try:
        jar = build_app(work, args.jdk17)
        app = jar.parent
        cached = launcher(build, app, "cached", ["cache=on"])
        plain = launcher(build, app, "plain", [])
        blocked = launcher(build, app, "blocked", ["cache=on"])
        base = {k: v for k, v in os.environ.items() if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "DISPLAY")}
        say(f"application: {CLASSES} classes of its own, {jar.stat().st_size} bytes of jar; "
            f"{args.turns} paired turns each, from the third start on")
        targets = [("17", args.jdk17, 0.82), ("25", args.jdk25, 0.65)]
        for version, jdk, limit in targets:
            if jdk is None or not Path(jdk, "lib", "server", "libjvm.so").exists():
                say(f"\nJava {version}: not on this machine, skipped")
                continue
            runtime = work / f"jdk{version}"
            runtime_folder(runtime, jdk)
            local = work / f"local{version}"
            env = {**base, "JAVA_HOME": str(runtime), "LOCALAPPDATA": str(local)}
            java = [f"{jdk}/bin/java", "-cp", "app.jar", "bench.app.Main"]
            say(f"\nJava {version} ({jdk})")
            firsts, javas = [], []
            for turn in range(args.creating):
                fresh = {**env, "LOCALAPPDATA": str(work / f"first{version}-{turn}")}
                javas.append(timed(java, app, fresh))
                firsts.append(timed([str(cached)], app, fresh))
                assembled(work / f"first{version}-{turn}" / "cached" / "jvmcache")
            creating = [statistics.median(t[i] for t in firsts) for i in (0, 1)]
            java_first = [statistics.median(t[i] for t in javas) for i in (0, 1)]
            timed([str(cached)], app, env)
            assembled(local / "cached" / "jvmcache")
            promoting = timed([str(cached)], app, env)
            files = sorted(p.name for p in (local / "cached" / "jvmcache").iterdir())
            cache_file = next(local / "cached" / "jvmcache" / f for f in files if f.endswith((".jsa", ".aot")))
            whole = creating[1] / java_first[1]
            goal = f"; target <= 1.6: {'met' if whole <= 1.6 else 'MISSED'}" if version == "25" else ""
            say(f"  first start, making the cache (median of {args.creating}): {creating[0]:.0f} ms to the end of"
                f" main, {creating[1]:.0f} ms in all (java: {java_first[0]:.0f} and {java_first[1]:.0f} ms;"
                f" whole process {whole:.2f} of java's{goal}); {cache_file.suffix} file of"
                f" {cache_file.stat().st_size / 1e6:.1f} MB")
            say(f"  second start, promoting it: {promoting[0]:.0f} ms to the end of main, {promoting[1]:.0f} ms in all")
            ratio, lo, hi, a, b = paired(lambda: timed([str(cached)], app, env), lambda: timed(java, app, env),
                                         args.turns)
            say(f"  cache=on / java, start to end of main: paired median {ratio:.3f} (95%: {lo:.3f}-{hi:.3f});"
                f" medians {a:.0f} ms and {b:.0f} ms; target <= {limit}: {verdict(ratio, limit, lo, hi)}")
            # The folder made unwritable for this launcher (a file where it would be).
            (local / "blocked").mkdir(parents=True, exist_ok=True)
            (local / "blocked" / "jvmcache").write_text("")
            ratio, lo, hi, a, b = paired(lambda: timed([str(blocked)], app, env), lambda: timed([str(plain)], app, env),
                                         args.turns)
            say(f"  cache=on with no folder to write / cache off: paired median {ratio:.3f} (95%: {lo:.3f}-{hi:.3f});"
                f" medians {a:.0f} ms and {b:.0f} ms; target <= 1.00: {verdict(ratio, 1.0, lo, hi)}")
            if shutil.which("hyperfine"):
                export = out / f"cache-hyperfine-{version}.json"
                subprocess.run(["hyperfine", "--shell=none", "--ignore-failure", "--style", "none", "--warmup", "2",
                                "--runs", str(args.runs), "--export-json", str(export), "-n", "cache=on", str(cached),
                                "-n", "java", " ".join(java)], cwd=app, env=env, check=True, capture_output=True)
                results = {r["command"]: r["median"] * 1000 for r in json.loads(export.read_text())["results"]}
                say(f"  hyperfine, whole process: cache=on {results['cache=on']:.0f} ms, java {results['java']:.0f} ms"
                    f" ({results['cache=on'] / results['java']:.3f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    (out / "cache-summary.txt").write_text("\n".join(report) + "\n")


if __name__ == "__main__":
    main()

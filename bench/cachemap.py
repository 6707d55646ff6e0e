"""cachemap.py - what a later start with cache=on costs on Java 17 beside the same
dynamic archive given by hand: the host launcher with cache=on, once its
archive is made and promoted, against `java -XX:SharedArchiveFile=FILE` with
that very file, on bench/cache.py's application (1,500 classes of its own and
some of the runtime's libraries), in paired turns whose order alternates:

    python3 bench/cachemap.py [--build build] [--before BUILD] [--jdk17 JDK] [--turns N]

Also `java` with the file and -XX:+VerifySharedSpaces, the check the launcher
gave the VM at every start before it knew the file by its identity, and, with
--before, the launcher of another build (one that still gives the check) with
cache=on in a cache folder of its own. Each figure is the time from just
before the process starts to the end of main, and to its end. Target: the
launcher at most 1.02 times java with the hand-made archive. Results also go
to BUILD/bench-results/cachemap-summary.txt.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(Path(__file__).resolve().parent))
from cache import assembled, build_app, launcher, runtime_folder, timed, verdict  # noqa: E402


def turns(commands, count):
    """`count` turns of each (name, run) of `commands`, the order rotating from
    turn to turn; the times of each, per turn."""
    times = {name: [] for name, _ in commands}
    for turn in range(count):
        for name, run in commands[turn % len(commands):] + commands[:turn % len(commands)]:
            times[name].append(run())
    return times


def ratio(times, first, second, which):
    """The median over the turns of first's time over second's (`which`: 0 to the
    end of main, 1 the whole process), and the ranks around it that hold the true
    median with 95% confidence."""
    ratios = sorted(a[which] / b[which] for a, b in zip(times[first], times[second]))
    n = len(ratios)
    d = 0.98 * n ** 0.5
    lo, hi = max(int(n / 2 - d), 1), min(int(n / 2 + d + 1), n)
    return statistics.median(ratios), ratios[lo - 1], ratios[hi - 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(REPO / "build"))
    parser.add_argument("--before", help="another host build, whose launcher runs beside this one's")
    parser.add_argument("--jdk17", default=f"/usr/lib/jvm/java-17-openjdk-{os.uname().machine.replace('x86_64', 'amd64')}")
    parser.add_argument("--turns", type=int, default=40)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    out = build / "bench-results"
    out.mkdir(exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="jvmstub-cachemap-bench-"))
    report = []

    def say(line=""):
        print(line, flush=True)
        report.append(line)

    try:
        jar = build_app(work, args.jdk17)
        app = jar.parent
        runtime = work / "jdk17"
        runtime_folder(runtime, args.jdk17)
        base = {k: v for k, v in os.environ.items() if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "DISPLAY")}
        env = {**base, "JAVA_HOME": str(runtime), "LOCALAPPDATA": str(work / "local")}
        cached = launcher(build, app, "cached", ["cache=on"])
        programs = [("cache=on", cached)]
        if args.before:
            programs.append(("cache=on before", launcher(Path(args.before).resolve(), app, "before", ["cache=on"])))
        for _, program in programs:
            for _ in range(3):  # made, promoted, known
                timed([str(program)], app, env)
                assembled(work / "local" / program.name / "jvmcache")
        folder = work / "local" / "cached" / "jvmcache"
        [archive] = [p for p in folder.iterdir() if p.suffix == ".jsa"]
        java = [f"{args.jdk17}/bin/java", f"-XX:SharedArchiveFile={archive}", "-cp", "app.jar", "bench.app.Main"]
        commands = [(name, lambda p=program: timed([str(p)], app, env)) for name, program in programs]
        commands += [("java, archive by hand", lambda: timed(java, app, env)),
                     ("java, archive by hand, verified", lambda: timed(java[:2] + ["-XX:+VerifySharedSpaces"] + java[2:],
                                                                       app, env))]
        times = turns(commands, args.turns)
        say(f"Java 17 ({args.jdk17}); dynamic archive of {archive.stat().st_size / 1e6:.1f} MB; {args.turns} turns")
        for name, _ in commands:
            say(f"  {name}: median {statistics.median(t[0] for t in times[name]):.0f} ms to the end of main,"
                f" {statistics.median(t[1] for t in times[name]):.0f} ms in all")
        for name, _ in commands:
            if name == "java, archive by hand":
                continue
            for which, what in ((0, "to the end of main"), (1, "whole process")):
                value, lo, hi = ratio(times, name, "java, archive by hand", which)
                goal = f"; target <= 1.02: {verdict(value, 1.02, lo, hi)}" if name == "cache=on" else ""
                say(f"  {name} / java, archive by hand, {what}: paired median {value:.3f} (95%: {lo:.3f}-{hi:.3f})"
                    f"{goal}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    (out / "cachemap-summary.txt").write_text("\n".join(report) + "\n")


if __name__ == "__main__":
    main()

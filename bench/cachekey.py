"""cachekey.py - what the start-up cache's key costs a start: the whole process of
the host launcher with cache=on and the test VM (which makes no VM: the time is
the launcher's, the key's walk over the jars the biggest part), for a class path
of one 8 MiB jar of 60,000 entries whose manifest names the jar itself, against
the same jar without a Class-Path (its central directory read once) and a jar
of one entry (the rest of the start):

    python3 bench/cachekey.py [--build build] [--turns N]

Target: the self-naming jar's key within 2x of the plain jar's, each less the
one-entry jar's start.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
ENTRIES = 60000


def write_jar(path, count, manifest):
    """A jar of `count` stored entries of about 140 bytes each (32 of content), and its manifest."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as jar:
        jar.writestr("META-INF/MANIFEST.MF", manifest)
        for i in range(count - 1):
            jar.writestr(f"p{i // 1000}/C{i}.class", bytes(range(i % 7, i % 7 + 32)))


def timed(command, cwd, env, turns):
    """The median of `turns` whole-process times, in milliseconds."""
    times = []
    for _ in range(turns):
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(REPO / "build"))
    parser.add_argument("--turns", type=int, default=20)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    work = Path(tempfile.mkdtemp(prefix="jvmstub-cachekey-"))
    try:
        runtime = work / "rt"
        (runtime / "bin" / "server").mkdir(parents=True)
        (runtime / "lib").mkdir()
        shutil.copy(build / "testvm" / "testvm.so", runtime / "bin" / "server" / "jvm.dll")
        (runtime / "release").write_text('JAVA_VERSION="17.0.2"\n')
        (runtime / "lib" / "modules").write_text("modules")
        jars = {"one entry": (1, "Manifest-Version: 1.0\r\n"),
                "plain": (ENTRIES, "Manifest-Version: 1.0\r\n"),
                "names itself": (ENTRIES, "Manifest-Version: 1.0\r\nClass-Path: app.jar\r\n")}
        env = {k: v for k, v in os.environ.items() if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "DISPLAY")}
        env.update(JAVA_HOME=str(runtime), LOCALAPPDATA=str(work / "local"), TESTVM_LOG=os.devnull)
        results = {}
        for name, (count, manifest) in jars.items():
            app = work / name.replace(" ", "-")
            app.mkdir()
            write_jar(app / "app.jar", count, manifest)
            stamp = build / "tools" / "jvmstub-stamp"
            subprocess.run([str(stamp), "set", "-o", str(app / "launcher"), str(build / "launcher"), "-cp app.jar Main"],
                           check=True, capture_output=True)
            subprocess.run([str(stamp), "settings", str(app / "launcher"), "cache=on"], check=True, capture_output=True)
            results[name] = timed([str(app / "launcher")], app, env, args.turns)
            print(f"{name:>13}: {(app / 'app.jar').stat().st_size / 2 ** 20:4.1f} MiB, "
                  f"{results[name]:7.1f} ms per start")
        base = results["one entry"]
        plain, itself = results["plain"] - base, results["names itself"] - base
        print(f"the key's cost: plain {plain:.1f} ms, names itself {itself:.1f} ms: "
              f"{itself / plain:.2f}x (target: at most 2x)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

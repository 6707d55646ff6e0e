"""splash.py - the splash screen with java-main=on, on a virtual display (Xvfb)
with the machine's OpenJDK: the image of -splash:FILE, and a jar's own
SplashScreen-Image after -jar (a deflated member of a jar the test makes), is on
the screen while the application runs and java.awt.SplashScreen.getSplashScreen()
finds it there; -splash: wins over the jar's; the jar's image shows about when
java -jar shows it; and with the sample application the image shows before the
application's first window, which closes it. The times from the start are
printed (the median of three starts).

    python3 tests/e2e/splash.py --build build --jdk JDK

Needs Xvfb, xwd, xwininfo and xdotool, and a JDK whose runtime has lib/libsplashscreen.so.
"""

import argparse
import array
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib
from pathlib import Path

SIZE = (240, 120)  # the splash image, all one colour
COLOUR = (255, 0, 0)
OTHER = (0, 0, 255)  # the colour of -splash:'s image where the jar has one too


def png(colour=COLOUR, level=6):
    """A PNG of SIZE in one colour, its pixels compressed at zlib's `level`."""
    width, height = SIZE
    raw = b"".join(b"\0" + bytes(colour) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, level))
            + chunk(b"IEND", b""))


def splash_jar(source, target):
    """source's jar with a SplashScreen-Image in its manifest and that image, a PNG
    whose pixels are stored uncompressed, as a deflated member (some 900 bytes of
    86 KB), so that the launcher's inflater has a real stream to read."""
    with zipfile.ZipFile(source) as jar, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for item in jar.infolist():
            data = jar.read(item)
            if item.filename == "META-INF/MANIFEST.MF":
                data = data.rstrip(b"\r\n") + b"\r\nSplashScreen-Image: images/splash.png\r\n\r\n"
            out.writestr(item, data, zipfile.ZIP_DEFLATED)
        out.writestr("images/splash.png", png(level=0), zipfile.ZIP_DEFLATED)


def splash_pixels(display, colour=COLOUR):
    """How many pixels of the screen have the splash image's colour (xwd's dump
    of the root window, 32 bits a pixel)."""
    dump = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True).stdout
    if len(dump) < 100:
        return 0
    fields = struct.unpack(">25I", dump[:100])
    header, height, order, bits, line, colours = fields[0], fields[5], fields[7], fields[11], fields[12], fields[19]
    if bits != 32:
        return 0
    start = header + colours * 12
    rgb = (colour[0] << 16 | colour[1] << 8 | colour[2])
    pixels = dump[start:start + height * line]
    # Each pixel a 32-bit word in the dump's byte order, counted where it lies
    # (the bytes of one colour's row hold another's out of step); its top byte
    # is padding.
    words = array.array("I", pixels[:len(pixels) // 4 * 4])
    if (order == 1) != (sys.byteorder == "big"):
        words.byteswap()
    return sum(words.count(pad << 24 | rgb) for pad in (0, 0xFF))


def splash_window(display):
    """Whether a window of the splash image's size is mapped on the screen: the
    image itself, which may lie behind another window."""
    def xwininfo(*args):
        return subprocess.run(["xwininfo", "-display", display, *args], capture_output=True, text=True).stdout
    for line in xwininfo("-root", "-tree").splitlines():
        words = line.split()
        if words and words[0].startswith("0x") and f" {SIZE[0]}x{SIZE[1]}+" in line:
            if "IsViewable" in xwininfo("-id", words[0]):
                return True
    return False


def window_shown(display, name):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env={**os.environ,
                          "DISPLAY": display}, capture_output=True).returncode == 0


class Display:
    """Xvfb on the first free display number from :71."""

    def __enter__(self):
        for number in range(71, 120):
            if not Path(f"/tmp/.X11-unix/X{number}").exists() and not Path(f"/tmp/.X{number}-lock").exists():
                break
        self.name = f":{number}"
        self.server = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not Path(f"/tmp/.X11-unix/X{number}").exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        return self

    def __exit__(self, *error):
        self.server.kill()
        self.server.wait()


def launcher(build, jdk, folder, line):
    """A launcher in folder stamped with line and java-main=on, finding jdk
    through the registry, and the splash image beside it."""
    stamp = build / "tools" / "jvmstub-stamp"
    subprocess.run([str(stamp), "set", "-o", str(folder / "launcher"), str(build / "launcher"), line], check=True,
                   capture_output=True)
    subprocess.run([str(stamp), "settings", str(folder / "launcher"), "java-main=on"], check=True)
    fixture = (Path(__file__).resolve().parents[1] / "fixtures" / "registry" / "openjdk.reg").read_text()
    values = {"VERSION": "1.8", "JDK": str(jdk), "LIB": f"{jdk}/lib/server/libjvm.so"}
    for name, value in values.items():
        fixture = fixture.replace(f"@{name}@", value)
    (folder / "registry.reg").write_text(fixture)
    (folder / "splash.png").write_bytes(png())


def start(folder, display, command=None):
    """The launcher in folder, or `command` there."""
    env = {**os.environ, "DISPLAY": display, "JVMSTUB_REGISTRY": str(folder / "registry.reg"),
           "JVMSTUB_MESSAGEBOX_LOG": str(folder / "boxes.json")}
    for name in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"):
        env.pop(name, None)
    return subprocess.Popen(command or [str(folder / "launcher")], cwd=folder, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def watch(run, display, colour=COLOUR):
    """Runs to its end; the most pixels of `colour` seen meanwhile, and of any
    other splash colour, and what it printed."""
    seen = others = 0
    deadline = time.monotonic() + 30
    while run.poll() is None and time.monotonic() < deadline:
        seen = max(seen, splash_pixels(display, colour))
        others = max(others, *(splash_pixels(display, c) for c in (COLOUR, OTHER) if c != colour))
        time.sleep(0.1)
    out, err = run.communicate(timeout=60)
    return seen, others, out + err


def image_time(run, display):
    """The time from the start to the whole image on the screen, or None; the
    process is ended then."""
    began = time.monotonic()
    shown = None
    while run.poll() is None and time.monotonic() - began < 30 and shown is None:
        if splash_pixels(display) >= SIZE[0] * SIZE[1]:
            shown = time.monotonic() - began
    run.kill()
    run.communicate()
    return shown


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--jdk", required=True)
    args = parser.parse_args()
    build, jdk = Path(args.build).resolve(), Path(args.jdk)
    missing = [tool for tool in ("Xvfb", "xwd", "xwininfo", "xdotool") if shutil.which(tool) is None]
    if not (jdk / "lib" / "libsplashscreen.so").exists():
        missing.append(f"{jdk}/lib/libsplashscreen.so")
    if missing:
        print(f"splash: needs {', '.join(missing)}")
        return 1
    problems = []
    tmp = Path(tempfile.mkdtemp(prefix="jvmstub-splash-"))
    try:
        with Display() as display:
            # The application sees the splash screen, and it is on the screen meanwhile.
            app = tmp / "app"
            (app / "lib").mkdir(parents=True)
            shutil.copy(build / "javamain" / "app" / "app.jar", app)
            shutil.copy(build / "javamain" / "app" / "lib" / "dep.jar", app / "lib")
            launcher(build, jdk, app, "-splash:splash.png -jar app.jar splash wait=4")
            run = start(app, display.name)
            deadline, seen = time.monotonic() + 30, 0
            while run.poll() is None and time.monotonic() < deadline and seen < SIZE[0] * SIZE[1]:
                seen = splash_pixels(display.name)
                time.sleep(0.1)
            out, err = run.communicate(timeout=60)
            if "splash=true\n" not in out:
                problems.append(f"SplashScreen.getSplashScreen() found no splash screen: {out!r} {err!r}")
            if seen < SIZE[0] * SIZE[1]:
                problems.append(f"the splash image was not on the screen ({seen} of its pixels)")

            # A jar's own SplashScreen-Image, a deflated member: shown and seen by the
            # application; -splash: wins over it.
            jarred = tmp / "jarred"
            (jarred / "lib").mkdir(parents=True)
            splash_jar(build / "javamain" / "app" / "app.jar", jarred / "app.jar")
            shutil.copy(build / "javamain" / "app" / "lib" / "dep.jar", jarred / "lib")
            launcher(build, jdk, jarred, "-jar app.jar splash wait=2")
            seen, _, said = watch(start(jarred, display.name), display.name)
            if "splash=true\n" not in said:
                problems.append(f"with the jar's image SplashScreen.getSplashScreen() found none: {said!r}")
            if seen < SIZE[0] * SIZE[1]:
                problems.append(f"the jar's splash image was not on the screen ({seen} of its pixels)")
            (jarred / "other.png").write_bytes(png(OTHER))
            launcher(build, jdk, jarred, "-splash:other.png -jar app.jar splash wait=2")
            (jarred / "splash.png").unlink()
            seen, others, said = watch(start(jarred, display.name), display.name, OTHER)
            if seen < SIZE[0] * SIZE[1] or others:
                problems.append(f"-splash: with a jar's image: {seen} pixels of its own image, {others} of the jar's")
            # The jar's image against java -jar's, timed.
            java = [str(jdk / "bin" / "java"), "-jar", "app.jar", "wait=3"]
            launcher(build, jdk, jarred, "-jar app.jar wait=3")
            times = {"launcher": [], "java -jar": []}
            for _ in range(3):
                for who, command in (("launcher", None), ("java -jar", java)):
                    shown = image_time(start(jarred, display.name, command), display.name)
                    if shown is not None:
                        times[who].append(shown)
            if all(times.values()):
                print("splash: a jar's SplashScreen-Image shows " + ", ".join(
                      f"{statistics.median(t):.3f} s after the start with {who}" for who, t in times.items())
                      + " (median of 3)")
            else:
                problems.append(f"the jar's image was not timed on the screen: {times}")

            # With the sample: the splash before its window, timed.
            sample = tmp / "sample"
            sample.mkdir()
            shutil.copy(build / "Zentrel.jar", sample)
            launcher(build, jdk, sample,
                     "-Dcom.zentrel.window.seconds=1 -splash:splash.png -cp Zentrel.jar com.zentrel.gui.ZentrelGUI")
            splash_times, window_times, closed_times = [], [], []
            for _ in range(3):
                began = time.monotonic()
                run = start(sample, display.name)
                splash_at = window_at = closed_at = None
                while run.poll() is None and time.monotonic() - began < 30 and window_at is None:
                    if splash_at is None and splash_pixels(display.name) >= SIZE[0] * SIZE[1]:
                        splash_at = time.monotonic() - began
                    if window_shown(display.name, "^Zentrel$"):
                        window_at = time.monotonic() - began
                # The first window closes the splash screen: its window goes while the
                # application's is still shown (the sample's stays a second).
                while run.poll() is None and window_at is not None and window_shown(display.name, "^Zentrel$"):
                    if not splash_window(display.name):
                        closed_at = time.monotonic() - began
                        break
                run.communicate(timeout=60)
                if splash_at is None or window_at is None or splash_at >= window_at:
                    problems.append(f"splash at {splash_at}, first window at {window_at}: not before it")
                    break
                if closed_at is None:
                    problems.append(f"the splash image stayed on the screen after the first window ({window_at:.2f} s)")
                    break
                splash_times.append(splash_at)
                window_times.append(window_at)
                closed_times.append(closed_at)
            if splash_times:
                shown, window = statistics.median(splash_times), statistics.median(window_times)
                print(f"splash: the image shows {shown:.2f} s after the start, the first window "
                      f"{window:.2f} s; {window - shown:.2f} s sooner; the image is gone at "
                      f"{statistics.median(closed_times):.2f} s (median of {len(splash_times)})")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for problem in problems:
        print("FAIL splash: " + problem)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

"""widths.py - under Wine, each width of the Windows program finds and loads
runtimes of its own width only: it reads the keys of its own registry view and
not those of the other, and a VM library of the other width does not load.

    python3 tests/e2e/widths.py --windows-build build-windows --windows-build build-windows32

Runs in $WINEPREFIX when set (its JavaSoft keys are replaced), else in a fresh
prefix made for the run.
"""

import argparse
import shutil
import sys
import tempfile
from pathlib import Path

import wine

FIXTURE = Path(__file__).resolve().parents[1] / "fixtures" / "registry" / "jre13-testvm.reg"
CAPTION = "Error launching application"

# (what the program is given, the view the keys go in, whose VM library they name,
#  the message box expected; None: the VM is created and the run ends normally)
CASES = [
    ("its own keys and VM library", "own", "own", None),
    ("keys only in the other view", "other", "own", "Could not locate Java runtime"),
    ("a VM library of the other width", "own", "other", "Could not load runtime library: {LIB}"),
]


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def run_case(prefix, programs, bits, view, library):
    """Runs the launcher of `bits` with the fixture in the view of `view`'s width
    naming the test VM of `library`'s width; returns (boxes, VM log, library path)."""
    other = next(b for b in programs if b != bits)
    width = {"own": bits, "other": other}
    tmp = Path(tempfile.mkdtemp(prefix="jvmstub-widths-"))
    try:
        lib = windows_path(programs[width[library]] / "testvm" / "testvm.dll")
        text = FIXTURE.read_text().replace("@HOME@", windows_path(tmp).replace("\\", "\\\\"))
        reg = tmp / "registry.reg"
        reg.write_text(text.replace("@LIB@", lib.replace("\\", "\\\\")))
        for view_bits in programs:  # both views: the one given the keys, the other cleared
            wine.import_registry(prefix, reg if view_bits == width[view] else None, view_bits)
        log = tmp / "vm.log"
        r = wine.run(prefix, programs[bits] / "launcher.exe", cwd=str(tmp),
                     env={"TESTVM_LOG": windows_path(log)})
        lines = log.read_text(encoding="latin-1").splitlines() if log.exists() else []
        return r.boxes, lines, lib
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--windows-build", action="append", required=True,
                        help="Windows build folder; one of each width")
    args = parser.parse_args()
    programs = {}
    for build in args.windows_build:
        launcher = Path(build).resolve() / "launcher.exe"
        programs[wine.width(launcher)] = launcher.parent
    if sorted(programs) != [32, 64]:
        parser.error("needs a 64-bit and a 32-bit Windows build")

    failed = 0
    with wine.prefix() as prefix, wine.server(prefix):
        for bits in programs:
            for name, view, library, box in CASES:
                boxes, log, lib = run_case(prefix, programs, bits, view, library)
                problems = []
                expected = [] if box is None else [(CAPTION, box.format(LIB=lib), 0)]
                if [tuple(b) for b in boxes] != expected:
                    problems.append(f"message boxes {boxes!r}, expected {expected!r}")
                created = "CreateJavaVM version=0x00010002" in log
                if created != (box is None):
                    problems.append(f"VM log {'lacks' if box is None else 'has'} CreateJavaVM: {log!r}")
                print(f"{'ok  ' if not problems else 'FAIL'} wine{bits}: {name}")
                for problem in problems:
                    print("     " + problem)
                failed += bool(problems)
    total = len(programs) * len(CASES)
    print(f"{total - failed} of {total} width cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

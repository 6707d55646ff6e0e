"""wine_test.py - checks wine.py's reading of Wine's relay trace against lines
recorded from Wine 8 (a small 64-bit program calling MessageBoxA and MessageBoxW,
Wine's own services starting beside it, and the 32-bit launcher, whose addresses
are shorter), and its second start of a program that Wine ended before it ran.
Run: python3 -m unittest tests/e2e/wine_test.py
"""

import contextlib
import io
import sys
import tempfile
import unittest
from pathlib import Path

import wine

RECORDED = rb"""0100:trace:relay:load_list L"RelayInclude" = L"user32.MessageBoxA"
0100:Call PE DLL (proc=0000000170068C10,module=0000000170000000 L"ntdll.dll",reason=PROCESS_ATTACH,res=000000000021FB00)
0100:Ret  PE DLL (proc=0000000170068C10,module=0000000170000000 L"ntdll.dll",reason=PROCESS_ATTACH,res=000000000021FB00) retval=1
0100:Starting thread proc 0000000140004ED0 (arg=0000000067FF0000)
0100:Call user32.MessageBoxA(00000000,140009027 "Could not locate Java runtime",14000900b "Error launching application",00000000) ret=14000157d
0100:Call window proc 00000002169EF630 (hwnd=0000000000010040,msg=WM_NCCREATE,wp=00000000,lp=0021f198)
0100:Ret  user32.MessageBoxA() retval=ffffffff ret=14000157d
PROGRAM1
0100:Call user32.MessageBoxA(00000000,140009053 "quote \" back\\slash\ttab\nnewline, comma) paren",140009045 "Cap, with \"q\"",00000010) ret=140001595
0100:Call user32.MessageBoxA(00000000,140009080 "",00000000,00000040) ret=1400015a9
0100:Call user32.MessageBoxA(00000000,0021fa84 "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcde"...,140009081 "long",00000000) ret=1400015e8
0100:Call user32.MessageBoxA(00000000,0021fa7c "caf\xe9 \x01\x7f",140009086 "hi",00000000) ret=14000160a
0108:Call PE DLL (proc=7BC69420,module=7BC00000 L"ntdll.dll",reason=PROCESS_ATTACH,res=0071FD24)
0110:Call user32.MessageBoxA(00000000,0071fad0 "Illegal option: -verb%d\"q\"",00409315 "Error launching application",00000000) ret=00402824
0110:Ret  user32.MessageBoxA() retval=ffffffff ret=00402824
0024:Call user32.MessageBoxW(00000000,140009106 L"Caf\00e9 \0414 \"q\" \\ x\\0041",1400090fe L"Cap",00000000) ret=140001859
0048:Call LDR notification callback (proc=000000031CA9EF50,reason=1,data=000000000021F150,context=0000000000000000)
PROGRAM2
005c:Call driver init 00000003BE8385F0 (obj=0000000000376370,str=L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\MountMgr")
0034:Call TLS callback (proc=0000000241BA2E70,module=0000000241B90000,reason=PROCESS_ATTACH,reserved=0)
"""
# The program's own lines, as the C runtime writes them in text mode.
PROGRAM = {b"PROGRAM1\n": b"first line\r\n", b"PROGRAM2\n": b"second line, 0100:Call not at the start\r\n"}


class RelayTrace(unittest.TestCase):
    def setUp(self):
        self.stderr, self.boxes = wine.parse_trace(
            [PROGRAM.get(line, line) for line in RECORDED.splitlines(keepends=True)])

    def test_keeps_only_the_program_lines(self):
        self.assertEqual(self.stderr, "first line\nsecond line, 0100:Call not at the start\n")

    def test_reads_each_call_in_order(self):
        self.assertEqual(self.boxes, [
            ("Error launching application", "Could not locate Java runtime", 0),
            ('Cap, with "q"', 'quote " back\\slash\ttab\nnewline, comma) paren', 0x10),
            (None, "", 0x40),
            ("long", "abcdefghijklmnopqrstuvwxyz" * 11 + "abcde...", 0),
            ("hi", "caf\xe9 \x01\x7f", 0),
            ("Error launching application", 'Illegal option: -verb%d"q"', 0),
            ("Cap", 'Caf\u00e9 \u0414 "q" \\ x\\0041', 0),
        ])


# Stands in for Wine: start N (counted in a file) writes the trace line of a started
# program or nothing, and exits with the status given for it.
FAKE_WINE = """
import sys
from pathlib import Path
count = Path(sys.argv[1])
n = int(count.read_text() or 0) if count.exists() else 0
count.write_text(str(n + 1))
started, status = sys.argv[2 + n].split(":")
if started == "run":
    sys.stderr.write("0100:Starting thread proc 0000000140004ED0 (arg=0000000067FF0000)\\n")
sys.exit(int(status))
"""


class StartAgain(unittest.TestCase):
    def test_only_a_start_that_never_ran_is_made_again(self):
        cases = [  # what each start does -> the starts made, the status returned
            (["none:1", "run:0"], 2, 0),
            (["none:1", "none:1"], 2, 1),
            (["run:1", "run:0"], 1, 1),
            (["run:0", "run:0"], 1, 0),
        ]
        for starts, made, status in cases:
            with self.subTest(starts=starts), tempfile.TemporaryDirectory() as tmp:
                count = Path(tmp) / "count"
                said = io.StringIO()
                with contextlib.redirect_stderr(said):
                    done = wine._start(tmp, [sys.executable, "-c", FAKE_WINE, str(count), *starts])
                self.assertEqual((int(count.read_text()), done.returncode), (made, status))
                self.assertEqual("starting it again" in said.getvalue(), made == 2)


if __name__ == "__main__":
    unittest.main()

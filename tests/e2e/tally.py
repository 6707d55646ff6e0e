"""tally.py - the count of a scripted test's cases: each case prints one line,
ok or FAIL with its problems below, and the run ends with how many passed.

    tally = Tally()
    tally.check("a case", ["a problem"])   # no problems: the case passed
    sys.exit(tally.end("one-file"))       # prints "N of M one-file cases passed"; 1 if any failed
"""


class Tally:
    def __init__(self):
        self.failed = 0
        self.total = 0

    def check(self, name, problems):
        self.total += 1
        self.failed += bool(problems)
        print(f"{'ok  ' if not problems else 'FAIL'} {name}")
        for problem in problems:
            print("     " + problem)

    def end(self, what):
        print(f"{self.total - self.failed} of {self.total} {what} cases passed")
        return 1 if self.failed else 0

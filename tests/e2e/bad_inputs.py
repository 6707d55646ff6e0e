"""bad_inputs.py - whole-process runs on hostile input: each must end in one of
the launcher's own messages or a normal run, never in a crash or a hang."""

from case import Case  # noqa: F401  (for the cases below)

CASES = []

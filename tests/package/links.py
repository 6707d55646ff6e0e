#!/usr/bin/env python3
"""Relative links of Markdown pages: every `[text](target)` and `![alt](target)`
outside code whose target has no scheme must name a file of the same set of
pages (or a folder holding one), and a `#anchor` a heading of the page it
names, anchors made from headings as GitHub makes them.

As a command it checks the source tree's README.md and docs/*.md:
    links.py SOURCE
archive.py applies broken() to the release archive's pages.
"""
import re
import sys
from pathlib import Path, PurePosixPath

LINK = re.compile(r"!?\[[^\]]*\]\(([^()\s]+)\)")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")
FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def prose(text):
    """The page's text outside fenced code, its inline code removed (a link's text
    may run on to the next line)."""
    inside, kept = False, []
    for line in text.splitlines():
        if FENCE.match(line):
            inside = not inside
        elif not inside:
            kept.append(line)
    return re.sub(r"`[^`]*`", "", "\n".join(kept))


def anchors(text):
    """The anchors of a page's headings: lower case, punctuation dropped, blanks
    made '-', a repeated one numbered -1, -2, ..."""
    seen, found = {}, set()
    inside = False
    for line in text.splitlines():
        if FENCE.match(line):
            inside = not inside
            continue
        match = None if inside else HEADING.match(line)
        if not match:
            continue
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", match.group(1)).lower()
        slug = "".join(c for c in title if c.isalnum() or c in " -_").replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def broken(pages, files):
    """pages: {posix path: text} of the Markdown pages; files: every file's posix
    path in the same tree. Gives "page: target (why)" for each link that does not
    resolve there."""
    folders = {str(parent) for name in files for parent in PurePosixPath(name).parents}
    problems = []
    for name, text in sorted(pages.items()):
        here = PurePosixPath(name).parent
        for target in LINK.findall(prose(text)):
            if SCHEME.match(target):
                continue
            path, _, anchor = target.partition("#")
            resolved = name if not path else normalise(here / path)
            if resolved is None or (resolved not in files and resolved not in folders):
                problems.append(f"{name}: {target} (no such file here)")
            elif anchor and resolved in pages and anchor not in anchors(pages[resolved]):
                problems.append(f"{name}: {target} (no such heading)")
    return problems


def normalise(path):
    """A relative posix path with '.' and '..' resolved, or None where it leaves the tree."""
    parts = []
    for part in path.parts:
        if part == "..":
            if not parts:
                return None
            parts.pop()
        elif part != ".":
            parts.append(part)
    return "/".join(parts)


def main():
    source = Path(sys.argv[1])
    names = ["README.md", *(str(p.relative_to(source)) for p in sorted((source / "docs").glob("*.md")))]
    pages = {name: (source / name).read_text(encoding="utf-8") for name in names}
    files = {str(p.relative_to(source)) for p in source.rglob("*") if p.is_file() and ".git" not in p.parts}
    problems = broken(pages, files)
    for line in problems:
        print(line, file=sys.stderr)
    print(f"links of {len(pages)} pages: {'FAILED' if problems else 'ok'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

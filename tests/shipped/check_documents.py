#!/usr/bin/python3
"""Checks the documents a newcomer reads: every relative link of README.md
and docs/*.md leads to a file of the repository (and, into a Markdown page,
to one of its headings), the README links to every page of docs/, and the
README stays within its length.

Usage: check_documents.py CASE SOURCE_DIR, CASE one of links, every-page,
readme-length; or check_documents.py self-test."""
import os
import re
import sys
import tempfile

README_MOST_LINES = 400

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
# [text](target) and ![alt](target); a target may hold no space or ")".
INLINE_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers."""
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def links(text):
    """Each link target of a Markdown text with its line, code left out."""
    found = []
    for number, line in prose_lines(text):
        line = CODE_SPAN.sub("", line)
        for match in INLINE_LINK.finditer(line):
            found.append((number, match.group(1)))
        reference = REFERENCE_LINK.match(line)
        if reference:
            found.append((number, reference.group(1)))
    return found


def slug(heading):
    """The anchor GitHub gives a heading: its text in lower case, without
    punctuation but hyphens and underscores, spaces made hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    """Every heading's anchor, a repeated one numbered as GitHub does."""
    seen = {}
    result = set()
    for _, line in prose_lines(text):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        anchor = base if base not in seen else f"{base}-{seen[base]}"
        seen[base] = seen.get(base, 0) + 1
        result.add(anchor)
    return result


def is_absolute(target):
    return re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target) is not None or target.startswith("//")


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def documents(source):
    docs = os.path.join(source, "docs")
    pages = sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    return [os.path.join(source, "README.md")] + pages


def broken_links(source, paths):
    """Each relative link that leads nowhere, as "file:line: target: why"."""
    root = os.path.realpath(source)
    problems = []
    for path in paths:
        text = read(path)
        for number, target in links(text):
            if is_absolute(target):
                continue
            where = f"{os.path.relpath(path, source)}:{number}: {target}"
            file_part, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.realpath(linked).startswith(root + os.sep):
                problems.append(f"{where}: outside the repository")
                continue
            if not os.path.exists(linked):
                problems.append(f"{where}: no such file")
                continue
            if anchor and linked.endswith(".md") and anchor not in anchors(read(linked)):
                problems.append(f"{where}: no heading #{anchor} in {os.path.relpath(linked, source)}")
    return problems


def unlinked_pages(source):
    """The pages of docs/ the README has no link to."""
    readme = os.path.join(source, "README.md")
    linked = set()
    for _, target in links(read(readme)):
        if not is_absolute(target):
            file_part = target.partition("#")[0]
            if file_part:
                linked.add(os.path.normpath(os.path.join(source, file_part)))
    return [page for page in documents(source)[1:] if os.path.normpath(page) not in linked]


def readme_lines(source):
    return len(read(os.path.join(source, "README.md")).splitlines())


def problems_of(case, source):
    """What the case finds wrong, or None for a case there is not."""
    if case == "links":
        return broken_links(source, documents(source))
    if case == "every-page":
        return [f"README.md has no link to {os.path.relpath(page, source)}" for page in unlinked_pages(source)]
    if case == "readme-length":
        lines = readme_lines(source)
        return [f"README.md has {lines} lines, more than {README_MOST_LINES}"] if lines > README_MOST_LINES else []
    return None


def check(case, source):
    problems = problems_of(case, source)
    if problems is None:
        print(f"check_documents.py: no case {case!r}", file=sys.stderr)
        return 2
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


def self_test():
    """The checker against texts whose faults are known."""
    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            failures.append(f"{what}: {got!r}, expected {wanted!r}")

    for heading, wanted in [
        ("Every CPU at once: `--cpus`", "every-cpu-at-once---cpus"),
        ("Which sleep should I use?", "which-sleep-should-i-use"),
        ("Rows of one's own: `--sleeps`, `--duration`", "rows-of-ones-own---sleeps---duration"),
        ("Sleep精度 — how closely", "sleep精度--how-closely"),
        ("A [link](x.md) in it", "a-link-in-it"),
    ]:
        expect(f"slug of {heading!r}", slug(heading), wanted)
    expect("links outside code",
           links("[a](a.md) `[b](b.md)`\n```\n[c](c.md)\n```\n![d](d.png \"title\")\n[e]: e.md"),
           [(1, "a.md"), (5, "d.png"), (6, "e.md")])
    expect("repeated headings", anchors("# A\n## A\n```\n# B\n```\n"), {"a", "a-1"})

    with tempfile.TemporaryDirectory() as source:
        os.mkdir(os.path.join(source, "docs"))
        pages = {
            "README.md": "# Top\n[ok](docs/p.md#part) [gone](docs/q.md) [far](../x.md) [web](https://example.org)\n"
                         "[bad anchor](docs/p.md#nowhere) [here](#top) [picture](docs/p.png)\n",
            "docs/p.md": "# P\n## Part\n[back](../README.md#top) [self](#part)\n",
            "docs/r.md": "# R\n",
            "docs/p.png": "",
        }
        for name, text in pages.items():
            with open(os.path.join(source, name), "w", encoding="utf-8") as file:
                file.write(text)
        expect("broken links", broken_links(source, documents(source)), [
            "README.md:2: docs/q.md: no such file",
            "README.md:2: ../x.md: outside the repository",
            "README.md:3: docs/p.md#nowhere: no heading #nowhere in docs/p.md",
        ])
        expect("unlinked pages", [os.path.relpath(page, source) for page in unlinked_pages(source)], ["docs/r.md"])
        with open(os.path.join(source, "README.md"), "a", encoding="utf-8") as file:
            file.write("line\n" * (README_MOST_LINES - readme_lines(source)))
        expect("a README of the most lines", problems_of("readme-length", source), [])
        with open(os.path.join(source, "README.md"), "a", encoding="utf-8") as file:
            file.write("line\n")
        expect("a README one line too long", problems_of("readme-length", source),
               [f"README.md has {README_MOST_LINES + 1} lines, more than {README_MOST_LINES}"])
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(check(sys.argv[1], sys.argv[2]))

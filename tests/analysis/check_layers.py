#!/usr/bin/env python3
"""A library's files as its CMakeLists.txt lists them, each concern in a file
of its own: every source listed, each file (header and source as one)
including only the library's files listed before it, so that no two include
each other, and none longer than a limit.

check_layers.py LIBRARY_FOLDER TARGET MOST_LINES
"""
import os
import re
import sys


def listed_sources(cmake_lists, target):
    """The sources of add_library(TARGET ...), in their order."""
    text = re.sub(r"#[^\n]*", "", open(cmake_lists, encoding="utf-8").read())
    match = re.search(r"add_library\(\s*" + re.escape(target) + r"\b([^)]*)\)", text)
    if not match:
        sys.exit(f"{cmake_lists}: no add_library({target} ...)")
    return [word for word in match.group(1).split() if word.endswith(".cpp")]


def main():
    folder, target, most_lines = sys.argv[1], sys.argv[2], int(sys.argv[3])
    order = [os.path.splitext(name)[0] for name in listed_sources(os.path.join(folder, "CMakeLists.txt"), target)]
    rank = {stem: at for at, stem in enumerate(order)}
    problems = []
    files = sorted(name for name in os.listdir(folder) if name.endswith((".h", ".cpp")))
    for name in files:
        stem = os.path.splitext(name)[0]
        lines = open(os.path.join(folder, name), encoding="utf-8").read().split("\n")
        if len(lines) - 1 > most_lines:
            problems.append(f"{name}: {len(lines) - 1} lines, more than {most_lines}")
        if stem not in rank:
            problems.append(f"{name}: not listed in add_library({target} ...)")
            continue
        for number, line in enumerate(lines, 1):
            included = re.match(r'\s*#\s*include\s+"([^"]+)\.h"', line)
            if not included or os.path.basename(included.group(1)) == stem:
                continue
            other = os.path.basename(included.group(1))
            if other + ".h" not in files:
                continue  # another library's
            if other not in rank or rank[other] >= rank[stem]:
                problems.append(f"{name}:{number}: includes {other}.h, which is not listed before {stem}")
    for problem in problems:
        print(problem)
    print(f"{len(files)} files of {len(order)} concerns checked")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

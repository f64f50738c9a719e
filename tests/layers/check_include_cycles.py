#!/usr/bin/env python3
"""Finds units that depend on each other through their includes.

A unit is a header with its source: imaging/loader.h and imaging/loader.cpp
are the unit imaging/loader. Unit A depends on unit B when A's header or
source includes B's header. Two units that depend on each other, directly or
through others, make a cycle: neither can be read, tested or moved without the
other. Every cycle found is printed as its units joined by " <-> ", and the
check fails on any that is not in KNOWN_CYCLES.

    check_include_cycles.py [--allow-known] ROOT FOLDER...

An include is looked for beside the file that includes it and then under ROOT
(the project's include folder); one found in neither (Qt's, the system's, a
generated header) is no unit of ours.
"""

import argparse
import re
import sys
from pathlib import Path

# Cycles that are being taken apart, each as the set of its units, while a
# change that takes one apart is under way (none now). With --allow-known they
# are reported and let pass; one that is no longer a cycle fails the check, so
# that the list is emptied as they go.
KNOWN_CYCLES = []

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def unit_of(path, root):
    return path.relative_to(root).with_suffix("").as_posix()


def dependencies(root, folders):
    """The units under `folders` and, for each, the units whose headers it includes."""
    graph = {}
    for folder in folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            unit = unit_of(path, root)
            needed = graph.setdefault(unit, set())
            for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                for candidate in (path.parent / name, root / name):
                    if candidate.is_file():
                        included = unit_of(candidate.resolve(), root)
                        if included != unit:
                            needed.add(included)
                        break
    # Headers outside the folders looked through are no units of theirs.
    return {unit: {b for b in needed if b in graph} for unit, needed in graph.items()}


def cycles(graph):
    """The strongly connected parts of more than one unit (Tarjan's algorithm, without recursion)."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    found = []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, pending = work[-1]
            step = next(pending, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = counter
                    counter += 1
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(graph[step]))))
                elif step in on_stack:
                    low[unit] = min(low[unit], index[step])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[unit])
            if low[unit] == index[unit]:
                part = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    part.add(member)
                    if member == unit:
                        break
                if len(part) > 1:
                    found.append(part)
    return sorted(found, key=sorted)


def shown(part):
    return " <-> ".join(sorted(part))


def check(root, folders, known):
    """The lines to print and whether the check passes."""
    lines = []
    passed = True
    found = cycles(dependencies(root, folders))
    for part in found:
        if part in known:
            lines.append(f"known cycle (being taken apart): {shown(part)}")
        else:
            lines.append(f"include cycle: {shown(part)}")
            passed = False
    for part in known:
        if part not in found:
            lines.append(f"no longer a cycle, take it out of KNOWN_CYCLES: {shown(part)}")
            passed = False
    if not found:
        lines.append("no include cycles")
    return lines, passed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--allow-known", action="store_true", help="let the cycles in KNOWN_CYCLES pass")
    parser.add_argument("root", type=Path)
    parser.add_argument("folders", nargs="+")
    arguments = parser.parse_args()
    root = arguments.root.resolve()
    for folder in arguments.folders:
        if not (root / folder).is_dir():
            print(f"no folder {folder} under {root}", file=sys.stderr)
            return 2
    lines, passed = check(root, arguments.folders, KNOWN_CYCLES if arguments.allow_known else [])
    print("\n".join(lines))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())

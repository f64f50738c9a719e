#!/usr/bin/python3
"""Holds the units of making/ to an order: each includes only units before it.

    check_unit_order.py MAKING_DIR

A unit is a file pair (framing.h and framing.cpp); unit A depends on unit B
when either file of A includes "making/B.h". Fails, naming the units, when
the dependencies go round in a circle; and when a unit includes a header of
making/ that is not there.
"""

import re
import sys
from pathlib import Path

_INCLUDE = re.compile(r'^\s*#\s*include\s+"making/([^"/]+)\.h"', re.M)


def dependencies(folder):
    """{unit: set of the units it includes}."""
    units = {}
    for path in sorted(folder.iterdir()):
        if path.suffix not in (".h", ".cpp"):
            continue
        uses = units.setdefault(path.stem, set())
        uses.update(name for name in _INCLUDE.findall(path.read_text(encoding="utf-8")) if name != path.stem)
    return units


def cycle(units):
    """One circle of dependencies as a list of units (its first unit again at
    its end), or None."""
    state = {}
    trail = []

    def visit(unit):
        state[unit] = "open"
        trail.append(unit)
        for used in sorted(units.get(unit, ())):
            if state.get(used) == "open":
                return trail[trail.index(used):] + [used]
            if used not in state:
                found = visit(used)
                if found:
                    return found
        trail.pop()
        state[unit] = "done"
        return None

    for unit in sorted(units):
        if unit not in state:
            found = visit(unit)
            if found:
                return found
    return None


def problems_of(units):
    problems = []
    for unit, uses in sorted(units.items()):
        for used in sorted(uses - set(units)):
            problems.append(f"{unit} includes making/{used}.h, which is not there")
    circle = cycle(units)
    if circle:
        problems.append("the units depend on each other in a circle: " + " -> ".join(circle))
    return problems


def self_test():
    """The check itself can fail: a circle and a missing header are found."""
    assert cycle({"a": {"b"}, "b": {"c"}, "c": {"a"}}) == ["a", "b", "c", "a"]
    assert cycle({"a": {"b"}, "b": set(), "c": {"a", "b"}}) is None
    assert problems_of({"a": {"gone"}}) == ["a includes making/gone.h, which is not there"]


def main():
    self_test()
    folder = Path(sys.argv[1])
    units = dependencies(folder)
    if len(units) < 2:
        print(f"FAILED: no units of making/ in {folder}", file=sys.stderr)
        return 1
    problems = problems_of(units)
    for problem in problems:
        print(f"FAILED: {problem}", file=sys.stderr)
    if problems:
        return 1
    print("making/ depends one way only: " + ", ".join(sorted(units)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

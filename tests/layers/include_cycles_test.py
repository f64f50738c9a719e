#!/usr/bin/env python3
"""The include cycle finder (check_include_cycles.py) on small trees made here."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_include_cycles as finder  # noqa: E402


def make_tree(root, files):
    """Writes `files` (path: the names it includes) under `root`."""
    for name, includes in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f"#include {included}\n" for included in includes) + "int x;\n")


# Each row: a tree, and the cycles found in it (each a set of units).
CASES = [
    ("a unit includes only units below it", {
        "one/a.h": ['"one/b.h"', "<QString>"],
        "one/a.cpp": ['"one/a.h"', '"one/c.h"'],
        "one/b.h": [],
        "one/b.cpp": ['"one/b.h"', '"one/c.h"'],
        "one/c.h": [],
    }, []),
    ("two headers include each other", {
        "one/a.h": ['"one/b.h"'],
        "one/b.h": ['"one/a.h"'],
    }, [{"one/a", "one/b"}]),
    ("each source includes the other's header (the loader and a reader)", {
        "one/loader.h": [],
        "one/loader.cpp": ['"one/loader.h"', '"one/formats/psd.h"'],
        "one/formats/psd.h": [],
        "one/formats/psd.cpp": ['"one/formats/psd.h"', '"one/loader.h"'],
    }, [{"one/loader", "one/formats/psd"}]),
    ("three units in a ring, through headers and sources, across folders", {
        "one/a.h": ['"two/b.h"'],
        "two/b.h": [],
        "two/b.cpp": ['"two/b.h"', '"one/c.h"'],
        "one/c.h": [],
        "one/c.cpp": ['"one/a.h"'],
    }, [{"one/a", "two/b", "one/c"}]),
    ("an include beside the file, by its bare name", {
        "one/a.h": ['"b.h"'],
        "one/b.h": [],
        "one/b.cpp": ['"one/a.h"'],
    }, [{"one/a", "one/b"}]),
    ("two rings apart, and a unit that reaches one without being in it", {
        "one/a.h": ['"one/b.h"'],
        "one/b.cpp": ['"one/a.h"'],
        "one/b.h": [],
        "one/c.h": ['"one/d.h"'],
        "one/d.cpp": ['"one/c.h"'],
        "one/d.h": [],
        "one/e.cpp": ['"one/a.h"', '"one/c.h"'],
    }, [{"one/a", "one/b"}, {"one/c", "one/d"}]),
    ("headers that are none of the tree's (generated, the system's) are no units", {
        "one/a.cpp": ['"mozario_version.h"', "<stdio.h>", '"one/a.h"'],
        "one/a.h": ['"missing/elsewhere.h"'],
    }, []),
]


class FindsCycles(unittest.TestCase):
    def test_cases(self):
        for title, files, expected in CASES:
            with self.subTest(title), tempfile.TemporaryDirectory() as folder:
                root = Path(folder)
                make_tree(root, files)
                folders = sorted({name.split("/")[0] for name in files})
                found = finder.cycles(finder.dependencies(root, folders))
                self.assertEqual(sorted(map(sorted, found)), sorted(map(sorted, expected)))


class KnownCycles(unittest.TestCase):
    TREE = {
        "one/a.h": ['"one/b.h"'],
        "one/b.h": ['"one/a.h"'],
        "one/c.h": ['"one/d.h"'],
        "one/d.h": ['"one/c.h"'],
    }

    def run_check(self, known):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            make_tree(root, self.TREE)
            return finder.check(root, ["one"], known)

    def test_a_cycle_not_in_the_list_fails(self):
        lines, passed = self.run_check([{"one/a", "one/b"}])
        self.assertFalse(passed)
        self.assertIn("include cycle: one/c <-> one/d", lines)
        self.assertIn("known cycle (being taken apart): one/a <-> one/b", lines)

    def test_listed_cycles_pass(self):
        lines, passed = self.run_check([{"one/a", "one/b"}, {"one/c", "one/d"}])
        self.assertTrue(passed, lines)

    def test_a_listed_cycle_that_is_gone_fails(self):
        lines, passed = self.run_check([{"one/a", "one/b"}, {"one/c", "one/d"}, {"one/e", "one/f"}])
        self.assertFalse(passed)
        self.assertIn("no longer a cycle, take it out of KNOWN_CYCLES: one/e <-> one/f", lines)

    def test_a_listed_cycle_that_grew_fails(self):
        # A cycle that took in another unit is a new one, not the one listed.
        lines, passed = self.run_check([{"one/a", "one/b", "one/c"}, {"one/c", "one/d"}])
        self.assertFalse(passed)
        self.assertIn("include cycle: one/a <-> one/b", lines)


if __name__ == "__main__":
    unittest.main()

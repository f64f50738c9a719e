#!/usr/bin/python3
"""Holds the manual pages to the programs.

    check_manpages.py PROGRAM PAGE [PROGRAM PAGE ...]

For every program: each option that PROGRAM --help lists is in the page's
OPTIONS section under the same names and with the same spelt-out values
(and the page lists no other); the exit codes and picture formats that the
help names are in the page's EXIT STATUS and FORMATS sections; and man(1)
renders the page without a warning, as lintian checks it.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import helptext  # noqa: E402


def check(program, page):
    problems = []
    env = {**os.environ, "QT_QPA_PLATFORM": "offscreen"}
    helped, text = helptext.help_options(program, env)
    parts = helptext.sections(page)
    for needed in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
        if needed not in parts:
            problems.append(f"no {needed} section")
    documented = helptext.options_of(helptext.tagged_items(parts.get("OPTIONS", [])))
    for name, (names, values, _) in sorted(helped.items()):
        if name not in documented:
            problems.append(f"{name} (from --help) is not in OPTIONS")
        elif documented[name][:2] != (names, values):
            problems.append(f"{name}: --help says {names} {sorted(values)}, "
                            f"the page {documented[name][0]} {sorted(documented[name][1])}")
    for name in sorted(set(documented) - set(helped)):
        problems.append(f"{name} is in OPTIONS but not in --help")

    codes = re.search(r"終了コード:(.*?)(?:\n\n|$)", text, re.S)
    if codes:
        wanted = set(re.findall(r"(?:^|[、:])\s*(\d+) ", codes.group(1).replace("\n", "")))
        listed = {item.strip() for item in helptext.tagged_items(parts.get("EXIT STATUS", []))}
        if not wanted or wanted != listed:
            problems.append(f"exit codes: --help {sorted(wanted)}, the page {sorted(listed)}")
    formats = re.search(r"画像ファイル: (.*?)（", text, re.S)
    if formats:
        section = " ".join(helptext.roff_text(line) for line in parts.get("FORMATS", []))
        for name in re.split(r",\s*", formats.group(1).replace("\n", " ").strip()):
            if name not in section:
                problems.append(f"format {name} (from --help) is not in FORMATS")

    # What lintian runs: every warning of groff is a fault of the page.
    rendered = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", str(page)],
                              capture_output=True, text=True, timeout=60,
                              env={**os.environ, "LC_ALL": "C.UTF-8", "MANROFFSEQ": "", "MANWIDTH": "80"})
    if rendered.returncode != 0 or rendered.stderr.strip():
        problems.append(f"man renders it with messages:\n{rendered.stderr}")
    return problems


def main():
    arguments = sys.argv[1:]
    if not arguments or len(arguments) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for program, page in zip(arguments[::2], arguments[1::2]):
        for problem in check(program, Path(page)):
            print(f"FAILED {Path(page).name}: {problem}", file=sys.stderr)
            failed = True
    if failed:
        return 1
    print("manual pages match the programs")
    return 0


if __name__ == "__main__":
    sys.exit(main())

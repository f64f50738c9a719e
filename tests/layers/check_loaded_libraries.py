"""The converter loads no library that the window does not load too.

The converter names some of Qt's own dependencies first in its dynamic
section, so that the dynamic loader finds their symbols sooner. That must
change only the order: every library it loads (ldd) has to be one that Qt
and the picture readers load anyway, and the window, which links all of
those and the widgets on top, loads each of them. A name added to that list
for a library Qt does not use would load one more library into every run of
the converter, and fails here.

usage: check_loaded_libraries.py PROGRAM REFERENCE
"""
import subprocess
import sys


def loaded(path):
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        name = line.strip().split(" ", 1)[0]
        if "=>" in line and "not found" in line:
            raise SystemExit(f"{path}: {line.strip()}")
        if name and not name.startswith("linux-vdso"):
            names.add(name.rsplit("/", 1)[-1])
    return names


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, reference = sys.argv[1], sys.argv[2]
    extra = sorted(loaded(program) - loaded(reference))
    if extra:
        print(f"{program} loads libraries that {reference} does not: {extra}", file=sys.stderr)
        return 1
    print(f"{program}: {len(loaded(program))} libraries, each loaded by {reference} too")
    return 0


if __name__ == "__main__":
    sys.exit(main())

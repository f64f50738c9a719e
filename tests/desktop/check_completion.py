#!/usr/bin/python3
"""Completes mozario-convert command lines in bash with bash-completion.

    check_completion.py PROGRAM COMPLETION_FILE

The options offered after "-" are exactly the options of PROGRAM --help; for
every option whose values --help spells out (--colors 256|16|rgba ...) those
values are offered (and no others where --help lists them all); and pictures, icons and preview sheets are completed by
their extensions, in either case.
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import helptext  # noqa: E402

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

SCRIPT = r'''
source "$1" || exit 3
shift
source "$1" || exit 3
shift
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
complete -p mozario-convert >/dev/null || exit 4
_mozario_convert mozario-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


def complete(completion_file, words, cwd):
    """What the completion offers for the last of `words` (an empty string
    completes a new word)."""
    result = subprocess.run(["bash", "-c", SCRIPT, "complete", BASH_COMPLETION, str(completion_file),
                             "mozario-convert", *words],
                            capture_output=True, text=True, cwd=cwd, timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"completing {words}: bash exited {result.returncode}: {result.stderr}")
    return {line for line in result.stdout.splitlines() if line}


# (words, what must be offered, exactly): files in the folder are a.png,
# B.JPG, c.ico, d.cur, e.heic, notes.txt and the folder sub/.
FILE_CASES = [
    ([""], {"a.png", "B.JPG", "c.ico", "d.cur", "e.heic", "sub"}),
    (["--colors", "rgba", ""], {"a.png", "B.JPG", "c.ico", "d.cur", "e.heic", "sub"}),
    (["--check", ""], {"c.ico", "d.cur", "sub"}),
    (["--preview", ""], {"a.png", "sub"}),
    (["-o", ""], {"c.ico", "d.cur", "sub"}),
    (["--sizes", "16,3"], {"16,32"}),
    (["--col"], {"--colors"}),
]


def check(program, completion_file):
    problems = []
    helped, _ = helptext.help_options(program, {**os.environ, "QT_QPA_PLATFORM": "offscreen"})
    with tempfile.TemporaryDirectory(prefix="mozario-completion-") as folder:
        for name in ("a.png", "B.JPG", "c.ico", "d.cur", "e.heic", "notes.txt"):
            Path(folder, name).write_bytes(b"")
        Path(folder, "sub").mkdir()

        offered = complete(completion_file, ["-"], folder)
        if offered != set(helped):
            problems.append(f"options: --help has {sorted(helped)}, the completion offers {sorted(offered)}")
        # All the values of a closed list, and no others; at least the
        # spelt-out ones of an open form (RRGGBB|none).
        for name, (_, values, closed) in sorted(helped.items()):
            if not values:
                continue
            got = complete(completion_file, [name, ""], folder)
            if (got != values) if closed else not values <= got:
                problems.append(f"{name}: --help spells {sorted(values)}, the completion offers {sorted(got)}")
        for words, wanted in FILE_CASES:
            got = complete(completion_file, words, folder)
            if got != wanted:
                problems.append(f"{words}: offers {sorted(got)}, not {sorted(wanted)}")
    return problems


def main():
    program, completion_file = sys.argv[1:3]
    problems = check(program, Path(completion_file).resolve())
    for problem in problems:
        print(f"FAILED: {problem}", file=sys.stderr)
    if problems:
        return 1
    print("the completion offers the options, their values and the pictures")
    return 0


if __name__ == "__main__":
    sys.exit(main())

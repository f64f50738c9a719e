"""Reads the option table of a program's --help, and the same table in a
manual page, so that the tests can hold the manual page and the shell
completion to what the program itself says it takes."""

import re
import subprocess

_ITEM = re.compile(r"^  (-\S.*?)(?:\s{2,}|$)")
_LITERAL = re.compile(r"^[a-z0-9]+$")


def parse_head(head):
    """'-o, --output FILE' -> (('-o', '--output'), 'FILE')."""
    names = []
    rest = head.strip()
    while rest.startswith("-"):
        name, _, rest = rest.partition(" ")
        names.append(name.rstrip(","))
        rest = rest.strip()
        if not names[-1] or not name.endswith(","):
            break
    return tuple(names), rest


def literals(value):
    """The values spelt out in a value's form: 'RRGGBB|none' -> {'none'}."""
    return {word for word in value.strip("[]").split("|") if _LITERAL.match(word)}


def help_options(program, env=None):
    """{name: (all names of the option, the literal values, whether they are
    all it takes)} from --help."""
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True,
                          timeout=60, env=env).stdout
    return options_of(line for line in text.splitlines() if _ITEM.match(line)), text


def closed(value):
    """True if every value the option takes is spelt out ('crop|shrink')."""
    words = value.strip("[]").split("|") if value else []
    return bool(words) and all(_LITERAL.match(word) for word in words)


def options_of(heads):
    table = {}
    for line in heads:
        match = _ITEM.match(line) if line.startswith("  ") else None
        names, value = parse_head(match.group(1) if match else line)
        for name in names:
            table[name] = (names, literals(value), closed(value))
    return table


def _macro_arguments(text):
    """roff's arguments: words, or quoted strings that keep their spaces."""
    return [quoted if quoted or not word else word
            for quoted, word in re.findall(r'"([^"]*)"|(\S+)', text)]


def roff_text(line):
    """The text of one roff line: macros' arguments, escapes resolved."""
    if line.startswith("."):
        macro, _, rest = line.partition(" ")
        arguments = _macro_arguments(rest)
        # The font-alternating macros join their arguments without spaces.
        line = ("" if macro in (".BR", ".RB", ".IR", ".RI", ".BI", ".IB") else " ").join(arguments)
    line = re.sub(r"\\f[BIRP]", "", line)
    return line.replace("\\-", "-").replace("\\(mu", "x").replace("\\ ", " ")


def sections(page_path):
    """{section name: [source lines]} of a roff manual page."""
    result = {}
    current = None
    with open(page_path, encoding="utf-8") as page:
        for line in page.read().splitlines():
            if line.startswith(".SH "):
                current = line[4:].strip().strip('"')
                result[current] = []
            elif current is not None:
                result[current].append(line)
    return result


def tagged_items(lines):
    """The tags of the .TP items among `lines`, as text."""
    return [roff_text(lines[i + 1]) for i, line in enumerate(lines[:-1]) if line.startswith(".TP")]

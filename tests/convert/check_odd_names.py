#!/usr/bin/python3
"""mozario-convert on file names that are no UTF-8 (Shift_JIS bytes as copied
from an old disk, a lone 0xFF, valid Japanese mixed with invalid bytes, two
names that differ only in their invalid bytes, and every byte value from 0x80
to 0xFF).

Each picture is converted and its icon lands under the name derived from the
picture's exact bytes (the folder listed as bytes, the icon read by Pillow and
of the picture's own colour); --check, --extract, -o, --preview and a folder
output (--format favicon, replaced with --force) take such names too; every
line the tool prints is valid UTF-8 and shows each undecodable byte as \\xHH
(never U+FFFD), so that two such names are told apart.

Usage: check_odd_names.py MOZARIO_CONVERT
"""

import json
import os
import subprocess
import sys
import tempfile

from PIL import Image

# (name without extension, colour of its picture): colours of the fixed
# palette, so that the 256-colour icon keeps them exactly.
NAMES = [
    (b"\x83\x82\x83U", (255, 0, 0)),                                  # モザ in Shift_JIS
    (b"\xff", (0, 0, 255)),
    ("日本".encode() + b"\x83\xa0" + "語".encode(), (0, 255, 0)),
    (b"twin\x81", (255, 255, 0)),                                     # the twins differ only
    (b"twin\x82", (0, 255, 255)),                                     # in their invalid byte
    (b"per%1cent%2", (255, 0, 255)),                                  # no placeholder in a message
]
EVERY_BYTE = [b"b" + bytes([value]) for value in range(0x80, 0x100)]

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def shown(name):
    """A name as the tool must show it: valid UTF-8 as it is, each other byte
    as \\xHH."""
    text = name.decode("utf-8", "surrogateescape")
    return "".join("\\x%02x" % (ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in text)


def run(tool, arguments, folder):
    result = subprocess.run([tool] + arguments, cwd=folder, capture_output=True, timeout=120)
    texts = []
    for stream, data in (("output", result.stdout), ("error output", result.stderr)):
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            fail(f"{arguments!r}: raw bytes that are no UTF-8 on the {stream}: {data!r}")
            text = data.decode("utf-8", "replace")
        if "\ufffd" in text:
            fail(f"{arguments!r}: U+FFFD on the {stream}: {text!r}")
        texts.append(text)
    return result.returncode, texts[0], texts[1]


def expect(condition, message):
    if not condition:
        fail(message)


def check_icon(path, colour, what, side=32):
    try:
        with Image.open(path) as im:
            expect(im.format == "ICO" and im.size == (side, side), f"{what}: {im.format} {im.size}")
            pixel = im.convert("RGB").getpixel((16, 16))
            expect(pixel == colour, f"{what}: pixel {pixel}, expected {colour}")
    except OSError as error:
        fail(f"{what}: Pillow cannot read {path!r}: {error}")


def main():
    tool = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder_text:
        folder = os.fsencode(folder_text)
        os.chdir(folder)
        for name, colour in NAMES:
            Image.new("RGB", (48, 40), colour).save(name + b".png", format="PNG")
        for name in EVERY_BYTE:
            Image.new("RGB", (8, 8), (255, 0, 0)).save(name + b".png", format="PNG")

        # Converted, each under the name derived from its own bytes.
        pictures = [name + b".png" for name, _ in NAMES]
        status, out, err = run(tool, pictures, folder)
        expect(status == 0, f"convert: status {status}: {err}")
        expect(out.splitlines() == [shown(name + b".ico") for name, _ in NAMES], f"convert: output {out!r}")
        listed = set(os.listdir(b"."))
        for name, colour in NAMES:
            expect(name + b".ico" in listed, f"{shown(name)}.ico missing: {sorted(listed)!r}")
            check_icon(name + b".ico", colour, shown(name) + ".ico")

        status, out, err = run(tool, [name + b".png" for name in EVERY_BYTE], folder)
        expect(status == 0, f"every byte: status {status}: {err}")
        expect(out.splitlines() == [shown(name + b".ico") for name in EVERY_BYTE], f"every byte: {out!r}")
        missing = [shown(name) for name in EVERY_BYTE if name + b".ico" not in set(os.listdir(b"."))]
        expect(not missing, f"every byte: no icon for {missing}")

        # --check and --extract on such an icon, into a folder of such a name.
        for name, colour in NAMES:
            status, out, err = run(tool, ["--check", name + b".ico"], folder)
            expect(status == 0 and out.startswith(shown(name + b".ico") + ": アイコン、画像 1 個"),
                   f"--check {shown(name)}.ico: {status} {out!r} {err!r}")
        extracted = b"out\x83\xff"
        status, out, err = run(tool, ["--extract", extracted] + [name + b".ico" for name, _ in NAMES], folder)
        expect(status == 0, f"--extract: status {status}: {err}")
        for name, colour in NAMES:
            png = extracted + b"/" + name + b"-32x32-8bit-bmp.png"
            expect(shown(png) in out.splitlines(), f"--extract: {shown(png)} not in {out!r}")
            try:
                with Image.open(png) as im:
                    expect(im.convert("RGB").getpixel((16, 16)) == colour, f"--extract {shown(png)}: colour")
            except OSError as error:
                fail(f"--extract: Pillow cannot read {png!r}: {error}")

        # -o, --preview and a folder output (written, then replaced).
        target = b"\xfe\x83.ico"
        status, out, err = run(tool, ["-o", target, NAMES[0][0] + b".png"], folder)
        expect(status == 0 and out.splitlines()[0] == shown(target), f"-o: {status} {out!r} {err!r}")
        check_icon(target, NAMES[0][1], "-o " + shown(target))
        sheet = b"sheet\x8f.png"
        status, out, err = run(tool, ["-f", "--preview", sheet, b"twin\x81.png", b"twin\x82.png"], folder)
        expect(status == 0 and shown(sheet) in out.splitlines(), f"--preview: {status} {out!r} {err!r}")
        try:
            with Image.open(sheet) as im:
                expect(im.format == "PNG", f"--preview: {im.format}")
        except OSError as error:
            fail(f"--preview: Pillow cannot read {sheet!r}: {error}")
        for attempt in ("written", "replaced"):
            status, out, err = run(tool, ["-f", "--format", "favicon", b"\xff.png"], folder)
            expect(status == 0 and out.splitlines()[0] == shown(b"\xff-favicon"),
                   f"favicon {attempt}: {status} {out!r} {err!r}")
            check_icon(b"\xff-favicon/favicon.ico", (0, 0, 255), "favicon " + attempt, side=48)
        with open(b"\xff-favicon/site.webmanifest", "rb") as manifest:
            web_app = json.loads(manifest.read())
        names = {web_app[key] for key in ("name", "short_name")}
        expect(names == {"\\xff"}, f"favicon: the web app's name is {names!r}")
        leftovers = [entry for entry in os.listdir(b".") if entry.startswith(b".")]
        expect(not leftovers, f"build folders left: {leftovers!r}")

        # Messages name such files readably, and the twins apart.
        status, out, err = run(tool, [b"twin\x81.png", b"twin\x82.png", b"gone\x83.png"], folder)
        expect(status == 1, f"messages: status {status}")
        expected = [
            "twin\\x81.png: 変換できませんでした: 出力先 twin\\x81.ico は既にあります（置き換えるには --force を指定してください）",
            "twin\\x82.png: 変換できませんでした: 出力先 twin\\x82.ico は既にあります（置き換えるには --force を指定してください）",
            "gone\\x83.png: 変換できませんでした: ファイルが見つかりません",
            "3 個の画像のうち 0 個を変換しました（3 個は変換できませんでした）。",
        ]
        expect(err.splitlines() == expected, f"messages: {err!r}")
        status, out, err = run(tool, [b"--\x83"], folder)
        expect(status == 2 and err.startswith("mozario-convert: 不明なオプションです: --\\x83\n"), f"usage: {err!r}")

    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("all odd names pass")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""mozario-convert --check against readers that are not ours.

1. A table of real-world-odd icon and cursor files, made here: those that every
   reader opens (Pillow, icotool, ImageMagick) must get notes and no defect;
   those that a reader fails on must get the defect named, and the reader
   named in the row must fail on them.
2. Every .ico and .cur file of the machine's installed packages (under /usr):
   each defect --check lists must be confirmed by at least one outside reader
   (Pillow failing to read an entry, icotool refusing or warning about the
   file, ImageMagick failing or warning).

Usage: check_odd_icons.py MOZARIO_CONVERT
"""

import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

MAGICK = "/usr/bin/convert"   # ImageMagick's, whatever comes first on PATH

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


# ------------------------------------------------------------ the files

def png(image):
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def bitmap32(w, h, colour=(40, 128, 64, 255)):
    """A 32-bit BITMAPINFOHEADER entry with its AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0)
    b, g, r, a = colour[2], colour[1], colour[0], colour[3]
    pixels = bytes([b, g, r, a]) * (w * h)
    mask = b"\0" * (((w + 31) // 32) * 4 * h)
    return header + pixels + mask


def bitmap8(side, used, index):
    """An 8-bit entry of `used` colours whose every pixel has `index`."""
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 8, 0, 0, 0, 0, used, 0)
    table = b"".join(bytes([i, 255 - i, 128, 0]) for i in range(used))
    pixels = bytes([index]) * (side * side)
    mask = b"\0" * (((side + 31) // 32) * 4 * side)
    return header + table + pixels + mask


def icon_file(entries, kind=1, reserved=0):
    """entries: (width, height, colour count, planes/hot x, bits/hot y, data)."""
    out = struct.pack("<HHH", 0, kind, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for w, h, colours, planes, bits, data in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, colours, reserved, planes, bits, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def rgba(side, colour=(200, 40, 30, 255)):
    return Image.new("RGBA", (side, side), colour)


# name, file name, bytes, expected text (part of a note or defect), defect?,
# the outside reader that fails on it (defects).
def rows():
    return [
        # Every reader opens these: notes.
        ("non-square entry", "wide.ico", icon_file([(32, 16, 0, 1, 32, bitmap32(32, 16))]),
         "正方形ではありません（ディレクトリ 32×16）", False, None),
        ("PNG entry in RGB", "rgb.ico", icon_file([(0, 0, 0, 1, 32, png(Image.new("RGB", (256, 256), (9, 99, 199))))]),
         "PNG が 8 ビット RGBA ではありません（色の種類 2、ビット深度 8）", False, None),
        ("PNG entry in palette colours", "palette.ico",
         icon_file([(0, 0, 0, 1, 32, png(rgba(256).convert("P")))]),
         "PNG が 8 ビット RGBA ではありません（色の種類 3", False, None),
        ("PNG entry in grey", "grey.ico", icon_file([(0, 0, 0, 1, 32, png(Image.new("L", (256, 256), 90)))]),
         "PNG が 8 ビット RGBA ではありません（色の種類 0", False, None),
        ("two entries of one size and depth", "twice.ico",
         icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16)), (16, 16, 0, 1, 32, bitmap32(16, 16, (1, 2, 3, 255)))]),
         "画像 1 と画像 2 は大きさ（16×16）も色深度（32 ビット）も同じです", False, None),
        ("reserved byte set", "reserved.ico", icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16))], reserved=255),
         "ディレクトリの予約バイトが 0 ではありません（255）", False, None),
        ("planes and depth 0", "zero.ico", icon_file([(16, 16, 0, 0, 0, bitmap32(16, 16))]),
         "面数と色深度が 0 です", False, None),
        # Readers fail on these: defects.
        # Pillow's ICO reader, which takes a .ico, refuses a file of type 2.
        ("cursor named .ico", "cursor.ico", icon_file([(16, 16, 0, 3, 3, bitmap32(16, 16))], kind=2),
         "種類はカーソル（2）ですが、名前の拡張子は .ico です", True, "pillow-as-ico"),
        # Pillow's CUR reader, which takes a .cur, refuses a file of type 1.
        ("icon named .cur", "icon.cur", icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16))]),
         "種類はアイコン（1）ですが、名前の拡張子は .cur です", True, "pillow-as-cur"),
        # ImageMagick refuses the colour index past the table.
        ("index past the colour table", "index.ico", icon_file([(16, 16, 16, 1, 8, bitmap8(16, 16, 200))]),
         "256 個の画素の色の番号（最大 200）が色の数 16 を越えています", True, "any"),
        # A cut entry: Pillow fails to read it, icotool warns.
        ("entry past the end", "cut.ico", icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16))])[:-200],
         "ファイルの終わりを越えています", True, "any"),
    ]


# ---------------------------------------------------------- the readers

def pillow_fails(path, formats=None):
    """True if Pillow cannot read every entry of the file."""
    try:
        with Image.open(path, formats=formats) as im:
            sizes = sorted(im.info.get("sizes", {im.size}))
            for size in sizes:
                im.size = size
                im.load()
        return False
    except Exception:   # noqa: BLE001 - any failure of the reader counts
        return True


def icotool_fails(path):
    """True if icotool refuses the file or warns about it."""
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run(["icotool", "-x", "-o", out, path], capture_output=True, text=True)
        return run.returncode != 0 or run.stderr.strip() != ""


def magick_fails(path):
    """True if ImageMagick cannot convert the file or warns about it."""
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([MAGICK, path, os.path.join(out, "x-%d.png")], capture_output=True, text=True)
        return run.returncode != 0 or run.stderr.strip() != ""


def some_reader_fails(path):
    return pillow_fails(path) or icotool_fails(path) or magick_fails(path)


def check(convert, path):
    run = subprocess.run([convert, "--check", path], capture_output=True, text=True)
    defects = [line.strip()[len("欠陥: "):] for line in run.stdout.splitlines() if line.strip().startswith("欠陥: ")]
    notes = [line.strip()[len("注意: "):] for line in run.stdout.splitlines() if line.strip().startswith("注意: ")]
    return run, defects, notes


def check_table(convert, work):
    for name, file_name, data, expected, defect, reader in rows():
        path = os.path.join(work, file_name)
        with open(path, "wb") as f:
            f.write(data)
        run, defects, notes = check(convert, path)
        if defect:
            if run.returncode != 1 or not any(expected in d for d in defects):
                fail(f"{name}: --check missed the defect «{expected}»\n{run.stdout}{run.stderr}")
            confirmed = {"pillow-as-ico": lambda: pillow_fails(path, ["ICO"]),
                         "pillow-as-cur": lambda: pillow_fails(path, ["CUR"]),
                         "any": lambda: some_reader_fails(path)}[reader]()
            if not confirmed:
                fail(f"{name}: no outside reader ({reader}) fails on it: not a defect")
        else:
            if run.returncode != 0 or defects:
                fail(f"{name}: --check gives defects on a file every reader opens\n{run.stdout}{run.stderr}")
            if not any(expected in n for n in notes):
                fail(f"{name}: --check did not note «{expected}»\n{run.stdout}")
            for reader, fails in (("Pillow", pillow_fails), ("icotool", icotool_fails), ("ImageMagick", magick_fails)):
                # icotool warns about what it takes as unusual (a reserved byte,
                # planes 0): it still extracts every entry.
                if reader == "icotool" and name in ("reserved byte set", "planes and depth 0", "PNG entry in grey"):
                    continue
                if fails(path):
                    fail(f"{name}: {reader} does not read it, so it is no fixture of a sound file")
    print(f"odd files: {len(rows())} checked")


def check_installed(convert):
    found = []
    for root, _, files in os.walk("/usr"):
        for f in files:
            if f.lower().endswith((".ico", ".cur")):
                path = os.path.join(root, f)
                if os.path.isfile(path) and not os.path.islink(path):
                    found.append(path)
    defective = 0
    for path in sorted(found):
        run, defects, _ = check(convert, path)
        if run.returncode not in (0, 1):
            fail(f"{path}: --check status {run.returncode}\n{run.stderr}")
        if not defects:
            continue
        defective += 1
        # Each file with a defect must be one that Pillow, icotool or
        # ImageMagick fails on or warns about.
        if not some_reader_fails(path):
            fail(f"{path}: --check lists defects that no outside reader confirms:\n  " + "\n  ".join(defects))
    print(f"installed icons: {len(found)} files checked, {defective} with defects, each confirmed by an outside reader")


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: check_odd_icons.py MOZARIO_CONVERT")
    convert = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        check_table(convert, work)
    check_installed(convert)
    passed = 0 if failures else 1
    print(f"{passed} passed, {1 - passed} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

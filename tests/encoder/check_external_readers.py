#!/usr/bin/python3
"""Decodes the encoders' icon files with two readers that are not ours,
icotool (icoutils; its PNGs are read back with Pillow) and Pillow's own icon
reader, and checks every pixel against the expectation that the fixture
program wrote: the palette colour of the pixel's index, alpha 0 exactly where
the mask is set, and black under the mask in both files (index 0, which leaves
the background as it is where the mask is ANDed and the colour XORed). Exits
non-zero on any mismatch or missing reader."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

SIDE = 32
FILES = ("ico256", "ico16")


def read_expectation(path):
    with open(path, encoding="ascii") as f:
        pixels = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
    if len(pixels) != SIDE * SIDE or any(len(p) != 4 for p in pixels):
        raise SystemExit(f"{path}: malformed expectation")
    return pixels


def compare(label, image, expected):
    """Returns the number of mismatching pixels and prints the first few."""
    if image.size != (SIDE, SIDE):
        print(f"{label}: size {image.size}, expected {SIDE}x{SIDE}")
        return SIDE * SIDE
    got = list(image.convert("RGBA").getdata())
    bad = [(i % SIDE, i // SIDE, g, e) for i, (g, e) in enumerate(zip(got, expected)) if g != e]
    for x, y, g, e in bad[:8]:
        print(f"{label}: pixel ({x}, {y}) is {g}, expected {e}")
    transparent = sum(1 for p in expected if p[3] == 0)
    print(f"{label}: {len(bad)} mismatches; {transparent} transparent pixels expected")
    return len(bad)


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: check_external_readers.py FIXTURE_PROGRAM")
    icotool = shutil.which("icotool")
    if icotool is None:
        raise SystemExit("icotool (icoutils) is not installed")

    failures = 0
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.argv[1], work], check=True)
        for name in FILES:
            ico = os.path.join(work, name + ".ico")
            expected = read_expectation(os.path.join(work, name + ".expect"))
            if sum(1 for p in expected if p[3] == 0) == 0:
                raise SystemExit(f"{name}: the fixture has no transparent pixel")

            out = os.path.join(work, name + "_png")
            os.mkdir(out)
            subprocess.run([icotool, "-x", "-o", out, ico], check=True)
            pngs = glob.glob(os.path.join(out, "*.png"))
            if len(pngs) != 1:
                print(f"{name}: icotool wrote {len(pngs)} images, expected 1")
                failures += 1
            else:
                with Image.open(pngs[0]) as im:
                    failures += compare(f"{name} via icotool", im, expected)

            with Image.open(ico) as im:
                if im.format != "ICO":
                    print(f"{name}: Pillow reads it as {im.format}, not ICO")
                    failures += 1
                failures += compare(f"{name} via Pillow", im, expected)

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

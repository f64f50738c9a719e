"""Decodes the window icon's .ico and its XPM pixel art with Pillow and checks
that they are the same 32x32 picture: same see-through pixels, same colours.

usage: check_ico_with_pillow.py <mozario.ico> <skull.xpm>
"""
import sys

from PIL import Image


def main(ico_path, xpm_path):
    ico = Image.open(ico_path)
    art = Image.open(xpm_path)
    faults = []
    if ico.size != (32, 32):
        faults.append(f"icon is {ico.size}, not 32x32")
    if art.size != (32, 32):
        faults.append(f"art is {art.size}, not 32x32")
    if faults:
        print("\n".join(faults))
        return 1
    ico = ico.convert("RGBA")
    art = art.convert("RGBA")
    clear = opaque = 0
    for y in range(32):
        for x in range(32):
            got = ico.getpixel((x, y))
            want = art.getpixel((x, y))
            if want[3] == 0:
                clear += 1
                if got[3] != 0:
                    faults.append(f"({x},{y}) should be see-through, icon has {got}")
            else:
                opaque += 1
                if got != want:
                    faults.append(f"({x},{y}) should be {want}, icon has {got}")
    if ico.getpixel((0, 0))[3] != 0:
        faults.append("top-left corner is not see-through")
    if clear == 0 or opaque == 0:
        faults.append(f"art has {clear} see-through and {opaque} opaque pixels")
    for fault in faults[:20]:
        print(fault)
    if faults:
        print(f"{len(faults)} faults")
        return 1
    print(f"icon matches its art: {opaque} opaque, {clear} see-through pixels")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

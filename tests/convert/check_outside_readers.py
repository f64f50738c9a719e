#!/usr/bin/python3
"""mozario-convert's icon and cursor files read by readers that are not ours.

Every file written for each colour choice (256, 16, rgba) x sizes (the default,
and all ten) x icon / cursor is read by Pillow (every entry, as RGBA), by
`icotool -l` / `-x`, by ImageMagick, and by the tool's own --check; all readers
must give the same entries (sizes, depths, hot spots) and the same pixels.
True-colour entries are also compared with a reference computed here from the
picture (linear-light, premultiplied area average) within the stated tolerance,
and their fully transparent pixels must be black, alpha 0, and masked; so must
the 256- and 16-colour entries' colour under the mask be black, and a picture
with nothing to show must give bitmap entries only.
Last, --check must pass sound files written by ImageMagick, Pillow and icotool,
and the bitmap entries Pillow writes (bitmap_format="bmp": 1, 8 and 24 bits
with an AND mask, 32 bits without one) must be read by --extract and by the
converter as Pillow and icotool read them.

Usage: check_outside_readers.py MOZARIO_CONVERT
"""

import glob
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction

from PIL import Image

ALL_SIDES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
DEFAULT_SIDES = {"256": [32], "16": [32], "rgba": [16, 24, 32, 48, 64, 256]}
DEPTH = {"256": 8, "16": 4, "rgba": 32}
HOT_SPOT = (5, 27)            # in the 32x32 grid
MAGICK = "/usr/bin/convert"   # ImageMagick's, whatever comes first on PATH
IDENTIFY = "/usr/bin/identify"

# The alpha test's tolerance: alpha within ALPHA_TOLERANCE of 255 steps, and
# each colour channel within COLOUR_TOLERANCE sRGB steps wherever both alphas
# are at least MIN_ALPHA_FOR_COLOUR (a colour under a smaller alpha is not
# defined well enough to compare).
ALPHA_TOLERANCE = 1
COLOUR_TOLERANCE = 1
MIN_ALPHA_FOR_COLOUR = 2

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


# ------------------------------------------------------------------ fixture

def soft_fixture(path):
    """300x300: a disc with a soft (radially fading) edge, colours changing
    across it, a half-transparent band, and fully transparent corners. Every
    chosen size is a shrink with fractional coverage."""
    side = 300
    im = Image.new("RGBA", (side, side))
    px = im.load()
    for y in range(side):
        for x in range(side):
            d = math.hypot(x - 150, y - 150)
            a = 255 if d < 110 else (0 if d > 140 else int(255 * (140 - d) / 30))
            r, g, b = (x * 255) // (side - 1), (y * 255) // (side - 1), 255 - (x + y) * 255 // (2 * side)
            if 120 <= y < 170 and a:
                a = 128
            px[x, y] = (r, g, b, a) if a else (0, 0, 0, 0)
    im.save(path)
    return im


def to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(v):
    v = min(max(v, 0.0), 1.0)
    s = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return int(round(s * 255))


def axis_weights(src, dst):
    """For each destination index, [(source index, covered fraction)]."""
    scale = src / dst
    out = []
    for i in range(dst):
        lo, hi = i * scale, (i + 1) * scale
        w = []
        s = int(lo)
        while s < hi and s < src:
            cover = min(hi, s + 1) - max(lo, s)
            if cover > 1e-12:
                w.append((s, cover / scale))
            s += 1
        out.append(w)
    return out


def weighted(weights, value):
    """The sum of the four-channel values at the weights' indices, weighted."""
    acc = [0.0, 0.0, 0.0, 0.0]
    for s, f in weights:
        v = value(s)
        for k in range(4):
            acc[k] += f * v[k]
    return acc


def reference(picture, side):
    """The area average of `picture` at side x side, premultiplied in linear
    light: (r, g, b, a) bytes per pixel, row by row."""
    w, h = picture.size
    src = picture.load()
    lin = [[None] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            r, g, b, a = src[x, y]
            fa = a / 255.0
            lin[y][x] = (to_linear(r) * fa, to_linear(g) * fa, to_linear(b) * fa, fa)
    wx, wy = axis_weights(w, side), axis_weights(h, side)
    rows = [[weighted(wx[i], lambda s: lin[y][s]) for i in range(side)] for y in range(h)]
    out = []
    for j in range(side):
        for i in range(side):
            acc = weighted(wy[j], lambda s: rows[s][i])
            a = int(round(acc[3] * 255))
            if a == 0:
                out.append((0, 0, 0, 0))
            else:
                out.append((to_srgb(acc[0] / acc[3]), to_srgb(acc[1] / acc[3]), to_srgb(acc[2] / acc[3]), a))
    return out


def fixed_palette():
    low = [0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6]
    high = [0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF]
    values = low + [32 * (i % 8) + 256 * 32 * ((i // 8) % 8) + 65536 * 64 * (i // 64) for i in range(10, 246)] + high
    return {(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF) for v in values}


SIXTEEN = {(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
           (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
           (0, 255, 255), (255, 255, 255)}


# ------------------------------------------------------------ file parsing

def directory(data):
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    entries = []
    for i in range(count):
        w, h, colours, _, planes, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        entries.append({"side": w or 256, "height": h or 256, "planes": planes, "bits": bits,
                        "length": length, "offset": offset,
                        "png": data[offset:offset + 8] == b"\x89PNG\r\n\x1a\n"})
    return kind, entries


def bitmap_pixels(data, e):
    """(bgra or None, mask bits) of a bitmap entry, top row first."""
    o = e["offset"]
    size, w, h2, _, bits = struct.unpack_from("<IiiHH", data, o)
    side = w
    table = 256 if bits == 8 else 16 if bits == 4 else 0
    plane = o + size + 4 * table
    row = ((side * bits + 31) // 32) * 4
    mask_at = plane + row * side
    mask_row = ((side + 31) // 32) * 4
    bgra = None
    if bits == 32:
        bgra = [struct.unpack_from("<BBBB", data, plane + row * (side - 1 - y) + 4 * x)
                for y in range(side) for x in range(side)]
    mask = [(data[mask_at + mask_row * (side - 1 - y) + x // 8] >> (7 - x % 8)) & 1
            for y in range(side) for x in range(side)]
    return bgra, mask


def as_ico(data, entries):
    """The same bytes as an icon: type 1 and, where a cursor keeps its hot spot,
    planes 1 and the bit depth of the image itself, so that Pillow's icon
    reader takes every entry of a cursor."""
    out = bytearray(data)
    struct.pack_into("<H", out, 2, 1)
    for i, e in enumerate(entries):
        bits = 32 if e["png"] else struct.unpack_from("<H", data, e["offset"] + 14)[0]
        struct.pack_into("<HH", out, 6 + 16 * i + 4, 1, bits)
    return bytes(out)


# --------------------------------------------------------------- readers

def rgba_list(im):
    return list(im.convert("RGBA").getdata())


def same_pixels(label, got, expected):
    """Pixels agree exactly; fully transparent pixels agree on alpha alone."""
    bad = [i for i, (g, e) in enumerate(zip(got, expected)) if (g[3] != e[3]) or (g[3] != 0 and g != e)]
    if len(got) != len(expected) or bad:
        side = int(math.isqrt(len(expected))) or 1
        where = [(i % side, i // side, got[i], expected[i]) for i in bad[:4]]
        fail(f"{label}: {len(bad)} pixels differ, first {where}")


def read_icotool(path, work):
    listing = subprocess.run(["icotool", "-l", path], check=True, capture_output=True, text=True).stdout
    entries = []
    for line in listing.splitlines():
        fields = dict(f[2:].split("=", 1) for f in line.split() if "=" in f)
        entries.append(fields)
    out = os.path.join(work, "icotool")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    subprocess.run(["icotool", "-x", "-o", out, path], check=True, capture_output=True)
    images = {}
    for png in glob.glob(os.path.join(out, "*.png")):
        with Image.open(png) as im:
            images[im.size[0]] = rgba_list(im)
    return entries, images


def read_magick(path, work):
    sizes = subprocess.run([IDENTIFY, "-format", "%w %h\n", path], check=True, capture_output=True,
                           text=True).stdout.split("\n")
    sizes = [tuple(int(v) for v in s.split()) for s in sizes if s.strip()]
    out = os.path.join(work, "magick")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    subprocess.run([MAGICK, path, "PNG32:" + os.path.join(out, "m-%d.png")], check=True, capture_output=True)
    images = {}
    for png in glob.glob(os.path.join(out, "*.png")):
        with Image.open(png) as im:
            images[im.size[0]] = rgba_list(im)
    return sizes, images


def read_pillow(path, data, entries, cursor):
    images = {}
    if cursor:
        # Pillow's cursor reader opens the entry of the largest width byte,
        # in which 256 is 0.
        widest = max(e["side"] % 256 for e in entries) or 256
        with Image.open(path) as im:
            if im.format != "CUR" or im.size != (widest, widest):
                fail(f"{path}: Pillow reads {im.format} {im.size}, expected CUR of {widest}x{widest}")
        source = io.BytesIO(as_ico(data, entries))
    else:
        source = path
    with Image.open(source) as im:
        if im.format != "ICO":
            fail(f"{path}: Pillow's icon reader reads {im.format}")
        for size in im.ico.sizes():
            images[size[0]] = rgba_list(im.ico.getimage(size))
    return images


def check_with_ours(convert, paths):
    run = subprocess.run([convert, "--check"] + paths, capture_output=True, text=True)
    if run.returncode != 0 or "欠陥は" not in run.stdout.splitlines()[-1]:
        fail(f"--check of {paths}: status {run.returncode}\n{run.stdout}{run.stderr}")


# ------------------------------------------------------------------- main

def check_file(convert, work, path, colours, sides, cursor, picture, palette):
    label = os.path.basename(path)
    data = open(path, "rb").read()
    kind, entries = directory(data)
    if kind != (2 if cursor else 1):
        fail(f"{label}: resource type {kind}")
    if [e["side"] for e in entries] != sorted(sides, reverse=True):
        fail(f"{label}: entries {[e['side'] for e in entries]}, expected {sorted(sides, reverse=True)}")
    for e in entries:
        if e["png"] != (colours == "rgba" and e["side"] >= 96 and not cursor):
            fail(f"{label}: {e['side']} entry png={e['png']}")
        if e["png"]:
            ihdr = data[e["offset"] + 8:e["offset"] + 33]
            if ihdr[4:8] != b"IHDR" or ihdr[16] != 8 or ihdr[17] != 6:
                fail(f"{label}: {e['side']} PNG is not 8-bit RGBA (depth {ihdr[16]}, colour type {ihdr[17]})")

    check_with_ours(convert, [path])

    tool_entries, tool_images = read_icotool(path, work)
    for e, t in zip(entries, tool_entries):
        if int(t.get("width", 0)) != e["side"] or int(t.get("bit-depth", 0)) != DEPTH[colours]:
            fail(f"{label}: icotool lists {t}, expected {e['side']} at {DEPTH[colours]} bits")
        if cursor:
            # The entry's pixel under the centre of the grid's pixel.
            expected = tuple(min(math.floor(Fraction(2 * c + 1, 64) * e["side"]), e["side"] - 1) for c in HOT_SPOT)
            got = (int(t.get("hotspot-x", -1)), int(t.get("hotspot-y", -1)))
            if got != expected:
                fail(f"{label}: icotool hot spot {got} at {e['side']}, expected {expected}")
    if len(tool_entries) != len(entries):
        fail(f"{label}: icotool lists {len(tool_entries)} entries")

    magick_sizes, magick_images = read_magick(path, work)
    if sorted(magick_sizes, reverse=True) != [(s, s) for s in sorted(sides, reverse=True)]:
        fail(f"{label}: ImageMagick reads sizes {magick_sizes}")

    pillow_images = read_pillow(path, data, entries, cursor)
    if sorted(pillow_images) != sorted(sides):
        fail(f"{label}: Pillow reads sizes {sorted(pillow_images)}")

    for e in entries:
        side = e["side"]
        where = f"{label} {side}x{side}"
        pillow = pillow_images.get(side)
        if pillow is None:
            continue
        for name, images in (("icotool", tool_images), ("ImageMagick", magick_images)):
            if side not in images:
                fail(f"{where}: {name} gave no image")
            else:
                same_pixels(f"{where}: {name} against Pillow", images[side], pillow)
        if colours == "rgba":
            check_alpha(where, data, e, pillow, reference(picture, side))
        else:
            colours_of = palette if colours == "256" else SIXTEEN
            stray = {p[:3] for p in pillow if p[3] != 0} - colours_of
            if stray:
                fail(f"{where}: colours outside the {colours}-colour palette: {sorted(stray)[:4]}")
            if all(p[3] == 255 for p in pillow) or all(p[3] == 0 for p in pillow):
                fail(f"{where}: the light grey background should be transparent and the rest opaque")
            # Black under the mask, which Windows' AND-then-XOR drawing leaves
            # as the background; any other colour there it draws inverted.
            under = {p for p in pillow if p[3] == 0} - {(0, 0, 0, 0)}
            if under:
                fail(f"{where}: colours under the mask: {sorted(under)[:4]}")


def check_alpha(where, data, e, decoded, expected):
    bad = []
    for i, (g, x) in enumerate(zip(decoded, expected)):
        if abs(g[3] - x[3]) > ALPHA_TOLERANCE:
            bad.append((i, g, x))
        elif min(g[3], x[3]) >= MIN_ALPHA_FOR_COLOUR and any(abs(g[k] - x[k]) > COLOUR_TOLERANCE for k in range(3)):
            bad.append((i, g, x))
    side = e["side"]
    if bad:
        fail(f"{where}: {len(bad)} pixels off the reference, first "
             f"{[(i % side, i // side, g, x) for i, g, x in bad[:4]]}")
    transparent = sum(1 for p in expected if p[3] == 0)
    partial = sum(1 for p in expected if 0 < p[3] < 255)
    if transparent == 0 or partial == 0:
        fail(f"{where}: the fixture gives no fully or no partly transparent pixel")
    if e["png"]:
        with Image.open(io.BytesIO(data[e["offset"]:e["offset"] + e["length"]])) as im:
            raw = list(im.getdata())
        if any(p[3] == 0 and p[:3] != (0, 0, 0) for p in raw):
            fail(f"{where}: a fully transparent PNG pixel is not black")
    else:
        bgra, mask = bitmap_pixels(data, e)
        for i, (p, m) in enumerate(zip(bgra, mask)):
            if (p[3] == 0) != (m == 1) or (p[3] == 0 and p != (0, 0, 0, 0)):
                fail(f"{where}: pixel {(i % side, i // side)} is {p} with mask bit {m}")
                break
    print(f"{where}: {len(decoded)} pixels within the tolerance; {transparent} fully, {partial} partly transparent")


def fully_transparent(convert, work):
    """A picture with nothing to show gives bitmap entries at every size, PNG's
    sizes too (Windows draws a fully transparent PNG entry as a black square),
    each read as fully transparent by every reader, and --check passes it
    without the note of such PNG entries."""
    picture = os.path.join(work, "clear.png")
    Image.new("RGBA", (300, 300), (40, 80, 120, 0)).save(picture)
    out = os.path.join(work, "clear.ico")
    run = subprocess.run([convert, "--colors", "rgba", "--sizes", ",".join(str(s) for s in ALL_SIDES), "-o", out,
                          picture], capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"clear.ico: mozario-convert exited {run.returncode}: {run.stderr}")
        return
    data = open(out, "rb").read()
    _, entries = directory(data)
    for e in entries:
        if e["png"]:
            fail(f"clear.ico: the {e['side']} entry is PNG")
        else:
            bgra, mask = bitmap_pixels(data, e)
            if any(p != (0, 0, 0, 0) for p in bgra) or any(m != 1 for m in mask):
                fail(f"clear.ico: the {e['side']} entry is not black, alpha 0 and masked throughout")
    _, tool_images = read_icotool(out, work)
    _, magick_images = read_magick(out, work)
    pillow_images = read_pillow(out, data, entries, False)
    for name, images in (("icotool", tool_images), ("ImageMagick", magick_images), ("Pillow", pillow_images)):
        if sorted(images) != sorted(ALL_SIDES) or any(p[3] != 0 for im in images.values() for p in im):
            fail(f"clear.ico: {name} reads sizes {sorted(images)}, or a pixel that is not transparent")
    check = subprocess.run([convert, "--check", out], capture_output=True, text=True)
    if check.returncode != 0 or "PNG" in check.stdout:
        fail(f"--check of clear.ico: status {check.returncode}\n{check.stdout}")
    print(f"clear.ico: {len(entries)} bitmap entries, all transparent")


def sound_files_from_others(convert, work, picture_path):
    """Icons that ImageMagick, Pillow and icotool write, which --check must pass."""
    made = []
    magick = os.path.join(work, "magick.ico")
    subprocess.run([MAGICK, picture_path, "-define", "icon:auto-resize=256,48,32,16", magick], check=True)
    made.append(magick)
    pillow = os.path.join(work, "pillow.ico")
    with Image.open(picture_path) as im:
        im.save(pillow, sizes=[(16, 16), (32, 32), (48, 48), (256, 256)])
    made.append(pillow)
    pngs = []
    for side in (16, 32, 48, 256):
        png = os.path.join(work, f"part{side}.png")
        with Image.open(picture_path) as im:
            im.resize((side, side)).save(png)
        pngs.append(png)
    icotool = os.path.join(work, "icotool.ico")
    subprocess.run(["icotool", "-c", "-o", icotool] + pngs[:3] + ["-r", pngs[3]], check=True)
    made.append(icotool)
    for path in made:
        check_with_ours(convert, [path])


PILLOW_BITS = {"1": 1, "L": 8, "P": 8, "RGB": 24, "RGBA": 32}


def pillow_bitmaps(convert, work, picture_path):
    """Pillow's bitmap entries, each kind of them read by --extract and by the
    converter (its picture: the largest entry) as Pillow reads them, and as
    icotool does where it takes the file (it refuses the 32-bit entries,
    which Pillow writes without an AND mask: --check's note)."""
    with Image.open(picture_path) as im:
        source = im.convert("RGBA").resize((32, 32))
    for mode, bits in PILLOW_BITS.items():
        frame = source.convert("RGB").convert("P") if mode == "P" else source.convert(mode)
        path = os.path.join(work, f"pillow-bmp-{mode}.ico")
        # One size: Pillow gives every entry the AND mask of the last size,
        # its rows unpadded, which only a width of 32 takes whole.
        frame.save(path, sizes=[(32, 32)], bitmap_format="bmp")
        label = os.path.basename(path)
        expected = {}
        with Image.open(path) as im:
            for size in im.ico.sizes():
                expected[size[0]] = rgba_list(im.ico.getimage(size))
        if sorted(expected) != [32]:
            fail(f"{label}: Pillow wrote {sorted(expected)}")
            continue
        out = os.path.join(work, f"extract-{mode}")
        run = subprocess.run([convert, "--extract", out, path], capture_output=True, text=True)
        if run.returncode != 0:
            fail(f"{label}: --extract exited {run.returncode}: {run.stderr}")
            continue
        for side, pixels in expected.items():
            png = os.path.join(out, f"pillow-bmp-{mode}-{side}x{side}-{bits}bit-bmp.png")
            if not os.path.exists(png):
                fail(f"{label}: --extract wrote {sorted(os.listdir(out))}, no {os.path.basename(png)}")
                continue
            with Image.open(png) as im:
                same_pixels(f"{label} {side} (--extract against Pillow)", rgba_list(im), pixels)
        made = os.path.join(work, f"again-{mode}.ico")
        run = subprocess.run([convert, "--colors", "rgba", "--sizes", "32", "-o", made, path],
                             capture_output=True, text=True)
        if run.returncode != 0:
            fail(f"{label}: converting it exited {run.returncode}: {run.stderr}")
        else:
            with Image.open(made) as im:
                same_pixels(f"{label} (the converter's picture against Pillow)", rgba_list(im.ico.getimage((32, 32))),
                            expected[32])
        check = subprocess.run([convert, "--check", path], capture_output=True, text=True)
        masked = bits != 32
        if masked:
            _, images = read_icotool(path, work)
            for side, pixels in expected.items():
                same_pixels(f"{label} {side} (icotool against Pillow)", images.get(side, []), pixels)
            if check.returncode != 0:
                fail(f"{label}: --check finds defects in it\n{check.stdout}")
        else:
            # Drawn by their alpha: a note that names icotool, which refuses them.
            note = "32 ビットのビットマップに AND マスクがありません（アルファで描かれますが、icotool は読めません）"
            if not icotool_refuses(path) or note not in check.stdout or check.returncode != 0:
                fail(f"{label}: --check and icotool disagree on the entries without a mask\n{check.stdout}")


def icotool_refuses(path):
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run(["icotool", "-x", "-o", out, path], capture_output=True, text=True)
        return run.returncode != 0 or not glob.glob(os.path.join(out, "*.png"))


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: check_outside_readers.py MOZARIO_CONVERT")
    convert = sys.argv[1]
    for tool in ("icotool", MAGICK, IDENTIFY):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is not installed")
    palette = fixed_palette()
    with tempfile.TemporaryDirectory() as work:
        soft_path = os.path.join(work, "soft.png")
        soft = soft_fixture(soft_path)
        # For 256 and 16 colours: the soft picture flattened on light grey, so
        # that the default transparent colour has something to take away.
        grey_path = os.path.join(work, "grey.png")
        grey = Image.alpha_composite(Image.new("RGBA", soft.size, (192, 192, 192, 255)), soft)
        grey.convert("RGB").save(grey_path)

        for colours in ("256", "16", "rgba"):
            for sides in (DEFAULT_SIDES[colours], ALL_SIDES):
                for cursor in (False, True):
                    name = f"{colours}-{len(sides)}{'.cur' if cursor else '.ico'}"
                    out = os.path.join(work, name)
                    args = [convert, "--colors", colours, "-o", out]
                    if sides is ALL_SIDES:
                        args += ["--sizes", ",".join(str(s) for s in sides)]
                    if cursor:
                        args += ["--cursor", f"{HOT_SPOT[0]},{HOT_SPOT[1]}"]
                    args.append(soft_path if colours == "rgba" else grey_path)
                    run = subprocess.run(args, capture_output=True, text=True)
                    if run.returncode != 0:
                        fail(f"{name}: mozario-convert exited {run.returncode}: {run.stderr}")
                        continue
                    check_file(convert, work, out, colours, sides, cursor, soft, palette)
        fully_transparent(convert, work)
        sound_files_from_others(convert, work, soft_path)
        pillow_bitmaps(convert, work, soft_path)

    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

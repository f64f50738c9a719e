#!/usr/bin/python3
"""mozario-convert's framed entries against expectations computed here.

- A table of pictures (wide, tall, square, with a transparent border and a
  soft shadow, a 16x16-canvas SVG of 1-pixel lines) x --fit x (nothing,
  --trim, --padding): the placement worked out here by hand and the picture
  shrunk here (a linear-light, premultiplied box filter; the nearest pixel
  when enlarging), every entry read by Pillow within 1 level (the SVG: within
  a few levels of rsvg-convert's rendering at the placement's size); for
  contain the drawn rectangle keeps the picture's aspect within half a pixel.
- SVG: the 256 and 64 entries of a 16x16-canvas SVG against rsvg-convert's
  rendering at those sizes, and the contrast of a 1-pixel line at 16 (a
  figure measured here).
- --source: a 16x16 source's pixels exactly, another's own fit, the note,
  and each error.
- --colors rgba,256,16: every entry read by Pillow and by --check, in order,
  the 256- and 16-colour ones byte for byte those of the single-depth files.

Usage: check_framing.py MOZARIO_CONVERT
"""

import math
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

SIDES = [16, 24, 48, 256]
RSVG = "rsvg-convert"
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(program, args, cwd):
    done = subprocess.run([program] + args, cwd=cwd, capture_output=True, text=True,
                          env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return done.returncode, done.stdout, done.stderr


# ------------------------------------------------------------ the reference

def to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(v):
    v = min(max(v, 0.0), 1.0)
    s = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return round(s * 255)


LINEAR = [to_linear(i) for i in range(256)]


def axis_weights(src, dst):
    """For each destination index, [(source index, weight)]: the covered
    area when shrinking, the nearest pixel when enlarging."""
    if dst >= src:
        return [[(min((2 * i + 1) * src // (2 * dst), src - 1), 1.0)] for i in range(dst)]
    out = []
    for i in range(dst):
        lo, hi = i * src / dst, (i + 1) * src / dst
        taps = []
        for k in range(int(math.floor(lo)), min(src, int(math.ceil(hi)))):
            w = min(k + 1, hi) - max(k, lo)
            if w > 0:
                taps.append((k, w))
        total = sum(w for _, w in taps)
        out.append([(k, w / total) for k, w in taps])
    return out


def stretch(pixels, box, size):
    """The region `box` (x, y, w, h) of RGBA `pixels` (a 2D list) stretched to
    `size`: a 2D list of (r, g, b, a)."""
    bx, by, bw, bh = box
    wx = axis_weights(bw, size[0])
    wy = axis_weights(bh, size[1])
    # Premultiplied linear rows, filtered across first.
    rows = {}

    def across(y):
        if y not in rows:
            src = pixels[by + y]
            row = []
            for taps in wx:
                r = g = b = a = 0.0
                for k, w in taps:
                    pr, pg, pb, pa = src[bx + k]
                    wa = w * pa / 255.0
                    r += LINEAR[pr] * wa
                    g += LINEAR[pg] * wa
                    b += LINEAR[pb] * wa
                    a += wa
                row.append((r, g, b, a))
            rows[y] = row
        return rows[y]

    out = []
    for taps in wy:
        line = []
        for x in range(size[0]):
            r = g = b = a = 0.0
            for k, w in taps:
                pr, pg, pb, pa = across(k)[x]
                r += pr * w
                g += pg * w
                b += pb * w
                a += pa * w
            alpha = round(a * 255)
            line.append((0, 0, 0, 0) if alpha == 0 else (to_srgb(r / a), to_srgb(g / a), to_srgb(b / a), alpha))
        out.append(line)
    return out


def pixels_of(image):
    image = image.convert("RGBA")
    w, h = image.size
    data = list(image.getdata())
    return [data[y * w:(y + 1) * w] for y in range(h)]


# ------------------------------------------------------------ the placement, by hand

def layout(region, fit, padding, side):
    """(stretch size, window (x, y, w, h) in the stretch, where it lands)."""
    pad = min(max(int(math.floor(side * padding / 100.0 + 0.5)), 0), (side - 1) // 2)
    inner = side - 2 * pad
    rw, rh = region
    if fit == "contain":
        if rw >= rh:
            w, h = inner, min(max(int(math.floor(inner * rh / rw + 0.5)), 1), inner)
        else:
            w, h = min(max(int(math.floor(inner * rw / rh + 0.5)), 1), inner), inner
        return (w, h), (0, 0, w, h), (pad + (inner - w) // 2, pad + (inner - h) // 2)
    if fit == "cover":
        if rw >= rh:
            w, h = max(inner, int(math.floor(inner * rw / rh + 0.5))), inner
        else:
            w, h = inner, max(inner, int(math.floor(inner * rh / rw + 0.5)))
        return (w, h), ((w - inner) // 2, (h - inner) // 2, inner, inner), (pad, pad)
    return (inner, inner), (0, 0, inner, inner), (pad, pad)


def trimmed(pixels):
    """The bounding box of the pixels of alpha 8 and more (the fixtures'
    borders are transparent)."""
    ys = [y for y, row in enumerate(pixels) if any(p[3] >= 8 for p in row)]
    xs = [x for x in range(len(pixels[0])) if any(row[x][3] >= 8 for row in pixels)]
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def expected_entry(drawn, stretch_size, window, at, side):
    """The side x side entry: the window of a drawn stretch placed at `at`,
    transparent elsewhere."""
    out = [[(0, 0, 0, 0)] * side for _ in range(side)]
    wx, wy, ww, wh = window
    for y in range(wh):
        for x in range(ww):
            out[at[1] + y][at[0] + x] = drawn[wy + y][wx + x]
    return out


def compare(name, got, want, tolerance):
    """Alpha and, where both alphas are 2 or more, each colour channel within
    `tolerance`; the largest difference seen."""
    worst = 0
    for y, (grow, wrow) in enumerate(zip(got, want)):
        for x, (g, w) in enumerate(zip(grow, wrow)):
            d = abs(g[3] - w[3])
            if g[3] >= 2 and w[3] >= 2:
                d = max(d, *(abs(g[i] - w[i]) for i in range(3)))
            worst = max(worst, d)
            if d > tolerance:
                fail(f"{name}: pixel {x},{y} is {g}, expected {w}")
                return worst
    return worst


def entries(ico_path):
    """Every entry of an icon file as Pillow reads it, in directory order:
    (width, bit count, RGBA pixels)."""
    ico = Image.open(ico_path)
    found = []
    for index, header in enumerate(ico.ico.entry):
        frame = ico.ico.frame(index).convert("RGBA")
        found.append((header["width"] or 256, header["bpp"], pixels_of(frame)))
    return found


def raw_entries(path):
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 4)[0]
    out = []
    for i in range(count):
        w, _, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        out.append((w or 256, bits, data[offset:offset + size]))
    return out


# ------------------------------------------------------------ fixtures

def make_fixtures(folder):
    def pattern(w, h, alpha=255):
        im = Image.new("RGBA", (w, h))
        im.putdata([((x * 37) % 256, (y * 53) % 256, ((x + y) * 11) % 256, alpha)
                    for y in range(h) for x in range(w)])
        return im

    pictures = {}
    for name, size in (("wide", (70, 26)), ("tall", (22, 57)), ("square", (40, 40))):
        path = os.path.join(folder, name + ".png")
        pattern(*size).save(path)
        pictures[name] = path
    # A transparent border around a shape with a soft shadow (alpha 20..60)
    # and a dark outline.
    bordered = Image.new("RGBA", (64, 50), (0, 0, 0, 0))
    draw = ImageDraw.Draw(bordered)
    draw.rectangle((14, 9, 47, 38), fill=(0, 0, 0, 24))
    draw.rectangle((11, 7, 44, 35), fill=(230, 120, 30, 255), outline=(20, 20, 20, 255))
    draw.line((45, 8, 45, 36), fill=(0, 0, 0, 60))
    path = os.path.join(folder, "bordered.png")
    bordered.save(path)
    pictures["bordered"] = path
    # 16x16 canvas, 1-pixel lines: a dark vertical line on white, a red
    # horizontal one, and a circle's outline.
    path = os.path.join(folder, "lines.svg")
    with open(path, "w") as svg:
        svg.write('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
                  '<rect x="1" y="1" width="14" height="14" fill="#ffffff"/>'
                  '<rect x="7" y="2" width="1" height="12" fill="#101010"/>'
                  '<rect x="2" y="11" width="12" height="1" fill="#d02020"/>'
                  '<circle cx="8" cy="8" r="5" fill="none" stroke="#2050c0" stroke-width="1"/></svg>')
    pictures["lines.svg"] = path
    return pictures


def rsvg(svg, size, folder, view_box=None):
    """rsvg-convert's rendering of `svg` at `size`; with `view_box`
    (x, y, w, h), of that part of its canvas alone."""
    if view_box:
        with open(svg) as f:
            text = f.read()
        text = text.replace('width="16" height="16" viewBox="0 0 16 16"',
                            'width="%d" height="%d" viewBox="%d %d %d %d"' % (view_box[2:] + view_box))
        svg = os.path.join(folder, "part.svg")
        with open(svg, "w") as f:
            f.write(text)
    out = os.path.join(folder, "rsvg.png")
    subprocess.run([RSVG, "-w", str(size[0]), "-h", str(size[1]), "-o", out, svg], check=True)
    return pixels_of(Image.open(out))


def mean_difference(got, want):
    """The mean difference, in levels, of premultiplied colour and alpha."""
    total = 0.0
    for grow, wrow in zip(got, want):
        for g, w in zip(grow, wrow):
            total += sum(abs(g[i] * g[3] - w[i] * w[3]) / 255.0 for i in range(3)) / 3 + abs(g[3] - w[3])
    return total / (len(got) * len(got[0]))


# ------------------------------------------------------------ checks

def check_table(program, folder, pictures):
    for name, path in pictures.items():
        vector = name.endswith(".svg")
        source = pixels_of(Image.open(path)) if not vector else None
        natural = (16, 16) if vector else Image.open(path).size
        for fit in ("contain", "cover", "squeeze"):
            for extra in ([], ["--trim"], ["--padding", "12.5"]):
                label = f"{name} --fit {fit} {' '.join(extra)}".strip()
                out = os.path.join(folder, "table.ico")
                status, _, err = run(program, ["--colors", "rgba", "--fit", fit, "--sizes",
                                               ",".join(map(str, SIDES)), "-f", "-o", out] + extra + [path], folder)
                if status != 0:
                    fail(f"{label}: exit status {status}: {err}")
                    continue
                padding = 12.5 if extra[:1] == ["--padding"] else 0.0
                box = (0, 0) + natural
                if extra == ["--trim"] and not vector:
                    box = trimmed(source)
                for side, bits, got in entries(out):
                    size, window, at = layout(box[2:], fit, padding, side)
                    if vector:
                        # rsvg-convert draws the canvas (the trimmed part of it
                        # with --trim: the white square at 1,1, 14x14) at the
                        # stretch's size.
                        part = (1, 1, 14, 14) if extra == ["--trim"] else None
                        if part:
                            size, window, at = layout(part[2:], fit, padding, side)
                        want = expected_entry(rsvg(path, size, folder, part), size, window, at, side)
                        mean = mean_difference(got, want)
                        if mean > 3.0:
                            fail(f"{label} at {side}: {mean:.2f} levels from rsvg-convert on average")
                    else:
                        want = expected_entry(stretch(source, box, size), size, window, at, side)
                        compare(f"{label} at {side}", got, want, 1)
                    if fit == "contain" and not vector:
                        # The drawn rectangle keeps the picture's aspect.
                        rows = [y for y in range(side) if any(p[3] > 0 for p in got[y])]
                        cols = [x for x in range(side) if any(got[y][x][3] > 0 for y in range(side))]
                        bw, bh = cols[-1] - cols[0] + 1, rows[-1] - rows[0] + 1
                        rw, rh = box[2:]
                        error = abs(bh - bw * rh / rw) if rw >= rh else abs(bw - bh * rw / rh)
                        if name != "bordered" and error > 0.5:
                            fail(f"{label} at {side}: drawn {bw}x{bh}, the picture is {rw}x{rh}")


def check_svg(program, folder, pictures):
    svg = pictures["lines.svg"]
    out = os.path.join(folder, "svg.ico")
    status, _, err = run(program, ["--colors", "rgba", "--sizes", "16,64,256", "-f", "-o", out, svg], folder)
    if status != 0:
        fail(f"SVG: exit status {status}: {err}")
        return
    found = {side: got for side, _, got in entries(out)}
    for side in (256, 64):
        mean = mean_difference(found[side], rsvg(svg, (side, side), folder))
        print(f"SVG at {side}: mean difference from rsvg-convert {mean:.2f} levels")
        if mean > 3.0:
            fail(f"SVG at {side}: {mean:.2f} levels from rsvg-convert on average")
        # Drawn at the size, not enlarged from 16x16: the blocks that one
        # canvas pixel covers are not uniform where the circle crosses them.
        block = side // 16
        mixed = sum(1 for by in range(16) for bx in range(16)
                    if len({found[side][by * block + y][bx * block + x]
                            for y in range(block) for x in range(block)}) > 1)
        print(f"SVG at {side}: {mixed} of 256 canvas pixels drawn with more than one colour")
        if mixed < 20:
            fail(f"SVG at {side}: {mixed} canvas pixels of more than one colour, an enlarged raster")
    # The 1-pixel dark line at 16x16: column 7 against its white neighbours,
    # in linear luminance, on rows 3..9 (clear of the circle and red line).
    sixteen = found[16]

    def luminance(p):
        return 0.2126 * LINEAR[p[0]] + 0.7152 * LINEAR[p[1]] + 0.0722 * LINEAR[p[2]]

    contrasts = []
    for y in (4, 5, 9):
        line = luminance(sixteen[y][7])
        beside = min(luminance(sixteen[y][6]), luminance(sixteen[y][8]))
        contrasts.append((beside - line) / beside)
    contrast = min(contrasts)
    print(f"SVG at 16: 1-pixel line contrast {contrast:.3f}")
    if contrast < 0.9:
        fail(f"SVG at 16: the 1-pixel line's contrast is {contrast:.3f}, below 0.9")


def check_sources(program, folder, pictures):
    small = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    small.putdata([((x * 16) % 256, (y * 16) % 256, 90, 255 if (x + y) % 3 else 100)
                   for y in range(16) for x in range(16)])
    small_path = os.path.join(folder, "hand-16.png")
    small.save(small_path)
    other = Image.new("RGBA", (30, 18), (40, 160, 90, 255))
    ImageDraw.Draw(other).ellipse((3, 2, 20, 15), fill=(250, 250, 0, 255))
    other_path = os.path.join(folder, "other.png")
    other.save(other_path)
    out = os.path.join(folder, "sources.ico")
    status, _, err = run(program, ["--colors", "rgba", "--sizes", "16,32,48", "--source", "16=" + small_path,
                                   "--source=32=" + other_path, "-f", "-o", out, "--preview",
                                   os.path.join(folder, "sources-sheet.png"), pictures["wide"]], folder)
    if status != 0:
        fail(f"--source: exit status {status}: {err}")
        return
    if "注意: --source 32 の画像" not in err or "--source 16" in err:
        fail(f"--source: the note on the 30x18 source alone is missing: {err!r}")
    found = {side: got for side, _, got in entries(out)}
    if found[16] != pixels_of(small):
        fail("--source: the 16x16 entry is not the source's pixels")
    size, window, at = layout((30, 18), "contain", 0.0, 32)
    compare("--source 32 (its own fit)", found[32], expected_entry(stretch(pixels_of(other), (0, 0, 30, 18), size),
                                                                   size, window, at, 32), 1)
    size, window, at = layout((70, 26), "contain", 0.0, 48)
    compare("--source: 48 from the main picture", found[48],
            expected_entry(stretch(pixels_of(Image.open(pictures["wide"])), (0, 0, 70, 26), size), size, window, at,
                           48), 1)

    missing = os.path.join(folder, "missing.png")
    for args, status_wanted, message in (
            (["--source", "16=" + small_path, "--source", "16=" + other_path], 2, "--source に大きさ 16 が2回あります"),
            (["--sizes", "32,48", "--source", "16=" + small_path], 2, "--source の大きさ 16 は書き出す大きさ"),
            (["--source", "16=" + missing], 1, "--source 16 の画像 " + missing + " を読めません"),
    ):
        target = os.path.join(folder, "refused.ico")
        status, _, err = run(program, ["--colors", "rgba", "-o", target] + args + [pictures["wide"]], folder)
        if status != status_wanted or message not in err or os.path.exists(target):
            fail(f"--source {args}: status {status}, {err!r}")


def check_depths(program, folder, pictures):
    sides = [16, 32, 48, 256]
    path = pictures["bordered"]
    files = {}
    for colors in ("rgba,256,16", "rgba", "256", "16"):
        files[colors] = os.path.join(folder, "depths-%s.ico" % colors.replace(",", "-"))
        status, _, err = run(program, ["--colors", colors, "--sizes", ",".join(map(str, sides)), "-f", "-o",
                                       files[colors], path], folder)
        if status != 0:
            fail(f"--colors {colors}: exit status {status}: {err}")
            return
    read = entries(files["rgba,256,16"])
    order = [(side, bits) for side in sorted(sides, reverse=True) for bits in (32, 8, 4)]
    if [(side, bits) for side, bits, _ in read] != order:
        fail(f"--colors rgba,256,16: Pillow reads {[(s, b) for s, b, _ in read]}, expected {order}")
    status, listing, _ = run(program, ["--check", files["rgba,256,16"]], folder)
    checked = [(int(line.split("×")[0].split()[-1]), int(line.split("、")[1].split()[0]))
               for line in listing.splitlines() if line.strip().startswith("画像 ") and "ビット" in line]
    if status != 0 or checked != order:
        fail(f"--check of rgba,256,16: status {status}, entries {checked}")
    depths_line = "大きさごとの色深度: " + "、".join("%d×%d: 32・8・4 ビット" % (s, s) for s in sorted(sides, reverse=True))
    if depths_line not in listing:
        fail(f"--check does not list the depths of each size: {listing}")
    combined = raw_entries(files["rgba,256,16"])
    for colors, bits in (("256", 8), ("16", 4), ("rgba", 32)):
        single = {side: data for side, _, data in raw_entries(files[colors])}
        for side, b, data in combined:
            if b == bits and data != single[side]:
                fail(f"--colors rgba,256,16: the {side}x{side} {bits}-bit entry differs from --colors {colors}'s")


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="mozario-framing-") as folder:
        pictures = make_fixtures(folder)
        check_table(program, folder, pictures)
        check_svg(program, folder, pictures)
        check_sources(program, folder, pictures)
        check_depths(program, folder, pictures)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("all framing checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

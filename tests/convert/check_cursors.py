#!/usr/bin/python3
"""The X cursors and animated cursors of mozario-convert read by readers that
are not ours, and the hot spot's rounding in every cursor.

  X cursors: libXcursor (XcursorFilenameLoadAllImages through ctypes) reads
    every image, its nominal size, hot spot and delay; the pixels must be the
    true-colour ICO entries of the same picture (read by Pillow),
    premultiplied; xcursorgen, given those entries as PNG files and a config,
    builds the reference file, which must hold the same structure, parsed
    here with struct alone.
  Animated cursors: the RIFF chunks split here (anih, rate, seq, LIST fram);
    every frame a .cur that Pillow reads, byte for byte the .cur that
    --format cur makes of the frame's picture.
  The hot spot: floor((X + 0.5) * side / 32) of the 32x32 grid's point X in
    .cur, X cursor and .ani alike.
  Animated GIF, WebP and APNG (with each dispose and blend operation): every
    frame as Pillow composites it, with its delay.
  Bad command lines and hostile pictures (a GIF or an APNG of too many
    frames, an APNG frame outside its canvas, a frame that cannot be read)
    get their reasons.

Usage: check_cursors.py MOZARIO_CONVERT
"""

import ctypes
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from fractions import Fraction

from PIL import Image, ImageDraw

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(args, expect=0):
    result = subprocess.run(args, capture_output=True)
    if result.returncode != expect:
        fail(f"{' '.join(map(str, args))}: status {result.returncode}, expected {expect}: "
             f"{result.stderr.decode(errors='replace')}")
    return result


def centre_rule(point, side):
    """The entry's pixel under the centre of the grid's pixel, inside it."""
    return tuple(min(math.floor(Fraction(2 * c + 1, 64) * side), side - 1) for c in point)


# libXcursor's own structures (X11/Xcursor/Xcursor.h).
class XcursorImage(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint), ("size", ctypes.c_uint), ("width", ctypes.c_uint),
                ("height", ctypes.c_uint), ("xhot", ctypes.c_uint), ("yhot", ctypes.c_uint),
                ("delay", ctypes.c_uint), ("pixels", ctypes.POINTER(ctypes.c_uint32))]


class XcursorImages(ctypes.Structure):
    _fields_ = [("nimage", ctypes.c_int), ("images", ctypes.POINTER(ctypes.POINTER(XcursorImage))),
                ("name", ctypes.c_char_p)]


XCURSOR = ctypes.CDLL("libXcursor.so.1")
XCURSOR.XcursorFilenameLoadAllImages.restype = ctypes.POINTER(XcursorImages)
XCURSOR.XcursorFilenameLoadAllImages.argtypes = [ctypes.c_char_p]
XCURSOR.XcursorImagesDestroy.argtypes = [ctypes.POINTER(XcursorImages)]


def libxcursor_images(path):
    """Every image as libXcursor reads it: (nominal, width, height, xhot,
    yhot, delay, pixels as ARGB words)."""
    loaded = XCURSOR.XcursorFilenameLoadAllImages(os.fsencode(path))
    if not loaded:
        return None
    images = []
    for i in range(loaded.contents.nimage):
        im = loaded.contents.images[i].contents
        pixels = [im.pixels[k] for k in range(im.width * im.height)]
        images.append((im.size, im.width, im.height, im.xhot, im.yhot, im.delay, pixels))
    XCURSOR.XcursorImagesDestroy(loaded)
    return images


def parse_xcursor(data):
    """The file's header, TOC and image chunks, read with struct alone."""
    magic, header, version, ntoc = struct.unpack_from("<4sIII", data, 0)
    toc = [struct.unpack_from("<III", data, header + 12 * i) for i in range(ntoc)]
    chunks = []
    for kind, subtype, position in toc:
        fields = struct.unpack_from("<9I", data, position)
        width, height = fields[4], fields[5]
        pixels = struct.unpack_from(f"<{width * height}I", data, position + 36)
        chunks.append((fields, pixels))
    return (magic, header, version, ntoc), toc, chunks


def premultiplied(rgba):
    r, g, b, a = rgba
    return (a << 24) | (((r * a + 127) // 255) << 16) | (((g * a + 127) // 255) << 8) | ((b * a + 127) // 255)


def ico_entries(path):
    """The true-colour ICO's entries by side, as Pillow reads them."""
    im = Image.open(path)
    return {s[0]: im.ico.getimage(s).convert("RGBA") for s in im.ico.sizes()}


def soft_picture(path):
    im = Image.new("RGBA", (120, 120), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse((6, 6, 114, 114), fill=(210, 40, 30, 255))
    d.rectangle((30, 30, 90, 90), fill=(20, 180, 250, 100))
    d.line((0, 119, 119, 0), fill=(250, 250, 20, 200), width=5)
    im.save(path)


def frames_of(count, side=32):
    frames = []
    for i in range(count):
        f = Image.new("RGBA", (side, side), (0, 0, 0, 0))
        ImageDraw.Draw(f).rectangle((i * 6, 2, i * 6 + 9, side - 3), fill=(40 * i, 200 - 30 * i, 90, 255))
        frames.append(f)
    return frames


def check_xcursor_still(convert, work):
    picture = os.path.join(work, "soft.png")
    soft_picture(picture)
    sides = [16, 24, 32, 48, 64, 96, 128, 256]
    for hot, sizes in [((3, 5), None), ((31, 0), sides), ((16, 16), [24, 48])]:
        label = f"xcursor --cursor {hot[0]},{hot[1]} --sizes {sizes}"
        out = os.path.join(work, "still")
        args = [convert, "--format", "xcursor", "--cursor", f"{hot[0]},{hot[1]}", "-f", "-o", out]
        written = sizes or [24, 32, 48, 64, 96]
        if sizes:
            args += ["--sizes", ",".join(map(str, sizes))]
        run(args + [picture])
        ico = os.path.join(work, "still.ico")
        run([convert, "--colors", "rgba", "--sizes", ",".join(map(str, written)), "-f", "-o", ico, picture])
        views = ico_entries(ico)
        images = libxcursor_images(out)
        if images is None:
            fail(f"{label}: libXcursor cannot read it")
            continue
        if [im[0] for im in images] != written:
            fail(f"{label}: libXcursor reads sizes {[im[0] for im in images]}, expected {written}")
            continue
        for nominal, width, height, xhot, yhot, delay, pixels in images:
            if (width, height) != (nominal, nominal) or delay != 0:
                fail(f"{label}: {nominal}: {width}x{height}, delay {delay}")
            if (xhot, yhot) != centre_rule(hot, nominal):
                fail(f"{label}: {nominal}: hot spot {xhot},{yhot}, expected {centre_rule(hot, nominal)}")
            expected = [premultiplied(p) for p in views[nominal].getdata()]
            if pixels != expected:
                bad = sum(1 for g, e in zip(pixels, expected) if g != e)
                fail(f"{label}: {nominal}: {bad} pixels are not the ICO entry's, premultiplied")

        # xcursorgen builds the same file from the entries as PNG files.
        config = []
        for side in written:
            png = os.path.join(work, f"entry-{side}.png")
            views[side].save(png)
            x, y = centre_rule(hot, side)
            config.append(f"{side} {x} {y} {png} 0")
        config_path = os.path.join(work, "still.cfg")
        with open(config_path, "w") as f:
            f.write("\n".join(config) + "\n")
        reference = os.path.join(work, "reference")
        run(["xcursorgen", config_path, reference])
        with open(out, "rb") as f:
            ours = parse_xcursor(f.read())
        with open(reference, "rb") as f:
            theirs = parse_xcursor(f.read())
        if ours[:2] != theirs[:2] or [c[0] for c in ours[2]] != [c[0] for c in theirs[2]]:
            fail(f"{label}: the structure differs from xcursorgen's: {ours[:2]} {[c[0] for c in ours[2]]} | "
                 f"{theirs[:2]} {[c[0] for c in theirs[2]]}")
        elif [c[1] for c in ours[2]] != [c[1] for c in theirs[2]]:
            fail(f"{label}: the pixels differ from xcursorgen's")


def opaque_frames(count, side=32):
    """Frames on an opaque ground with a half-transparent band: the WebP
    frames, whose fully transparent pixels Pillow's own writer and reader
    do not keep."""
    frames = []
    for i in range(count):
        f = Image.new("RGBA", (side, side), (10 + 50 * i, 100, 200, 255))
        f.paste((255, 0, 0, 128), (i * 5, 0, i * 5 + 6, side))
        frames.append(f)
    return frames


def check_xcursor_animated(convert, work):
    delays = [100, 50, 200, 30]
    for ext, extra in [("gif", {"disposal": 2}), ("webp", {"lossless": True}), ("png", {}),
                       ("png", {"disposal": 1, "blend": 1}), ("png", {"disposal": 2, "blend": 1})]:
        picture = os.path.join(work, f"busy.{ext}")
        frames = opaque_frames(4) if ext == "webp" else frames_of(4)
        frames[0].save(picture, save_all=True, append_images=frames[1:], duration=delays, loop=0, **extra)
        # The frames as Pillow composites them from the file.
        shown = Image.open(picture)
        composited = []
        for i in range(len(frames)):
            shown.seek(i)
            composited.append(shown.convert("RGBA"))
        out = os.path.join(work, f"busy-{ext}")
        run([convert, "--format", "xcursor", "--sizes", "32,48", "--cursor", "3,5", "-f", "-o", out, picture])
        images = libxcursor_images(out)
        ext = f"{ext} {extra}"
        if images is None:
            fail(f"{ext}: libXcursor cannot read the animated X cursor")
            continue
        got = [(im[0], im[5]) for im in images]
        expected = [(side, d) for side in [32, 48] for d in delays]
        if got != expected:
            fail(f"{ext}: libXcursor reads (size, delay) {got}, expected {expected}")
            continue
        # At 32 each image is its frame as Pillow composites it.
        for i, frame in enumerate(composited):
            want = [premultiplied(p) for p in frame.getdata()]
            if images[i][6] != want:
                fail(f"{ext}: frame {i} at 32 is not the frame Pillow reads")
        if any((im[3], im[4]) != centre_rule((3, 5), im[0]) for im in images):
            fail(f"{ext}: hot spots {[(im[3], im[4]) for im in images]}")
        # --delay takes the place of every frame's own.
        run([convert, "--format", "xcursor", "--sizes", "32", "--delay", "70", "-f", "-o", out, picture])
        images = libxcursor_images(out) or []
        if [im[5] for im in images] != [70] * 4:
            fail(f"{ext}: --delay 70 gives delays {[im[5] for im in images]}")


def riff_chunks(data, start, end):
    """The chunks between start and end: (name, data offset, length)."""
    chunks = []
    at = start
    while at + 8 <= end:
        name, length = struct.unpack_from("<4sI", data, at)
        chunks.append((name, at + 8, length))
        at += 8 + length + (length & 1)
    if at != end:
        chunks.append((b"?end", at, end - at))
    return chunks


def split_ani(data):
    riff, length, form = struct.unpack_from("<4sI4s", data, 0)
    if riff != b"RIFF" or form != b"ACON" or length != len(data) - 8:
        return None
    chunks = riff_chunks(data, 12, len(data))
    found = {name: (offset, size) for name, offset, size in chunks}
    anih = struct.unpack_from("<9I", data, found[b"anih"][0])
    rate = struct.unpack_from(f"<{found[b'rate'][1] // 4}I", data, found[b"rate"][0])
    seq = struct.unpack_from(f"<{found[b'seq '][1] // 4}I", data, found[b"seq "][0])
    offset, size = found[b"LIST"]
    if data[offset:offset + 4] != b"fram":
        return None
    icons = [data[o:o + n] for name, o, n in riff_chunks(data, offset + 4, offset + size) if name == b"icon"]
    return [name for name, _, _ in chunks], anih, rate, seq, icons


def check_ani(convert, work):
    frames = frames_of(3)
    paths = []
    for i, frame in enumerate(frames):
        paths.append(os.path.join(work, f"frame{i}.png"))
        frame.save(paths[-1])
    cases = [
        ("rgba 32", ["--colors", "rgba", "--sizes", "32"], 32, 32),
        ("rgba 48,32", ["--colors", "rgba", "--sizes", "48,32", "--cursor", "3,5"], 48, 32),
        ("256 colours", [], 32, 8),
        ("16 colours 24", ["--colors", "16", "--sizes", "24", "--cursor", "0,31"], 24, 4),
    ]
    for label, options, side, bits in cases:
        out = os.path.join(work, "frames.ani")
        run([convert, "--format", "ani", "--frames", ",".join(paths), "--delay", "70", "-f", "-o", out] + options)
        with open(out, "rb") as f:
            parts = split_ani(f.read())
        if parts is None:
            fail(f"{label}: not a RIFF ACON file with a LIST fram")
            continue
        names, anih, rate, seq, icons = parts
        if names != [b"anih", b"rate", b"seq ", b"LIST"]:
            fail(f"{label}: chunks {names}")
        if anih != (36, 3, 3, side, side, bits, 1, 4, 3):
            fail(f"{label}: anih {anih}")
        if rate != (4, 4, 4) or seq != (0, 1, 2) or len(icons) != 3:
            fail(f"{label}: rate {rate}, seq {seq}, {len(icons)} frames")
        for i, icon in enumerate(icons):
            alone = os.path.join(work, "alone.cur")
            run([convert, "--format", "cur", "-f", "-o", alone] + options + [paths[i]])
            with open(alone, "rb") as f:
                if f.read() != icon:
                    fail(f"{label}: frame {i} is not the .cur of its picture")
            try:
                im = Image.open(io.BytesIO(icon))
                if im.format != "CUR" or im.size != (side, side):
                    fail(f"{label}: Pillow reads frame {i} as {im.format} {im.size}")
                elif bits == 32 and side == 32:
                    got = list(im.convert("RGBA").getdata())
                    want = list(frames[i].getdata())
                    if any(g[3] != w[3] or (w[3] and g != w) for g, w in zip(got, want)):
                        fail(f"{label}: Pillow's frame {i} is not its picture")
            except Exception as error:  # Pillow's own refusal
                fail(f"{label}: Pillow cannot read frame {i}: {error}")

    # An animated GIF: its frames and delays, in jiffies rounded to nearest.
    gif = os.path.join(work, "spin.gif")
    frames[0].save(gif, save_all=True, append_images=frames[1:], duration=[100, 30, 60], loop=0, disposal=2)
    out = os.path.join(work, "spin.ani")
    run([convert, "--format", "ani", "--colors", "rgba", "--sizes", "32", "-f", "-o", out, gif])
    with open(out, "rb") as f:
        parts = split_ani(f.read())
    if parts is None or parts[2] != (6, 2, 4) or len(parts[4]) != 3:
        fail(f"GIF to ani: rate {parts and parts[2]} (expected 6, 2, 4), frames {parts and len(parts[4])}")


def cur_hot_spots(path):
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 4)[0]
    return {struct.unpack_from("<B", data, 6 + 16 * i)[0] or 256: struct.unpack_from("<HH", data, 10 + 16 * i)
            for i in range(count)}


def check_cur_hot_spots(convert, work):
    picture = os.path.join(work, "soft.png")
    sides = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
    for point in [(3, 5), (0, 0), (31, 31), (16, 16), (8, 24)]:
        out = os.path.join(work, "hot.cur")
        run([convert, "--colors", "rgba", "--cursor", f"{point[0]},{point[1]}", "--sizes",
             ",".join(map(str, sides)), "-f", "-o", out, picture])
        got = cur_hot_spots(out)
        for side in sides:
            if got.get(side) != centre_rule(point, side):
                fail(f".cur --cursor {point}: {side}: hot spot {got.get(side)}, expected {centre_rule(point, side)}")
    # The example of the rule: 3,5 at 48 is 5,8.
    if centre_rule((3, 5), 48) != (5, 8):
        fail("the centre rule of the test itself is wrong")


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def apng_with(path, frame_count, offset=0):
    """An APNG of 4x4 frames written chunk by chunk: `frame_count` fcTL
    chunks (each with its data), the last frame moved right by `offset`."""
    raw = zlib.compress(b"".join(b"\0" + b"\x80\x10\x10\xff" * 4 for _ in range(4)))
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0))
    out += png_chunk(b"acTL", struct.pack(">II", frame_count, 0))
    sequence = 0
    for i in range(frame_count):
        x = offset if i == frame_count - 1 else 0
        out += png_chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, 4, 4, x, 0, 1, 10, 0, 0))
        sequence += 1
        if i == 0:
            out += png_chunk(b"IDAT", raw)
        else:
            out += png_chunk(b"fdAT", struct.pack(">I", sequence) + raw)
            sequence += 1
    out += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def check_refusals(convert, work):
    picture = os.path.join(work, "soft.png")
    frame = os.path.join(work, "frame0.png")
    many = ",".join([frame] * 1001)
    usage = [
        (["--format", "ani", "--frames", frame, picture], "--frames と画像ファイルは同時に指定できません"),
        (["--format", "ani", "--frames", f"{frame},,{frame}"], "--frames には画像ファイルをコンマで区切って"),
        (["--format", "ani", "--frames", many], "--frames のコマが多すぎます"),
        (["--format", "xcursor", "--delay", "0", picture], "--delay には 1 以上 60000 以下"),
        (["--delay", "50", picture], "--delay は --format xcursor か ani のときだけ"),
        (["--frames", frame], "--frames は --format xcursor か ani のときだけ"),
        (["--format", "ani", "--preview", os.path.join(work, "p.png"), picture],
         "--preview は --format ani では使えません"),
        (["--format", "xcursor", "--sizes", "512", picture], "--sizes の「512」は作れる大きさではありません"),
        (["--format", "xcursor", "--colors", "256", picture], "--format xcursor はアルファ付きのフルカラーだけです"),
    ]
    for args, reason in usage:
        result = run([convert] + args, expect=2)
        if reason not in result.stderr.decode(errors="replace"):
            fail(f"{args[:4]}: no reason «{reason}»: {result.stderr.decode(errors='replace')}")

    # A GIF of more frames than a cursor may have, and a frame that is no
    # picture: the conversion fails with its reason, and writes nothing.
    tiny = [Image.new("P", (2, 2), i % 2) for i in range(1002)]
    long_gif = os.path.join(work, "long.gif")
    tiny[0].save(long_gif, save_all=True, append_images=tiny[1:], duration=20, loop=0)
    broken = os.path.join(work, "broken.png")
    with open(broken, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
    long_apng = os.path.join(work, "longp.png")
    apng_with(long_apng, 1001)
    outside = os.path.join(work, "outside.png")
    apng_with(outside, 3, offset=2)
    fine = os.path.join(work, "fine.png")
    apng_with(fine, 3)
    result = run([convert, "--format", "ani", "-f", fine])
    with open(os.path.join(work, "fine.ani"), "rb") as f:
        parts = split_ani(f.read())
    if parts is None or len(parts[4]) != 3 or parts[2] != (6, 6, 6):
        fail(f"the hand-made APNG gives {parts and len(parts[4])} frames, rates {parts and parts[2]}")
    failing = [
        (["--format", "ani", long_gif], "long.ani", "動く画像のコマが多すぎます（1000 コマまで）"),
        (["--format", "ani", long_apng], "longp.ani", "動く画像のコマが多すぎます（1000 コマまで）"),
        (["--format", "xcursor", outside], "outside-xcursor", "APNG ファイルが壊れています"),
        (["--format", "xcursor", long_gif], "long-xcursor", "動く画像のコマが多すぎます（1000 コマまで）"),
        (["--format", "ani", "--frames", f"{frame},{broken}"], "frame0.ani", "--frames の画像"),
    ]
    for args, target, reason in failing:
        result = run([convert] + args, expect=1)
        if reason not in result.stderr.decode(errors="replace"):
            fail(f"{args}: no reason «{reason}»: {result.stderr.decode(errors='replace')}")
        if os.path.exists(os.path.join(work, target)):
            fail(f"{args}: {target} was written")


def main():
    convert = os.path.abspath(sys.argv[1])
    for tool in ["xcursorgen"]:
        if not shutil.which(tool):
            print(f"FAIL: {tool} is missing (scripts/setup-deps.sh test)")
            return 1
    work = tempfile.mkdtemp(prefix="mozario-cursors-")
    try:
        for check in [check_xcursor_still, check_xcursor_animated, check_ani, check_cur_hot_spots, check_refusals]:
            try:
                check(convert, work)
            except (OSError, KeyError, struct.error, TypeError) as error:  # an output missing or cut short
                fail(f"{check.__name__}: {error!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""libheif's own limits on what an AVIF file claims, told apart from the
program's limit on a picture's size, through mozario-convert.

The files are grids of one 16x16 AV1 tile (made by avifenc), their boxes
written here: every cell of the grid refers to the same tile, so that a file
of a few kilobytes asks libheif for thousands of decodes.

  grid 2x2                 converts; heif-convert decodes it too
  grid 48x48 (2304 tiles)  more tile decodes than libheif allows (2048 in
                           Debian's libheif 1.15): the library's limit
  grid 2x2, ispe 40000²    more than libheif's largest image (32768 a side):
                           the picture is too large
  grid 2x2 whose own data  the ispe is the tiles' 32x32, but libheif makes a
  says 20000²              grid as large as its data says: too large, told
                           before anything is decoded (little memory, no
                           time); heif-convert is not asked (it would
                           allocate the 400 million pixels)

heif-convert (libheif's own tool) is asked too: it must decode the first file
and refuse the others for a security limit, so that a libheif with other
limits shows here as such rather than as a wrong reason.

Usage: check_heif_limits.py MOZARIO_CONVERT
"""

import os
import resource
import struct
import subprocess
import sys
import tempfile

from PIL import Image

LIBRARY_LIMIT = "HEIF/AVIF ファイルがライブラリー (libheif) の上限を超えています"
TOO_LARGE = "画像が大きすぎます"
TILE = 16

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


def full_box(kind, version_and_flags, body):
    return box(kind, struct.pack(">I", version_and_flags) + body)


def children(body):
    """The boxes in `body`, by type."""
    found, at = {}, 0
    while at + 8 <= len(body):
        size, kind = struct.unpack(">I4s", body[at:at + 8])
        found[kind] = body[at:at + size]
        at += size
    return found


def tile_parts(folder):
    """The av1C property and the coded data of a 16x16 AVIF made by avifenc."""
    png = os.path.join(folder, "tile.png")
    avif = os.path.join(folder, "tile.avif")
    Image.new("RGB", (TILE, TILE), (200, 40, 30)).save(png)
    subprocess.run(["avifenc", "--speed", "10", png, avif], check=True, capture_output=True)
    with open(avif, "rb") as f:
        top = children(f.read())
    meta = children(top[b"meta"][12:])
    ipco = children(children(meta[b"iprp"][8:])[b"ipco"][8:])
    return ipco[b"av1C"], top[b"mdat"][8:]


def grid_file(av1c, coded, rows, columns, size=None, grid_size=None):
    """An AVIF whose primary item is a rows x columns grid of the one tile,
    its ispe `size` and its grid data `grid_size` (both the tiles' by
    default)."""
    width, height = size or (columns * TILE, rows * TILE)
    ispe_width, ispe_height = width, height
    width, height = grid_size or (width, height)
    wide = width > 0xFFFF or height > 0xFFFF
    grid = struct.pack(">BBBB", 0, 1 if wide else 0, rows - 1, columns - 1) + struct.pack(
        ">II" if wide else ">HH", width, height)
    cells = rows * columns
    ftyp = box(b"ftyp", b"avif" + b"\0" * 4 + b"avifmif1miaf")
    hdlr = full_box(b"hdlr", 0, b"\0" * 4 + b"pict" + b"\0" * 13)
    pitm = full_box(b"pitm", 0, struct.pack(">H", 1))
    iinf = full_box(b"iinf", 0, struct.pack(">H", 2)
                    + full_box(b"infe", 0x02000000, struct.pack(">HH", 1, 0) + b"grid\0")
                    + full_box(b"infe", 0x02000000, struct.pack(">HH", 2, 0) + b"av01\0"))
    iref = full_box(b"iref", 0, box(b"dimg", struct.pack(">HH", 1, cells) + struct.pack(">H", 2) * cells))
    ispe = lambda w, h: full_box(b"ispe", 0, struct.pack(">II", w, h))
    ipco = box(b"ipco", ispe(ispe_width, ispe_height) + ispe(TILE, TILE) + av1c)
    # The grid has its ispe (1); the tile its ispe (2) and av1C (3, essential).
    ipma = full_box(b"ipma", 0, struct.pack(">I", 2) + struct.pack(">HBB", 1, 1, 1)
                    + struct.pack(">HBBB", 2, 2, 2, 0x83))

    def meta(data_start):
        # iloc version 0: 4-byte offsets and lengths, no base offset.
        iloc = full_box(b"iloc", 0, bytes([0x44, 0x00]) + struct.pack(">H", 2)
                        + struct.pack(">HHHII", 1, 0, 1, data_start, len(grid))
                        + struct.pack(">HHHII", 2, 0, 1, data_start + len(grid), len(coded)))
        return full_box(b"meta", 0, hdlr + pitm + iloc + iinf + iref + box(b"iprp", ipco + ipma))

    data_start = len(ftyp) + len(meta(0)) + 8
    return ftyp + meta(data_start) + box(b"mdat", grid + coded)


def on_two_cores():
    # libaom starts threads for every tile it decodes, as many as the cores
    # it may run on: on two, the thousands of decodes take a fraction of the
    # time that they take on many.
    allowed = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, allowed[:2])


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    cases = [
        # name, rows, columns, ispe size, grid data size, the reason (None:
        # converts), whether heif-convert refuses it (None: not asked)
        ("grid-2x2", 2, 2, None, None, None, False),
        ("grid-48x48", 48, 48, None, None, LIBRARY_LIMIT, True),
        ("ispe-40000", 2, 2, (40000, 40000), None, TOO_LARGE, True),
        ("grid-data-20000", 2, 2, None, (20000, 20000), TOO_LARGE, None),
    ]
    with tempfile.TemporaryDirectory() as folder:
        av1c, coded = tile_parts(folder)
        for name, rows, columns, size, grid_size, reason, library_refuses in cases:
            path = os.path.join(folder, name + ".avif")
            with open(path, "wb") as f:
                f.write(grid_file(av1c, coded, rows, columns, size, grid_size))
            if library_refuses is not None:
                outside = subprocess.run(["heif-convert", path, os.path.join(folder, name + ".png")],
                                         capture_output=True, text=True, preexec_fn=on_two_cores)
                refused = "Security limit exceeded" in outside.stdout + outside.stderr
                if refused != library_refuses:
                    fail("%s: heif-convert %s: %s" % (name, "refused" if refused else "did not refuse",
                                                      (outside.stdout + outside.stderr).strip()))
            output = os.path.join(folder, name + ".ico")
            before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            done = subprocess.run([program, "-f", "-o", output, path], capture_output=True, text=True,
                                  env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), preexec_fn=on_two_cores)
            peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            # ru_maxrss of the children is the largest so far: only a rise
            # past every earlier child's shows this one's.
            if grid_size and peak > max(before, 300 * 1024):
                fail("%s: the converter took %d MiB before refusing" % (name, peak // 1024))
            if reason is None:
                if done.returncode != 0 or not os.path.exists(output):
                    fail("%s: not converted (exit %d): %s" % (name, done.returncode, done.stderr.strip()))
                continue
            expected = "%s: 変換できませんでした: %s" % (path, reason)
            if done.returncode != 1 or expected not in done.stderr.splitlines():
                fail("%s: exit %d, wanted %r in: %s" % (name, done.returncode, expected, done.stderr.strip()))
            if os.path.exists(output):
                fail("%s: an icon was written" % name)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("%d files: each converted or refused with its reason" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())

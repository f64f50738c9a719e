#!/usr/bin/python3
# PNG files of the kinds that the PNG test suite holds, built byte by byte,
# for colour_test.cpp, with what an exact decode gives for each:
#   png_fixtures.py FOLDER
# For every NAME: NAME.png and NAME.rgba (the expected 8-bit straight RGBA
# rows, from the samples written and the transfer function that the gAMA
# chunk names, computed here in floating point and rounded once). Pillow
# reads the files back to check that they hold the samples written. Cases:
#   tbbn2c16, tbgn2c16  16-bit RGB with a tRNS colour and a bKGD chunk (the
#                       suite's transparent 16-bit colour files), small and
#                       large (read whole and in bands)
#   tbbn0g16            16-bit grey with a tRNS grey
#   g16gamma10          16-bit grey with gAMA 1.0 (linear): the dark tones
#   g08gamma04          8-bit RGB with gAMA 0.4
# Each PNG also inside an icon file, NAME.ico: alone, or (the grey ones)
# after a 16x16 bitmap image, so that the PNG is the largest of two. Where
# Pillow reads the samples themselves (no gAMA, which it leaves unapplied),
# NAME.pillow: its reading of the PNG as 8-bit straight RGBA rows.
# Writes names.txt: "NAME WIDTH HEIGHT" per line.
import os
import struct
import sys
import zlib

from PIL import Image


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour_type, rows, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def srgb_encode(linear):
    if linear <= 0.0031308:
        return 12.92 * linear
    return 1.055 * linear ** (1 / 2.4) - 0.055


def to8(value):
    return max(0, min(255, int(value * 255 + 0.5)))


def rgb16_with_key(width, height, key, background):
    rows, expected = [], bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            pixel = ((x * 65535) // max(1, width - 1), (y * 65535) // max(1, height - 1), ((x ^ y) * 4099) & 0xFFFF)
            if (x + y) % 5 == 0:
                pixel = key
            row += struct.pack(">HHH", *pixel)
            alpha = 0 if pixel == key else 255
            expected += bytes([to8(c / 65535) for c in pixel]) + bytes([alpha])
        rows.append(bytes(row))
    extra = chunk(b"bKGD", struct.pack(">HHH", *background)) + chunk(b"tRNS", struct.pack(">HHH", *key))
    return png(width, height, 16, 2, rows, extra), bytes(expected)


def grey16_with_key(width, height, key):
    rows, expected = [], bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            value = key if (x * 3 + y) % 7 == 0 else ((x + y * width) * 257 * 3) & 0xFFFF
            row += struct.pack(">H", value)
            grey = to8(value / 65535)
            expected += bytes([grey, grey, grey, 0 if value == key else 255])
        rows.append(bytes(row))
    return png(width, height, 16, 0, rows, chunk(b"tRNS", struct.pack(">H", key))), bytes(expected)


def grey16_linear(width, height):
    # The darkest 1/16 of the range, where a reduction to 8 bits before the
    # conversion loses most.
    rows, expected = [], bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            value = ((y * width + x) * 7) % 4096
            row += struct.pack(">H", value)
            grey = to8(srgb_encode(value / 65535))
            expected += bytes([grey, grey, grey, 255])
        rows.append(bytes(row))
    return png(width, height, 16, 0, rows, chunk(b"gAMA", struct.pack(">I", 100000))), bytes(expected)


def rgb8_gamma04(width, height):
    rows, expected = [], bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            pixel = ((x + y * width) % 256, (x * 7 + y) % 256, (255 - x - y) % 256)
            row += bytes(pixel)
            expected += bytes([to8(srgb_encode((c / 255) ** (1 / 0.4))) for c in pixel]) + b"\xff"
        rows.append(bytes(row))
    return png(width, height, 8, 2, rows, chunk(b"gAMA", struct.pack(">I", 40000))), bytes(expected)


def bitmap_entry(side):
    # 32-bit BGRA rows bottom-up, then the AND mask (all clear).
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes([x * 15, y * 15, 128, 255]) for y in range(side) for x in range(side))
    mask = b"\0" * (((side + 31) // 32) * 4 * side)
    return header + pixels + mask


def icon_of(png_bytes, with_bitmap):
    images = ([(16, 16, bitmap_entry(16))] if with_bitmap else []) + [
        tuple(struct.unpack(">II", png_bytes[16:24])) + (png_bytes,)]
    offset = 6 + 16 * len(images)
    directory, data = b"", b""
    for width, height, image in images:
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return struct.pack("<HHH", 0, 1, len(images)) + directory + data


def pillow_rgba(path):
    image = Image.open(path)
    if image.mode == "I":   # 16-bit grey: its samples, and tRNS's grey
        key = image.info.get("transparency")
        return b"".join(bytes([(v * 255 + 32767) // 65535] * 3 + [0 if v == key else 255]) for v in image.getdata())
    return image.convert("RGBA").tobytes()


def main():
    folder = sys.argv[1]
    cases = {
        "tbbn2c16": rgb16_with_key(32, 32, (0, 0, 0xFFFF), (0, 0, 0xFFFF)),
        "tbgn2c16": rgb16_with_key(32, 32, (0, 0xFFFF, 0), (0, 0xFFFF, 0)),
        "tbbn2c16_large": rgb16_with_key(400, 300, (0, 0, 0xFFFF), (0, 0, 0xFFFF)),
        "tbbn0g16": grey16_with_key(32, 32, 0x1234),
        "g16gamma10": grey16_linear(64, 64),
        "g08gamma04": rgb8_gamma04(64, 32),
    }
    names = []
    for name, (data, expected) in cases.items():
        path = os.path.join(folder, name + ".png")
        with open(path, "wb") as f:
            f.write(data)
        with open(os.path.join(folder, name + ".rgba"), "wb") as f:
            f.write(expected)
        with open(os.path.join(folder, name + ".ico"), "wb") as f:
            f.write(icon_of(data, name.startswith(("tbbn0g", "g16"))))
        if b"gAMA" not in data:
            with open(os.path.join(folder, name + ".pillow"), "wb") as f:
                f.write(pillow_rgba(path))
        width, height = struct.unpack(">II", data[16:24])
        names.append("%s %d %d" % (name, width, height))
    # The samples as an outside reader sees them.
    stored = Image.open(os.path.join(folder, "g08gamma04.png")).convert("RGB")
    assert stored.getpixel((1, 0)) == (1, 7, 254), stored.getpixel((1, 0))
    linear = Image.open(os.path.join(folder, "g16gamma10.png"))
    assert linear.getpixel((3, 0)) == 21, linear.getpixel((3, 0))
    keyed = Image.open(os.path.join(folder, "tbbn2c16.png"))
    assert keyed.info["transparency"] == (0, 0, 0xFFFF), keyed.info
    # The icon files as an outside reader takes them: their PNG, the same
    # colours (Pillow's icon reader drops a tRNS chunk's transparency).
    for name in ("tbbn2c16", "tbbn0g16"):
        alone = Image.open(os.path.join(folder, name + ".png"))
        wrapped = Image.open(os.path.join(folder, name + ".ico"))
        assert wrapped.size == alone.size, (name, wrapped.size)
        assert wrapped.convert("RGB").tobytes() == alone.convert("RGB").tobytes(), name
    with open(os.path.join(folder, "names.txt"), "w") as f:
        f.write("\n".join(names) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# Writes the fuzzer's seed inputs into fuzz/corpus/: one tiny valid picture of
# every format the loader reads (and a few variants, among them icon files of
# many records and old .icns files), each prefixed with the byte that makes
# the fuzz target name the file with the right extension; the JPEG 2000
# decoder's seeds into fuzz/corpus-jpeg2000/ and the icon checker's new ones
# into fuzz/corpus-icocheck/, as they are.
# Needs Pillow (Debian's python3-pil), heif-enc, avifenc and cjxl for the
# HEIC, AVIF and JPEG XL seeds and opj_compress for the JPEG 2000 ones.
# Run: /usr/bin/python3 fuzz/make_corpus.py
import base64
import gzip
import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

# Same order as kExtensions in fuzz_picture.cpp.
EXTENSIONS = ["png", "jpg", "gif", "bmp", "ico", "psd", "webp", "tif", "tga", "svg",
              "jpe", "cur", "svgz", "dat", "", "heic", "avif", "jxl", "heif"]


def picture(mode, size=(8, 6)):
    image = Image.new("RGBA", size)
    w, h = size
    for y in range(h):
        for x in range(w):
            alpha = 0 if (x == 0 and y == 0) else 255
            image.putpixel((x, y), (x * 30 % 256, y * 40 % 256, 0xC0, alpha))
    return image.convert(mode) if mode != "RGBA" else image


def encoded(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()


def psd(image):
    """An uncompressed 8-bit RGB(A) PSD with only its composite image."""
    w, h = image.size
    bands = image.getbands()
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, len(bands), h, w, 8, 3)
    data = b"".join(bytes(image.getchannel(b).tobytes()) for b in bands)
    return header + struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", 0) \
        + struct.pack(">H", 0) + data


def tool(image, command, suffix, depth16=False):
    """`image` saved as a PNG and encoded by `command` ({in}, {out})."""
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.png")
        target = os.path.join(folder, "out" + suffix)
        if depth16:
            # 16 bits a channel, which Pillow does not write: ImageMagick.
            image.save(os.path.join(folder, "in8.png"))
            subprocess.run(["convert", os.path.join(folder, "in8.png"), "-depth", "16",
                            "-define", "png:exclude-chunks=gAMA,cHRM,bKGD", "PNG64:" + source], check=True)
        else:
            image.save(source)
        arguments = [a.replace("{in}", source).replace("{out}", target) for a in command]
        subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(target, "rb") as f:
            return f.read()


SVG = (b'<svg xmlns="http://www.w3.org/2000/svg" width="12" height="9">'
       b'<rect x="1" y="1" width="10" height="7" fill="#c0c0c0" stroke="red"/>'
       b'<circle cx="6" cy="4" r="3" fill="blue" opacity="0.5"/></svg>')


def svg_with(inside, before=b""):
    return (before + b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            b'width="12" height="9"><rect width="6" height="9" fill="#00f"/>' + inside + b"</svg>")


def data_uri(kind, data):
    return b"data:" + kind + b";base64," + base64.b64encode(data)


def svg_seeds(rgba):
    """SVG documents with what the loader makes safe: embedded images (a
    PNG, an SVG that itself names a file), references inside and outside the
    document, a style sheet instruction, entities, and a size past any
    picture beside a viewBox."""
    png = encoded(rgba, "PNG")
    inner = svg_with(b'<image width="4" height="4" xlink:href="../x.png"/>')
    yield "svg-data-images", "svg", svg_with(
        b'<image x="6" width="6" height="9" xlink:href="' + data_uri(b"image/png", png) + b'"/>'
        b'<image x="8" width="4" height="4" xlink:href="' + data_uri(b"image/svg+xml", inner) + b'"/>')
    yield "svg-references", "svg", svg_with(
        b'<defs><linearGradient id="g"><stop offset="0" stop-color="red"/></linearGradient>'
        b'<rect id="r" width="2" height="2" fill="url(#g)"/></defs><use xlink:href="#r" x="7"/>'
        b'<image width="4" height="4" xlink:href="/etc/x.png"/><use xlink:href="other.svg#r"/>'
        b'<style>@import "a.css"; rect { stroke: url(b.svg#p) }</style>',
        b'<?xml-stylesheet type="text/css" href="style.css"?>\n'
        b'<!DOCTYPE svg [<!ENTITY c "#0f0"><!ATTLIST image xlink:href CDATA "y.png">]>')
    yield "svg-size-past-any-picture", "svg", (
        b'<svg xmlns="http://www.w3.org/2000/svg" width="1e30" height="9" viewBox="0 0 12 9">'
        b'<circle cx="6" cy="4" r="3" fill="#0a0"/></svg>')
    yield "svgz", "svgz", gzip.compress(SVG, mtime=0)


# ---- icon files: old .icns types, many records, large entries

def icns(elements):
    """An .icns file of (type, data) elements, without a TOC."""
    body = b"".join(t + struct.pack(">I", 8 + len(d)) + d for t, d in elements)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def rle_channel(value, count):
    """One channel of `count` bytes of `value` in the .icns run-length code."""
    out = b""
    while count >= 3:
        run = min(count, 130)
        out += bytes([0x80 + run - 3, value])
        count -= run
    if count:
        out += bytes([count - 1]) + bytes([value]) * count
    return out


def one_bit(side):
    """A 1-bit image of stripes and its mask, which leaves a corner out."""
    rows = side // 8
    image = bytes((0xF0 if (y // 2) % 2 else 0x3C) for y in range(side) for _ in range(rows))
    mask = bytes((0x0F if y < 4 and x == 0 else 0xFF) for y in range(side) for x in range(rows))
    return image + mask


def icon_records(data_list, shared=False):
    """An .ico of one record per entry (each at its own offset, or all at the
    first's when `shared`), the directory saying 0 (256) for the size."""
    count = len(data_list)
    out = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    body = b""
    for data in data_list:
        out += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(data), offset if shared else offset + len(body))
        if not shared:
            body += data
    return out + (data_list[0] if shared else body)


def white_png(side):
    image = Image.new("1", (side, side), 1)
    return encoded(image, "PNG")


def jpeg2000_icns():
    """An .icns whose 256-pixel image is JPEG 2000, as png2icns writes it."""
    image = Image.new("RGBA", (256, 256))
    for y in range(0, 256, 32):
        for x in range(0, 256, 32):
            image.paste((x, y, 160, 255 if (x + y) % 64 else 90), (x, y, x + 32, y + 32))
    jp2 = tool(image, ["opj_compress", "-i", "{in}", "-o", "{out}", "-n", "3"], ".jp2")
    return icns([(b"ic04", b"ARGB" + b"".join(rle_channel(v, 256) for v in (255, 200, 40, 30))), (b"ic08", jp2)])


def legacy_icns():
    """The legacy RGB types run-length coded with their masks, and one without."""
    return icns([(b"is32", b"".join(rle_channel(v, 256) for v in (200, 40, 30))), (b"s8mk", bytes(range(256))),
                 (b"il32", b"".join(rle_channel(v, 1024) for v in (20, 140, 230))), (b"l8mk", b"\xff" * 1024),
                 (b"it32", b"\0\0\0\0" + b"".join(rle_channel(v, 16384) for v in (90, 90, 90)))])


def icon_seeds():
    """The icon files that reach the checker's and the loader's bounds."""
    yield "icns-jpeg2000", "dat", jpeg2000_icns()
    yield "icns-legacy-masks", "", legacy_icns()
    yield "icns-one-bit", "", icns([(b"ics#", one_bit(16)), (b"ICN#", one_bit(32)), (b"ich#", one_bit(48))])
    yield "icns-images-without-masks", "", icns([(b"is32", b"")] * 2000)
    yield "ico-records-on-one-entry", "ico", icon_records([white_png(4096)] * 2000, shared=True)
    yield "ico-large-entries", "ico", icon_records([white_png(4096)] * 6)


def seeds():
    rgba = picture("RGBA")
    rgb = picture("RGB")
    yield "png-rgba", "png", encoded(rgba, "PNG")
    yield "png-palette", "png", encoded(picture("P"), "PNG")
    yield "png-grey", "png", encoded(picture("LA"), "PNG")
    yield "jpg-baseline", "jpg", encoded(rgb, "JPEG", quality=80)
    yield "jpg-progressive", "jpe", encoded(rgb, "JPEG", progressive=True)
    yield "jpg-grey", "jpg", encoded(picture("L"), "JPEG")
    yield "gif-two-frames", "gif", encoded(picture("P"), "GIF", save_all=True,
                                           append_images=[picture("P", (8, 6)).rotate(90)])
    yield "png-animated", "png", encoded(rgba, "PNG", save_all=True, append_images=[rgba.rotate(180)],
                                         duration=[40, 70], disposal=1, blend=1)
    yield "webp-animated", "webp", encoded(rgba, "WEBP", save_all=True, append_images=[rgba.rotate(180)],
                                           duration=[40, 70], lossless=True)
    yield "bmp-24", "bmp", encoded(rgb, "BMP")
    yield "bmp-8", "bmp", encoded(picture("P"), "BMP")
    yield "ico-bmp", "ico", encoded(picture("RGBA", (16, 16)), "ICO", sizes=[(16, 16)],
                                    bitmap_format="bmp")
    yield "ico-png", "ico", encoded(picture("RGBA", (16, 16)), "ICO", sizes=[(16, 16)])
    yield "cur-bmp", "cur", encoded(picture("RGBA", (16, 16)), "ICO", sizes=[(16, 16)],
                                    bitmap_format="bmp")
    yield "psd-rgb", "psd", psd(rgb)
    yield "psd-rgba", "psd", psd(rgba)
    yield "webp-lossless", "webp", encoded(rgba, "WEBP", lossless=True)
    yield "webp-lossy", "webp", encoded(rgb, "WEBP", quality=50)
    yield "tif-rgb", "tif", encoded(rgb, "TIFF")
    yield "tif-lzw", "tif", encoded(rgba, "TIFF", compression="tiff_lzw")
    yield "tga-rgb", "tga", encoded(rgb, "TGA")
    yield "tga-rle", "tga", encoded(rgba, "TGA", compression="tga_rle")
    yield "svg", "svg", SVG
    yield from svg_seeds(rgba)
    yield "tga-no-footer", "tga", encoded(rgb, "TGA")[:-26]
    yield "tga-colour-mapped", "tga", encoded(picture("P"), "TGA")
    heic = ["heif-enc", "-q", "60", "{in}", "-o", "{out}"]
    yield "heic", "heic", tool(rgb, heic, ".heic")
    yield "heic-alpha", "heif", tool(rgba, heic, ".heic")
    yield "heic-10-bit", "heic", tool(rgb, ["heif-enc", "-b", "10", "-q", "60", "{in}", "-o", "{out}"],
                                      ".heic", depth16=True)
    yield "avif-alpha", "avif", tool(rgba, ["avifenc", "{in}", "{out}"], ".avif")
    yield "avif-rotated-10-bit", "avif", tool(rgb, ["avifenc", "-d", "10", "--irot", "1", "--imir", "0",
                                                    "{in}", "{out}"], ".avif", depth16=True)
    yield "jxl-lossless-alpha", "jxl", tool(rgba, ["cjxl", "{in}", "{out}", "-d", "0"], ".jxl")
    yield "jxl-lossy", "jxl", tool(rgb, ["cjxl", "{in}", "{out}", "-d", "2"], ".jxl")
    yield "png-unnamed", "", encoded(rgba, "PNG")
    yield "jpg-as-dat", "dat", encoded(rgb, "JPEG")
    yield from icon_seeds()
    yield "ico-bmp32-without-mask", "ico", encoded(picture("RGBA", (32, 32)), "ICO", sizes=[(32, 32)],
                                                   bitmap_format="bmp")


def box(kind, contents):
    return struct.pack(">I", 8 + len(contents)) + kind + contents


def with_image_header_box(jp2, kind, contents):
    """`jp2` with the box `kind` inside its jp2h box holding `contents`."""
    at = 0
    while at + 8 <= len(jp2):
        length = struct.unpack(">I", jp2[at:at + 4])[0]
        if jp2[at + 4:at + 8] == b"jp2h":
            inner, i = b"", at + 8
            while i < at + length:
                n = struct.unpack(">I", jp2[i:i + 4])[0]
                inner += box(kind, contents) if jp2[i + 4:i + 8] == kind else jp2[i:i + n]
                i += n
            return jp2[:at] + box(b"jp2h", inner) + jp2[at + length:]
        at += length
    raise ValueError("no jp2h box")


def raw_tool(planes, raw_format, suffix, options):
    """opj_compress's file of raw planes (width,height,components,bits,u[@subsampling])."""
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.raw")
        target = os.path.join(folder, "out" + suffix)
        with open(source, "wb") as f:
            f.write(planes)
        subprocess.run(["opj_compress", "-i", source, "-o", target, "-F", raw_format] + options, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(target, "rb") as f:
            return f.read()


def jpeg2000_seeds():
    opj = ["opj_compress", "-i", "{in}", "-o", "{out}", "-n", "3"]
    rgba = picture("RGBA", (17, 9))
    yield "rgba.jp2", tool(rgba, opj, ".jp2")
    yield "grey-alpha.j2k", tool(picture("LA", (17, 9)), opj, ".j2k")
    yield "rgb-16-bit-tiles.jp2", tool(picture("RGB", (17, 9)), opj[:-2] + ["-n", "2", "-t", "8,8"], ".jp2",
                                       depth16=True)
    planes = bytes((i * 11 + 30) % 256 for i in range(18 * 10)) + bytes((i * 37 + 60) % 256 for i in range(45)) \
        + bytes((i * 53 + 90) % 256 for i in range(45))
    yield "sycc-420.jp2", raw_tool(planes, "18,10,3,8,u@1x1:2x2:2x2", ".jp2", ["-mct", "0", "-n", "2"])
    from PIL import ImageCms
    # Its creation date and ID cleared, so that the seed is the same every time.
    srgb = bytearray(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    srgb[24:36] = bytes(12)
    srgb[84:100] = bytes(16)
    yield "icc.jp2", with_image_header_box(tool(picture("RGB", (17, 9)), opj, ".jp2"), b"colr",
                                           b"\x02\x00\x00" + bytes(srgb))
    # Grey indices made three colour components by a palette (pclr and cmap).
    indices = Image.new("L", (17, 9))
    indices.putdata([(x + 2 * y) % 4 for y in range(9) for x in range(17)])
    codestream = tool(indices, opj, ".j2k")
    ihdr = struct.pack(">IIH", 9, 17, 1) + b"\x07\x07\x00\x00"
    pclr = struct.pack(">H", 4) + b"\x03\x07\x07\x07" + bytes([200, 30, 10, 0, 120, 255, 250, 250, 0, 12, 34, 56])
    cmap = b"\x00\x00\x01\x00\x00\x00\x01\x01\x00\x00\x01\x02"
    yield "palette.jp2", b"\x00\x00\x00\x0cjP  \r\n\x87\n" + box(b"ftyp", b"jp2 \0\0\0\0jp2 ") \
        + box(b"jp2h", box(b"ihdr", ihdr) + box(b"colr", b"\x01\x00\x00" + struct.pack(">I", 16))
              + box(b"pclr", pclr) + box(b"cmap", cmap)) + box(b"jp2c", codestream)
    yield "premultiplied.jp2", with_image_header_box(
        tool(rgba, opj, ".jp2"), b"cdef",
        struct.pack(">H", 4) + b"".join(struct.pack(">HHH", *c) for c in [(0, 0, 1), (1, 0, 2), (2, 0, 3), (3, 2, 0)]))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "corpus")
    os.makedirs(target, exist_ok=True)
    for name, extension, data in seeds():
        with open(os.path.join(target, name), "wb") as f:
            f.write(bytes([EXTENSIONS.index(extension)]) + data)
    target = os.path.join(here, "corpus-jpeg2000")
    os.makedirs(target, exist_ok=True)
    for name, data in jpeg2000_seeds():
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
    # The checker reads any file as an icon file, whatever its name.
    target = os.path.join(here, "corpus-icocheck")
    os.makedirs(target, exist_ok=True)
    for name, _, data in icon_seeds():
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
    with open(os.path.join(target, "ico-bmp32-without-mask"), "wb") as f:
        f.write(encoded(picture("RGBA", (32, 32)), "ICO", sizes=[(32, 32)], bitmap_format="bmp"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

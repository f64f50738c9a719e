#!/usr/bin/python3
"""Ties the desktop entry's MimeType list to the formats the loader reads.

    check_mimetypes.py DESKTOP_FILE MOZARIO_CONVERT

For a table of picture formats, a small file of each is made with programs
other than ours (Pillow, ImageMagick, icotool, heif-enc, avifenc, cjxl); the
desktop's own type detection (gio, on shared-mime-info) must give the row's
type, and mozario-convert (the loader the window uses) must read the file if
and only if the entry lists that type. Every listed type must be a canonical
shared-mime-info type (an alias would list a format twice) and have a row.
"""

import configparser
import gzip
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image

MIME_DIR = Path("/usr/share/mime")


def picture():
    image = Image.new("RGBA", (8, 8), (200, 40, 20, 255))
    for x in range(4):
        image.putpixel((x, x), (10, 90, 250, 255))
    return image


def pillow(format_name, mode="RGB", **options):
    def make(path):
        picture().convert(mode).save(path, format_name, **options)
    return make


def tool(*argv, source="png"):
    """Runs a converter from a PNG (or from a source made by Pillow)."""
    def make(path):
        source_path = path.with_name(path.stem + "-source." + source)
        picture().convert("RGB").save(source_path)
        run([a.format(src=source_path, out=path) for a in argv])
    return make


def svg(path):
    path.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">'
                    '<rect width="8" height="8" fill="#c82814"/></svg>')


def svgz(path):
    path.write_bytes(gzip.compress(b'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">'
                                   b'<rect width="8" height="8" fill="#c82814"/></svg>'))


# (file name, the type shared-mime-info gives it, how it is made). The last
# rows are formats the loader does not read.
FORMATS = [
    ("a.png", "image/png", pillow("PNG")),
    ("a.jpg", "image/jpeg", pillow("JPEG")),
    ("a.gif", "image/gif", pillow("GIF", "P")),
    ("a.bmp", "image/bmp", pillow("BMP")),
    ("a.ico", "image/vnd.microsoft.icon", pillow("ICO", "RGBA", sizes=[(8, 8)])),
    ("a.cur", "image/x-win-bitmap", tool("icotool", "-c", "--cursor", "-X", "0", "-Y", "0", "-o", "{out}", "{src}")),
    ("a.webp", "image/webp", pillow("WEBP", lossless=True)),
    ("a.tif", "image/tiff", pillow("TIFF")),
    ("a.tga", "image/x-tga", pillow("TGA")),
    ("a.svg", "image/svg+xml", svg),
    ("a.svgz", "image/svg+xml-compressed", svgz),
    ("a.psd", "image/vnd.adobe.photoshop", tool("/usr/bin/convert", "{src}", "{out}")),
    ("a.heic", "image/heif", tool("heif-enc", "-q", "90", "{src}", "-o", "{out}")),
    ("a.avif", "image/avif", tool("avifenc", "-l", "{src}", "{out}")),
    ("a.jxl", "image/jxl", tool("cjxl", "{src}", "{out}", "-d", "0")),
    ("a.pbm", "image/x-portable-bitmap", pillow("PPM", "1")),
    ("a.pgm", "image/x-portable-graymap", pillow("PPM", "L")),
    ("a.ppm", "image/x-portable-pixmap", pillow("PPM")),
    ("a.pnm", "image/x-portable-anymap", pillow("PPM")),
    ("a.xbm", "image/x-xbitmap", pillow("XBM", "1")),
    ("a.xpm", "image/x-xpixmap", tool("/usr/bin/convert", "{src}", "{out}")),
    ("a.icns", "image/x-icns", pillow("ICNS", "RGBA")),
    ("a.mng", "video/x-mng", tool("/usr/bin/convert", "{src}", "{out}")),
    ("a.wbmp", "image/vnd.wap.wbmp", tool("/usr/bin/convert", "{src}", "{out}")),
    # Not read.
    ("a.pcx", "image/vnd.zbrush.pcx", pillow("PCX")),
    ("a.sgi", "image/x-sgi", pillow("SGI")),
    ("a.jp2", "image/jp2", pillow("JPEG2000")),
    ("a.ras", "image/x-cmu-raster", tool("/usr/bin/convert", "{src}", "{out}")),
    ("a.dds", "image/x-dds", pillow("DDS", "RGBA")),
]


class Failure(Exception):
    pass


def run(argv):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise Failure(f"{' '.join(map(str, argv))} failed ({result.returncode}): {result.stdout}{result.stderr}")
    return result.stdout


def content_type(path):
    out = run(["gio", "info", "--attributes=standard::content-type", str(path)])
    for line in out.splitlines():
        if "standard::content-type:" in line:
            return line.split(":", 3)[-1].strip()
    raise Failure(f"gio gives no content type for {path}")


def listed_types(desktop_file):
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(desktop_file, encoding="utf-8")
    return [t for t in entry["Desktop Entry"].get("MimeType", "").split(";") if t]


def check(desktop_file, converter, folder):
    problems = []
    listed = listed_types(desktop_file)
    if len(set(listed)) != len(listed):
        problems.append(f"MimeType lists a type twice: {listed}")
    for mime in listed:
        if not (MIME_DIR / f"{mime}.xml").is_file():
            problems.append(f"{mime} is not a canonical shared-mime-info type (an alias, or unknown)")
    rows = {mime for _, mime, _ in FORMATS}
    for mime in sorted(set(listed) - rows):
        problems.append(f"{mime} is listed but has no row in the table of formats")

    env = {**os.environ, "QT_QPA_PLATFORM": "offscreen"}
    for name, mime, make in FORMATS:
        path = folder / name
        try:
            make(path)
            detected = content_type(path)
        except Failure as error:
            problems.append(f"{name}: cannot make the fixture: {error}")
            continue
        if detected != mime:
            problems.append(f"{name} is {detected} to the desktop, not {mime}")
        result = subprocess.run([converter, "-f", "-o", str(folder / (name + ".ico")), str(path)],
                                capture_output=True, text=True, timeout=120, env=env)
        read = result.returncode == 0
        if read != (mime in listed):
            problems.append(f"{name} ({mime}): the loader {'reads' if read else 'does not read'} it, "
                            f"but the entry {'lists' if mime in listed else 'does not list'} it "
                            f"({result.stderr.strip()})")
    return problems


def main():
    desktop_file, converter = sys.argv[1:3]
    with tempfile.TemporaryDirectory(prefix="mozario-mime-") as tmp:
        problems = check(desktop_file, converter, Path(tmp))
    for problem in problems:
        print(f"FAILED: {problem}", file=sys.stderr)
    if problems:
        return 1
    print("the desktop entry lists exactly the formats the loader reads")
    return 0


if __name__ == "__main__":
    sys.exit(main())

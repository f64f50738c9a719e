#!/usr/bin/python3
"""Installs the build into a temporary DESTDIR and checks the desktop files.

    check_install.py CMAKE BUILD_DIR ICO VERSION

What must be there: bin/mozario (which answers --version), the launcher entry,
the AppStream metainfo, the theme icon at every size, both manual pages, the
bash completion and the licence; the entry, the metainfo, the icon and the
binary must name each other. The 32×32 icon must show the same pixels as the
window icon ICO, the 64, 128 and 256 ones its pixels repeated (as Pillow's
nearest-neighbour enlargement does), and the 16, 24 and 48 ones the area
average of its pixels in linear light, as computed here.
"""

import configparser
import gzip
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

from PIL import Image

APP_ID = "jp.mozario.Mozario"
PREFIX = "/usr"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# A rounding step of 8-bit colours and alpha.
TOLERANCE = 1


class Failure(Exception):
    pass


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=120, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{' '.join(map(str, argv))} failed ({result.returncode}):\n"
                      f"{result.stdout}{result.stderr}")
    return result.stdout


def to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(v):
    v = min(max(v, 0.0), 1.0)
    return round(255.0 * (v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055))


def area_average(art, size):
    """`art` (RGBA, square) shrunk to size×size: each pixel the average of the
    area it covers, premultiplied by alpha, in linear light."""
    n = art.width
    pixels = art.load()
    scale = n / size
    out = []
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            total = 0.0
            for sy in range(int(y * scale), min(n, int((y + 1) * scale + 0.999999))):
                wy = min(sy + 1, (y + 1) * scale) - max(sy, y * scale)
                for sx in range(int(x * scale), min(n, int((x + 1) * scale + 0.999999))):
                    w = wy * (min(sx + 1, (x + 1) * scale) - max(sx, x * scale))
                    if w <= 0:
                        continue
                    r, g, b, a = pixels[sx, sy]
                    alpha = a / 255.0
                    acc[0] += w * alpha * to_linear(r)
                    acc[1] += w * alpha * to_linear(g)
                    acc[2] += w * alpha * to_linear(b)
                    acc[3] += w * alpha
                    total += w
            alpha = acc[3] / total
            if round(alpha * 255) == 0:
                out.append((0, 0, 0, 0))
            else:
                out.append(tuple(to_srgb(acc[i] / acc[3]) for i in range(3)) + (round(alpha * 255),))
    return out


# Equal where seen: the colour under a transparent pixel does not count.
def seen(pixels):
    return [p if p[3] else (0, 0, 0, 0) for p in pixels]


def check_icons(share, ico):
    with Image.open(ico) as source:
        art = source.convert("RGBA")
    if art.size != (32, 32):
        raise Failure(f"{ico} is {art.size}, not 32×32")
    for size in ICON_SIZES:
        path = share / "icons" / "hicolor" / f"{size}x{size}" / "apps" / "mozario.png"
        if not path.is_file():
            raise Failure(f"no {size}×{size} icon: {path}")
        with Image.open(path) as png:
            if png.format != "PNG" or png.size != (size, size):
                raise Failure(f"{path} is {png.format} {png.size}, not a {size}×{size} PNG")
            got = seen(png.convert("RGBA").getdata())
        if size % 32 == 0:
            wanted = seen(art.resize((size, size), Image.Resampling.NEAREST).getdata())
            if got != wanted:
                raise Failure(f"the {size}×{size} icon is not the window icon's pixels repeated")
        else:
            wanted = area_average(art, size)
            for i, (g, w) in enumerate(zip(got, wanted)):
                if any(abs(a - b) > TOLERANCE for a, b in zip(g, w)):
                    raise Failure(f"the {size}×{size} icon at {i % size},{i // size} is {g}, "
                                  f"the area average {w}")


def check_documents(share):
    for page in ("mozario.1.gz", "mozario-convert.1.gz"):
        path = share / "man" / "man1" / page
        if not path.is_file():
            raise Failure(f"no manual page {path}")
        with gzip.open(path, "rt", encoding="utf-8") as text:
            if not text.read().lstrip().startswith(".\\\""):
                raise Failure(f"{path} is not a roff page")
    completion = share / "bash-completion" / "completions" / "mozario-convert"
    if "complete -F" not in completion.read_text(encoding="utf-8"):
        raise Failure(f"{completion} completes nothing")
    copyright_file = share / "doc" / "mozario" / "copyright"
    if "Permission is hereby granted" not in copyright_file.read_text(encoding="utf-8"):
        raise Failure(f"{copyright_file} is not the licence")


def check(root, ico, version):
    usr = root / PREFIX.lstrip("/")
    binary = usr / "bin" / "mozario"
    desktop = usr / "share" / "applications" / f"{APP_ID}.desktop"
    metainfo = usr / "share" / "metainfo" / f"{APP_ID}.metainfo.xml"
    icon = usr / "share" / "icons" / "hicolor" / "32x32" / "apps" / "mozario.png"
    missing = [str(p.relative_to(root)) for p in (binary, desktop, metainfo, icon) if not p.is_file()]
    if missing:
        raise Failure(f"not installed: {', '.join(missing)}")
    if not os.access(binary, os.X_OK):
        raise Failure(f"{binary} is not executable")
    answer = run([str(binary), "--version"], env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
    if version not in answer:
        raise Failure(f"mozario --version says {answer!r}, not version {version}")

    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(desktop, encoding="utf-8")
    section = entry["Desktop Entry"]
    if section.get("Exec", "").split()[:1] != [binary.name]:
        raise Failure(f"Exec={section.get('Exec')} does not start {binary.name}")
    if section.get("Icon") != icon.stem:
        raise Failure(f"Icon={section.get('Icon')} but the icon is installed as {icon.name}")

    component = ET.parse(metainfo).getroot()
    if component.findtext("id") != APP_ID:
        raise Failure(f"metainfo id {component.findtext('id')!r}, not {APP_ID}")
    if component.findtext("launchable") != desktop.name:
        raise Failure(f"metainfo launchable {component.findtext('launchable')!r}, not {desktop.name}")
    if component.findtext("provides/binary") != binary.name:
        raise Failure(f"metainfo provides {component.findtext('provides/binary')!r}")
    releases = [r.get("version") for r in component.iter("release")]
    if version not in releases:
        raise Failure(f"metainfo releases {releases} lack {version}")

    icon_name = component.find("icon")
    if icon_name is None or icon_name.get("type") != "stock" or icon_name.text != icon.stem:
        raise Failure(f"the metainfo does not name the stock icon {icon.stem}")
    with Image.open(icon) as png, Image.open(ico) as source:
        if seen(png.convert("RGBA").getdata()) != seen(source.convert("RGBA").getdata()):
            raise Failure(f"{icon.name} does not show the pixels of {ico}")
    check_icons(usr / "share", ico)
    check_documents(usr / "share")

    # The validators on the installed tree: entry, metainfo and icon together.
    run(["desktop-file-validate", str(desktop)])
    run(["appstreamcli", "validate-tree", "--no-net", str(usr)])


def main():
    cmake, build, ico, version = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="mozario-install-") as tmp:
        root = Path(tmp)
        try:
            run([cmake, "--install", build, "--prefix", PREFIX], env={**os.environ, "DESTDIR": tmp})
            check(root, Path(ico), version)
        except Failure as error:
            print(f"FAILED: {error}", file=sys.stderr)
            return 1
    print("installed tree is complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())

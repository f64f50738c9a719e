#!/usr/bin/python3
"""Installs the build into a temporary DESTDIR and checks the desktop files.

    check_install.py CMAKE BUILD_DIR ICO VERSION

What must be there: bin/mozario (which answers --version), the launcher entry,
the AppStream metainfo and the 32×32 theme icon; the entry, the metainfo, the
icon and the binary must name each other, and the icon must show the same
pixels as the window icon ICO.
"""

import configparser
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

from PIL import Image

APP_ID = "jp.mozario.Mozario"
PREFIX = "/usr"


class Failure(Exception):
    pass


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=120, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{' '.join(map(str, argv))} failed ({result.returncode}):\n"
                      f"{result.stdout}{result.stderr}")
    return result.stdout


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

    with Image.open(icon) as png, Image.open(ico) as source:
        if png.format != "PNG" or png.size != (32, 32):
            raise Failure(f"{icon.name} is {png.format} {png.size}, not a 32×32 PNG")
        # Equal where seen: the colour under a transparent pixel does not count.
        def seen(image):
            return [p if p[3] else (0, 0, 0, 0) for p in image.convert("RGBA").getdata()]
        if seen(png) != seen(source):
            raise Failure(f"{icon.name} does not show the pixels of {ico}")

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

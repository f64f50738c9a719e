#!/usr/bin/python3
"""The .icns files, hicolor folders and favicon sets of mozario-convert read
by readers that are not ours.

One soft-edged picture is made into every output. Its true-colour ICO
entries (read by Pillow) are the converter's own views of each side; every
image of the other outputs must have the same pixels within 1 level:
  .icns (with and without the legacy types): Pillow's ICNS reader, icns2png
    (libicns, which knows the legacy types and ic08-ic10), and for ic04/ic05
    (ARGB, which neither reads) the run-length code decoded here;
  hicolor: every PNG by Pillow, the SVG copied as it was;
  favicon: favicon.ico by Pillow's ICO reader, the PNGs by Pillow, the
    manifest parsed, and headless chromium loading a page made of
    favicon.html from a local HTTP server and drawing every icon that the
    page and the manifest name to a canvas at its stated size, and telling
    (through its DevTools protocol) that nothing keeps the site from being
    installed as an app.
  android: aapt2 compile (the Android build's own resource compiler) takes
    the res folder; every PNG by Pillow at the sizes of Android's density
    table; the adaptive icon XML naming resources that are there; the
    foreground inside the safe circle, the monochrome layer its shape in
    white, the legacy icons the foreground over the background;
  ios: Contents.json against Apple's asset catalog keys and the sizes of
    its icon table, every PNG by Pillow as RGB (colour type 2) of its size;
  iconset: exactly the files iconutil takes, each with the pixels (the very
    PNG) of the .icns element of its size;
  msix: every PNG of Images/ by Pillow at the sizes of Windows' scale and
    target-size tables, the square ones the ICO entries' pixels, the wide ones
    the square of their shorter side centred on transparent, and the
    VisualElements lines parsed as XML in the manifest's namespace, every
    asset they name there at each scale;
  all: every part byte for byte the output of its format alone, and every
    image in it read by Pillow.
--check must find no defect in any .icns file, and --extract must give what
Pillow reads.

Usage: check_platform_readers.py MOZARIO_CONVERT
"""

import base64
import functools
import io
import http.server
import json
import math
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree
import zipfile

from PIL import Image

TOLERANCE = 1
# A canvas holds premultiplied colour: under an alpha of a the colour it
# gives back is within 255 / (2a) of the original, within 1 level from 128 up.
CANVAS_MIN_ALPHA = 128
ICO_SIDES = [16, 24, 32, 48, 64, 128, 256]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def soft_fixture(path, side=150):
    """A disc with a fading edge, colours changing across it, a
    half-transparent band and transparent corners."""
    im = Image.new("RGBA", (side, side))
    px = im.load()
    c = side / 2
    for y in range(side):
        for x in range(side):
            d = math.hypot(x - c, y - c)
            a = 255 if d < side * 0.36 else (0 if d > side * 0.46 else int(255 * (side * 0.46 - d) / (side * 0.1)))
            if side * 0.4 <= y < side * 0.56 and a:
                a = 128
            px[x, y] = ((x * 255) // (side - 1), (y * 255) // (side - 1), 90, a) if a else (0, 0, 0, 0)
    im.save(path)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)


def differs(label, got, expected, flattened_on=None, min_alpha=2):
    """Compares two RGBA images: alpha and (where both alphas are at least
    `min_alpha`) colour within TOLERANCE. Returns True (and reports) when they
    differ."""
    got = got.convert("RGBA")
    expected = expected.convert("RGBA")
    if flattened_on is not None:
        background = Image.new("RGBA", expected.size, flattened_on + (255,))
        expected = Image.alpha_composite(background, expected)
    if got.size != expected.size:
        fail(f"{label}: size {got.size}, expected {expected.size}")
        return True
    for i, (g, e) in enumerate(zip(got.getdata(), expected.getdata())):
        if abs(g[3] - e[3]) > TOLERANCE or (min(g[3], e[3]) >= min_alpha
                                            and any(abs(a - b) > TOLERANCE for a, b in zip(g[:3], e[:3]))):
            fail(f"{label}: pixel {i % got.size[0]},{i // got.size[0]} is {g}, expected {e}")
            return True
    return False


def ico_frames(path):
    """{side: RGBA image} of every entry of an .ico, by Pillow."""
    im = Image.open(path)
    frames = {}
    for size in im.info["sizes"]:
        im.size = size
        frames[size[0]] = im.convert("RGBA").copy()
    return frames


def unpack(data, pixels, channels):
    """The .icns run-length code, decoded here: a byte b < 0x80 before b + 1
    bytes as they are, b >= 0x80 before one byte repeated b - 125 times."""
    out, at = [], 0
    for _ in range(channels):
        channel = bytearray()
        while len(channel) < pixels:
            b = data[at]
            at += 1
            if b < 0x80:
                channel += data[at:at + b + 1]
                at += b + 1
            else:
                channel += bytes([data[at]]) * (b - 125)
                at += 1
        if len(channel) != pixels:
            raise ValueError("a run crosses the end of a channel")
        out.append(bytes(channel))
    return out


def icns_elements(data):
    """[(type, data)] of an .icns file, walked here."""
    assert data[:4] == b"icns" and struct.unpack(">I", data[4:8])[0] == len(data)
    at, elements = 8, []
    while at < len(data):
        kind, length = data[at:at + 4].decode("latin-1"), struct.unpack(">I", data[at + 4:at + 8])[0]
        elements.append((kind, data[at + 8:at + length]))
        at += length
    return elements


def check_icns(convert, work, picture, views, legacy):
    name = "legacy.icns" if legacy else "app.icns"
    path = os.path.join(work, name)
    args = [convert, "--format", "icns", "-o", path, picture] + (["--icns-legacy"] if legacy else [])
    done = run(args)
    if done.returncode != 0:
        fail(f"{name}: status {done.returncode}: {done.stderr}")
        return
    data = open(path, "rb").read()
    elements = icns_elements(data)
    kinds = [k for k, _ in elements]
    wanted = ["TOC ", "ic04", "ic05", "ic11", "ic12", "ic07", "ic08", "ic13", "ic09", "ic14", "ic10"]
    old = ["is32", "s8mk", "il32", "l8mk", "ih32", "h8mk", "it32", "t8mk"]
    if sorted(kinds) != sorted(wanted + (old if legacy else [])):
        fail(f"{name}: elements {kinds}")
    toc = dict(elements)["TOC "]
    listed = [(toc[i:i + 4].decode("latin-1"), struct.unpack(">I", toc[i + 4:i + 8])[0]) for i in range(0, len(toc), 8)]
    if listed != [(k, len(d) + 8) for k, d in elements if k != "TOC "]:
        fail(f"{name}: the TOC {listed} is not the elements")
    for kind, payload in elements:
        if kind in ("ic04", "ic05"):
            side = 16 if kind == "ic04" else 32
            if payload[:4] != b"ARGB":
                fail(f"{name} {kind}: not ARGB")
                continue
            a, r, g, b = unpack(payload[4:], side * side, 4)
            im = Image.merge("RGBA", [Image.frombytes("L", (side, side), c) for c in (r, g, b, a)])
            differs(f"{name} {kind} (decoded here)", im, views[side])
        if kind in ("icp4", "icp5") or (kind.startswith("ic") and payload[:4] == b"\x89PNG" and kind in ("ic04", "ic05")):
            fail(f"{name}: PNG in {kind}")

    # Pillow: every size it lists.
    im = Image.open(path)
    seen = set()
    for size in im.info["sizes"]:
        im.size = size
        side = size[0] * size[2]
        seen.add(side)
        differs(f"{name} {size} (Pillow)", im.convert("RGBA"), views[side])
    # Pillow reads 16 and 32 at scale 1 from the legacy types only, and 32
    # and 64 at scale 2 always.
    if seen != {32, 64, 128, 256, 512, 1024} | ({16, 48} if legacy else set()):
        fail(f"{name}: Pillow reads the sides {sorted(seen)}")

    # icns2png: the types libicns knows (the legacy ones, ic08, ic09, ic10).
    out = os.path.join(work, "icns2png-" + name)
    os.mkdir(out)
    done = run(["icns2png", "-x", "-o", out, path])
    got = {}
    for file in os.listdir(out):
        match = re.search(r"_(\d+)x(\d+)x32\.png$", file)
        if match:
            got[int(match.group(1))] = Image.open(os.path.join(out, file))
    known = {256, 512, 1024} | ({16, 32, 48, 128} if legacy else set())
    if set(got) != known:
        fail(f"{name}: icns2png extracted {sorted(got)} (status {done.returncode}), expected {sorted(known)}")
    for side, image in sorted(got.items()):
        differs(f"{name} {side} (icns2png)", image, views[side])

    done = run([convert, "--check", path])
    if done.returncode != 0 or "欠陥はありません" not in done.stdout or "注意" in done.stdout:
        fail(f"{name}: --check: {done.stdout}")

    # --extract gives what the readers read.
    extracted = os.path.join(work, "extract-" + name)
    done = run([convert, "--extract", extracted, path])
    if done.returncode != 0:
        fail(f"{name}: --extract: {done.stderr}")
    for file in sorted(os.listdir(extracted)):
        side = int(re.match(r".*-(\d+)x\1-", file).group(1))
        differs(f"{name}: extracted {file}", Image.open(os.path.join(extracted, file)), views[side])


def check_hicolor(convert, work, svg, views_svg):
    target = os.path.join(work, "theme")
    done = run([convert, "--format", "hicolor", "--name", "jp.example.App", "-o", target, svg])
    if done.returncode != 0:
        fail(f"hicolor: status {done.returncode}: {done.stderr}")
        return
    files = sorted(os.path.relpath(os.path.join(d, f), target) for d, _, fs in os.walk(target) for f in fs)
    wanted = sorted([f"hicolor/{n}x{n}/apps/jp.example.App.png" for n in (16, 22, 24, 32, 48, 64, 128, 256, 512)]
                    + ["hicolor/scalable/apps/jp.example.App.svg"])
    if files != wanted:
        fail(f"hicolor: files {files}")
        return
    if open(os.path.join(target, wanted[-1]), "rb").read() != open(svg, "rb").read():
        fail("hicolor: the SVG is not the picture as it was")
    for n in (16, 22, 24, 32, 48, 64, 128, 256, 512):
        im = Image.open(os.path.join(target, f"hicolor/{n}x{n}/apps/jp.example.App.png"))
        if im.size != (n, n) or im.mode != "RGBA":
            fail(f"hicolor {n}: {im.size} {im.mode}")
        elif n in views_svg:
            differs(f"hicolor {n}", im, views_svg[n])


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".webmanifest": "application/manifest+json", ".ico": "image/x-icon"}

    def log_message(self, *args):
        pass


PAGE_SCRIPT = r"""
<script>
const found = [];
function record(img) {
  const side = parseInt(img.dataset.side);
  const canvas = document.createElement('canvas');
  canvas.width = side; canvas.height = side;
  canvas.getContext('2d').drawImage(img, 0, 0, side, side);
  found.push({src: img.getAttribute('src'), side, natural: [img.naturalWidth, img.naturalHeight],
              png: canvas.toDataURL('image/png')});
}
function failed(img) { found.push({src: img.getAttribute('src'), side: parseInt(img.dataset.side), error: true}); }
window.addEventListener('load', () => {
  document.getElementById('out').textContent = JSON.stringify({ok: true, found});
});
</script>
"""


def chromium_reads(folder, page_head, icons):
    """What headless chromium draws of every icon (src, side) of a page whose
    head is `page_head`, served from `folder` on 127.0.0.1: each an image of
    the page drawn to a canvas of its side when it has loaded (images hold
    the page's load event back, so every one is in before the page is
    dumped)."""
    images = "".join(f'<img src="{src}" data-side="{side}" onload="record(this)" onerror="failed(this)">'
                     for src, side in icons)
    with open(os.path.join(folder, "test-page.html"), "w") as page:
        page.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + page_head + "</head><body>"
                   + PAGE_SCRIPT + "<pre id=\"out\">pending</pre>" + images + "</body></html>")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    profile = tempfile.mkdtemp(prefix="mozario-chromium-")
    try:
        args = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={profile}", "--virtual-time-budget=20000", "--dump-dom",
                f"http://127.0.0.1:{server.server_address[1]}/test-page.html"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        done = run(args)
    finally:
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    match = re.search(r'<pre id="out">(.*?)</pre>', done.stdout, re.S)
    if not match:
        fail(f"chromium: no result (status {done.returncode}): {done.stderr[-2000:]}")
        return None
    text = match.group(1).replace("&quot;", '"').replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
    try:
        return json.loads(text)
    except ValueError:
        fail(f"chromium: {text[:500]}")
        return None


class DevTools:
    """Chromium's DevTools protocol over the pipe of --remote-debugging-pipe
    (messages of JSON ended by a NUL byte; it reads fd 3 and writes fd 4)."""

    def __init__(self, args, deadline):
        to_chromium, self.commands = os.pipe()
        self.replies, from_chromium = os.pipe()

        def pipes():
            os.dup2(to_chromium, 3)
            os.dup2(from_chromium, 4)

        self.process = subprocess.Popen(args + ["--remote-debugging-pipe"], pass_fds=(3, 4), preexec_fn=pipes,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chromium)
        os.close(from_chromium)
        self.deadline = deadline
        self.pending = b""
        self.last = 0

    def call(self, method, params=None, session=None):
        self.last += 1
        message = {"id": self.last, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.pending:
                left = self.deadline - time.monotonic()
                if left <= 0 or not select.select([self.replies], [], [], left)[0]:
                    raise TimeoutError(method)
                chunk = os.read(self.replies, 65536)
                if not chunk:
                    raise EOFError(method)
                self.pending += chunk
            reply, _, self.pending = self.pending.partition(b"\0")
            reply = json.loads(reply)
            if reply.get("id") == self.last:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})

    def close(self):
        self.process.kill()
        self.process.wait()
        os.close(self.commands)
        os.close(self.replies)


def chromium_installability(folder, page_head):
    """What headless chromium says keeps a page whose head is `page_head`,
    served from `folder` on 127.0.0.1, from being installed as an app: its
    installability errors once it has read the manifest (None when it could
    not be asked)."""
    with open(os.path.join(folder, "install-page.html"), "w") as page:
        page.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>app</title>" + page_head
                   + "</head><body>app</body></html>")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    profile = tempfile.mkdtemp(prefix="mozario-chromium-")
    args = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", "about:blank"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    tools = None
    try:
        tools = DevTools(args, time.monotonic() + 60)
        target = tools.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = tools.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tools.call("Page.enable", {}, session)
        tools.call("Page.navigate", {"url": f"http://127.0.0.1:{server.server_address[1]}/install-page.html"},
                   session)
        # The manifest is read after the page, and the page is there once
        # the navigation is committed: asked for until both are.
        while True:
            try:
                if tools.call("Page.getAppManifest", {}, session).get("url"):
                    break
            except RuntimeError:
                if time.monotonic() > tools.deadline:
                    raise
            time.sleep(0.2)
        return [e["errorId"] for e in tools.call("Page.getInstallabilityErrors", {}, session)["installabilityErrors"]]
    except (OSError, ValueError, KeyError, RuntimeError, TimeoutError, EOFError) as error:
        fail(f"chromium's DevTools: {error!r}")
        return None
    finally:
        if tools:
            tools.close()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


def canvas_image(entry):
    header, _, data = entry["png"].partition(",")
    return Image.open(io.BytesIO(base64.b64decode(data))).convert("RGBA")


def check_favicon(convert, work, picture, views):
    target = os.path.join(work, "site")
    done = run([convert, "--format", "favicon", "--name", "モザリオの\"例\"", "--background", "204080",
                "-o", target, picture])
    if done.returncode != 0:
        fail(f"favicon: status {done.returncode}: {done.stderr}")
        return
    background = (0x20, 0x40, 0x80)
    names = sorted(os.listdir(target))
    wanted = sorted(["favicon.ico", "apple-touch-icon.png", "icon-192.png", "icon-512.png",
                     "icon-maskable-512.png", "site.webmanifest", "favicon.html"])
    if names != wanted:
        fail(f"favicon: files {names}")
        return
    frames = ico_frames(os.path.join(target, "favicon.ico"))
    if sorted(frames) != [16, 32, 48]:
        fail(f"favicon.ico: sides {sorted(frames)}")
    for side, frame in frames.items():
        differs(f"favicon.ico {side}", frame, views[side])
    touch = Image.open(os.path.join(target, "apple-touch-icon.png")).convert("RGBA")
    if touch.size != (180, 180) or touch.getextrema()[3] != (255, 255):
        fail(f"apple-touch-icon: {touch.size}, alpha {touch.getextrema()[3]}")
    differs("apple-touch-icon", touch, views[180], flattened_on=background)
    for side in (192, 512):
        differs(f"icon-{side}", Image.open(os.path.join(target, f"icon-{side}.png")), views[side])
    maskable = Image.open(os.path.join(target, "icon-maskable-512.png")).convert("RGBA")
    differs("icon-maskable-512 (the picture in the middle)", maskable.crop((112, 112, 400, 400)), views[288],
            flattened_on=background)
    px = maskable.load()
    for y in range(512):
        for x in range(512):
            if px[x, y] != background + (255,) and math.hypot(x + 0.5 - 256, y + 0.5 - 256) > 512 * 0.4:
                fail(f"icon-maskable-512: pixel {x},{y} {px[x, y]} lies outside the central 80 % circle")
                break
        else:
            continue
        break

    manifest = json.load(open(os.path.join(target, "site.webmanifest"), encoding="utf-8"))
    if manifest.get("name") != "モザリオの\"例\"" or manifest.get("background_color") != "#204080":
        fail(f"site.webmanifest: {manifest}")
    for icon in manifest["icons"]:
        path = os.path.join(target, icon["src"].lstrip("/"))
        if not os.path.isfile(path) or icon["type"] != "image/png" or icon["purpose"] not in ("any", "maskable"):
            fail(f"site.webmanifest: icon {icon}")
            continue
        side = int(icon["sizes"].split("x")[0])
        if Image.open(path).size != (side, side):
            fail(f"site.webmanifest: {icon['src']} is not {icon['sizes']}")
    html = open(os.path.join(target, "favicon.html"), encoding="utf-8").read()
    if 'sizes="16x16 32x32 48x48"' not in html or 'sizes="180x180"' not in html or "site.webmanifest" not in html:
        fail(f"favicon.html: {html}")
    if manifest.get("start_url") != "/" or manifest.get("id") != "/":
        fail(f"site.webmanifest: start {manifest.get('start_url')!r}, id {manifest.get('id')!r}")
    installability = chromium_installability(target, html)
    if installability:
        fail(f"chromium would not install the site: {installability}")

    # Every icon that the page's links and the manifest name, at each size
    # they state.
    icons = []
    for tag in re.findall(r"<link [^>]*>", html):
        href = re.search(r'href="([^"]+)"', tag).group(1)
        sizes = re.search(r'sizes="([^"]+)"', tag)
        if 'rel="manifest"' in tag:
            continue
        for size in (sizes.group(1).split() if sizes else []):
            icons.append((href, int(size.split("x")[0])))
    for icon in manifest["icons"]:
        icons.append((icon["src"], int(icon["sizes"].split("x")[0])))
    result = chromium_reads(target, html, icons)
    if result is None:
        return
    if not result.get("ok"):
        fail(f"chromium: {result.get('error')}")
    broken = [e["src"] for e in result["found"] if e.get("error")]
    if broken:
        fail(f"chromium could not decode {broken}")
    drawn = {(e["src"], e["side"]): e for e in result["found"] if not e.get("error")}
    expected = {("/favicon.ico", 16), ("/favicon.ico", 32), ("/favicon.ico", 48), ("/apple-touch-icon.png", 180),
                ("/icon-192.png", 192), ("/icon-512.png", 512), ("/icon-maskable-512.png", 512)}
    if set(drawn) != expected:
        fail(f"chromium drew {sorted(drawn)}")
    for (src, side), entry in sorted(drawn.items()):
        image = canvas_image(entry)
        if src == "/favicon.ico":
            # The browser picks the entry it draws; at its own size it must be that entry.
            if entry["natural"][0] != side and entry["natural"] != [48, 48]:
                fail(f"chromium: {src} at {side} has natural size {entry['natural']}")
            if entry["natural"] == [side, side]:
                differs(f"chromium {src} {side}", image, views[side], min_alpha=CANVAS_MIN_ALPHA)
        elif src == "/apple-touch-icon.png":
            differs(f"chromium {src}", image, views[180], flattened_on=background)
        elif src == "/icon-maskable-512.png":
            differs(f"chromium {src}", image, maskable)
        else:
            differs(f"chromium {src}", image, views[side], min_alpha=CANVAS_MIN_ALPHA)


# Android's densities and the launcher icon's sizes in them: "Support
# different pixel densities" (developer.android.com/training/multiscreen/
# screendensities: mdpi 1x, hdpi 1.5x, xhdpi 2x, xxhdpi 3x, xxxhdpi 4x), the
# legacy launcher icon of 48 dp and the adaptive icon's layers of 108 dp, its
# safe zone the central circle of 66 dp ("Adaptive icons",
# developer.android.com/develop/ui/views/launch/icon_design_adaptive), and
# the 512 px Play Store icon ("Google Play icon design specifications").
ANDROID_DENSITIES = {
    "mdpi": (48, 108),
    "hdpi": (72, 162),
    "xhdpi": (96, 216),
    "xxhdpi": (144, 324),
    "xxxhdpi": (192, 432),
}
ANDROID_LAYER_DP, ANDROID_SAFE_DP, ANDROID_SHOWN_DP = 108, 66, 72
PLAY_STORE_SIDE = 512

# Apple's asset catalog: the keys of an app icon set's Contents.json ("Asset
# Catalog Format Reference", developer.apple.com/library/archive/documentation/
# Xcode/Reference/xcode_ref-Asset_Catalog_Format/AppIconType.html: images
# with filename, idiom, scale, size, and the optional role, subtype and
# appearances; info with version and author) and the icons an iPhone and iPad
# app has on every deployment target, with the App Store's ("Human Interface
# Guidelines: App icons" and Xcode's AppIcon template).
APPLE_IMAGE_KEYS = {"filename", "idiom", "scale", "size", "role", "subtype", "appearances", "platform"}
APPLE_INFO_KEYS = {"version", "author"}
APPLE_IOS_ICONS = {
    ("iphone", "20x20", "2x"), ("iphone", "20x20", "3x"),
    ("iphone", "29x29", "2x"), ("iphone", "29x29", "3x"),
    ("iphone", "40x40", "2x"), ("iphone", "40x40", "3x"),
    ("iphone", "60x60", "2x"), ("iphone", "60x60", "3x"),
    ("ipad", "20x20", "1x"), ("ipad", "20x20", "2x"),
    ("ipad", "29x29", "1x"), ("ipad", "29x29", "2x"),
    ("ipad", "40x40", "1x"), ("ipad", "40x40", "2x"),
    ("ipad", "76x76", "1x"), ("ipad", "76x76", "2x"),
    ("ipad", "83.5x83.5", "2x"),
    ("ios-marketing", "1024x1024", "1x"),
}

# The files of a macOS .iconset as iconutil takes them ("High Resolution
# Guidelines for OS X", developer.apple.com: icon_16x16.png to
# icon_512x512@2x.png) and the .icns element of each pixel size.
ICONSET_FILES = {
    "icon_16x16.png": 16, "icon_16x16@2x.png": 32,
    "icon_32x32.png": 32, "icon_32x32@2x.png": 64,
    "icon_128x128.png": 128, "icon_128x128@2x.png": 256,
    "icon_256x256.png": 256, "icon_256x256@2x.png": 512,
    "icon_512x512.png": 512, "icon_512x512@2x.png": 1024,
}
ICNS_PNG_ELEMENTS = {"ic11": 32, "ic12": 64, "ic07": 128, "ic08": 256, "ic13": 256, "ic09": 512, "ic14": 512,
                     "ic10": 1024}

# The assets of a Windows app package at scale 100 and the scales and
# target sizes they are written at (Microsoft's "App icons and logos",
# learn.microsoft.com/windows/apps/design/style/app-icons-and-logos, and
# "Tailor your resources for language, scale, high contrast, and other
# qualifiers", learn.microsoft.com/windows/uwp/app-resources/
# tailor-resources-lang-scale-contrast); a length at a scale is rounded as
# Visual Studio's asset generator rounds it, a half up (150 at 125: 188).
MSIX_ASSETS = {
    "Square44x44Logo": (44, 44),
    "Square150x150Logo": (150, 150),
    "Wide310x150Logo": (310, 150),
    "LargeTile": (310, 310),
    "SmallTile": (71, 71),
    "StoreLogo": (50, 50),
    "SplashScreen": (620, 300),
}
MSIX_SCALES = [100, 125, 150, 200, 400]
MSIX_TARGET_SIZES = [16, 24, 32, 48, 256]
MSIX_SCALED = {
    ("Square44x44Logo", 125): (55, 55), ("Square150x150Logo", 125): (188, 188),
    ("Wide310x150Logo", 125): (388, 188), ("SmallTile", 150): (107, 107),
    ("StoreLogo", 125): (63, 63), ("SplashScreen", 400): (2480, 1200),
    ("LargeTile", 150): (465, 465),
}
UAP_NAMESPACE = "http://schemas.microsoft.com/appx/manifest/uap/windows10"


def png_colour_type(path):
    with open(path, "rb") as f:
        head = f.read(26)
    return head[24], head[25]


def alpha_outside_circle(im, diameter):
    """The first pixel of alpha above 0 whose every point lies outside the
    circle of `diameter` in the middle of `im`, or None."""
    side = im.size[0]
    c, r = side / 2, diameter / 2
    alpha = im.getchannel("A").load()
    for y in range(side):
        for x in range(side):
            nearest_x = min(max(c, x), x + 1)
            nearest_y = min(max(c, y), y + 1)
            if alpha[x, y] and math.hypot(nearest_x - c, nearest_y - c) > r:
                return (x, y, alpha[x, y])
    return None


def check_android(convert, work, picture, name):
    target = os.path.join(work, name)
    background = (0x20, 0x30, 0x40)
    done = run([convert, "--format", "android", "--background", "203040", "-o", target, picture])
    if done.returncode != 0:
        fail(f"android: status {done.returncode}: {done.stderr}")
        return
    res = os.path.join(target, "res")
    compiled = os.path.join(work, name + "-res.zip")
    done = run(["aapt2", "compile", "--dir", res, "-o", compiled])
    if done.returncode != 0:
        fail(f"android: aapt2 compile refuses res: {done.stdout} {done.stderr}")
    else:
        flats = set(zipfile.ZipFile(compiled).namelist())
        wanted = {f"mipmap-{d}_ic_launcher{s}.png.flat" for d in ANDROID_DENSITIES
                  for s in ("", "_round", "_foreground", "_monochrome")}
        wanted |= {"mipmap-anydpi-v26_ic_launcher.xml.flat", "mipmap-anydpi-v26_ic_launcher_round.xml.flat",
                   "values_ic_launcher_background.arsc.flat"}
        if flats != wanted:
            fail(f"android: aapt2 compiled {sorted(flats)}")

    layers = {}
    for density, (legacy_side, layer_side) in ANDROID_DENSITIES.items():
        folder = os.path.join(res, f"mipmap-{density}")
        images = {}
        for name, side in (("ic_launcher", legacy_side), ("ic_launcher_round", legacy_side),
                           ("ic_launcher_foreground", layer_side), ("ic_launcher_monochrome", layer_side)):
            im = Image.open(os.path.join(folder, name + ".png"))
            if im.mode != "RGBA" or im.size != (side, side):
                fail(f"android {density} {name}: {im.mode} {im.size}, expected RGBA {side}")
            images[name] = im.convert("RGBA")
        fg, mono = images["ic_launcher_foreground"], images["ic_launcher_monochrome"]
        layers[density] = fg
        outside = alpha_outside_circle(fg, layer_side * ANDROID_SAFE_DP / ANDROID_LAYER_DP)
        if outside:
            fail(f"android {density}: the foreground shows past the safe circle at {outside}")
        if list(mono.getchannel("A").getdata()) != list(fg.getchannel("A").getdata()):
            fail(f"android {density}: the monochrome layer's alpha is not the foreground's")
        if any(p[3] and p[:3] != (255, 255, 255) for p in mono.getdata()):
            fail(f"android {density}: the monochrome layer is not white")
        legacy, round_ = images["ic_launcher"], images["ic_launcher_round"]
        if legacy.getextrema()[3] != (255, 255):
            fail(f"android {density}: the legacy icon is not opaque")
        corners = [round_.getpixel(p)[3] for p in ((0, 0), (legacy_side - 1, 0), (0, legacy_side - 1))]
        if corners != [0, 0, 0] or round_.getpixel((legacy_side // 2, legacy_side // 2))[3] != 255:
            fail(f"android {density}: the round icon's corners {corners}")
    # The legacy icon is what a launcher shows of the adaptive one: the
    # middle 72 of 108 dp of the foreground over the background. hdpi's
    # legacy canvas (108 px) is mdpi's layer, xxhdpi's (216) xhdpi's.
    for legacy_density, layer_density in (("hdpi", "mdpi"), ("xxhdpi", "xhdpi")):
        fg = layers[layer_density]
        side = ANDROID_DENSITIES[legacy_density][0]
        at = (fg.size[0] - side) // 2
        over = Image.alpha_composite(Image.new("RGBA", fg.size, background + (255,)), fg).crop(
            (at, at, at + side, at + side))
        legacy = Image.open(os.path.join(res, f"mipmap-{legacy_density}", "ic_launcher.png"))
        differs(f"android {legacy_density} ic_launcher (the {layer_density} layer over the background)", legacy,
                over)

    namespace = "{http://schemas.android.com/apk/res/android}"
    for name in ("ic_launcher.xml", "ic_launcher_round.xml"):
        root = ElementTree.parse(os.path.join(res, "mipmap-anydpi-v26", name)).getroot()
        drawables = {child.tag: child.get(namespace + "drawable") for child in root}
        if root.tag != "adaptive-icon" or drawables != {"background": "@color/ic_launcher_background",
                                                        "foreground": "@mipmap/ic_launcher_foreground",
                                                        "monochrome": "@mipmap/ic_launcher_monochrome"}:
            fail(f"android {name}: {root.tag} {drawables}")
    colour = ElementTree.parse(os.path.join(res, "values", "ic_launcher_background.xml")).getroot().find("color")
    if colour is None or colour.get("name") != "ic_launcher_background" or colour.text != "#203040":
        fail("android: values/ic_launcher_background.xml does not hold the background")
    store = Image.open(os.path.join(target, "ic_launcher-playstore.png"))
    if store.size != (PLAY_STORE_SIDE, PLAY_STORE_SIDE) or store.convert("RGBA").getextrema()[3] != (255, 255):
        fail(f"android: the Play Store icon is {store.mode} {store.size}")
    if sorted(os.listdir(target)) != ["ic_launcher-playstore.png", "res"]:
        fail(f"android: the folder holds {sorted(os.listdir(target))}")


def check_ios(convert, work, picture):
    target = os.path.join(work, "phone")
    done = run([convert, "--format", "ios", "--background", "203040", "-o", target, picture])
    if done.returncode != 0:
        fail(f"ios: status {done.returncode}: {done.stderr}")
        return
    catalog = os.path.join(target, "AppIcon.appiconset")
    contents = json.load(open(os.path.join(catalog, "Contents.json")))
    if set(contents) != {"images", "info"} or set(contents["info"]) - APPLE_INFO_KEYS \
            or contents["info"].get("version") != 1 or not contents["info"].get("author"):
        fail(f"ios: Contents.json {set(contents)} info {contents.get('info')}")
    entries = set()
    named = set()
    for image in contents["images"]:
        if set(image) - APPLE_IMAGE_KEYS or not {"filename", "idiom", "scale", "size"} <= set(image):
            fail(f"ios: an image with the keys {sorted(image)}")
            continue
        entries.add((image["idiom"], image["size"], image["scale"]))
        named.add(image["filename"])
        path = os.path.join(catalog, image["filename"])
        if not os.path.isfile(path):
            fail(f"ios: {image['filename']} is missing")
            continue
        points = float(image["size"].split("x")[0])
        side = round(points * int(image["scale"][:-1]))
        im = Image.open(path)
        if im.mode != "RGB" or im.size != (side, side) or png_colour_type(path) != (8, 2):
            fail(f"ios {image['filename']}: {im.mode} {im.size} IHDR {png_colour_type(path)}, expected RGB {side}")
    if entries != APPLE_IOS_ICONS or len(contents["images"]) != len(APPLE_IOS_ICONS):
        fail(f"ios: Contents.json has {sorted(entries)}")
    if set(os.listdir(catalog)) != named | {"Contents.json"} or os.listdir(target) != ["AppIcon.appiconset"]:
        fail(f"ios: the folder holds {sorted(os.listdir(catalog))}")
    # The pixels are the picture's views over the background.
    ico = os.path.join(work, "ios-views.ico")
    run([convert, "--colors", "rgba", "--sizes", "20,40", "-o", ico, picture])
    views = ico_frames(ico)
    for name, side in (("Icon-20@1x.png", 20), ("Icon-20@2x.png", 40), ("Icon-40@1x.png", 40)):
        differs(f"ios {name}", Image.open(os.path.join(catalog, name)), views[side], flattened_on=(0x20, 0x30, 0x40))


def check_iconset(convert, work, picture):
    target = os.path.join(work, "app.iconset")
    icns = os.path.join(work, "iconset-twin.icns")
    for args in (["--format", "iconset", "-o", target], ["--format", "icns", "-o", icns]):
        done = run([convert] + args + [picture])
        if done.returncode != 0:
            fail(f"iconset: {args[1]}: status {done.returncode}: {done.stderr}")
            return
    if set(os.listdir(target)) != set(ICONSET_FILES):
        fail(f"iconset: the folder holds {sorted(os.listdir(target))}")
        return
    elements = dict(icns_elements(open(icns, "rb").read()))
    png_of = {side: elements[kind] for kind, side in ICNS_PNG_ELEMENTS.items()}
    for name, side in sorted(ICONSET_FILES.items()):
        path = os.path.join(target, name)
        im = Image.open(path)
        if im.mode != "RGBA" or im.size != (side, side):
            fail(f"iconset {name}: {im.mode} {im.size}")
        if side in png_of:
            if open(path, "rb").read() != png_of[side]:
                fail(f"iconset {name}: not the .icns element's PNG of {side}")
        else:
            a, r, g, b = unpack(elements["ic04" if side == 16 else "ic05"][4:], side * side, 4)
            argb = Image.merge("RGBA", [Image.frombytes("L", (side, side), c) for c in (r, g, b, a)])
            got = im.convert("RGBA")
            # The same pixels, the colour of a fully transparent one aside.
            if [p if p[3] else (0, 0, 0, 0) for p in got.getdata()] != \
                    [p if p[3] else (0, 0, 0, 0) for p in argb.getdata()]:
                fail(f"iconset {name}: not the pixels of the .icns element of {side}")


def msix_scaled(length, scale):
    return math.floor(length * scale / 100 + 0.5)


def check_msix(convert, work, picture, views):
    target = os.path.join(work, "app-msix")
    done = run([convert, "--format", "msix", "--name", 'A&B "app"', "--background", "1a2b3c", "-o", target,
                picture])
    if done.returncode != 0:
        fail(f"msix: status {done.returncode}: {done.stderr}")
        return
    for (stem, scale), size in MSIX_SCALED.items():
        if tuple(msix_scaled(n, scale) for n in MSIX_ASSETS[stem]) != size:
            fail(f"msix: the rounding of {stem} at {scale}")
    expected = {}
    for stem, (w, h) in MSIX_ASSETS.items():
        for scale in MSIX_SCALES:
            expected[f"{stem}.scale-{scale}.png"] = (msix_scaled(w, scale), msix_scaled(h, scale))
    for side in MSIX_TARGET_SIZES:
        expected[f"Square44x44Logo.targetsize-{side}.png"] = (side, side)
        expected[f"Square44x44Logo.targetsize-{side}_altform-unplated.png"] = (side, side)
    images = os.path.join(target, "Images")
    if sorted(os.listdir(target)) != ["Images", "VisualElements.txt"] or set(os.listdir(images)) != set(expected):
        fail(f"msix: the folder holds {sorted(os.listdir(target))} {sorted(os.listdir(images))}")
        return
    read = {}
    for name, size in sorted(expected.items()):
        im = Image.open(os.path.join(images, name))
        if im.format != "PNG" or im.mode != "RGBA" or im.size != size:
            fail(f"msix {name}: {im.format} {im.mode} {im.size}, expected RGBA {size}")
            continue
        read[name] = im.convert("RGBA")
    for side in MSIX_TARGET_SIZES:
        name = f"Square44x44Logo.targetsize-{side}.png"
        if name in read:
            differs(f"msix {name}", read[name], views[side])
        twin = os.path.join(images, f"Square44x44Logo.targetsize-{side}_altform-unplated.png")
        if open(twin, "rb").read() != open(os.path.join(images, name), "rb").read():
            fail(f"msix: the unplated twin of {side} is not its pixels")
    # A wide asset: the square of its height in the middle, transparent around.
    for wide, square in (("Wide310x150Logo.scale-100.png", "Square150x150Logo.scale-100.png"),
                         ("SplashScreen.scale-100.png", "Square150x150Logo.scale-200.png"),
                         ("Wide310x150Logo.scale-400.png", "Square150x150Logo.scale-400.png")):
        if wide not in read:
            continue
        im = read[wide]
        side = im.size[1]
        left = (im.size[0] - side) // 2
        middle = im.crop((left, 0, left + side, side))
        if square in read and read[square].size == (side, side):
            differs(f"msix {wide} (middle)", middle, read[square])
        elif square in read:
            fail(f"msix: {square} is not {side}")
        outside = [im.getpixel((x, y))[3] for y in range(side) for x in list(range(left)) + list(
            range(left + side, im.size[0]))]
        if any(outside):
            fail(f"msix {wide}: not transparent beside the picture")
    lines = open(os.path.join(target, "VisualElements.txt"), encoding="utf-8").read()
    try:
        root = ElementTree.fromstring(f'<Application xmlns:uap="{UAP_NAMESPACE}">{lines}</Application>')
    except ElementTree.ParseError as error:
        fail(f"msix: VisualElements.txt is no XML: {error}")
        return
    visual = root.find(f"{{{UAP_NAMESPACE}}}VisualElements")
    tile = visual.find(f"{{{UAP_NAMESPACE}}}DefaultTile") if visual is not None else None
    splash = visual.find(f"{{{UAP_NAMESPACE}}}SplashScreen") if visual is not None else None
    if visual is None or tile is None or splash is None:
        fail(f"msix: VisualElements.txt holds {[child.tag for child in root]}")
        return
    if visual.get("DisplayName") != 'A&B "app"' or visual.get("BackgroundColor") != "#1A2B3C":
        fail(f"msix: VisualElements {visual.attrib}")
    named = {
        "Square150x150Logo": visual.get("Square150x150Logo"), "Square44x44Logo": visual.get("Square44x44Logo"),
        "Wide310x150Logo": tile.get("Wide310x150Logo"), "SmallTile": tile.get("Square71x71Logo"),
        "LargeTile": tile.get("Square310x310Logo"), "SplashScreen": splash.get("Image"),
    }
    for stem, reference in named.items():
        if reference != f"Images\\{stem}.png":
            fail(f"msix: {stem} named {reference}")
            continue
        for scale in MSIX_SCALES:
            if f"{stem}.scale-{scale}.png" not in read:
                fail(f"msix: {reference} has no file at scale {scale}")
    # Without --background the tile's colour is the system's accent.
    plain = os.path.join(work, "plain-msix")
    run([convert, "--format", "msix", "-o", plain, picture])
    if 'BackgroundColor="transparent"' not in open(os.path.join(plain, "VisualElements.txt")).read() or \
            'DisplayName="app"' not in open(os.path.join(plain, "VisualElements.txt")).read():
        fail("msix: the plain VisualElements.txt has not the picture's name and a transparent background")


def files_under(folder):
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            found[os.path.relpath(path, folder)] = open(path, "rb").read()
    return found


def check_every_platform(convert, work, picture):
    target = os.path.join(work, "every-icons")
    done = run([convert, "--format", "all", "--name", "every", "--background", "402010", "-o", target, picture])
    if done.returncode != 0:
        fail(f"all: status {done.returncode}: {done.stderr}")
        return
    everything = files_under(target)
    parts = [
        (["--colors", "rgba"], "every.ico", "windows/every.ico"),
        (["--format", "icns"], "every.icns", "macos/every.icns"),
        (["--format", "iconset"], "every.iconset", "macos/every.iconset"),
        (["--format", "hicolor", "--name", "every"], "linux", "linux"),
        (["--format", "favicon", "--name", "every", "--background", "402010"], "web", "web"),
        (["--format", "android", "--background", "402010"], "android", "android"),
        (["--format", "ios", "--background", "402010"], "ios", "ios"),
        (["--format", "msix", "--name", "every", "--background", "402010"], "msix", "msix"),
    ]
    alone_folder = os.path.join(work, "every-alone")
    os.makedirs(alone_folder, exist_ok=True)
    seen = set()
    for args, alone, inside in parts:
        path = os.path.join(alone_folder, alone)
        done = run([convert] + args + ["-o", path, picture])
        if done.returncode != 0:
            fail(f"all: {alone}: status {done.returncode}: {done.stderr}")
            continue
        if os.path.isfile(path):
            expected = {inside: open(path, "rb").read()}
        else:
            expected = {os.path.join(inside, name): data for name, data in files_under(path).items()}
        for name, data in expected.items():
            seen.add(name)
            if everything.get(name) != data:
                fail(f"all: {name} is not the file of {args[:2]} alone")
    if set(everything) != seen:
        fail(f"all: files of no part: {sorted(set(everything) - seen)}")
    for name in everything:
        if name.endswith((".png", ".ico", ".icns")):
            try:
                Image.open(os.path.join(target, name)).load()
            except Exception as error:  # Pillow's own reasons
                fail(f"all: Pillow cannot read {name}: {error}")


def main():
    convert = sys.argv[1]
    work = tempfile.mkdtemp(prefix="mozario-platforms-")
    try:
        picture = os.path.join(work, "app.png")
        soft_fixture(picture)
        # The converter's own views of every side, from its true-colour ICO
        # entries (and the hicolor PNGs for the sides an ICO cannot have).
        views = {}
        ico = os.path.join(work, "views.ico")
        run([convert, "--colors", "rgba", "--sizes", ",".join(map(str, ICO_SIDES)), "-o", ico, picture])
        views.update(ico_frames(ico))
        theme = os.path.join(work, "views-hicolor")
        run([convert, "--format", "hicolor", "--name", "v", "-o", theme, picture])
        for n in (22, 512):
            views[n] = Image.open(os.path.join(theme, f"hicolor/{n}x{n}/apps/v.png")).convert("RGBA")
        # 1024 and 192 are had by one output each besides: the icns ic10 as
        # Pillow reads it, the favicon set's icon-192.png; 180 and 288 only
        # under an opaque background, so their straight-alpha views are taken
        # back from sets made on black and on white.
        icns = os.path.join(work, "views.icns")
        run([convert, "--format", "icns", "--sizes", "1024", "-o", icns, picture])
        im = Image.open(icns)
        im.size = (512, 512, 2)
        views[1024] = im.convert("RGBA").copy()
        views[180] = unflatten(convert, work, picture, "apple-touch-icon.png", (0, 0, 180, 180))
        views[288] = unflatten(convert, work, picture, "icon-maskable-512.png", (112, 112, 400, 400))
        site = os.path.join(work, "unflatten-000000")
        views[192] = Image.open(os.path.join(site, "icon-192.png")).convert("RGBA")

        check_icns(convert, work, picture, views, legacy=False)
        check_icns(convert, work, picture, views, legacy=True)

        svg = os.path.join(work, "shape.svg")
        with open(svg, "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="80" height="80">'
                    '<circle cx="40" cy="40" r="30" fill="#e0a020" fill-opacity="0.7"/></svg>')
        svg_ico = os.path.join(work, "svg.ico")
        run([convert, "--colors", "rgba", "--sizes", "16,24,32,48,64", "-o", svg_ico, svg])
        check_hicolor(convert, work, svg, ico_frames(svg_ico))

        check_favicon(convert, work, picture, views)
        check_android(convert, work, picture, "droid")
        # A wide picture, opaque to its edges: its corners nearest the circle.
        wide = os.path.join(work, "wide.png")
        wide_fixture = Image.new("RGBA", (240, 90), (40, 160, 220, 255))
        wide_fixture.paste((250, 240, 30, 120), (60, 20, 180, 70))
        wide_fixture.save(wide)
        check_android(convert, work, wide, "droid-wide")
        check_ios(convert, work, picture)
        check_iconset(convert, work, picture)
        check_msix(convert, work, picture, views)
        check_every_platform(convert, work, picture)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("every output read the same by Pillow, icns2png, chromium and aapt2")
    return 0


def unflatten(convert, work, picture, name, box):
    """The straight-alpha view under a favicon set's opaque icon: the set made
    on black and on white, a = 255 - (white - black), colour = black / a."""
    layers = []
    for colour in ("000000", "ffffff"):
        folder = os.path.join(work, f"unflatten-{colour}")
        if not os.path.isdir(folder):
            run([convert, "--format", "favicon", "--background", colour, "-o", folder, picture])
        layers.append(Image.open(os.path.join(folder, name)).convert("RGB").crop(box))
    black, white = layers
    out = Image.new("RGBA", black.size)
    data = []
    for b, w in zip(black.getdata(), white.getdata()):
        a = 255 - round(sum(wc - bc for wc, bc in zip(w, b)) / 3)
        data.append(tuple(min(255, round(bc * 255 / a)) for bc in b) + (a,) if a > 0 else (0, 0, 0, 0))
    out.putdata(data)
    return out


if __name__ == "__main__":
    sys.exit(main())

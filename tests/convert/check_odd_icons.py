#!/usr/bin/python3
"""mozario-convert --check against readers that are not ours.

1. A table of real-world-odd icon and cursor files, made here: those that every
   reader opens (Pillow, icotool, ImageMagick, gdk-pixbuf's ICO loader, and
   for a cursor GTK making an X cursor of it) must get notes and no defect;
   those that a reader fails on must get the defect named, and the readers
   named in the row must each fail on them.
2. Every .ico and .cur file of the machine's installed packages (under /usr):
   each defect --check lists must be confirmed by at least one outside reader
   (Pillow failing to read an entry, icotool refusing or warning about the
   file, ImageMagick failing or warning, gdk-pixbuf refusing it, X refusing
   the cursor that GTK makes of it, headless chromium drawing nothing).

Usage: check_odd_icons.py MOZARIO_CONVERT
"""

import ctypes
import functools
import http.server
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image

MAGICK = "/usr/bin/convert"   # ImageMagick's, whatever comes first on PATH

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


# ------------------------------------------------------------ the files

def png(image):
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def bitmap32(w, h, colour=(40, 128, 64, 255)):
    """A 32-bit BITMAPINFOHEADER entry with its AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0)
    b, g, r, a = colour[2], colour[1], colour[0], colour[3]
    pixels = bytes([b, g, r, a]) * (w * h)
    mask = b"\0" * (((w + 31) // 32) * 4 * h)
    return header + pixels + mask


def bitmap32_with(w, h, height=None, planes=1, size_image=0):
    """bitmap32() with its header's height, planes or size field changed."""
    data = bytearray(bitmap32(w, h))
    struct.pack_into("<iHHII", data, 8, 2 * h if height is None else height, planes, 32, 0, size_image)
    return bytes(data)


def bitmap24(w, h, colour=(40, 128, 64)):
    """A 24-bit BITMAPINFOHEADER entry with its AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 24, 0, 0, 0, 0, 0, 0)
    row = bytes([colour[2], colour[1], colour[0]]) * w
    row += b"\0" * (-len(row) % 4)
    mask = b"\0" * (((w + 31) // 32) * 4 * h)
    return header + row * h + mask


def pillow_bitmap32(side):
    """Pillow's 32-bit bitmap entry (bitmap_format="bmp"), which has no AND mask."""
    out = io.BytesIO()
    rgba(side, (200, 40, 30, 180)).save(out, "ICO", sizes=[(side, side)], bitmap_format="bmp")
    return out.getvalue()


def bitmap8(side, used, index):
    """An 8-bit entry of `used` colours whose every pixel has `index`."""
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 8, 0, 0, 0, 0, used, 0)
    table = b"".join(bytes([i, 255 - i, 128, 0]) for i in range(used))
    pixels = bytes([index]) * (side * side)
    mask = b"\0" * (((side + 31) // 32) * 4 * side)
    return header + table + pixels + mask


def icon_file(entries, kind=1, reserved=0):
    """entries: (width, height, colour count, planes/hot x, bits/hot y, data)."""
    out = struct.pack("<HHH", 0, kind, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for w, h, colours, planes, bits, data in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, colours, reserved, planes, bits, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def rgba(side, colour=(200, 40, 30, 255)):
    return Image.new("RGBA", (side, side), colour)


def with_count(data, count):
    """The file with its directory's count of images changed."""
    out = bytearray(data)
    struct.pack_into("<H", out, 4, count)
    return bytes(out)


def with_offset(data, record, offset):
    """The file with one record's offset changed."""
    out = bytearray(data)
    struct.pack_into("<I", out, 6 + 16 * record + 12, offset)
    return bytes(out)


def one_bitmap():
    return icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16))])


def two_bitmaps():
    return icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16)), (16, 16, 0, 1, 32, bitmap32(16, 16, (1, 2, 3, 255)))])


# name, file name, bytes, expected text (part of a note or defect), defect?,
# the outside readers that each fail on it (defects; for a note, the readers
# it names as refusing the file, which every other reader opens).
def rows():
    return [
        # Every reader opens these: notes.
        ("non-square entry", "wide.ico", icon_file([(32, 16, 0, 1, 32, bitmap32(32, 16))]),
         "正方形ではありません（ディレクトリ 32×16）", False, None),
        ("PNG entry in RGB", "rgb.ico", icon_file([(0, 0, 0, 1, 32, png(Image.new("RGB", (256, 256), (9, 99, 199))))]),
         "PNG が 8 ビット RGBA ではありません（色の種類 2、ビット深度 8）", False, None),
        ("PNG entry in palette colours", "palette.ico",
         icon_file([(0, 0, 0, 1, 32, png(rgba(256).convert("P")))]),
         "PNG が 8 ビット RGBA ではありません（色の種類 3", False, None),
        ("PNG entry in grey", "grey.ico", icon_file([(0, 0, 0, 1, 32, png(Image.new("L", (256, 256), 90)))]),
         "PNG が 8 ビット RGBA ではありません（色の種類 0", False, None),
        ("two entries of one size and depth", "twice.ico",
         icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16)), (16, 16, 0, 1, 32, bitmap32(16, 16, (1, 2, 3, 255)))]),
         "画像 1 と画像 2 は大きさ（16×16）も色深度（32 ビット）も同じです", False, None),
        ("reserved byte set", "reserved.ico", icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16))], reserved=255),
         "ディレクトリの予約バイトが 0 ではありません（255）", False, None),
        ("planes and depth 0", "zero.ico", icon_file([(16, 16, 0, 0, 0, bitmap32(16, 16))]),
         "面数と色深度が 0 です", False, None),
        # Readers size a bitmap by its width, height and depth: its size field
        # (biSizeImage) is read by none of them.
        ("size field that fits no rule", "sizefield.ico", icon_file([(16, 16, 0, 1, 32, bitmap32_with(16, 16, size_image=1000))]),
         "画像の大きさの欄 1000 がどの決まりにも合いません", False, None),
        # A hot spot on the column just past the entry's last: X takes such a
        # cursor (it refuses only a hot spot past the width or height), and
        # so GTK makes it.
        ("hot spot just past the last column", "edge.cur", icon_file([(16, 16, 0, 16, 5, bitmap32(16, 16))], kind=2),
         "ホットスポット 16,5 が画像（16×16）の端のすぐ外にあります", False, None),
        # A 32-bit bitmap is drawn by its alpha: Pillow writes it without an
        # AND mask, and Pillow, ImageMagick and gdk-pixbuf read it with its
        # mask cut short or left out; icotool alone refuses it.
        ("32-bit bitmap without an AND mask", "nomask32.ico", pillow_bitmap32(16),
         "32 ビットのビットマップに AND マスクがありません", False, ["icotool"]),
        ("32-bit bitmap whose AND mask is cut short", "cutmask32.ico",
         icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16)[:-4])]),
         "32 ビットのビットマップの AND マスクが足りません（64 バイト要るところ 60 バイト）", False, ["icotool"]),
        # Readers fail on these: defects.
        # What is no icon file: every reader refuses it.
        ("file shorter than its directory", "short.ico", one_bitmap()[:4],
         "ファイルが短すぎます", True, ["pillow", "icotool", "imagemagick", "gdk-pixbuf"]),
        ("type neither icon nor cursor", "type.ico", icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16))], kind=3),
         "ICO でも CUR でもありません（先頭の値 0、種類 3）", True, ["pillow", "icotool", "imagemagick", "gdk-pixbuf"]),
        ("directory of no image", "empty.ico", with_count(one_bitmap()[:6], 0),
         "画像が1つもありません", True, ["pillow", "icotool", "imagemagick", "gdk-pixbuf"]),
        ("directory past the end of the file", "count.ico", with_count(one_bitmap()[:22], 3),
         "ディレクトリ（画像 3 個、54 バイト）がファイルの終わり（22 バイト）を越えています", True,
         ["pillow", "icotool", "imagemagick", "gdk-pixbuf"]),
        ("entry inside the directory", "inside.ico", with_offset(one_bitmap(), 0, 10),
         "画像 1: ディレクトリに重なっています（位置 10）", True, ["pillow", "icotool", "imagemagick", "gdk-pixbuf"]),
        # The second entry starts inside the first: Pillow, icotool and
        # ImageMagick read a broken header there.
        ("entries that overlap", "overlap.ico", with_offset(two_bitmaps(), 1, 38 + 100),
         "画像 1 と画像 2 が重なっています", True, ["pillow", "icotool", "imagemagick"]),
        ("PNG entry without its IHDR", "ihdr.ico",
         icon_file([(48, 48, 0, 1, 32, png(rgba(48))[:12] + b"IHDX" + png(rgba(48))[16:])]),
         "PNG が壊れています（IHDR がありません）", True, ["pillow", "icotool", "imagemagick"]),
        ("PNG entry cut short", "pngcut.ico", icon_file([(48, 48, 0, 1, 32, png(rgba(48))[:40])]),
         "PNG が壊れていて読めません", True, ["pillow", "icotool", "imagemagick"]),
        # A header of 12 bytes (the old BITMAPCOREHEADER): Pillow and icotool
        # refuse it.
        ("bitmap without BITMAPINFOHEADER", "core.ico",
         icon_file([(16, 16, 0, 1, 32, struct.pack("<I", 12) + bitmap32(16, 16)[4:])]),
         "BITMAPINFOHEADER がありません", True, ["pillow", "icotool"]),
        ("colour plane cut short", "plane.ico", icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16)[:500])]),
         "ビットマップが壊れています（色のデータ 1064 バイトに対して 500 バイトしかありません）", True,
         ["pillow", "icotool", "imagemagick"]),
        # Pillow's ICO reader, which takes a .ico, refuses a file of type 2.
        ("cursor named .ico", "cursor.ico", icon_file([(16, 16, 0, 3, 3, bitmap32(16, 16))], kind=2),
         "種類はカーソル（2）ですが、名前の拡張子は .ico です", True, ["pillow-as-ico"]),
        # Pillow's CUR reader, which takes a .cur, refuses a file of type 1.
        ("icon named .cur", "icon.cur", icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16))]),
         "種類はアイコン（1）ですが、名前の拡張子は .cur です", True, ["pillow-as-cur"]),
        # icotool and ImageMagick refuse the colour index past the table.
        ("index past the colour table", "index.ico", icon_file([(16, 16, 16, 1, 8, bitmap8(16, 16, 200))]),
         "256 個の画素の色の番号（最大 200）が色の数 16 を越えています", True, ["icotool", "imagemagick"]),
        # A cut entry: Pillow and ImageMagick fail to read it, icotool warns.
        ("entry past the end", "cut.ico", icon_file([(16, 16, 0, 1, 32, bitmap32(16, 16))])[:-200],
         "ファイルの終わりを越えています", True, ["pillow", "icotool", "imagemagick"]),
        # gdk-pixbuf's ICO loader reads the cursor and gives its hot spot
        # (x_hot, y_hot); GTK asks X for the cursor, X refuses a hot spot
        # past the image (BadMatch) and GTK ends the program.
        ("hot spot past the entry", "outside.cur", icon_file([(16, 16, 0, 17, 3, bitmap32(16, 16))], kind=2),
         "ホットスポット 17,3 が画像（16×16）の外にあります", True, ["gtk-cursor"]),
        # gdk-pixbuf's ICO loader refuses an entry whose bitmap is not the
        # size that its record says.
        ("directory size other than the bitmap's", "size.ico", icon_file([(20, 20, 0, 1, 32, bitmap32(16, 16))]),
         "ディレクトリの大きさ 20×20 が画像の大きさ 16×16 と違います", True, ["gdk-pixbuf"]),
        # Chromium draws nothing of a PNG entry whose record gives another
        # size than the PNG's own (Pillow warns and takes the PNG's size).
        ("PNG entry of another size than its record", "pngsize.ico",
         icon_file([(32, 32, 0, 1, 32, png(rgba(48)))]),
         "ディレクトリの大きさ 32×32 が画像の大きさ 48×48 と違います", True, ["chromium"]),
        # A bitmap header whose height is not the image's and the mask's:
        # icotool warns, gdk-pixbuf refuses it.
        ("bitmap height not twice the image's", "height.ico", icon_file([(16, 16, 0, 1, 32, bitmap32_with(16, 16, height=16))]),
         "ビットマップの高さ 16 が画像の高さ 16 の2倍ではありません", True, ["icotool", "gdk-pixbuf"]),
        # icotool refuses a bitmap header of 0 planes.
        ("bitmap of 0 planes", "planes.ico", icon_file([(16, 16, 0, 1, 32, bitmap32_with(16, 16, planes=0))]),
         "ビットマップが壊れています（幅 16、面数 0", True, ["icotool"]),
        # An AND mask cut short in a bitmap that is drawn through it:
        # icotool and ImageMagick refuse it.
        ("AND mask cut short", "mask.ico", icon_file([(16, 16, 0, 1, 8, bitmap8(16, 256, 3)[:-4])]),
         "AND マスクが足りません（64 バイト要るところ 60 バイト）", True, ["icotool", "imagemagick"]),
        ("AND mask of a 24-bit bitmap cut short", "mask24.ico", icon_file([(16, 16, 0, 1, 24, bitmap24(16, 16)[:-4])]),
         "AND マスクが足りません（64 バイト要るところ 60 バイト）", True, ["icotool", "imagemagick"]),
        # Pillow takes the depth from the record: read as 32 bits, the 8-bit
        # bitmap is too short for it and Pillow fails.
        ("directory depth 32 over an 8-bit bitmap", "depth.ico", icon_file([(16, 16, 0, 1, 32, bitmap8(16, 256, 3))]),
         "ディレクトリの色深度 32 が画像の色深度 8 と違います", True, ["pillow"]),
    ]


# ---------------------------------------------------------- the readers

def pillow_fails(path, formats=None):
    """True if Pillow cannot read every entry of the file."""
    try:
        with Image.open(path, formats=formats) as im:
            # An icon is read at each of its sizes; a cursor (whose size
            # Pillow does not let be chosen) at the one Pillow takes.
            for size in sorted(im.info.get("sizes", ())):
                im.size = size
                im.load()
            im.load()
        return False
    except Exception:   # noqa: BLE001 - any failure of the reader counts
        return True


def icotool_fails(path):
    """True if icotool refuses the file or warns about it."""
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run(["icotool", "-x", "-o", out, path], capture_output=True, text=True)
        return run.returncode != 0 or run.stderr.strip() != ""


def magick_fails(path):
    """True if ImageMagick cannot convert the file or warns about it."""
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([MAGICK, path, os.path.join(out, "x-%d.png")], capture_output=True, text=True)
        return run.returncode != 0 or run.stderr.strip() != ""


_pixbuf = None


def has_png_entry(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 6:
        return False
    count = struct.unpack_from("<H", data, 4)[0]
    for i in range(count):
        if 6 + 16 * i + 16 > len(data):
            break
        offset = struct.unpack_from("<I", data, 6 + 16 * i + 12)[0]
        if data[offset:offset + 8] == b"\x89PNG\r\n\x1a\n":
            return True
    return False


def pixbuf_fails(path):
    """True if gdk-pixbuf's ICO loader refuses the file. It reads no PNG
    entry at all (of any colour type), so it is asked only about files of
    bitmaps."""
    global _pixbuf
    if _pixbuf is None:
        _pixbuf = ctypes.CDLL("libgdk_pixbuf-2.0.so.0")
        _pixbuf.gdk_pixbuf_new_from_file.restype = ctypes.c_void_p
        _pixbuf.gdk_pixbuf_new_from_file.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
        _pixbuf.g_object_unref.argtypes = [ctypes.c_void_p]
    error = ctypes.c_void_p()
    pixbuf = _pixbuf.gdk_pixbuf_new_from_file(path.encode(), ctypes.byref(error))
    if not pixbuf:
        return True
    _pixbuf.g_object_unref(pixbuf)
    return False


# The cursor as GTK 3 makes it: gdk-pixbuf reads the file and its hot spot,
# GTK asks X for the cursor; an X error ends the program (status 1).
GTK_CURSOR = r"""
import ctypes, sys
gdk = ctypes.CDLL("libgdk-3.so.0")
pixbuf = ctypes.CDLL("libgdk_pixbuf-2.0.so.0")
gdk.gdk_init_check.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
if not gdk.gdk_init_check(None, None):
    sys.exit(3)
gdk.gdk_display_get_default.restype = ctypes.c_void_p
display = gdk.gdk_display_get_default()
pixbuf.gdk_pixbuf_new_from_file.restype = ctypes.c_void_p
pixbuf.gdk_pixbuf_new_from_file.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
picture = pixbuf.gdk_pixbuf_new_from_file(sys.argv[1].encode(), None)
if not picture:
    sys.exit(2)
gdk.gdk_cursor_new_from_pixbuf.restype = ctypes.c_void_p
gdk.gdk_cursor_new_from_pixbuf.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
cursor = gdk.gdk_cursor_new_from_pixbuf(display, picture, -1, -1)
gdk.gdk_x11_cursor_get_xcursor.restype = ctypes.c_ulong
gdk.gdk_x11_cursor_get_xcursor.argtypes = [ctypes.c_void_p]
gdk.gdk_x11_cursor_get_xcursor(cursor)
gdk.gdk_display_sync.argtypes = [ctypes.c_void_p]
gdk.gdk_display_sync(display)
"""

_display = {}


def start_x():
    """An Xvfb of our own on a free display (its lock file names our server)."""
    first = 100 + os.getpid() % 800
    for number in range(first, first + 40):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-nolisten", "tcp", "-noreset"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if server.poll() is not None:
                break
            try:
                with open(f"/tmp/.X{number}-lock") as lock:
                    owner = int(lock.read().strip())
            except (OSError, ValueError):
                owner = None
            if owner is not None and owner != server.pid:
                break
            if owner == server.pid and subprocess.run(["xdpyinfo", "-display", f":{number}"],
                                                      capture_output=True).returncode == 0:
                _display["server"] = server
                _display["name"] = f":{number}"
                return
            time.sleep(0.05)
        server.kill()
        server.wait()
    raise SystemExit("found no free display for Xvfb")


def stop_x():
    if "server" in _display:
        _display["server"].kill()
        _display["server"].wait()


def gtk_cursor_fails(path):
    """True if GTK cannot make an X cursor of the file."""
    env = dict(os.environ, DISPLAY=_display["name"])
    run = subprocess.run(["/usr/bin/python3", "-c", GTK_CURSOR, path], env=env, capture_output=True, text=True)
    if run.returncode == 3:
        raise SystemExit("GTK did not start on " + _display["name"])
    return run.returncode != 0


def is_cursor(path):
    with open(path, "rb") as f:
        head = f.read(4)
    return len(head) == 4 and struct.unpack("<HH", head) == (0, 2)


# A page that draws the icon into a canvas of its own size and tells whether
# any pixel of it is not transparent.
CHROMIUM_PAGE = """<!DOCTYPE html><html><body><pre id="out">pending</pre>
<script>
function drawn(img) {
  const c = document.createElement("canvas");
  c.width = img.naturalWidth; c.height = img.naturalHeight;
  const g = c.getContext("2d"); g.drawImage(img, 0, 0);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  let any = false;
  for (let i = 3; i < d.length; i += 4) any = any || d[i] !== 0;
  document.getElementById("out").textContent = any ? "drawn" : "nothing drawn";
}
</script>
<img src="icon.ico" onload="drawn(this)" onerror="document.getElementById('out').textContent = 'error'">
</body></html>"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def chromium_fails(path):
    """True if headless chromium shows nothing of the icon (an error, or
    every pixel transparent)."""
    folder = tempfile.mkdtemp(prefix="mozario-odd-icon-")
    try:
        shutil.copyfile(path, os.path.join(folder, "icon.ico"))
        with open(os.path.join(folder, "page.html"), "w") as page:
            page.write(CHROMIUM_PAGE)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            args = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", f"--user-data-dir={folder}/profile",
                    "--virtual-time-budget=10000", "--dump-dom",
                    f"http://127.0.0.1:{server.server_address[1]}/page.html"]
            if os.geteuid() == 0:
                args.insert(1, "--no-sandbox")
            run = subprocess.run(args, capture_output=True, text=True, timeout=120)
        finally:
            server.shutdown()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if '<pre id="out">drawn</pre>' in run.stdout:
        return False
    if '<pre id="out">nothing drawn</pre>' in run.stdout or '<pre id="out">error</pre>' in run.stdout:
        return True
    raise SystemExit(f"chromium gave no answer (status {run.returncode}): {run.stderr[-1000:]}")


READERS = {
    "chromium": chromium_fails,
    "pillow": pillow_fails,
    "pillow-as-ico": lambda path: pillow_fails(path, ["ICO"]),
    "pillow-as-cur": lambda path: pillow_fails(path, ["CUR"]),
    "icotool": icotool_fails,
    "imagemagick": magick_fails,
    "gdk-pixbuf": pixbuf_fails,
    "gtk-cursor": gtk_cursor_fails,
}


def failing_readers(path):
    """The outside readers that fail on the file (GTK's cursor for a cursor)."""
    return [name for name in readers_of(path) if READERS[name](path)]


def readers_of(path):
    """The outside readers that are asked about the file."""
    return (["pillow", "icotool", "imagemagick"] + ([] if has_png_entry(path) else ["gdk-pixbuf"])
            + (["gtk-cursor"] if is_cursor(path) else []))


def check(convert, path):
    run = subprocess.run([convert, "--check", path], capture_output=True, text=True)
    defects = [line.strip()[len("欠陥: "):] for line in run.stdout.splitlines() if line.strip().startswith("欠陥: ")]
    notes = [line.strip()[len("注意: "):] for line in run.stdout.splitlines() if line.strip().startswith("注意: ")]
    return run, defects, notes


def check_table(convert, work):
    for name, file_name, data, expected, defect, readers in rows():
        path = os.path.join(work, file_name)
        with open(path, "wb") as f:
            f.write(data)
        run, defects, notes = check(convert, path)
        # What a file holds is told on the listing, and the error output has
        # the summary alone: no decoder's own words reach it.
        if run.stderr not in ("1 個のファイルに欠陥はありません。\n", "1 個のファイルのうち 1 個に欠陥があります。\n"):
            fail(f"{name}: --check wrote to the error output: {run.stderr}")
        if defect:
            if run.returncode != 1 or not any(expected in d for d in defects):
                fail(f"{name}: --check missed the defect «{expected}»\n{run.stdout}{run.stderr}")
            for each in readers:
                if not READERS[each](path):
                    fail(f"{name}: {each} does not fail on it: no reader confirms the defect")
        else:
            if run.returncode != 0 or defects:
                fail(f"{name}: --check gives defects on a file every reader opens\n{run.stdout}{run.stderr}")
            if not any(expected in n for n in notes):
                fail(f"{name}: --check did not note «{expected}»\n{run.stdout}")
            for reader in readers_of(path):
                # icotool warns about what it takes as unusual (a reserved byte,
                # planes 0): it still extracts every entry.
                if reader == "icotool" and name in ("reserved byte set", "planes and depth 0", "PNG entry in grey"):
                    continue
                refuses = READERS[reader](path)
                if reader in (readers or []):
                    if not refuses:
                        fail(f"{name}: {reader} reads it, though the note says it does not")
                elif refuses:
                    fail(f"{name}: {reader} does not read it, so it is no fixture of a sound file")
    print(f"odd files: {len(rows())} checked")


def check_installed(convert):
    found = []
    for root, _, files in os.walk("/usr"):
        for f in files:
            if f.lower().endswith((".ico", ".cur")):
                path = os.path.join(root, f)
                if os.path.isfile(path) and not os.path.islink(path):
                    found.append(path)
    defective = 0
    for path in sorted(found):
        run, defects, _ = check(convert, path)
        if run.returncode not in (0, 1):
            fail(f"{path}: --check status {run.returncode}\n{run.stderr}")
        if not defects:
            continue
        defective += 1
        # Each file with a defect must be one that an outside reader fails
        # on or warns about.
        # Chromium, slower to start, is asked only when no other fails.
        readers = failing_readers(path) or (["chromium"] if chromium_fails(path) else [])
        if not readers:
            fail(f"{path}: --check lists defects that no outside reader confirms:\n  " + "\n  ".join(defects))
        print(f"  {path}: {'; '.join(defects)} [{', '.join(readers) or 'no reader fails'}]")
    print(f"installed icons: {len(found)} files checked, {defective} with defects, each confirmed by an outside reader")


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: check_odd_icons.py MOZARIO_CONVERT")
    convert = sys.argv[1]
    start_x()
    try:
        with tempfile.TemporaryDirectory() as work:
            check_table(convert, work)
        check_installed(convert)
    finally:
        stop_x()
    passed = 0 if failures else 1
    print(f"{passed} passed, {1 - passed} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

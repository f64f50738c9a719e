#!/usr/bin/python3
"""End-to-end tests of mozario: the real program in its own X server.

Every case starts its own Xvfb on a free display, drives the program with
xdotool as a user would (clicks at the controls' places in the window, typing
in Qt's own file dialog, Return for message boxes), checks what comes out (the
screen, the saved files as Pillow and icotool read them) and stops everything
it started, by PID, also when it fails.

    mozario_e2e.py --app BIN --dragsource BIN --out DIR CASE
    mozario_e2e.py --app BIN --out DIR --screenshot FILE

CASE is one of the names in CASES. Screenshots of each step go to DIR.
"""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image, ImageDraw

WINDOW_TITLE = "モザリオ"
TITLE_PATTERN = "^モザリオ$"

# The controls that the tests press: left, top, width, height in the window.
CONTROLS = {
    "PasteImage": (8, 8, 97, 25),
    "OpenPicture": (8, 32, 97, 25),
    "MaskColor": (136, 8, 73, 33),
    "作成 crop": (48, 64, 57, 33),
    "作成 shrunk": (48, 112, 57, 33),
    "256色で保存": (7, 170, 97, 37),
    "16色で保存": (8, 150, 97, 18),
}
# The zoom view's drawing area: 192 × 192 pixels, six to a cell.
ZOOM_ORIGIN = (218, 10)
ZOOM_CELL = 6
# A bare part of the window, between the swatch and the check area.
BARE_SPOT = (160, 44)

LIGHT_GREY = (192, 192, 192)
ICO256_SIZE = 2238
ICO16_SIZE = 766

TIMEOUT = 20.0


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=TIMEOUT, interval=0.1):
    """Polls probe() until it returns something true; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def die_with_parent():
    # PR_SET_PDEATHSIG: a child that outlives a killed test run still ends.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)


# --- pictures ----------------------------------------------------------------

def quadrant_icon():
    """32×32: light grey with four blocks of colours that every palette holds."""
    image = Image.new("RGB", (32, 32), LIGHT_GREY)
    draw = ImageDraw.Draw(image)
    draw.rectangle((3, 3, 13, 13), fill=(255, 0, 0))
    draw.rectangle((18, 3, 28, 13), fill=(0, 0, 255))
    draw.rectangle((3, 18, 13, 28), fill=(255, 255, 0))
    draw.rectangle((18, 18, 28, 28), fill=(0, 0, 0))
    draw.line((0, 31, 31, 31), fill=(255, 255, 255))
    return image


def banded_picture():
    """64×48, not square: red left half, blue right half, green bottom rows."""
    image = Image.new("RGB", (64, 48), (255, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rectangle((32, 0, 63, 47), fill=(0, 0, 255))
    draw.rectangle((0, 36, 63, 47), fill=(0, 160, 0))
    return image


# Cells of the zoom view that lie well inside one band of banded_picture().
BANDED_CELLS = [((4, 4), (255, 0, 0)), ((12, 20), (255, 0, 0)),
                ((20, 4), (0, 0, 255)), ((28, 20), (0, 0, 255)),
                ((4, 29), (0, 160, 0)), ((27, 30), (0, 160, 0))]


def white_picture():
    """48×48 on white: an apple, for the typical road. Its colours are all in
    the fixed palette, so the 256-colour file keeps them exactly."""
    image = Image.new("RGB", (48, 48), (255, 255, 255))
    draw = ImageDraw.Draw(image)
    draw.ellipse((6, 12, 41, 45), fill=(224, 32, 64))
    draw.ellipse((14, 18, 22, 26), fill=(224, 160, 192))
    draw.line((24, 13, 26, 4), fill=(96, 64, 0), width=3)
    draw.ellipse((27, 2, 39, 10), fill=(32, 160, 64))
    return image


def cells_of_32(image):
    """The zoom view cell (x, y) -> colour for a picture of exactly 32×32."""
    return [((x, y), image.getpixel((x, y))) for y in (1, 8, 20, 25) for x in (1, 8, 23, 30)]


# --- one X session -----------------------------------------------------------

class Session:
    def __init__(self, app, out_dir, name, dragsource=None):
        self.app = str(Path(app).resolve())
        self.dragsource = str(Path(dragsource).resolve()) if dragsource else None
        self.out_dir = Path(out_dir)
        self.out_dir.mkdir(parents=True, exist_ok=True)
        self.name = name
        for old in self.out_dir.glob(f"{name}-*.png"):
            old.unlink()
        self.shots = 0
        self.procs = []
        self.tmp = Path(tempfile.mkdtemp(prefix="mozario-e2e-"))
        self.log_path = self.out_dir / f"{name}.log"
        self.log = open(self.log_path, "w", encoding="utf-8")
        home = self.tmp / "home"
        runtime = self.tmp / "runtime"
        home.mkdir()
        runtime.mkdir(mode=0o700)
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("QT_", "WAYLAND_", "XDG_")) and key != "DISPLAY"}
        self.env.update(HOME=str(home), XDG_RUNTIME_DIR=str(runtime),
                        XDG_CONFIG_HOME=str(home / ".config"), LC_ALL="C.UTF-8", LANG="C.UTF-8",
                        QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1")
        if "ASAN_OPTIONS" in self.env:
            # libxkbcommon-x11 hands strndup() atom names that are not
            # terminated within their buffer; under strict string checks that
            # stops every X client of a sanitizer build while Qt connects.
            self.env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        self.app_proc = None
        self.main = None

    # processes
    def spawn(self, argv, **kwargs):
        kwargs.setdefault("stdout", self.log)
        kwargs.setdefault("stderr", self.log)
        proc = subprocess.Popen(argv, env=self.env, preexec_fn=die_with_parent, **kwargs)
        self.procs.append(proc)
        return proc

    def stop(self, proc):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if proc in self.procs:
            self.procs.remove(proc)

    def close(self):
        for proc in reversed(list(self.procs)):
            self.stop(proc)
        self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start_x(self):
        """Starts Xvfb on a free display and waits until it answers.

        The display number is chosen here rather than by Xvfb's -displayfd,
        whose search races with other servers starting at the same moment.
        Xvfb takes a display by its lock file, atomically; the lock file then
        names our server's PID, which tells that the display is ours."""
        first = 100 + os.getpid() % 800
        for number in range(first, first + 40):
            if Path(f"/tmp/.X{number}-lock").exists():
                continue
            # -noreset: without it the server resets whenever its last client
            # leaves, and refuses connections meanwhile.
            server = self.spawn(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-noreset"])
            self.env["DISPLAY"] = f":{number}"

            def answers():
                if server.poll() is not None:
                    return "ended"
                try:
                    owner = int(Path(f"/tmp/.X{number}-lock").read_text().strip())
                except (OSError, ValueError):
                    return None
                if owner != server.pid:
                    return "taken"
                ok = subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode
                return "ready" if ok == 0 else None
            state = wait_for(f"Xvfb to answer on :{number}", answers)
            if state == "ready":
                print(f"{self.name}: Xvfb on :{number}", flush=True)
                return
            self.stop(server)
            del self.env["DISPLAY"]
        raise Failure("found no free display for Xvfb")

    def run(self, argv, timeout=10, check=True):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(map(str, argv))} failed ({result.returncode}): "
                          f"{result.stderr.strip()}")
        return result.stdout

    # the clipboard
    def own_clipboard(self, path, mime):
        argv = ["xclip", "-quiet", "-selection", "clipboard"]
        if mime:
            argv += ["-t", mime]
        owner = self.spawn(argv + ["-i", str(path)])
        wanted = mime or "UTF8_STRING"

        def offered():
            if owner.poll() is not None:
                raise Failure(f"xclip ended with {owner.returncode}")
            return wanted in self.run(["xclip", "-o", "-selection", "clipboard",
                                       "-t", "TARGETS"], check=False).split()
        wait_for(f"the clipboard to offer {wanted}", offered)

    # windows
    def xdo(self, *args, check=True):
        return self.run(["xdotool", *map(str, args)], check=check)

    def visible(self, pattern="."):
        """The shown windows whose name matches PATTERN. A window that goes
        away while xdotool looks at it makes the search fail; it is repeated."""
        for _attempt in range(20):
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                                    env=self.env, capture_output=True, text=True, timeout=10)
            if result.returncode == 0 or not result.stderr.strip():
                return set(result.stdout.split())
            time.sleep(0.05)
        raise Failure(f"xdotool search keeps failing: {result.stderr.strip()}")

    def title(self, window):
        return self.xdo("getwindowname", window).strip()

    def geometry(self, window):
        values = dict(line.split("=", 1) for line in self.xdo(
            "getwindowgeometry", "--shell", window).split())
        return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def new_window(self, before, what):
        """Waits for a visible window that was not there before."""
        window = wait_for(what, lambda: sorted(self.visible() - before - {self.main}))[0]
        print(f'{self.name}: {what}: window {window} "{self.title(window)}"', flush=True)
        return window

    def gone(self, window, what):
        wait_for(what, lambda: window not in self.visible())

    def start_app(self, *args):
        self.app_proc = self.spawn([self.app, *map(str, args)], cwd=self.tmp)

        def found():
            if self.app_proc.poll() is not None:
                raise Failure(f"mozario ended at start-up with {self.app_proc.returncode}")
            return sorted(self.visible(TITLE_PATTERN))
        windows = wait_for(f'the window "{WINDOW_TITLE}"', found)
        if len(windows) != 1:
            raise Failure(f"expected one window named {WINDOW_TITLE}, found {windows}")
        self.main = windows[0]
        x, y, width, height = self.geometry(self.main)
        print(f"{self.name}: window {self.main} at {x},{y} size {width}×{height}", flush=True)
        if (width, height) != (417, 209):
            raise Failure(f"the window's client area is {width}×{height}, not 417×209")
        # Drawn: the controls show more than the one colour of a fresh window.
        wait_for("the window to be drawn",
                 lambda: len(self.grab(self.main).getcolors(maxcolors=1 << 16) or range(2)) > 8)
        return self.main

    def alive(self):
        if self.app_proc.poll() is not None:
            raise Failure(f"mozario ended with {self.app_proc.returncode}")
        if self.main not in self.visible(TITLE_PATTERN):
            raise Failure("the main window is no longer shown")

    def click(self, window, x, y):
        self.xdo("mousemove", "--window", window, x, y, "click", "1")

    def press(self, control):
        left, top, width, height = CONTROLS[control]
        self.click(self.main, left + width // 2, top + height // 2)

    def focus(self, window):
        """Gives WINDOW the keyboard and waits until the X server says so."""
        x, y, width, height = self.geometry(window)
        self.xdo("mousemove", x + width // 2, y + min(height - 5, 12))

        def focused():
            self.xdo("windowfocus", window)
            return self.xdo("getwindowfocus", "-f").strip() == window
        wait_for(f"window {window} to take the keyboard", focused)

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdo("type", "--delay", "15", text)

    # screenshots
    def screenshot(self, label, window="root"):
        self.shots += 1
        path = self.out_dir / f"{self.name}-{self.shots:02d}-{label}.png"
        self.run(["/usr/bin/import", "-window", window, str(path)], timeout=20)
        return path

    def grab(self, window):
        path = self.tmp / "grab.png"
        self.run(["/usr/bin/import", "-window", window, str(path)], timeout=20)
        with Image.open(path) as image:
            return image.convert("RGB")

    # the zoom view
    def zoom_mismatches(self, cells, tolerance=2):
        image = self.grab(self.main)
        wrong = []
        for (cx, cy), want in cells:
            got = image.getpixel((ZOOM_ORIGIN[0] + ZOOM_CELL * cx + ZOOM_CELL // 2,
                                  ZOOM_ORIGIN[1] + ZOOM_CELL * cy + ZOOM_CELL // 2))
            if max(abs(g - w) for g, w in zip(got, want)) > tolerance:
                wrong.append(f"cell {cx},{cy}: {got} instead of {want}")
        return wrong

    def wait_zoom_shows(self, cells, what):
        last = []

        def probe():
            last[:] = self.zoom_mismatches(cells)
            return not last
        try:
            wait_for(what, probe, timeout=10)
        except Failure as error:
            raise Failure(f"{error}: {'; '.join(last)}") from None

    def zoom_region(self):
        image = self.grab(self.main)
        x, y = ZOOM_ORIGIN
        return image.crop((x, y, x + 32 * ZOOM_CELL, y + 32 * ZOOM_CELL))

    # dialogs
    def save_dialog(self, control):
        before = self.visible()
        self.press(control)
        dialog = self.new_window(before, f'the save dialog of "{control}"')
        self.focus(dialog)
        return dialog

    def message_box(self, before, what):
        box = self.new_window(before, what)
        return box, self.title(box)

    def wait_file(self, path, size):
        def probe():
            return path.exists() and path.stat().st_size == size
        try:
            wait_for(f"{path.name} of {size} bytes", probe)
        except Failure:
            actual = path.stat().st_size if path.exists() else "no file"
            raise Failure(f"{path} is not {size} bytes: {actual}") from None

    # drags from another program
    def drag(self, files, target):
        """Drags FILES from the drag source onto TARGET (x, y in the window)."""
        before = self.visible()
        source_proc = self.spawn([self.dragsource, "--at", "900,800", *map(str, files)])
        source = wait_for("the drag source", lambda: sorted(
            self.visible("^mozario-dragsource$") - before))[0]
        sx, sy, sw, sh = self.geometry(source)
        wx, wy, _, _ = self.geometry(self.main)
        start = (sx + sw // 2, sy + sh // 2)
        end = (wx + target[0], wy + target[1])
        self.xdo("mousemove", *start)
        self.xdo("mousedown", "1")
        steps = 12
        for i in range(1, steps + 1):
            self.xdo("mousemove", start[0] + (end[0] - start[0]) * i // steps,
                     start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.04)   # pace the motion so that the drag protocol keeps up
        self.xdo("mousemove", end[0] + 1, end[1])
        self.xdo("mousemove", *end)
        time.sleep(0.3)        # let the drop target answer the last position
        self.xdo("mouseup", "1")
        return source_proc, source


# --- what the saved files hold -------------------------------------------------

def icon_mismatches(rgba, source, transparent):
    wrong = []
    for y in range(32):
        for x in range(32):
            src = source.getpixel((x, y))
            r, g, b, a = rgba.getpixel((x, y))
            if src == transparent:
                if a != 0:
                    wrong.append(f"({x},{y}) should be transparent")
            elif a != 255 or (r, g, b) != src:
                wrong.append(f"({x},{y}) is {(r, g, b, a)}, not opaque {src}")
    return wrong


def check_icon_file(session, path, size, bit_depth, source, transparent):
    """Decodes PATH with Pillow and with icotool and compares it with SOURCE."""
    session.wait_file(path, size)
    with Image.open(path) as image:
        if image.format != "ICO" or image.size != (32, 32):
            raise Failure(f"{path.name}: Pillow reads {image.format} {image.size}")
        wrong = icon_mismatches(image.convert("RGBA"), source, transparent)
    if wrong:
        raise Failure(f"{path.name} as Pillow reads it: {len(wrong)} wrong pixels: {wrong[:5]}")

    listing = session.run(["icotool", "-l", str(path)]).split()
    expected = {"--width=32", "--height=32", f"--bit-depth={bit_depth}"}
    if not expected <= set(listing):
        raise Failure(f"{path.name}: icotool lists {listing}")
    extracted = session.tmp / f"{path.stem}-icotool"
    extracted.mkdir()
    session.run(["icotool", "-x", "-o", str(extracted), str(path)])
    pngs = sorted(extracted.glob("*.png"))
    if len(pngs) != 1:
        raise Failure(f"{path.name}: icotool extracted {pngs}")
    with Image.open(pngs[0]) as image:
        wrong = icon_mismatches(image.convert("RGBA"), source, transparent)
    if wrong:
        raise Failure(f"{path.name} as icotool reads it: {len(wrong)} wrong pixels: {wrong[:5]}")


# --- the cases -----------------------------------------------------------------

def case_clipboard_save(s):
    """A PNG on the clipboard, no argument: shown; 作成; both saves decode."""
    picture = quadrant_icon()
    png = s.tmp / "clip.png"
    picture.save(png)
    s.own_clipboard(png, "image/png")
    s.start_app()
    s.wait_zoom_shows(cells_of_32(picture), "the clipboard picture in the zoom view")
    s.screenshot("opened")

    s.press("作成 shrunk")
    # Confirmed unchanged, the proposed name is saved in the working folder.
    dialog = s.save_dialog("256色で保存")
    s.screenshot("save-dialog")
    s.key("Return")
    s.gone(dialog, "the save dialog to close")
    check_icon_file(s, s.tmp / "名称未設定.ico", ICO256_SIZE, 8, picture, LIGHT_GREY)

    # A typed path without extension gets ".ico" and the same bytes.
    typed = s.tmp / "typed256"
    dialog = s.save_dialog("256色で保存")
    s.key("ctrl+a")
    s.type(str(typed))
    s.key("Return")
    s.gone(dialog, "the save dialog to close")
    typed = typed.with_suffix(".ico")
    check_icon_file(s, typed, ICO256_SIZE, 8, picture, LIGHT_GREY)
    if typed.read_bytes() != (s.tmp / "名称未設定.ico").read_bytes():
        raise Failure("two 256-colour saves with no change in between differ")

    sixteen = s.tmp / "sixteen.ico"
    dialog = s.save_dialog("16色で保存")
    s.key("ctrl+a")
    s.type(str(sixteen))
    s.key("Return")
    s.gone(dialog, "the save dialog to close")
    check_icon_file(s, sixteen, ICO16_SIZE, 4, picture, LIGHT_GREY)
    s.screenshot("saved")
    s.alive()


def case_paste_text(s):
    """Only text on the clipboard: PasteImage warns, Return closes, nothing changes."""
    text = s.tmp / "words.txt"
    text.write_text("ただの文字です\n", encoding="utf-8")
    s.own_clipboard(text, None)
    s.start_app()
    empty = s.zoom_region()
    s.screenshot("opened")

    before = s.visible()
    s.press("PasteImage")
    box, title = s.message_box(before, "the message box of PasteImage")
    s.screenshot("message")
    if title != WINDOW_TITLE:
        raise Failure(f'the message box is titled "{title}", not "{WINDOW_TITLE}"')
    s.focus(box)
    s.key("Return")
    s.gone(box, "Return to close the message box")
    s.alive()
    if list(s.zoom_region().getdata()) != list(empty.getdata()):
        raise Failure("the zoom view changed although nothing was pasted")
    s.screenshot("after")


def case_command_line(s):
    """A quoted path with blanks and Japanese in it, named on the command line."""
    folder = s.tmp / "絵 の フォルダ"
    folder.mkdir()
    path = folder / "テスト 画像.png"
    banded_picture().save(path)
    s.start_app(path)
    s.wait_zoom_shows(BANDED_CELLS, "the command-line picture in the zoom view")
    s.screenshot("opened")
    s.screenshot("window", s.main)
    s.alive()


def case_drop(s):
    """Files dragged from another program onto the zoom view and the window."""
    first = s.tmp / "dropped.png"
    banded_picture().save(first)
    second_picture = quadrant_icon()
    second = s.tmp / "second.png"
    second_picture.save(second)
    text = s.tmp / "notes.txt"
    text.write_text("not a picture\n", encoding="utf-8")
    zoom_centre = (ZOOM_ORIGIN[0] + 96, ZOOM_ORIGIN[1] + 96)

    s.start_app()
    source, _ = s.drag([first], zoom_centre)
    s.wait_zoom_shows(BANDED_CELLS, "the dropped picture in the zoom view")
    s.screenshot("dropped-on-zoom")
    s.stop(source)

    # A text file first: refused, even though a picture follows it.
    before = s.visible()
    source, source_window = s.drag([text, second], zoom_centre)
    box, title = s.message_box(before | {source_window}, "the message of a bad drop")
    s.screenshot("bad-drop")
    # No title of its own: the platform captions it with the application's.
    if not title:
        raise Failure("the message box of the bad drop has no title at all")
    print(f'{s.name}: the bad drop\'s message box is titled "{title}"', flush=True)
    s.focus(box)
    s.key("Return")
    s.gone(box, "Return to close the message box")
    s.stop(source)
    s.alive()
    s.wait_zoom_shows(BANDED_CELLS, "the earlier picture to stay after the bad drop")

    source, _ = s.drag([second], BARE_SPOT)
    s.wait_zoom_shows(cells_of_32(second_picture), "the picture dropped on the window")
    s.screenshot("dropped-on-window")
    s.stop(source)
    s.alive()


def case_overwrite(s):
    """Saving onto an existing file asks first; No keeps the old bytes."""
    picture = white_picture()
    path = s.tmp / "white.png"
    picture.save(path)
    existing = s.tmp / "existing.ico"
    old = b"an older file that must survive\n"
    existing.write_bytes(old)

    s.start_app(path)
    s.wait_zoom_shows([((1, 1), (255, 255, 255))], "the picture in the zoom view")
    # The typical road: pick white from the zoom view, then 作成 beside the crop view.
    s.press("MaskColor")
    s.click(s.main, ZOOM_ORIGIN[0] + 3, ZOOM_ORIGIN[1] + 3)
    s.press("作成 crop")

    for answer in ("No", "Yes"):
        dialog = s.save_dialog("256色で保存")
        s.key("ctrl+a")
        s.type(str(existing))
        before = s.visible()
        s.key("Return")
        question = s.new_window(before, "the question before replacing the file")
        s.screenshot(f"replace-question-{answer.lower()}")
        s.focus(question)
        if answer == "No":
            s.key("Return")          # No is the default answer
            s.gone(question, "the question to close")
            if dialog not in s.visible():
                raise Failure("the save dialog closed after answering No")
            s.focus(dialog)
            s.key("Escape")
            s.gone(dialog, "the save dialog to close on Escape")
            if existing.read_bytes() != old:
                raise Failure("answering No changed the existing file")
        else:
            s.key("alt+y")
            s.gone(question, "the question to close")
            s.gone(dialog, "the save dialog to close")
            crop = picture.crop((0, 0, 32, 32))
            check_icon_file(s, existing, ICO256_SIZE, 8, crop, (255, 255, 255))
    s.screenshot("after")
    s.alive()


CASES = {
    "clipboard_save": case_clipboard_save,
    "paste_text": case_paste_text,
    "command_line": case_command_line,
    "drop": case_drop,
    "overwrite": case_overwrite,
}


def docs_screenshot(s, target):
    """The window on the typical road, for the README."""
    path = s.tmp / "picture.png"
    white_picture().save(path)
    s.start_app(path)
    s.wait_zoom_shows([((1, 1), (255, 255, 255))], "the picture in the zoom view")
    s.press("MaskColor")
    s.click(s.main, ZOOM_ORIGIN[0] + 3, ZOOM_ORIGIN[1] + 3)
    s.press("作成 shrunk")
    s.xdo("mousemove", "--window", s.main, 5, 5)
    shot = s.screenshot("docs", s.main)
    shutil.copyfile(shot, target)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True)
    parser.add_argument("--dragsource")
    parser.add_argument("--out", required=True)
    parser.add_argument("--screenshot", metavar="FILE")
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    args = parser.parse_args()
    if not args.case and not args.screenshot:
        parser.error("name a case or --screenshot")

    for tool in ("Xvfb", "xdpyinfo", "xdotool", "xclip", "icotool", "/usr/bin/import"):
        if not shutil.which(tool):
            print(f"missing tool: {tool} (scripts/setup-deps.sh installs it)", file=sys.stderr)
            return 1

    def on_signal(number, _frame):
        raise SystemExit(f"stopped by signal {number}")
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    name = args.case or "docs"
    session = Session(args.app, args.out, name, args.dragsource)
    try:
        session.start_x()
        if args.screenshot:
            docs_screenshot(session, args.screenshot)
        else:
            CASES[args.case](session)
        print(f"{name}: passed; screenshots in {session.out_dir}", flush=True)
        return 0
    except Failure as error:
        print(f"{name}: FAILED: {error}", file=sys.stderr, flush=True)
        if "DISPLAY" in session.env:
            try:
                print(f"  last screen: {session.screenshot('failure')}", file=sys.stderr)
            except (Failure, subprocess.SubprocessError):
                pass
        return 1
    finally:
        session.close()
        log = session.log_path.read_text(encoding="utf-8", errors="replace").strip()
        if log:
            print(f"--- output of the programs ({session.log_path}) ---\n{log}", file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main())

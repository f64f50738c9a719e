#!/usr/bin/python3
"""Makes the Debian package from a build, installs it on this machine, uses
what it installed, and removes it again.

    check_package.py CPACK BUILD_DIR VERSION

Needs root (it installs with apt-get); run as anyone else it says so and
exits 77, which ctest reports as skipped. It also skips, leaving the machine
alone, when a mozario package is installed already.

The package must be mozario_VERSION_ARCH.deb with the fields Debian policy
asks for, Depends from dpkg-shlibdeps and the decoders opened at run time,
and pass lintian with no error and no warning. Installed with `apt-get
install ./mozario_….deb`: mozario-convert answers --version and converts
pictures (PNG, and HEIC and JPEG XL through the libraries it opens itself);
both manual pages open with `man -l` and through man's own search; the window
starts under the offscreen platform with a picture, reads it (libtiff's
warning about an unknown tag shows with MOZARIO_DEBUG_DECODERS=1), settles
and ends on SIGTERM; the desktop entry and metainfo pass desktop-file-validate
and appstreamcli validate; and bash-completion finds the completion and offers
the values of --colors. Purged, the package leaves nothing: every path it
brought is gone and every folder it shared lists what it listed before.
"""

import fcntl
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "desktop"))
import check_completion as completions  # noqa: E402
import helptext  # noqa: E402

SKIP = 77
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=600"]
APP_ID = "jp.mozario.Mozario"
# What the loader opens at run time, by the library's name in the package
# names Debian gives them.
OPENED = ("libheif", "libjxl", "libopenjp2", "libtiff", "qt6-image-formats-plugins", "libqt6svg6")


class Failure(Exception):
    pass


def run(argv, check=True, **kwargs):
    kwargs.setdefault("timeout", 600)
    result = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(map(str, argv))} failed ({result.returncode}):\n"
                      f"{result.stdout}{result.stderr}")
    return result


def installed():
    result = run(["dpkg-query", "-W", "-f=${Status}", "mozario"], check=False)
    return result.returncode == 0 and "installed" in result.stdout.split()[-1:]


def make_package(cpack, build, version, folder):
    config = Path(build) / "CPackConfig.cmake"
    if not config.is_file():
        raise Failure(f"{config} is missing: the build made no package configuration")
    run([cpack, "-G", "DEB", "--config", str(config), "-B", str(folder)])
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    deb = folder / f"mozario_{version}_{arch}.deb"
    if not deb.is_file():
        raise Failure(f"cpack made {sorted(p.name for p in folder.iterdir())}, not {deb.name}")
    return deb


def check_fields(deb, version):
    fields = {}
    for name in ("Package", "Version", "Section", "Priority", "Maintainer", "Description", "Depends"):
        fields[name] = run(["dpkg-deb", "--field", str(deb), name]).stdout.strip()
    wanted = {"Package": "mozario", "Version": version, "Section": "graphics", "Priority": "optional"}
    for name, value in wanted.items():
        if fields[name] != value:
            raise Failure(f"{name}: {fields[name]!r}, not {value!r}")
    if not re.fullmatch(r".+ <[^@\s]+@[^@\s]+>", fields["Maintainer"]):
        raise Failure(f"Maintainer {fields['Maintainer']!r} has no address")
    if "\n ." not in fields["Description"] or not fields["Description"].isascii():
        raise Failure(f"the description is not an English text of paragraphs:\n{fields['Description']}")
    depends = [d.strip().split()[0] for d in fields["Depends"].split(",")]
    for name in ("libqt6core6", "libc6") + OPENED:
        if not any(d.startswith(name) for d in depends):
            raise Failure(f"Depends lacks {name}: {fields['Depends']}")


def lintian(deb):
    # No error and no warning; the info tags that remain (stripped binaries
    # that keep their .comment section, and the hardening flags of a build
    # that did not take dpkg-buildflags) are printed for the log.
    result = run(["lintian", "--fail-on", "error,warning", "--display-info", "--no-tag-display-limit", str(deb)],
                 check=False)
    print(result.stdout, end="")
    if result.returncode != 0:
        raise Failure(f"lintian fails the package ({result.returncode}):\n{result.stdout}{result.stderr}")


def listing(deb):
    """The paths the package brings (absolute), and the folders that hold
    its files."""
    paths, holders = [], set()
    for line in run(["dpkg-deb", "--contents", str(deb)]).stdout.splitlines():
        mode, name = line.split()[0], line.split(None, 5)[-1]
        if name == "./":
            continue
        path = Path("/" + name.removeprefix("./").rstrip("/"))
        paths.append(path)
        if not mode.startswith("d"):
            holders.add(path.parent)
    return paths, sorted(holders)


def snapshot(paths, holders):
    """Whether each path is there, and what the folders that hold the
    package's files list of the package's own names (anything named like one
    of its files, or after the program). Other entries of those folders are
    left out: other packages, installed meanwhile, change them."""
    state = {path: path.exists() for path in paths}
    names = {path.name for path in paths}

    def ours(name):
        return name in names or "mozario" in name.lower()

    for folder in holders:
        state[folder] = sorted(n for n in os.listdir(folder) if ours(n)) if folder.is_dir() else None
    return state


def picture(path, size=(40, 30)):
    image = Image.new("RGB", size, (200, 40, 30))
    for x in range(min(size)):
        image.putpixel((x, x), (20, 60, 220))
    return image


def check_converter(folder, version):
    answer = run(["/usr/bin/mozario-convert", "--version"]).stdout
    if version not in answer:
        raise Failure(f"mozario-convert --version says {answer!r}")
    png = folder / "picture.png"
    picture(png).save(png)
    run(["/usr/bin/mozario-convert", str(png)], cwd=folder)
    window_file = folder / "picture.ico"
    if window_file.stat().st_size != 2238:
        raise Failure(f"the installed mozario-convert wrote {window_file.stat().st_size} bytes, not 2238")
    run(["/usr/bin/mozario-convert", "--colors", "rgba", "-o", str(folder / "rgba.ico"), str(png)])
    with Image.open(folder / "rgba.ico") as ico:
        sizes = sorted(ico.info["sizes"])
    if sizes != [(s, s) for s in (16, 24, 32, 48, 64, 256)]:
        raise Failure(f"--colors rgba wrote the sizes {sizes}")
    # The decoders that the package names because the program opens them.
    run(["heif-enc", "-q", "90", str(png), "-o", str(folder / "picture.heic")])
    run(["cjxl", str(png), str(folder / "picture.jxl"), "-d", "0"])
    for name in ("picture.heic", "picture.jxl"):
        run(["/usr/bin/mozario-convert", "-o", str(folder / (name + ".ico")), str(folder / name)])
    # An SVG drawn at every size by the package's own drawing module (the
    # loader's record says which file it opened).
    svg = folder / "picture.svg"
    svg.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">'
                   '<rect width="40" height="30" fill="#c83"/><circle cx="20" cy="15" r="9" fill="#126"/></svg>')
    drawn = run(["/usr/bin/mozario-convert", "--colors", "rgba", "-o", str(folder / "svg.ico"), str(svg)],
                env={**os.environ, "LD_DEBUG": "files"})
    if "/usr/lib/mozario/modules/libmozario-svg.so" not in drawn.stderr:
        raise Failure("the installed mozario-convert did not open the installed SVG module:\n" + drawn.stderr[-2000:])
    with Image.open(folder / "svg.ico") as ico:
        if sorted(ico.info["sizes"]) != [(s, s) for s in (16, 24, 32, 48, 64, 256)]:
            raise Failure(f"the SVG's icon has the sizes {sorted(ico.info['sizes'])}")
        ico.size = (256, 256)
        if ico.convert("RGBA").getpixel((128, 128))[:3] != (0x11, 0x22, 0x66):
            raise Failure(f"the SVG's icon is {ico.convert('RGBA').getpixel((128, 128))} at its centre")


def check_manuals():
    env = {**os.environ, "MANPAGER": "cat", "MANWIDTH": "80", "LC_ALL": "C.UTF-8"}
    for page, title in (("mozario", "MOZARIO(1)"), ("mozario-convert", "MOZARIO-CONVERT(1)")):
        path = f"/usr/share/man/man1/{page}.1.gz"
        shown = run(["man", "-l", path], env=env).stdout
        if title not in shown or "SYNOPSIS" not in shown:
            raise Failure(f"man -l {path} shows no {title} page:\n{shown[:400]}")
        found = run(["man", "-w", page], env=env).stdout.strip()
        if found != path:
            raise Failure(f"man finds {page} at {found!r}, not {path}")


def check_window(folder):
    tiff = folder / "tag.tif"
    picture(tiff).save(tiff, tiffinfo={65000: "x"})
    runtime = folder / "runtime"
    runtime.mkdir(mode=0o700)
    env = {**os.environ, "QT_QPA_PLATFORM": "offscreen", "XDG_RUNTIME_DIR": str(runtime),
           "MOZARIO_DEBUG_DECODERS": "1"}
    env.pop("QT_LOGGING_RULES", None)
    log = folder / "window.log"
    with open(log, "w") as errors:
        process = subprocess.Popen(["/usr/bin/mozario", str(tiff)], stdout=subprocess.DEVNULL,
                                   stderr=errors, env=env)
    try:
        # Idle: no processor time used over a second, once it has read the picture.
        stat = Path(f"/proc/{process.pid}/stat")
        last, still, deadline = None, 0, time.monotonic() + 60
        while still < 10 and time.monotonic() < deadline:
            if process.poll() is not None:
                raise Failure(f"mozario ended by itself ({process.returncode}):\n{log.read_text()}")
            fields = stat.read_text().rsplit(")", 1)[1].split()
            ticks = int(fields[11]) + int(fields[12])
            still = still + 1 if ticks == last and "libtiff" in log.read_text() else 0
            last = ticks
            time.sleep(0.1)
        if still < 10:
            raise Failure(f"mozario did not read the picture and settle within 60 s:\n{log.read_text()}")
        process.send_signal(signal.SIGTERM)
        if process.wait(timeout=10) != -signal.SIGTERM:
            raise Failure(f"mozario ended with {process.returncode} on SIGTERM:\n{log.read_text()}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def check_desktop_files():
    run(["desktop-file-validate", f"/usr/share/applications/{APP_ID}.desktop"])
    run(["appstreamcli", "validate", "--no-net", f"/usr/share/metainfo/{APP_ID}.metainfo.xml"])


LOADED_COMPLETION = r'''
source /usr/share/bash-completion/bash_completion || exit 3
__load_completion mozario-convert || exit 4
COMP_WORDS=(mozario-convert --colors "")
COMP_CWORD=2
COMP_LINE="mozario-convert --colors "
COMP_POINT=${#COMP_LINE}
function=$(complete -p mozario-convert | sed -n 's/.*-F \([^ ]*\).*/\1/p')
[ -n "$function" ] || exit 5
"$function" mozario-convert "" --colors
printf '%s\n' "${COMPREPLY[@]}"
'''


def check_completion(folder):
    helped, _ = helptext.help_options("/usr/bin/mozario-convert")
    wanted = helped["--colors"][1]
    result = run(["bash", "-c", LOADED_COMPLETION], cwd=folder)
    offered = set(result.stdout.split())
    if not wanted or offered != wanted:
        raise Failure(f"bash-completion offers {sorted(offered)} after --colors, not {sorted(wanted)}")
    problems = completions.check("/usr/bin/mozario-convert",
                                      Path("/usr/share/bash-completion/completions/mozario-convert"))
    if problems:
        raise Failure("the installed completion: " + "; ".join(problems))


def check_removed(paths, holders, before):
    if installed():
        raise Failure("mozario is still installed after apt-get purge")
    left = run(["dpkg", "-L", "mozario"], check=False)
    if left.returncode == 0:
        raise Failure(f"dpkg -L still lists mozario:\n{left.stdout}")
    after = snapshot(paths, holders)
    changed = [f"{p}: {before[p]} -> {after[p]}" for p in before if before[p] != after[p]]
    info = sorted(Path("/var/lib/dpkg/info").glob("mozario.*"))
    if changed or info:
        raise Failure("the package left something behind:\n" + "\n".join(changed + [str(p) for p in info]))


def main():
    cpack, build, version = sys.argv[1:4]
    if os.geteuid() != 0:
        print("SKIPPED: installing a package needs root (CI runs this as root)")
        return SKIP
    # One run at a time on a machine, whichever build folder it comes from.
    lock = open("/run/lock/mozario-package-test", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    if installed():
        print("SKIPPED: a mozario package is installed on this machine; this test would remove it")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="mozario-package-") as tmp:
        folder = Path(tmp)
        folder.chmod(0o755)   # apt's download user reads the package from here
        try:
            deb = make_package(cpack, build, version, folder)
            check_fields(deb, version)
            lintian(deb)
            paths, holders = listing(deb)
            before = snapshot(paths, holders)
            if run(["dpkg", "-L", "mozario"], check=False).returncode == 0:
                raise Failure("dpkg -L lists mozario before it is installed")
            env = {**os.environ, "DEBIAN_FRONTEND": "noninteractive"}
            try:
                run(APT + ["install", "-y", f"./{deb.name}"], cwd=folder, env=env)
                brought = {Path(p) for p in run(["dpkg", "-L", "mozario"]).stdout.split()}
                missing = [str(p) for p in paths if p not in brought or not p.exists()]
                if missing:
                    raise Failure(f"installed, but dpkg -L or the disk lacks: {missing}")
                work = folder / "work"
                work.mkdir()
                check_converter(work, version)
                check_manuals()
                check_window(work)
                check_desktop_files()
                check_completion(work)
            finally:
                run(APT + ["purge", "-y", "mozario"], env=env)
            check_removed(paths, holders, before)
        except Failure as error:
            print(f"FAILED: {error}", file=sys.stderr)
            return 1
    print("the package builds, passes lintian, installs, works and leaves nothing behind")
    return 0


if __name__ == "__main__":
    sys.exit(main())

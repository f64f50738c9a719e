#!/usr/bin/python3
"""Runs two builds of mozario-convert over the same table of pictures and
option sets and reports every output that differs byte for byte (the icon
files, the other platforms' files and folders, the preview sheets, the
--check listings, the --extract folders and the messages).

  scripts/compare-builds.py [--files-only] OLD/mozario-convert NEW/mozario-convert

With --files-only what is printed is left out: only the statuses (those of
--check on the outputs among them) and the files written are compared (for
changes that move or reword what is printed and nothing else).

Used when the code is rearranged without meaning to change what it writes:
exit status 0 when both builds agree on everything."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

OPTION_SETS = [
    [],
    ["--colors", "16"],
    ["--colors", "rgba"],
    ["--view", "crop"],
    ["--transparent", "none"],
    ["--transparent", "ff0000"],
    ["--pick", "3.5,4"],
    ["--cursor"],
    ["--cursor", "5,7", "--colors", "rgba"],
    ["--colors", "256", "--sizes", "16,32,48,256"],
    ["--colors", "16", "--sizes", "16,24,32"],
    ["--colors", "rgba", "--sizes", "20,40,96,128"],
    ["--colors", "rgba", "--fit", "cover"],
    ["--colors", "rgba", "--fit", "squeeze", "--sharpen"],
    ["--colors", "256", "--fit", "contain", "--padding", "10"],
    ["--colors", "rgba", "--trim", "--padding", "5"],
    ["--colors", "rgba,256,16", "--sizes", "16,32,48"],
    ["--colors", "rgba", "--source", "16=SMALL"],
    ["--format", "icns"],
    ["--format", "icns", "--icns-legacy", "--sizes", "16,32,48,128"],
    ["--format", "hicolor", "--name", "app"],
    ["--format", "hicolor", "--sizes", "16,22,48"],
    ["--format", "favicon", "--background", "203040", "--name", "Site"],
    ["--format", "favicon", "--trim"],
]

# Where each format writes its output in the run folder.
FORMAT_TARGETS = {"icns": "out.icns", "hicolor": "out-set", "favicon": "out-set"}

# Usage errors and other runs that write nothing: their messages and statuses.
MESSAGE_RUNS = [
    ["--help"],
    ["--version"],
    [],
    ["--colors"],
    ["--colors", "rgb"],
    ["--sizes", "17", "PICTURE"],
    ["--format", "icns", "--sizes", "48", "PICTURE"],
    ["--format", "nope", "PICTURE"],
    ["--cursor", "40,1", "PICTURE"],
    ["--pick", "99,1", "PICTURE"],
    ["--name", "a/b", "--format", "hicolor", "PICTURE"],
    ["--source", "15=PICTURE", "PICTURE"],
    ["-j", "0", "PICTURE"],
    ["--bogus", "PICTURE"],
    ["-o", "x.ico", "PICTURE", "PICTURE"],
    ["missing.png"],
]


def make_pictures(folder):
    pictures = []

    def keep(name):
        pictures.append(os.path.join(folder, name))
        return pictures[-1]

    small = Image.new("RGBA", (45, 37), (200, 30, 40, 255))
    draw = ImageDraw.Draw(small)
    draw.ellipse((5, 5, 40, 30), fill=(20, 200, 90, 128))
    draw.rectangle((0, 0, 8, 8), fill=(0, 0, 0, 0))
    small.save(keep("small.png"))
    small.convert("RGB").save(keep("small.bmp"))
    small.save(keep("small.gif"))
    small.save(keep("small.tif"))
    small.save(keep("small.webp"), lossless=True)
    small.save(keep("small.tga"))
    photo = Image.radial_gradient("L").resize((3000, 2000)).convert("RGB")
    photo = Image.merge("RGB", (photo.getchannel(0), photo.getchannel(0).rotate(90, expand=False), photo.getchannel(0).transpose(Image.FLIP_LEFT_RIGHT)))
    photo.save(keep("photo.jpg"), quality=90)
    photo.resize((2400, 1800)).save(keep("photo.png"))
    photo.resize((300, 200)).save(keep("photo-small.jpg"), quality=85)
    with open(keep("shape.svg"), "w") as svg:
        svg.write('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48">'
                  '<rect x="4" y="4" width="40" height="30" fill="#3070c0"/>'
                  '<circle cx="44" cy="30" r="14" fill="#e0a020" fill-opacity="0.7"/></svg>')
    for tool, name in ((["heif-enc", "-q", "80"], "small.heic"), (["cjxl", "-d", "0"], "small.jxl")):
        if shutil.which(tool[0]):
            args = tool + [os.path.join(folder, "small.png"), "-o", os.path.join(folder, name)]
            if tool[0] == "cjxl":
                args = ["cjxl", os.path.join(folder, "small.png"), os.path.join(folder, name), "-d", "0"]
            if subprocess.run(args, capture_output=True).returncode == 0:
                keep(name)
    return pictures


def run(program, args, cwd):
    done = subprocess.run([program] + args, cwd=cwd, capture_output=True,
                          env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return done.returncode, done.stdout, done.stderr


def outputs(folder):
    """Every file below `folder` whose top-level name starts with "out", by
    its path and the digest of its bytes."""
    found = {}
    for top in sorted(os.listdir(folder)):
        if not top.startswith("out"):
            continue
        path = os.path.join(folder, top)
        files = [path] if os.path.isfile(path) else [os.path.join(base, name) for base, _, names in os.walk(path)
                                                     for name in names]
        for full in sorted(files):
            with open(full, "rb") as f:
                found[os.path.relpath(full, folder)] = hashlib.sha256(f.read()).hexdigest()
    return found


def odd_icons(folder):
    """The table of real-world-odd icon and cursor files that the outside-reader
    test makes (tests/convert/check_odd_icons.py), written into `folder`."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "convert"))
    import check_odd_icons
    paths = []
    for _, name, data, *_ in check_odd_icons.rows():
        paths.append(os.path.join(folder, name))
        with open(paths[-1], "wb") as f:
            f.write(data)
    return paths


def clean(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def compare(programs, root, label, make_args, check_of=None):
    """Runs both programs with make_args(work) in fresh folders; True if they
    agree on the status, the messages, the files written and, where check_of
    names one, the --check listing of an output."""
    results = []
    for index, program in enumerate(programs):
        work = os.path.join(root, "run%d" % index)
        clean(work)
        status, out, err = run(program, make_args(work), work)
        check = None
        if check_of and os.path.exists(os.path.join(work, check_of)):
            check = run(program, ["--check", check_of], work)
        if FILES_ONLY:
            # The messages left out, the --check listing's among them: its
            # status is kept.
            results.append((status, None, None, check and check[0], outputs(work)))
        else:
            results.append((status, out.replace(work.encode(), b"W"), err.replace(work.encode(), b"W"),
                            check, outputs(work)))
    if results[0] == results[1]:
        return True
    print("DIFFERS:", label)
    for name, (a, b) in zip(("status", "stdout", "stderr", "check", "files"), zip(*results)):
        if a != b:
            print("   ", name, repr(a)[:300], "|", repr(b)[:300])
    return False


FILES_ONLY = False


def main():
    global FILES_ONLY
    arguments = sys.argv[1:]
    if arguments[:1] == ["--files-only"]:
        FILES_ONLY = True
        arguments = arguments[1:]
    if len(arguments) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    programs = [os.path.abspath(p) for p in arguments]
    differences = 0
    cases = 0

    def tally(agreed):
        nonlocal cases, differences
        cases += 1
        differences += 0 if agreed else 1

    with tempfile.TemporaryDirectory() as root:
        pictures = make_pictures(root)
        small = os.path.join(root, "small.png")
        for picture in pictures:
            for options in OPTION_SETS:
                options = ["16=" + small if o == "16=SMALL" else o for o in options]
                if "--format" in options:
                    target = FORMAT_TARGETS[options[options.index("--format") + 1]]
                else:
                    target = "out.cur" if "--cursor" in options else "out.ico"
                sheet = [] if target == "out-set" else ["--preview", "out-sheet.png"]
                tally(compare(programs, root, os.path.basename(picture) + " " + " ".join(options),
                              lambda work: options + ["-o", target] + sheet + [picture],
                              None if target == "out-set" else target))
        # Several pictures in one run, on one thread and on four: the same
        # files and lines in the same order.
        for jobs in ("1", "4"):
            for options in (["--colors", "rgba"], ["--format", "icns"], ["--format", "favicon"]):
                def batch_args(work, options=options, jobs=jobs):
                    copies = []
                    for picture in pictures:
                        copies.append(os.path.join(work, "out-" + os.path.basename(picture)))
                        shutil.copy(picture, copies[-1])
                    return options + ["-j", jobs, "--force"] + copies
                tally(compare(programs, root, "batch -j %s %s" % (jobs, " ".join(options)), batch_args))
        # The messages and statuses of runs that write nothing.
        for args in MESSAGE_RUNS:
            args = [small if a == "PICTURE" else a for a in args]
            tally(compare(programs, root, "message " + " ".join(args), lambda work, args=args: args))
        # Icon files as pictures, checked and taken apart: ours of every
        # format and the odd ones that other programs write.
        icons = os.path.join(root, "icons")
        clean(icons)
        for options, name in ((["--colors", "rgba,256,16"], "ours.ico"), (["--cursor", "4,6", "--colors", "rgba"], "ours.cur"),
                              ([], "window.ico"), (["--format", "icns", "--icns-legacy"], "ours.icns")):
            subprocess.run([programs[0]] + options + ["-o", os.path.join(icons, name), small], capture_output=True,
                           env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        if shutil.which("png2icns"):
            for side in (16, 32, 128, 256):
                Image.open(small).resize((side, side)).save(os.path.join(root, "p%d.png" % side))
            subprocess.run(["png2icns", os.path.join(icons, "png2icns.icns")]
                           + [os.path.join(root, "p%d.png" % s) for s in (16, 32, 128, 256)], capture_output=True)
        icon_files = sorted(os.path.join(icons, n) for n in os.listdir(icons)) + odd_icons(icons)
        for icon in icon_files:
            base = os.path.basename(icon)
            tally(compare(programs, root, "check " + base, lambda work, icon=icon: ["--check", icon]))
            tally(compare(programs, root, "extract " + base, lambda work, icon=icon: ["--extract", "out-x", icon]))
            tally(compare(programs, root, "preview " + base,
                          lambda work, icon=icon: ["--check", "--preview", "out-sheet.png", icon]))
            for options in ([], ["--colors", "rgba"]):
                tally(compare(programs, root, "picture " + base + " " + " ".join(options),
                              lambda work, icon=icon, options=options: options + ["-o", "out.ico", icon]))
    print("%d cases, %d differ" % (cases, differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Runs two builds of mozario-convert over the same table of pictures and
option sets and reports every output that differs byte for byte (the icon
files, the preview sheets, the --check listings and the messages).

  scripts/compare-builds.py OLD/mozario-convert NEW/mozario-convert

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
    found = {}
    for name in sorted(os.listdir(folder)):
        if name.startswith("out"):
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = hashlib.sha256(f.read()).hexdigest()
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    programs = [os.path.abspath(p) for p in sys.argv[1:]]
    differences = 0
    cases = 0
    with tempfile.TemporaryDirectory() as root:
        pictures = make_pictures(root)
        for picture in pictures:
            for options in OPTION_SETS:
                results = []
                for index, program in enumerate(programs):
                    work = os.path.join(root, "run%d" % index)
                    os.makedirs(work, exist_ok=True)
                    for name in os.listdir(work):
                        os.remove(os.path.join(work, name))
                    ext = ".cur" if "--cursor" in options else ".ico"
                    args = options + ["-o", "out" + ext, "--preview", "out-sheet.png", picture]
                    status, out, err = run(program, args, work)
                    check = run(program, ["--check", "out" + ext], work) if os.path.exists(os.path.join(work, "out" + ext)) else None
                    results.append((status, out.replace(work.encode(), b"W"), err.replace(work.encode(), b"W"),
                                    check, outputs(work)))
                cases += 1
                if results[0] != results[1]:
                    differences += 1
                    print("DIFFERS:", os.path.basename(picture), " ".join(options))
                    for label, (a, b) in zip(("status", "stdout", "stderr", "check", "files"), zip(*results)):
                        if a != b:
                            print("   ", label, repr(a)[:300], "|", repr(b)[:300])
    print("%d cases, %d differ" % (cases, differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())

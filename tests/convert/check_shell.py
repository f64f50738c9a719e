#!/usr/bin/python3
"""mozario-convert in scripts and shells, driven as a shell drives it.

  Streams: standard output holds the paths written, one a line, and nothing
    else; the summary, notes and reasons go to standard error (a batch, --check
    whose listing is its output, --extract).
  A standard output that cannot take the output (/dev/full, a pipe whose
    reader closed) fails the run with status 1 and a reason on stderr.
  --quiet (-q): nothing on either stream when all goes well, for a batch,
    --check and --extract alike; the reasons of what failed still on stderr,
    and the same files written byte for byte as without it.
  --files-from FILE (- for standard input), one name a line or NUL-ended
    with --null/-0: the names join the command line's where the option
    stands, empty lines skipped, spaces kept; the same for --check and
    --extract; a list that cannot be read is a usage error (status 2).
  Signals: SIGINT or SIGTERM stops the run with its summary on stderr, and the
    program then dies of that same signal: `$?` is 130 after SIGINT, and a
    `bash -c 'for ...'` loop given SIGINT on its process group stops after the
    first run.

Usage: check_shell.py MOZARIO_CONVERT
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image

PROGRAM = sys.argv[1]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(args, cwd, expect=0, stdout=subprocess.PIPE):
    result = subprocess.run([PROGRAM, *args], cwd=cwd, stdout=stdout, stderr=subprocess.PIPE)
    if result.returncode != expect:
        fail(f"{args}: status {result.returncode}, expected {expect}: {result.stderr.decode(errors='replace')}")
    return result


def picture(path, side=40, colour=(255, 0, 0)):
    Image.new("RGB", (side, side), colour).save(path)


def check_streams(work):
    for name in ("a.png", "b c.png"):
        picture(os.path.join(work, name))
    open(os.path.join(work, "broken.png"), "wb").write(b"\x89PNG\r\n\x1a\nbroken")
    # A batch: the paths alone on stdout, the reason and the summary on stderr.
    result = run(["-f", "a.png", "broken.png", "b c.png"], work, expect=1)
    if result.stdout != b"a.ico\nb c.ico\n":
        fail(f"batch stdout {result.stdout!r}")
    err = result.stderr.decode().splitlines()
    if len(err) != 2 or not err[0].startswith("broken.png: ") or "変換しました" not in err[1]:
        fail(f"batch stderr {err!r}")
    # --extract: the PNG files written on stdout, its summary on stderr.
    extracted = os.path.join(work, "out")
    result = run(["--extract", extracted, "a.ico"], work)
    lines = result.stdout.decode().splitlines()
    if not lines or any(not os.path.isfile(os.path.join(work, line)) for line in lines):
        fail(f"--extract stdout {result.stdout!r}")
    if "取り出しました" not in result.stderr.decode() or "取り出しました" in result.stdout.decode():
        fail(f"--extract summary not on stderr alone: {result.stderr!r}")
    # --check: the listing is the output; the summary goes to stderr.
    result = run(["--check", "a.ico"], work)
    if b"a.ico" not in result.stdout or "欠陥はありません" not in result.stderr.decode() \
            or "個のファイルに欠陥はありません" in result.stdout.decode():
        fail(f"--check streams {result.stdout!r} {result.stderr!r}")


def check_quiet(work):
    picture(os.path.join(work, "q.png"), colour=(0, 0, 255))
    loud = run(["-f", "--colors", "rgba", "q.png"], work)
    expected = open(os.path.join(work, "q.ico"), "rb").read()
    os.remove(os.path.join(work, "q.ico"))
    for args in (["-q", "--colors", "rgba", "q.png"], ["--quiet", "--check", "q.ico"],
                 ["-q", "--extract", os.path.join(work, "quiet"), "q.ico"]):
        result = run(args, work)
        if result.stdout or result.stderr:
            fail(f"{args}: printed {result.stdout!r} {result.stderr!r}")
    if not loud.stdout or open(os.path.join(work, "q.ico"), "rb").read() != expected:
        fail("--quiet changed the icon written")
    if not os.listdir(os.path.join(work, "quiet")):
        fail("--quiet --extract wrote nothing")
    # A failure is still told, and the summary is not.
    result = run(["-q", "q.png", "missing.png"], work, expect=1)
    if result.stdout or result.stderr.decode().splitlines() != [
            "q.png: 変換できませんでした: 出力先 q.ico は既にあります（置き換えるには --force を指定してください）",
            "missing.png: 変換できませんでした: ファイルが見つかりません"]:
        fail(f"--quiet with failures: {result.stdout!r} {result.stderr.decode()!r}")


def check_files_from(work):
    lists = os.path.join(work, "lists")
    os.makedirs(lists)
    names = ["one.png", "two words.png", "three.png", "four.png"]
    for index, name in enumerate(names):
        picture(os.path.join(lists, name), colour=(0, 255, index * 60))
    open(os.path.join(lists, "list.txt"), "w").write("two words.png\n\nthree.png\n")
    result = run(["one.png", "--files-from", "list.txt", "four.png"], lists)
    expected = [name.replace(".png", ".ico") for name in names]
    if result.stdout.decode().splitlines() != expected:
        fail(f"--files-from FILE: {result.stdout!r}")
    # From standard input, NUL-ended as find -print0 writes them.
    listed = subprocess.run("find . -name 't*.png' -print0 | sort -z", shell=True, cwd=lists,
                            capture_output=True).stdout
    result = subprocess.run([PROGRAM, "-f", "--files-from=-", "-0"], cwd=lists, input=listed, capture_output=True)
    if result.returncode != 0 or result.stdout.decode().splitlines() != ["./three.ico", "./two words.ico"]:
        fail(f"--files-from - --null: {result.returncode} {result.stdout!r} {result.stderr!r}")
    for name in expected:
        with open(os.path.join(lists, name), "rb") as icon:
            if not icon.read().startswith(b"\0\0\1\0"):
                fail(f"{name} is no icon")
    # --check and --extract read their icon files from a list too.
    open(os.path.join(lists, "icons.txt"), "w").write("one.ico\nfour.ico\n")
    result = run(["--check", "--files-from", "icons.txt"], lists)
    if result.stdout.decode().count("欠陥はありません") != 2 or "2 個のファイルに欠陥はありません" not in result.stderr.decode():
        fail(f"--check --files-from: {result.stdout!r} {result.stderr!r}")
    result = run(["--extract", "taken", "--files-from", "icons.txt"], lists)
    if len(result.stdout.decode().splitlines()) != 2 or len(os.listdir(os.path.join(lists, "taken"))) != 2:
        fail(f"--extract --files-from: {result.stdout!r}")
    # Lists that cannot be read, and an empty one.
    for args, reason in ((["--files-from", "missing.txt"], "--files-from missing.txt: ファイルが見つかりません"),
                         (["--files-from", "."], "--files-from .: フォルダーはファイルの一覧ではありません"),
                         (["--files-from", "/dev/null"], "画像ファイルが指定されていません")):
        result = run(args, lists, expect=2)
        if not result.stderr.decode().startswith("mozario-convert: " + reason):
            fail(f"{args}: {result.stderr!r}")


def check_write_errors(work):
    with open("/dev/full", "wb") as full:
        for args in (["--help"], ["--version"], ["-f", "a.png"]):
            result = run(args, work, expect=1, stdout=full)
            if "mozario-convert: 標準出力" not in result.stderr.decode():
                fail(f"{args} > /dev/full: {result.stderr!r}")
    # A pipe whose reader closed: EPIPE, not a death by SIGPIPE.
    reader, writer = os.pipe()
    os.close(reader)
    result = run(["--help"], work, expect=1, stdout=writer)
    os.close(writer)
    if "標準出力" not in result.stderr.decode():
        fail(f"--help into a closed pipe: {result.stderr!r}")


def slow_batch(work):
    """Pictures that take a while each, so that a signal comes mid-run."""
    names = []
    for i in range(40):
        name = f"slow{i:02d}.png"
        Image.effect_noise((1500, 1500), 60 + i).convert("RGB").save(os.path.join(work, name))
        names.append(name)
    return names


def wait_for_line(stream):
    """Waits for the first line the run prints (its first icon)."""
    return stream.readline()


def check_signals(work):
    names = slow_batch(work)
    args = ["-f", "-j", "1", "--colors", "rgba", *names]
    for sig in (signal.SIGINT, signal.SIGTERM):
        process = subprocess.Popen([PROGRAM, *args], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = wait_for_line(process.stdout)
        process.send_signal(sig)
        out, err = process.communicate(timeout=60)
        if process.returncode != -sig:
            fail(f"signal {sig}: status {process.returncode}, expected death by the signal")
        if not first or b"\xe4\xb8\xad\xe6\x96\xad" in first + out:  # 中断 on stdout
            fail(f"signal {sig}: stdout {first + out!r}")
        if "中断しました" not in err.decode():
            fail(f"signal {sig}: no summary on stderr: {err!r}")
        for line in (first + out).decode().splitlines():
            if not os.path.isfile(os.path.join(work, line)):
                fail(f"signal {sig}: reported {line!r} not written")
        if any(entry.startswith(".") for entry in os.listdir(work)):
            fail(f"signal {sig}: temporary files left: {os.listdir(work)}")

    # $? is 130 after SIGINT, sent to the program alone.
    shell = subprocess.Popen(["bash", "-c", '"$0" "$@"; echo "status $?"', PROGRAM, *args], cwd=work,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    wait_for_line(shell.stdout)
    children = open(f"/proc/{shell.pid}/task/{shell.pid}/children").read().split()
    os.kill(int(children[0]), signal.SIGINT)
    out, _ = shell.communicate(timeout=60)
    if not out.decode().endswith("status 130\n"):
        fail(f"$? after SIGINT: {out!r}")

    # Ctrl-C on a terminal: SIGINT to the whole process group stops the loop.
    loop = subprocess.Popen(["bash", "-c", 'for i in 1 2 3; do "$0" "$@"; echo "after $i"; done', PROGRAM, *args],
                            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    wait_for_line(loop.stdout)
    os.killpg(loop.pid, signal.SIGINT)
    out, _ = loop.communicate(timeout=60)
    if b"after" in out or loop.returncode != -signal.SIGINT:
        fail(f"the loop ran on after SIGINT: status {loop.returncode}, {out!r}")


with tempfile.TemporaryDirectory() as work:
    check_streams(work)
    check_quiet(work)
    check_files_from(work)
    check_write_errors(work)
    check_signals(work)

if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
print("ok")

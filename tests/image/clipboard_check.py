#!/usr/bin/env python3
"""The clipboard routines without a display and under X11.

Without a display, or with one that cannot be opened, there is no clipboard:
writing answers false, reading false, and a value of a wrong type is still
refused. clipboard.qel (expectations written in it, checked by
tests/lang/run.py) runs under a private Xvfb server through xclip. Under X11
the clipboard is also
filled and read by xclip itself: text with CR LF line ends, a file list,
damaged image data (which reads as false, never a crash), and the text and
image qel wrote. The X11 part is skipped, with a message, when Xvfb or
xclip is missing.
"""
import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "..", "lang", "run.py")


def clean_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def run_script(qel, env):
    r = subprocess.run([sys.executable, RUNNER, "--qel", qel, os.path.join(HERE, "clipboard.qel")], env=env,
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def qel_says(qel, env, code):
    with tempfile.NamedTemporaryFile("w", suffix=".qel", delete=False) as f:
        f.write("Qel []\n" + code + "\n")
        path = f.name
    try:
        r = subprocess.run([qel, path], env=env, capture_output=True, text=True, timeout=60,
                           stdin=subprocess.DEVNULL)
    finally:
        os.unlink(path)
    return r.stdout.strip()


def xclip_in(env, data, target=None):
    cmd = ["xclip", "-selection", "clipboard", "-i"] + (["-t", target] if target else [])
    subprocess.run(cmd, input=data, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def xclip_out(env, target=None):
    cmd = ["xclip", "-selection", "clipboard", "-o"] + (["-t", target] if target else [])
    return subprocess.run(cmd, env=env, capture_output=True, timeout=30).stdout


def start_xvfb():
    """A private Xvfb on a display it picks itself (-displayfd), so that two
    runs of the tests side by side never take the same one. A loaded
    machine may take a while to start it."""
    read_end, write_end = os.pipe()
    try:
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                 "-screen", "0", "320x200x24"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError:
        os.close(read_end)
        os.close(write_end)
        return None, None
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 60
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        elif proc.poll() is not None:
            break
    os.close(read_end)
    if not number.strip().isdigit():
        proc.kill()
        proc.wait()
        return None, None
    return proc, ":" + number.strip().decode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qel", required=True)
    args = ap.parse_args()
    failures = []

    # No display; and a display that no server answers on (xclip cannot
    # open it).
    no_server = clean_env()
    no_server["DISPLAY"] = ":65535"
    for what, env in (("no display", clean_env()), ("a display without a server", no_server)):
        got = qel_says(args.qel, env, 'print mold reduce [write-clipboard "x" read-clipboard write-clipboard none '
                                      'write-clipboard [%/a] write-clipboard make image! 2x1] '
                                      'e: try [write-clipboard 12] print e/id')
        if got != "[false false false false false]\ninvalid-arg":
            failures.append(f"{what}: qel said {got!r}")

    if not shutil.which("Xvfb") or not shutil.which("xclip"):
        print("SKIP (X11 part): Xvfb or xclip is not installed")
    else:
        proc, display = start_xvfb()
        if not proc:
            failures.append("Xvfb did not start")
        else:
            try:
                env = clean_env()
                env["DISPLAY"] = display
                status, out = run_script(args.qel, env)
                if status != 0:
                    failures.append("X11 clipboard:\n" + out)
                cases = [
                    # (what xclip puts on the clipboard, its target, what qel reads)
                    (b"a\r\nb\r\n", None, '"a^/b^/"'),
                    (b"a\rb\r", None, '"a^Mb^M"'),
                    (b"file:///x/y%20z\r\nfile://localhost/w\r\n", "text/uri-list", '[%"/x/y z" %/w]'),
                    (b"file:///x/%FF%FE.txt\r\nfile:///a%25FF\r\n", "text/uri-list", '[%"/x/%FF%FE.txt" %"/a%25FF"]'),
                    (b"http://example.com/\r\n", "text/uri-list", "none"),
                    (b"BM\x00\x00", "image/bmp", "false"),
                    (b"\x89PNG\r\n\x1a\n\x00\x00", "image/png", "false"),
                    (b"GIF89a", "image/gif", "false"),
                ]
                for data, target, want in cases:
                    xclip_in(env, data, target)
                    got = qel_says(args.qel, env, "print mold read-clipboard")
                    if got != want:
                        failures.append(f"xclip {data!r} as {target}: qel read {got!r}, expected {want!r}")
                # A BMP whose rows are cut short.
                bmp = subprocess.run(["convert", "-size", "4x4", "xc:red", "BMP3:-"], capture_output=True).stdout \
                    if shutil.which("convert") else b""
                if bmp:
                    xclip_in(env, bmp[:-10], "image/bmp")
                    got = qel_says(args.qel, env, "print mold read-clipboard")
                    if got != "false":
                        failures.append(f"a cut BMP: qel read {got!r}")
                    xclip_in(env, bmp, "image/bmp")
                    got = qel_says(args.qel, env, "img: read-clipboard print img/size")
                    if got != "4x4":
                        failures.append(f"a whole BMP: qel read {got!r}")
                # What qel writes, other programs read.
                qel_says(args.qel, env, 'write-clipboard "p^/q"')
                if xclip_out(env) != b"p\nq":
                    failures.append(f"xclip read {xclip_out(env)!r} after qel wrote text")
                qel_says(args.qel, env, "write-clipboard make image! [3x2 1.2.3]")
                png = xclip_out(env, "image/png")
                if not png.startswith(b"\x89PNG"):
                    failures.append(f"xclip read {png[:8]!r} as image/png after qel wrote an image")
                qel_says(args.qel, env, 'write-clipboard [%/p/q %/r %"/%FF%FE" %"/a%25FF"]')
                if xclip_out(env, "text/uri-list") != b"file:///p/q\r\nfile:///r\r\nfile:///%FF%FE\r\nfile:///a%25FF\r\n":
                    failures.append(f"xclip read {xclip_out(env, 'text/uri-list')!r} as a file list")
            finally:
                proc.kill()
                proc.wait()
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

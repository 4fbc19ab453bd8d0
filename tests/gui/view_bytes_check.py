#!/usr/bin/env python3
"""The bytes a window writes to its terminal, on a pseudo-terminal of a
set size whose cursor report is answered with a fixed position: on entry
the cursor query, mouse reports on (only when the platform asks for
them), the cursor hidden, then the first frame; on exit mouse reports
off, CR LF below the frame and the cursor shown again."""
import os
import pty
import select
import struct
import sys
import tempfile
import time

import fcntl
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "console"))
from tmux_driver import report, run  # noqa: E402

MOUSE_ON = b"\x1b[?1000h\x1b[?1003h\x1b[?1015h\x1b[?1006h"
MOUSE_OFF = b"\x1b[?1000l\x1b[?1003l\x1b[?1015l\x1b[?1006l"
# The frame of [text "Hi"]: a 12x3 window (the text 10 wide, margins of
# one cell), drawn from the start of the line and cleared below.
FRAME = (b"\r\x1b[0J" + b" " * 12 + b"\x1b[49m\r\n" + b" Hi" + b" " * 9 + b"\x1b[49m\r\n" + b" " * 12)
DEADLINE = 60.0


def session(qel, source):
    """Runs the script on a 40x10 pseudo-terminal: answers the cursor
    query with row 3, column 1; once "Hi" is drawn, presses Esc. Returns
    every byte written."""
    with tempfile.TemporaryDirectory(prefix="qel-pty-") as folder:
        script = os.path.join(folder, "w.qel")
        with open(script, "w") as f:
            f.write(source)
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["HOME"] = folder
            os.execv(qel, [qel, script])
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 10, 40, 0, 0))
        out = b""
        answered = escaped = False
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                out += chunk
            if not answered and b"\x1b[6n" in out:
                os.write(fd, b"\x1b[3;1R")
                answered = True
            if answered and not escaped and b" Hi" in out:
                os.write(fd, b"\x1b")
                escaped = True
        os.waitpid(pid, 0)
        os.close(fd)
        return out


def check(args, home):
    failures = []
    cases = [
        ("mouse reports", "", MOUSE_ON, MOUSE_OFF),
        ("no mouse reports", "system/view/platform/mouse-event?: false\n", b"", b""),
    ]
    for name, setup, on, off in cases:
        out = session(args.qel, "Qel []\n" + setup + 'view [text "Hi"]\nprint "end"\n')
        start = out.find(b"\x1b[6n")
        want = b"\x1b[6n" + on + b"\x1b[?25l" + FRAME + off + b"\r\n\x1b[?25h" + b"end\r\n"
        got = out[start:] if start >= 0 else out
        if got != want:
            failures.append(f"{name}:\n  want {want!r}\n  got  {got!r}")
    return report(failures)


if __name__ == "__main__":
    run(check)

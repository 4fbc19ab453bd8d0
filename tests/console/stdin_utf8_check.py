#!/usr/bin/env python3
"""Lines of a standard input that is not a terminal are decoded as read
decodes a file: each line read by input, ask or input-stdin gives what
read gives for a file of the same bytes (the same text, or the same
invalid-utf8 error), with Python's strict UTF-8 decoder as a second
opinion; a bad line is used up and the next one reads on. The console
reading commands from a pipe shows the error of a bad line and goes on."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_driver import home_env, run  # noqa: E402

# (name, the bytes of one line)
LINES = [
    ("byte order mark at the start", b"\xef\xbb\xbfbom"),
    ("cut character, overlong NUL", b"\xc3\x41\xc0\x80\x7a"),
    ("two-byte character", b"caf\xc3\xa9"),
    ("three- and four-byte characters", b"\xf0\x9f\x98\x80 \xe2\x82\xac"),
    ("surrogate", b"\xed\xa0\x80"),
    ("above U+10FFFF", b"\xf4\x90\x80\x80"),
    ("character cut by the line's end", b"abc\xe2\x82"),
    ("lone continuation byte", b"\x80x"),
    ("byte that starts nothing", b"\xffx"),
    ("NUL and control bytes", b"a\x00b\x01\tc"),
    ("CR kept before the line feed", b"cr\r"),
    ("empty line", b""),
]
READERS = ["input", 'ask "never shown"', "input-stdin"]

SCRIPT = r'''Qel []
show: func [r] [
    either error? r [rejoin ["error " r/id]] [rejoin ["text " enbase/base to binary! r 16]]
]
repeat i {count} [
    from-stdin: try [do pick [{readers}] i - 1 // {nreaders} + 1]
    from-file: try [read to file! rejoin ["line-" i ".txt"]]
    print [show from-stdin "|" show from-file]
]
print ["after" mold input]
'''


def expected(data, first):
    try:
        text = data.decode("utf-8-sig" if first else "utf-8")
    except UnicodeDecodeError:
        return "error invalid-utf8"
    return "text " + text.encode("utf-8").hex().upper()


def main(args, d):
    failures = []
    for i, (_, data) in enumerate(LINES, 1):
        with open(os.path.join(d, f"line-{i}.txt"), "wb") as f:
            f.write(data)
    script = os.path.join(d, "lines.qel")
    with open(script, "w") as f:
        f.write(SCRIPT.format(count=len(LINES), readers=" ".join(f"[{r}]" for r in READERS),
                              nreaders=len(READERS)))
    stdin = b"".join(data + b"\n" for _, data in LINES) + b"last"
    r = subprocess.run([args.qel, script], input=stdin, capture_output=True, timeout=60,
                       env=home_env(d))
    out = r.stdout.decode("utf-8", "replace").split("\n")
    for i, (name, data) in enumerate(LINES):
        line = out[i] if i < len(out) else ""
        got, _, from_file = line.partition(" | ")
        want = expected(data, i == 0)
        # read makes a lone CR a line feed, where a line read keeps it.
        if not data.endswith(b"\r") and got != from_file:
            failures.append(f"{name}: {READERS[i % len(READERS)]} gives {got!r}, read {from_file!r}")
        if got != want:
            failures.append(f"{name}: {READERS[i % len(READERS)]} gives {got!r}, want {want!r}")
    if len(out) <= len(LINES) or out[len(LINES)] != 'after "last"':
        failures.append(f"the line after them: {out[len(LINES):]!r}")
    if r.returncode != 0:
        failures.append(f"the script ended with status {r.returncode}: {r.stderr!r}")

    # The console on a pipe: the bad line is shown and the next one
    # runs; at the end of the input the status tells of the failure.
    r = subprocess.run([args.qel], input=b'print "one"\n\xc3\x41\xc0\x80z\nprint "two"\n', capture_output=True,
                       timeout=60, env=home_env(d))
    out = r.stdout.decode("utf-8", "replace")
    want = "one\n*** Access Error: invalid UTF-8 encoding: #{C341C0807A}\n"
    if want not in out or not out.endswith("\ntwo\n") or r.returncode != 1:
        failures.append(f"the console on a pipe: status {r.returncode}, output\n{out}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    run(main)

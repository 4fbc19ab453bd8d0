#!/usr/bin/env python3
"""The console with its input redirected: the banner, results behind the
prefix and cut to the width, output of print, errors and the next line
still run, halt, multi-line input, Esc, the end of the input (status 1
when a command failed or a multi-line input was cut short), quit with a
status, a line q that is the user's own word, control characters of
results, errors and file names listed shown safely, and the configuration file written at
the end and read back, or a warning when it cannot be."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_driver import home_env, run, temporary_home  # noqa: E402

CASES = [
    # (input lines, expected output after the banner, exit status)
    ("1 + 2\n", "== 3\n", 0),
    ('print "hi"\n', "hi\n", 0),
    ("\n\n", "", 0),
    ("append/dup copy \"\" \"x\" 100\n", "== {" + "x" * 72 + "...\n", 0),
    ("1.5\n", "== 1.5\n", 0),
    ("foo-undefined\n1 + 1\n",
     "*** Script Error: foo-undefined has no value\n*** Where: do\n*** Near : foo-undefined\n"
     "*** Stack: run eval-command do-command try-do \n\n== 2\n", 1),
    ("loop 3 [print 1 halt]\n", "1\n(halted)\n", 0),
    ("length? {abc\ndef}\n", "== 7\n", 0),
    ("[\n1 2\n]\n", "== [\n    1 2\n]\n", 0),
    ("[1 2)\n2\n", "*** Syntax Error: (line 1) missing ( at )\n*** Where: transcode\n"
     "*** Near : out: transcode source\n*** Stack: run eval-command do-command load\n== 2\n", 1),
    ("[1\n\x1b\n3\n", "(escape)\n== 3\n", 0),
    ("x: 42\n?? x\n", "== 42\nx: 42\n", 0),
    ("quit/return 3\nprint 1\n", "", 3),
    # An error caught by the command is no failure, though the console
    # shows the error value; a halt is none.
    ("try [1 / 0]\n", "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n"
     "*** Stack: run eval-command do-command try-do \n\n", 0),
    ("print 1 halt\n", "1\n(halted)\n", 0),
    # q and quit are words like any other: a q of the user's is evaluated,
    # the quit function ends the console, a q inside a block is data.
    ("q: [1 2 3]\nq\nprint 4\n", "== [1 2 3]\n== [1 2 3]\n4\n", 0),
    ("quit: 7\nquit\n", "== 7\n== 7\n", 0),
    ("q\nprint 4\n", "", 0),
    ("[\nq\n]\n", "== [\n    q\n]\n", 0),
    ("1 / 0\nquit\n", "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n"
     "*** Stack: run eval-command do-command try-do \n\n", 0),
    # An input that ends inside an unfinished multi-line one: its error is
    # shown and the status tells of it.
    ('print "a"\nprint [\n1 2\n', "a\n*** Syntax Error: (line 3) missing ] at [\n*** Where: transcode\n"
     "*** Near : out: transcode source\n*** Stack: run do-command load\n", 1),
    # Control characters of a result or an error are shown as mold writes
    # them, never sent to the terminal; tab and line feed stay.
    ('to-tag rejoin ["a" #"^[" "[2J" #"^(9B)" #"^G" "b^-c"]\n', "== <a^[[2J^(9B)^Gb\tc>\n", 0),
    ('do make error! rejoin ["x" #"^[" "[2J" #"^M"]\n', "*** User Error: x^[[2J^M\n*** Where: do\n"
     "*** Near : none\n*** Stack: run eval-command do-command try-do \n\n", 1),
]
BANNER = "--== Qel {} ==-- \nType HELP for starting information. \n\n"


def feed(qel, home, text):
    return subprocess.run([qel], input=text.encode(), capture_output=True, timeout=60,
                          env=home_env(home))


def main(args, home):
    failures = []
    version = subprocess.run([args.qel, "/dev/stdin"], input=b"Qel [] prin system/version",
                             capture_output=True).stdout.decode()
    banner = BANNER.format(version)
    for text, want, status in CASES:
        r = feed(args.qel, home, text)
        out = r.stdout.decode("utf-8", "replace")
        if out != banner + want or r.returncode != status:
            failures.append(f"input {text!r}: status {r.returncode} (want {status}), output\n{out!r}\nwant\n"
                            f"{banner + want!r}")
    # The configuration file is written at the end, its history cut to
    # the 100 newest lines.
    cfg = os.path.join(home, ".qel", "Qel-Console", "console-cfg.qel")
    feed(args.qel, home, "loop 150 [insert system/console/history copy \"line\"]\n")
    r = feed(args.qel, home, "print length? system/console/history\n")
    if not r.stdout.decode().endswith("\n100\n"):
        failures.append("history not kept and cut: " + r.stdout.decode())
    # It is written beside the old one and renamed over it: nothing else
    # stays in the folder.
    left = sorted(os.listdir(os.path.dirname(cfg)))
    if left != ["console-cfg.qel"]:
        failures.append(f"the configuration folder holds {left}")
    # A configuration that does not load, or whose history is no
    # block, leaves the defaults; quit still ends the console.
    for bad in ["Qel [] history: 5", "Qel [ broken", "no header"]:
        with open(cfg, "w") as f:
            f.write(bad)
        r = feed(args.qel, home, "print block? system/console/history\nquit/return 4\n")
        if not r.stdout.decode().endswith("true\n") or r.returncode != 4:
            failures.append(f"bad configuration {bad!r}: {r.returncode} {r.stdout.decode()!r}")
    # Bytes that are no UTF-8 in the file cost only their characters:
    # the rest of the history is kept.
    with open(cfg, "wb") as f:
        f.write(b'Qel []\nhistory: ["caf\xe9" "kept" "\xff"]\n')
    r = feed(args.qel, home, "print mold system/console/history\n")
    if not r.stdout.decode().endswith('["caf\ufffd" "kept" "\ufffd"]\n'):
        failures.append(f"a configuration with bytes that are no UTF-8: {r.stdout.decode()!r}")
    failures += odd_file_names(args.qel, home)
    failures += unsaved_configuration(args.qel)
    failures += long_input(args.qel)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


def long_input(qel):
    """A long multi-line input, as pasted or piped: a block of 200,000 lines
    and a string of as many, with braces in it. Each line is checked once,
    not the whole input again for each line: this takes seconds, not
    hours."""
    failures = []
    lines = 200000
    block = "x: [\n" + "".join(f'{i} "a, b" {{c}} #"[" ; ]\n' for i in range(lines)) + "] length? x\n"
    body = "".join(f"{i} a, b [c] {{d}} ; e\n" for i in range(lines))
    text = "x: {\n" + body + "} length? x\n"
    for name, source, want in [("block", block, f"== {4 * lines}\n"), ("string", text, f"== {len(body) + 1}\n")]:
        with temporary_home() as home:
            try:
                r = subprocess.run([qel], input=source.encode(), capture_output=True, timeout=240,
                                   env=home_env(home))
            except subprocess.TimeoutExpired:
                failures.append(f"a {name} of {lines} lines was not read in 4 minutes")
                continue
        out = r.stdout.decode("utf-8", "replace")
        if not out.endswith(want) or r.returncode != 0:
            failures.append(f"a {name} of {lines} lines: status {r.returncode}, output ends {out[-200:]!r}")
    return failures


def odd_file_names(qel, home):
    """ls of file names that hold control characters: each is written as
    mold writes them, so that no name moves the cursor or clears the
    screen, and no name breaks the columns over two lines."""
    names = {"esc\x1b[2Jx": "esc^[[2Jx", "nl\nname": "nl^/name", "tab\tname": "tab^-name",
             "c1\u009bx": "c1^(9B)x", "plain": "plain"}
    with tempfile.TemporaryDirectory() as folder:
        for name in names:
            open(os.path.join(folder, name), "w").close()
        r = subprocess.run([os.path.abspath(qel)], input=b"ll\n", capture_output=True, timeout=60,
                           env=home_env(home), cwd=folder)
    out = r.stdout.decode("utf-8", "replace")
    listed = sorted(l.strip() for l in out.split("Type HELP for starting information. \n\n", 1)[-1].split("\n")
                    if l.strip())
    if listed != sorted(names.values()) or any(c in out for c in "\x1b\x9b"):
        return [f"ls of odd names: {out!r}"]
    return []


def unsaved_configuration(qel):
    """A configuration that cannot be written: ~/.qel is a file, HOME cannot
    be written, the configuration file is a folder. The console still ends
    with its status, after one line that says the history was not saved
    (none when the history is empty: nothing is lost), and leaves nothing
    behind."""
    failures = []
    warning = "history was not saved"
    keep = 'insert system/console/history "kept"\n'
    inputs = [(keep + "print 1\n", 0, True), (keep + "quit/return 5\n", 5, True),
              (keep + "1 / 0\n", 1, True), ("print 1\n", 0, False)]
    for case in ["file", "read-only", "folder"]:
        with tempfile.TemporaryDirectory() as root:
            home = os.path.join(root, "home")
            os.mkdir(home)
            cfg = os.path.join(home, ".qel", "Qel-Console", "console-cfg.qel")
            if case == "file":
                open(os.path.join(home, ".qel"), "w").close()
            elif case == "folder":
                os.makedirs(cfg)
            elif os.geteuid() == 0:
                home = "/proc/self/fdinfo"  # a folder that root cannot write either
            else:
                os.chmod(home, 0o555)
            before = sorted(os.walk(root))
            for text, status, warned in inputs:
                r = feed(qel, home, text)
                out = r.stdout.decode("utf-8", "replace")
                lines = [l for l in out.split("\n") if warning in l]
                shown = len(lines) == 1 and out.endswith(lines[0] + "\n")
                if r.returncode != status or (shown if not warned else not shown) or \
                        (not warned and lines):
                    failures.append(f"configuration {case}, input {text!r}: status {r.returncode} "
                                    f"(want {status}), output\n{out}")
            # Nothing is left behind, such as a file written to be renamed.
            after = sorted(os.walk(root))
            if after != before:
                failures.append(f"configuration {case}: the folder changed: {before} -> {after}")
            os.chmod(os.path.join(root, "home"), 0o755)
    return failures

if __name__ == "__main__":
    run(main)

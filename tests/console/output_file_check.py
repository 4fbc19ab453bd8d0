#!/usr/bin/env python3
"""The console typed at in a terminal with its output going to a file:
the terminal shows what is typed (a hidden line excepted), the file gets
the output without any drawing of the line editor, Ctrl-C halts a command
and at the prompt quits, as Ctrl-D does, with the terminal's modes as they
were."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_driver import Terminal, report, run  # noqa: E402

WANT = '''2
== "secret"
secret

(halted)
next
'''


def stty(tty):
    return subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout


def modes(path):
    with open(path) as f:
        return re.sub(r"rows \d+; columns \d+;", "", f.read())


def session(args, d, end_key):
    """One console run, ended by end_key at its prompt; its failures."""
    failures = []
    out = os.path.join(d, "out.txt")
    before = os.path.join(d, "stty-before")
    after = os.path.join(d, "stty-after")
    t = Terminal(f"stty -a > {before}; {args.qel} > {out}; s=$?; stty -a > {after}; (exit $s)", cols=60, rows=14,
                 env={"HOME": d})
    try:
        t.type("print 1 + 1")
        t.wait_text("print 1 + 1")
        t.keys("Enter")
        t.type('x: ask/hide "pw: "')
        t.keys("Enter")
        # No prompt is shown: the hidden line is typed once echo is off.
        tty = t.tmux("display", "-p", "#{pane_tty}").strip()
        t.wait_for(lambda s: " -echo " in stty(tty), "echo turned off")
        t.type("secret")
        t.keys("Enter")
        t.type("print x")
        t.keys("Enter")
        t.wait_text("print x")
        t.type("forever []")
        t.keys("Enter")
        t.wait_text("forever []")
        t.keys("C-c")
        t.type('print "next"')
        t.keys("Enter")
        t.wait_text('print "next"')
        t.keys(end_key)
        status = t.status()
        if status != 0:
            failures.append(f"{end_key}: status {status}")
        if "secret" in t.screen():
            failures.append(f"{end_key}: the hidden line was shown:\n{t.screen()}")
        with open(out, encoding="utf-8", errors="replace") as f:
            text = f.read()
        body = text.split("Type HELP for starting information. \n\n", 1)[-1]
        if body != WANT:
            failures.append(f"{end_key}: the output file holds {text!r}, want the banner and {WANT!r}")
        if modes(after) != modes(before):
            failures.append(f"{end_key}: the terminal's modes differ after the console")
    finally:
        t.close()
    return failures


def main(args, d):
    # Ctrl-D ends the input; Ctrl-C at the prompt quits, as in the line
    # editor.
    return report(session(args, d, "C-d") + session(args, d, "C-c"))


if __name__ == "__main__":
    run(main)

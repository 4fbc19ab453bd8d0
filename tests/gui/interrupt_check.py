#!/usr/bin/env python3
"""Ctrl-C and Ctrl-\\ while a window holds the terminal (a private tmux
server): Ctrl-C stops an actor that runs for ever, which leaves the window
and gives the console back; Ctrl-C in a window that waits for events halts
the view; Ctrl-\\ ends the process. Each time the terminal's modes come back
as they were and the cursor shows."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "console"))
from tmux_driver import Terminal, home_env, report, run  # noqa: E402



def looping(label):
    return f'view [button "LOOP" [print "started {label}" forever []]] print "after view"'

IDLE = 'view [button "IDLE" [print "pressed"]] print "after view"'


def stty(t):
    tty = t.tmux("display", "-p", "#{pane_tty}").strip()
    return subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout


def modes(path):
    """stty -a as the shell saw it, without the size."""
    with open(path) as f:
        return re.sub(r"rows \d+; columns \d+;", "", f.read())


def cursor_visible(t):
    return t.tmux("display", "-p", "#{cursor_flag}").strip() == "1"


def check(args, home):
    failures = []
    before = os.path.join(home, "stty-before")
    after = os.path.join(home, "stty-after")
    t = Terminal(f"stty -a > {before}; {args.qel}; s=$?; stty -a > {after}; (exit $s)", cols=60, rows=20,
                 env=home_env(home))
    try:
        t.wait_prompt()
        # The console's own mode at its prompt.
        modes_before = stty(t)

        # An actor that never ends: Ctrl-C halts it, which leaves the
        # window; the code after view goes on.
        t.type(looping("one"))
        t.keys("Enter")
        t.wait_line(r"\s*LOOP")
        t.keys("Enter")
        t.wait_line(r"started one")
        t.keys("C-c")
        t.wait_line(r"after view")
        t.wait_for(lambda s: s.rstrip().endswith(">>"), "the prompt after Ctrl-C in an actor")
        if stty(t) != modes_before:
            failures.append("the terminal's modes differ after Ctrl-C in an actor")

        # A window waiting for events: Ctrl-C halts the command.
        t.type(IDLE)
        t.keys("Enter")
        t.wait_line(r"\s*IDLE")
        t.keys("C-c")
        t.wait_line(r"\(halted\)")
        t.wait_for(lambda s: s.rstrip().endswith(">>"), "the prompt after Ctrl-C in a window")
        if "after view" in t.screen().split("(halted)")[-1]:
            failures.append("the command went on after Ctrl-C halted its window")
        if stty(t) != modes_before:
            failures.append("the terminal's modes differ after Ctrl-C in a window")
        if not cursor_visible(t):
            failures.append("the cursor is hidden after Ctrl-C in a window")
        t.type('print "alive"')
        t.keys("Enter")
        t.wait_line(r"alive")

        # Ctrl-\ ends the process, whatever the actor does.
        t.type(looping("two"))
        t.keys("Enter")
        t.wait_for(lambda s: s.rstrip().endswith("LOOP"), "the second window")
        t.keys("Enter")
        t.wait_line(r"started two")
        t.keys("C-\\")
        status = t.status()
        if status != 128 + 3:
            failures.append(f"Ctrl-\\ ended the process with status {status}, not by SIGQUIT")
        if modes(after) != modes(before):
            failures.append("the terminal's modes differ after Ctrl-\\")
        if not cursor_visible(t):
            failures.append("the cursor is hidden after Ctrl-\\")
    finally:
        t.close()
    return report(failures)


if __name__ == "__main__":
    run(check)

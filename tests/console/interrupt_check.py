#!/usr/bin/env python3
"""Ctrl-C while the console runs a command stops the command as halt does:
"(halted)", the prompt again, the session and its history kept. While a
line is edited Ctrl-C keeps its editor meaning (quit). A script, which
has no prompt to go back to, ends on Ctrl-C with the status that names
SIGINT and the terminal as it was."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_driver import Terminal, report, run  # noqa: E402

# Commands that run until stopped: each prints "go" first, so that Ctrl-C
# is sent only once the command runs (the terminal cooked, not while the
# line is still being edited).
COMMANDS = [
    ("a compiled loop", 'print "go" loop 1000000000 [x: 1]'),
    ("a loop of the walker", 'print "go" do [while [true] [x: 1]]'),
    ("recursion", 'print "go" f: func [n] [either n = 0 [0] [1 + f n - 1]] forever [f 10]'),
    ("a wait", 'print "go" wait 1000'),
    # Rules that call nothing, quadratic on a long input: hours of parse.
    ("a parse", 'print "go" s: append/dup copy "" "a" 2000000 parse s [some [thru "z" | skip]]'),
    ("a loop inside a function inside catch", 'print "go" g: func [] [until [false]] catch [g]'),
    ("a read of standard input", 'print "go" input-stdin'),
    ("a read of bytes of standard input", 'print "go" read-stdin make binary! 10 10'),
]
SIGINT_STATUS = 130

failures = []


def modes(path):
    with open(path) as f:
        return re.sub(r"rows \d+; columns \d+;", "", f.read())


def go_count(t):
    return sum(1 for l in t.lines() if l == "go")


# The shell around qel takes Ctrl-C with a handler of its own, so that it
# outlives qel (a handler, unlike an ignored signal, is not passed on).
def console(qel, home):
    cfg = os.path.join(home, ".qel", "Qel-Console", "console-cfg.qel")
    t = Terminal(f"trap : INT; {qel}", cols=100, rows=40, env={"HOME": home})
    try:
        t.wait_for(lambda s: ">>" in s, "the prompt")
        t.type("before: 1")
        t.keys("Enter")
        t.wait_text("== 1")
        for n, (name, command) in enumerate(COMMANDS, 1):
            t.type(command)
            t.keys("Enter")
            t.wait_for(lambda s: go_count(t) == n, f"{name}: go")
            t.keys("C-c")
            try:
                # "(halted)" stands on a line of its own, after the ^C
                # the terminal echoed.
                t.wait_for(lambda s: t.lines().count("(halted)") == n and t.lines()[-1] == ">>",
                           f"{name}: halted")
            except AssertionError as e:
                failures.append(str(e))
                return
        # The session goes on, its history whole: Up brings back the last
        # command, and after quit (Ctrl-C on an empty line) the saved
        # history holds every line.
        t.keys("Up")
        t.wait_text(">> " + COMMANDS[-1][1])
        t.keys("Escape")
        t.wait_text("(escape)")
        t.keys("C-c")
        status = t.status()
        if status != 0:
            failures.append(f"the console ended with status {status}")
        with open(cfg, encoding="utf-8") as f:
            saved = f.read()
        for line in ["before: 1"] + [c for _, c in COMMANDS]:
            if line not in saved:
                failures.append(f"the saved history lacks {line!r}")
    except AssertionError as e:
        failures.append(f"console: {e}")
    finally:
        t.close()


SCRIPTS = [
    ("a script", 'Qel [] print "go" loop 1000000000 [x: 1]'),
    ("a script that read a line first", 'Qel [] ask "? " print "go" loop 1000000000 [x: 1]'),
]


def script(qel, d, name, text):
    path = os.path.join(d, "loop.qel")
    with open(path, "w") as f:
        f.write(text)
    before = os.path.join(d, "stty-before")
    after = os.path.join(d, "stty-after")
    t = Terminal(f"trap : INT; stty -a > {before}; {qel} {path}; s=$?; stty -a > {after}; (exit $s)", cols=60,
                 rows=10, env={"HOME": d})
    try:
        if "ask" in text:
            t.wait_text("?")
            t.type("answer")
            t.keys("Enter")
        t.wait_for(lambda s: go_count(t) == 1, f"{name}: go")
        t.keys("C-c")
        status = t.status()
        if status != SIGINT_STATUS:
            failures.append(f"{name}: status {status}, want {SIGINT_STATUS}")
        if modes(after) != modes(before):
            failures.append(f"{name}: the terminal's modes changed")
    except AssertionError as e:
        failures.append(f"{name}: {e}")
    finally:
        t.close()


def main(args, home):
    console(args.qel, home)
    for name, text in SCRIPTS:
        with tempfile.TemporaryDirectory() as d:
            script(args.qel, d, name, text)
    return report(failures)


if __name__ == "__main__":
    run(main)

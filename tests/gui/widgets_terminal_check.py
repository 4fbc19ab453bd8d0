#!/usr/bin/env python3
"""The widget kinds in a real terminal (a private tmux server), each in a
script's window: a field edited by keys, a password field's stars, a
check box and a focused button worked by Space, a text list at its last
item, round group-box corners, a progress bar, and alert's window closed
by Enter, Esc or Space."""
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "console"))
from tmux_driver import Terminal, home_env, report, run  # noqa: E402


failures_seen = []


def script_session(qel, home, source, steps):
    """Runs the script; steps(t) drives it and checks the screen."""
    with tempfile.TemporaryDirectory(prefix="qel-widgets-") as folder:
        path = os.path.join(folder, "w.qel")
        with open(path, "w") as f:
            f.write("Qel []\n" + source + "\nprint \"end\"\n")
        t = Terminal(f"{qel} {path}", cols=60, rows=16, env=home_env(home))
        try:
            steps(t)
            t.wait_line(r"end")
            t.status()
            # A cursor report the terminal sent late must not reach the
            # shell as typed text once the script has ended.
            end = time.monotonic() + 0.5
            while time.monotonic() < end:
                if re.search(r"\d+;\d+R", t.screen()):
                    failures_seen.append(f"a cursor report reached the terminal as text:\n{t.screen()}")
                    break
                time.sleep(0.05)
            return t.screen()
        finally:
            t.close()


def check(args, home):
    failures = []

    def expect(cond, what, t):
        if not cond:
            failures.append(f"{what}:\n{t.screen()}")

    def field(t):
        t.wait_text("abc")
        t.type("de")
        t.wait_text("abcde")
        t.keys("BSpace", "Enter")
        t.wait_line(r"abcd")
    script_session(args.qel, home, 'view [field "abc" [print face/text unview]]', field)

    # A full field (5 cells) refuses characters and takes Backspace.
    def full_field(t):
        t.wait_text("abcd")
        t.type("xyz")
        t.wait_text("abcdx")
        t.keys("BSpace", "Enter")
        t.wait_line(r"abcd")
    script_session(args.qel, home, 'view [field 5 "abcd" [print face/text unview]]', full_field)

    def password(t):
        t.wait_text("***")
        expect("abc" not in t.screen(), "a password field shows its text", t)
        t.keys("Escape")
    script_session(args.qel, home, 'view [field "abc" password]', password)

    def check_box(t):
        t.wait_text("☐ Opt")
        t.keys("Space")
        t.wait_line(r"true")
        t.wait_text("🞕 Opt")
        t.keys("Escape")
    script_session(args.qel, home, 'view [check "Opt" [print face/data]]', check_box)

    def button(t):
        t.wait_text("Go")
        styled = t.tmux("capture-pane", "-p", "-e")
        expect("\x1b[7mGo" in styled, "the focused button is not inverse", t)
        t.keys("Space")
        t.wait_line(r"clicked")
        t.keys("Escape")
    script_session(args.qel, home, 'view [button "Go" [print "clicked"]]', button)

    # On its last item, Down keeps the selection and sends no select.
    def text_list(t):
        t.wait_text("three")
        t.keys("Down", "Escape")
    screen = script_session(args.qel, home,
                            'view [text-list 10x3 data ["one" "two" "three"] select 3 '
                            'on-select [print ["select" event/picked]]]', text_list)
    if "select " in screen:
        failures.append(f"Down on the last item sent select:\n{screen}")

    def corners(t):
        t.wait_text("╭")
        screen = t.screen()
        for c in "╭╮╰╯":
            expect(c in screen, f"no {c} in a round group box", t)
        t.keys("Escape")
    script_session(args.qel, home, 'view [group-box 10x4 options [border-corners: round] []]', corners)

    def progress(t):
        t.wait_text("[#####     ]")
        t.keys("Escape")
    script_session(args.qel, home, 'view [progress 12x1 data 0.5]', progress)

    for key in ("Enter", "Escape", "Space"):
        def alert(t, key=key):
            t.wait_text("Hi")
            t.wait_text("OK")
            t.keys(key)
            t.wait_line(r"closed")
        script_session(args.qel, home, 'alert "Hi"\nprint "closed"', alert)
    return report(failures + failures_seen)


if __name__ == "__main__":
    run(check)

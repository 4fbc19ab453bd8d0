#!/usr/bin/env python3
"""A window shown from the console in a real terminal (a private tmux
server): drawn inline under the prompt, console output from an actor
printed above it and the window drawn again below, Tab and Shift-Tab
moving the focus round, Esc closing it, the terminal's modes and cursor
given back; and a face dragged with the mouse (SGR reports) within the
bounds its on-drag-start gives, its on-drop told."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "console"))
from tmux_driver import Terminal, home_env, report, run  # noqa: E402

WINDOW = (
    "w: make face! [type: 'window size: 30x2 pane: reduce ["
    "make face! [type: 'base offset: 0x0 size: 6x1 text: \"AAA\" flags: 'focusable "
    "actors: object [on-focus: func [f e][print [\"focus\" f/text]]]] "
    "make face! [type: 'base offset: 8x0 size: 6x1 text: \"BBB\" flags: 'focusable "
    "actors: object [on-focus: func [f e][print [\"focus\" f/text]]]]]]"
)

WINDOW_LINE = r"AAA\s+BBB"

DRAG = (
    "d: make face! [type: 'window size: 30x2 pane: reduce ["
    "make face! [type: 'base offset: 2x0 size: 4x1 text: \"DRAG\" options: [drag-on: down] "
    "actors: object [on-drag-start: func [f e][make object! [min: 0x0 max: 4x0]] "
    "on-drop: func [f e][print [\"dropped at\" f/offset]]]]]]"
)


def pane_tty(t):
    return t.tmux("display", "-p", "#{pane_tty}").strip()


def stty(tty):
    return subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout


def cursor_visible(t):
    return t.tmux("display", "-p", "#{cursor_flag}").strip() == "1"


def row_of(t, pattern):
    """The first screen line (0-based) that is the pattern, whole."""
    regex = re.compile(pattern)
    for i, line in enumerate(t.lines()):
        if regex.fullmatch(line):
            return i
    return None


def sgr(button, column, row, release=False):
    """The bytes of an SGR mouse report (1-based column and row) for send-keys -H."""
    seq = f"\x1b[<{button};{column};{row}{'m' if release else 'M'}"
    return [f"{b:02x}" for b in seq.encode()]


def check(args, home):
    failures = []
    t = Terminal(args.qel, cols=60, rows=20, env=home_env(home))
    try:
        t.wait_prompt()
        tty = pane_tty(t)
        modes_before = stty(tty)

        t.type(WINDOW)
        t.keys("Enter")
        t.wait_prompt(banner=False)
        t.type("view w")
        t.keys("Enter")
        t.wait_line(r"AAA\s+BBB")
        prompt_row = max(i for i, l in enumerate(t.lines()) if l.startswith(">> view w"))
        if row_of(t, WINDOW_LINE) != prompt_row + 1:
            failures.append(f"the window is not drawn right under the prompt:\n{t.screen()}")

        # Tab moves the focus to BBB: its actor prints above the window,
        # which is drawn again below the printed line.
        t.keys("Tab")
        t.wait_line(r"focus BBB")
        t.wait_for(lambda s: (row_of(t, WINDOW_LINE) or 0) > (row_of(t, "focus BBB") or 99), "the window below the print")
        if sum(bool(re.fullmatch(WINDOW_LINE, l)) for l in t.lines()) != 1:
            failures.append(f"the window was not erased before the print:\n{t.screen()}")
        # Tab again wraps round to AAA; Shift-Tab goes back to BBB.
        t.keys("Tab")
        t.wait_line(r"focus AAA")
        t.keys("BTab")
        t.wait_for(lambda s: s.count("focus BBB") == 2, "Shift-Tab back to BBB")

        # Esc closes the window and ends the view: the console is back.
        t.keys("Escape")
        t.wait_for(lambda s: s.rstrip().endswith(">>"), "the prompt after Esc")
        if stty(tty) != modes_before:
            failures.append("the terminal's modes differ after the window closed")
        if not cursor_visible(t):
            failures.append("the cursor is hidden after the window closed")
        t.type('print "after"')
        t.keys("Enter")
        t.wait_line(r"after")

        # Dragging: down on the face, motion with the button held, up.
        t.type(DRAG)
        t.keys("Enter")
        t.wait_prompt(banner=False)
        t.type("view d")
        t.keys("Enter")
        t.wait_line(r"\s*DRAG")
        row = row_of(t, r"\s*DRAG") + 1
        column = t.lines()[row - 1].index("DRAG") + 1
        t.keys("-H", *sgr(0, column, row))
        # One cell right: followed.
        t.keys("-H", *sgr(32, column + 1, row))
        t.wait_for(lambda s: t.lines()[row - 1].startswith("   DRAG"), "the face moved 1 cell right")
        # Three cells further: held at the bound, column 4.
        t.keys("-H", *sgr(32, column + 4, row))
        t.wait_for(lambda s: t.lines()[row - 1].startswith("    DRAG"), "the face held at its bound")
        t.keys("-H", *sgr(0, column + 4, row, release=True))
        t.wait_line(r"dropped at \(4, 0\)")
        t.keys("Escape")
        t.wait_for(lambda s: s.rstrip().endswith(">>"), "the prompt after the drag")
    finally:
        t.close()
    return report(failures)


if __name__ == "__main__":
    run(check)

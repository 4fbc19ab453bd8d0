#!/usr/bin/env python3
"""A layout drawn in a real terminal (a private tmux server): a script's
`view` of a VID block shows its faces where the layout put them, a
button inverse when it has the focus; Esc closes the window and the
script goes on."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "console"))
from tmux_driver import Terminal, home_env, report, run  # noqa: E402

SCRIPT = 'Qel []\nview [text "Hello" text "World" return button "OK"]\nprint "closed"\n'


def check(args, home):
    failures = []
    with tempfile.TemporaryDirectory(prefix="qel-layout-") as folder:
        script = os.path.join(folder, "layout.qel")
        with open(script, "w") as f:
            f.write(SCRIPT)
        t = Terminal(f"{args.qel} {script}", cols=60, rows=12, env=home_env(home))
        try:
            # Margins of one cell; texts 10 wide, 1 apart: 1x1 and 12x1;
            # the button on the next row at 1x3.
            t.wait_line(r" Hello      World")
            lines = t.lines()
            top = next(i for i, l in enumerate(lines) if l.startswith(" Hello"))
            if top != 1:
                failures.append(f"the first row is not one cell below the window's top:\n{t.screen()}")
            if not lines[top + 2].startswith(" OK"):
                failures.append(f"the button is not at 1x3:\n{t.screen()}")
            # The one focusable face has the focus: drawn inverse.
            styled = t.tmux("capture-pane", "-p", "-e").split("\n")
            if "\x1b[7mOK" not in styled[top + 2]:
                failures.append(f"the focused button is not inverse: {styled[top + 2]!r}")
            t.keys("Escape")
            t.wait_line(r"closed")
            if t.status() != 0:
                failures.append("the script did not end with status 0")
        finally:
            t.close()
    return report(failures)


if __name__ == "__main__":
    run(check)

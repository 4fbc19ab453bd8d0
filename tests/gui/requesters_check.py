#!/usr/bin/env python3
"""The file and folder requesters in a real terminal (a private tmux
server), in a temporary folder tree: Enter on a folder enters it, on
%../ climbs back, on a file fills "Selected:"; Open answers the folder
joined with the name, Cancel none; the folder requester's OK answers the
folder it was left in."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "console"))
from tmux_driver import Terminal, home_env, report, run  # noqa: E402


def session(qel, home, tree, call, steps):
    """Runs `print mold <call>` in tree; steps(t) drives the requester.
    Answers the line printed after it closed."""
    with tempfile.TemporaryDirectory(prefix="qel-req-") as folder:
        script = os.path.join(folder, "r.qel")
        with open(script, "w") as f:
            f.write(f'Qel []\nchange-dir to-qel-file "{tree}/"\nprint ["got" mold {call}]\n')
        t = Terminal(f"{qel} {script}", cols=100, rows=40, env=home_env(home))
        try:
            steps(t)
            return t.wait_line(r"got (.*)").group(1)
        finally:
            t.close()


def check(args, home):
    failures = []
    with tempfile.TemporaryDirectory(prefix="qel-tree-") as tree:
        tree = os.path.realpath(tree)
        os.makedirs(os.path.join(tree, "sub"))
        for name in ("a.txt", "b.qel", os.path.join("sub", "c.txt")):
            open(os.path.join(tree, name), "w").close()

        def open_file_in_sub(t):
            t.wait_text("Please choose a file:")
            t.wait_text("sub/")
            # The first Down selects ../, the second sub/.
            t.keys("Down", "Down", "Enter")
            t.wait_text(f"{tree}/sub/")
            t.wait_text("c.txt")
            t.keys("Enter")                         # ../, selected again: climbs back
            t.wait_for(lambda s: f"{tree}/sub/" not in s and "a.txt" in s, "the tree again")
            t.keys("Down", "Enter")                 # from ../ down to sub/ again
            t.wait_text("c.txt")
            t.keys("Tab", "Enter")                  # files: c.txt
            t.wait_line(r".*Selected:\s+c\.txt.*")
            t.keys("Tab", "Tab", "Space")           # field, Open
        got = session(args.qel, home, tree, "system/view/platform/request-file none none none false false",
                      open_file_in_sub)
        if got != f"%{tree}/sub/c.txt":
            failures.append(f"Open answered {got}")

        def cancel(t):
            t.wait_text("Please choose a file:")
            t.keys("Tab", "Tab", "Tab", "Tab", "Space")  # files, field, Open, Cancel
        got = session(args.qel, home, tree, "system/view/platform/request-file none none none false false", cancel)
        if got != "none":
            failures.append(f"Cancel answered {got}")

        def folder(t):
            t.wait_text("sub/")
            t.keys("Down", "Down", "Enter")
            t.wait_line(rf".*Selected:\s+{tree}/sub/.*")
            t.keys("Tab", "Tab", "Space")           # field, OK
        got = session(args.qel, home, tree, 'system/view/platform/request-dir "Pick" none none false false', folder)
        if got != f"%{tree}/sub/":
            failures.append(f"the folder requester answered {got}")
    return report(failures)


if __name__ == "__main__":
    run(check)

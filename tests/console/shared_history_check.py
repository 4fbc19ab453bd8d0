#!/usr/bin/env python3
"""Two consoles at once on one home folder, each in its own terminal: the
history file written by the one that quits last keeps the lines entered
in both, its own first; a history cleared on purpose stays cleared of the
lines it had read."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_driver import Terminal, report, run  # noqa: E402


def history(home):
    """The history block of the configuration file, as a Python list."""
    path = os.path.join(home, ".qel", "Qel-Console", "console-cfg.qel")
    with open(path) as f:
        text = f.read()
    block = text[text.index("history:") + len("history:"):]
    # The lines here hold no braces, carets or quotes inside braces.
    return [a or b for a, b in re.findall(r'\{([^}]*)\}|"([^"]*)"', block[:block.index("]") + 1])]


def quit_console(t, window):
    t.tmux("send-keys", "-t", f":{window}", "C-d")
    t.wait_for(lambda s: os.path.exists(os.path.join(t.dir, f"done{window}")), f"console {window} to end")


def main(args, home):
    failures = []
    env = {"HOME": home}
    t = Terminal("true", cols=60, rows=10, env=env)
    try:
        for window in (1, 2):
            t.tmux("new-window", "-d", "-t", f":{window}",
                   f"{args.qel}; touch {t.dir}/done{window}; sleep 600", env=dict(os.environ, **env))
        for window in (1, 2):
            t.wait_for(lambda s: ">>" in t.tmux("capture-pane", "-p", "-t", f":{window}"), f"console {window}")
        for window, line in [(1, 'print "one-a"'), (2, 'print "two-a"'), (1, 'print "one-b"')]:
            t.tmux("send-keys", "-t", f":{window}", "-l", line)
            t.tmux("send-keys", "-t", f":{window}", "Enter")
            t.wait_for(lambda s: line.split('"')[1] + "\n>>" in t.tmux("capture-pane", "-p", "-t", f":{window}"),
                       f"{line} run")
        quit_console(t, 2)
        quit_console(t, 1)
        got = history(home)
        want = ['print "one-b"', 'print "one-a"', 'print "two-a"']
        if got != want:
            failures.append(f"history {got}, want {want}")

        # A third console clears what it read: the file keeps none of it.
        t.tmux("new-window", "-d", "-t", ":3", f"{args.qel}; touch {t.dir}/done3; sleep 600",
               env=dict(os.environ, **env))
        t.wait_for(lambda s: ">>" in t.tmux("capture-pane", "-p", "-t", ":3"), "console 3")
        t.tmux("send-keys", "-t", ":3", "-l", "clear system/console/history")
        t.tmux("send-keys", "-t", ":3", "Enter")
        t.wait_for(lambda s: "== []" in t.tmux("capture-pane", "-p", "-t", ":3"), "the history cleared")
        quit_console(t, 3)
        if history(home) != []:
            failures.append(f"a cleared history was saved as {history(home)}")
    finally:
        t.close()
    return report(failures)


if __name__ == "__main__":
    run(main)

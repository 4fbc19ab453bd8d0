#!/usr/bin/env python3
"""Lines typed ahead or pasted in one go at the console: every line runs,
in order, and the prompt after them is empty; the keys read while the
editor asks the terminal where its cursor is are not lost."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_driver import Terminal, report, run  # noqa: E402

CASES = [
    # (name, keys sent in one send-keys call, lines the screen must show in order)
    ("three lines at once", ["print 7", "Enter", "print 8", "Enter", "print 9", "Enter"], ["7", "8", "9"]),
    ("a paste with history keys between", ["x: 5", "Enter", "print x + 1", "Enter", "Up", "Enter"],
     ["== 5", "6", "6"]),
    ("a multi-line block pasted", ["b: [", "Enter", "1 2", "Enter", "]", "Enter", "print length? b", "Enter"],
     ["== [", "    1 2", "]", "2"]),
]


def outputs(t):
    """The screen's lines that are not prompts, oldest first."""
    return [l for l in t.lines() if l and not l.startswith((">>", "[", "--==", "Type HELP"))]


def main(args, home):
    failures = []
    for name, keys, want in CASES:
        t = Terminal(args.qel, cols=60, rows=20, env={"HOME": home})
        try:
            t.wait_for(lambda s: ">>" in s, "the prompt")
            t.tmux("send-keys", *keys)
            # The marker goes in once the typed-ahead lines have run: typed
            # while one still runs, the terminal itself would echo it there.
            t.wait_for(lambda s: len(outputs(t)) >= len(want) and s.rstrip().endswith(">>"),
                       "the lines typed ahead to run")
            marker = "done-" + name.replace(" ", "-")
            t.type(f'print "{marker}"')
            t.keys("Enter")
            t.wait_text(marker + "\n")
            lines = t.lines()
            got = outputs(t)
            got = got[:got.index(marker)] if marker in got else got
            if got != want:
                failures.append(f"{name}: the screen shows {got!r}, want {want!r}; screen:\n" +
                                "\n".join(lines))
            # The prompt after the last line holds nothing typed.
            last = [l for l in lines if l.startswith(">>")][-1]
            if last != ">>":
                failures.append(f"{name}: the last prompt is {last!r}")
        except AssertionError as e:
            failures.append(f"{name}: {e}")
        finally:
            t.close()
    return report(failures)


if __name__ == "__main__":
    run(main)

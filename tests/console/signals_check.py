#!/usr/bin/env python3
"""A signal that ends the program while a line is edited (the terminal
raw) gives the terminal back as it was first: echo and line input come
back, and the exit status still names the signal."""
import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_driver import Terminal, report, run  # noqa: E402

SIGNALS = ["SIGINT", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGTERM", "SIGHUP", "SIGPROF", "SIGVTALRM",
           "SIGRTMIN"]


def modes(path):
    """The settings stty -a shows, without the size."""
    with open(path) as f:
        return set(re.sub(r"rows \d+; columns \d+;", "", f.read()).split())


def main(args, d):
    failures = []
    for name in SIGNALS:
        number = int(getattr(signal, name))
        pid_file = os.path.join(d, "pid")
        before = os.path.join(d, "stty-before")
        after = os.path.join(d, "stty-after")
        for f in (pid_file, before, after):
            if os.path.exists(f):
                os.remove(f)
        # The inner shell becomes qel, so its process id is qel's.
        t = Terminal(f"stty -a > {before}; sh -c 'echo $$ > {pid_file}; exec {args.qel}'; s=$?; "
                     f"stty -a > {after}; (exit $s)", cols=60, rows=12, env={"HOME": d})
        try:
            t.wait_for(lambda s: ">>" in s, "the prompt")
            t.type("half a line")
            t.wait_text("half a line")
            with open(pid_file) as f:
                pid = int(f.read())
            os.kill(pid, number)
            status = t.status()
            if status != 128 + number:
                failures.append(f"{name}: exit status {status}, want {128 + number}")
            if modes(after) != modes(before):
                failures.append(f"{name}: the terminal's modes changed: {sorted(modes(before) - modes(after))}"
                                f" became {sorted(modes(after) - modes(before))}")
        except AssertionError as e:
            failures.append(f"{name}: {e}")
        finally:
            t.close()
    return report(failures)


if __name__ == "__main__":
    run(main)

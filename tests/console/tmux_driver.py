"""A qel process in a real terminal: a private tmux server, keys sent with
send-keys, the screen read with capture-pane, waits by polling the screen
(never by fixed sleeps). Also the set-up every console check shares: its
command line (--qel), a temporary home folder, and run, which calls the
check with both and ends the process with its status.

Every wait is on what the screen shows, with a deadline long enough for a
loaded machine; a wait that succeeds returns at once, so a long deadline
costs nothing. Things tmux does in its own time, such as handing a new
window size to the program, are waited for too: see wait_for_value."""
import argparse
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
# Deadline of every wait, in seconds.
TIMEOUT = 60.0


class Terminal:
    def __init__(self, command, cols=60, rows=12, env=None):
        if not shutil.which("tmux"):
            print("tmux is not installed: skipped")
            sys.exit(SKIP)
        self.dir = tempfile.mkdtemp(prefix="qel-term-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.done = os.path.join(self.dir, "done")
        # The command's status is kept and the pane stays, so the end is
        # seen on screen and in the status file.
        shell = f"{command}; echo $? > {self.done}; sleep 600"
        full_env = dict(os.environ, **(env or {}))
        full_env.pop("TMUX", None)
        self.tmux("new-session", "-d", "-x", str(cols), "-y", str(rows), shell, env=full_env)

    def tmux(self, *args, env=None):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args], capture_output=True,
                              text=True, env=env, check=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def lines(self):
        return [l.rstrip() for l in self.screen().rstrip("\n").split("\n")]

    def wait_for(self, predicate, what, timeout=TIMEOUT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            s = self.screen()
            if predicate(s):
                return s
            time.sleep(0.02)
        raise AssertionError(f"timed out waiting for {what}; screen:\n{self.screen()}")

    def wait_text(self, text, timeout=TIMEOUT):
        return self.wait_for(lambda s: text in s, repr(text), timeout)

    def wait_line(self, pattern, timeout=TIMEOUT):
        """The first match of a regular expression over whole screen lines."""
        regex = re.compile(pattern)

        def match(screen):
            for line in screen.split("\n"):
                m = regex.fullmatch(line.rstrip())
                if m:
                    return m
            return None
        return match(self.wait_for(lambda s: match(s) is not None, repr(pattern), timeout))

    def wait_prompt(self, banner=True, timeout=TIMEOUT):
        """The console ready for a line: its banner (when banner is set)
        and the prompt ">>" at the end of the screen."""
        if banner:
            self.wait_text("Type HELP for starting information.", timeout)
        return self.wait_for(lambda s: s.rstrip().endswith(">>"), "the prompt", timeout)

    def wait_for_value(self, ask, want, what, timeout=TIMEOUT):
        """Calls ask (which makes the program show a value and returns it
        as read from the screen) until it returns want or the deadline
        passes; returns the last value. For state the program learns at a
        time of tmux's choosing, such as the window size after a resize."""
        end = time.monotonic() + timeout
        while True:
            got = ask()
            if got == want or time.monotonic() >= end:
                return got
            time.sleep(0.05)

    def resize(self, cols, rows):
        self.tmux("resize-window", "-x", str(cols), "-y", str(rows))

    def status(self, timeout=TIMEOUT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if os.path.exists(self.done):
                with open(self.done) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.02)
        raise AssertionError("the program did not end; screen:\n" + self.screen())

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def parse_args():
    """The command line of a check: --qel, the program under test."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--qel", required=True)
    return ap.parse_args()


@contextlib.contextmanager
def temporary_home():
    """A folder for HOME, removed afterwards: the console keeps its
    configuration under the home folder, never the real one in a test.
    A console ended with its tmux server may still be saving its history
    there for a moment on a busy machine, so the removal is tried again
    for a few seconds."""
    home = tempfile.mkdtemp(prefix="qel-home-")
    try:
        yield home
    finally:
        for _ in range(50):
            shutil.rmtree(home, ignore_errors=True)
            if not os.path.exists(home):
                break
            time.sleep(0.1)


def home_env(home):
    """The environment of a program run with HOME at home."""
    return dict(os.environ, HOME=home)


def run(check):
    """Calls check(args, home) with the parsed command line and a fresh
    temporary home, and ends the process with the status it returns."""
    args = parse_args()
    with temporary_home() as home:
        status = check(args, home)
    sys.exit(status)


def report(failures):
    """Prints each failure; the exit status of a check."""
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0

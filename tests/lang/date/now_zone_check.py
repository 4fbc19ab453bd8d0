#!/usr/bin/env python3
"""Checks `now/zone` and the zone that `now` molds with against `date +%z`
under several TZ settings, among them offsets with quarter hours and
offsets west of UTC that are not whole hours. Under every setting, also
those whose offset a date cannot hold (minutes that are not a quarter
hour, more than 15:45 either way), `now` and `now/utc` name the same
instant.

Usage: now_zone_check.py --qel path/to/qel
"""
import argparse
import os
import subprocess
import sys
import tempfile

ZONES = ["UTC", "Asia/Kathmandu", "America/St_Johns", "Asia/Kolkata", "America/Los_Angeles",
         "Pacific/Chatham", "Australia/Eucla", "Pacific/Kiritimati"]

# Zones a date cannot hold: the offset it keeps, as now/zone prints it.
ODD_ZONES = [("<+0517>-5:17", "5:15:00"), ("<-0517>5:17", "-5:15:00"), ("<+20>-20", "15:45:00"),
             ("<-2330>23:30", "-15:45:00")]

SCRIPT = "Qel []\nprint mold now/zone\nprint mold now\n"
SAME_INSTANT = "Qel []\nprint lesser? absolute difference now/precise now/utc/precise 0:00:02\nprint now/zone\n"


def expected(z):
    """The time! text and the mold suffix of a +HHMM offset."""
    sign = "-" if z[0] == "-" else ""
    hours, minutes = int(z[1:3]), int(z[3:5])
    text = f"{sign}{hours}:{minutes:02d}:00"
    suffix = "" if hours == 0 and minutes == 0 else f"{'-' if sign else '+'}{hours:02d}:{minutes:02d}"
    return text, suffix


def zone_of(tz, home):
    env = dict(os.environ, TZ=tz, HOME=home)
    return subprocess.run(["date", "+%z"], env=env, capture_output=True, text=True).stdout.strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qel", required=True)
    args = ap.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as home:
        script = os.path.join(home, "now_zone.qel")
        with open(script, "w") as f:
            f.write(SCRIPT)
        for tz in ZONES:
            env = dict(os.environ, TZ=tz, HOME=home)
            zone = subprocess.run(["date", "+%z"], env=env, capture_output=True, text=True).stdout.strip()
            run = subprocess.run([args.qel, script], env=env, capture_output=True, text=True, timeout=60)
            lines = run.stdout.splitlines()
            text, suffix = expected(zone)
            ok = run.returncode == 0 and len(lines) == 2 and lines[0] == text
            ok = ok and (lines[1].endswith(suffix) if suffix else lines[1][-3] == ":")
            if not ok:
                failures += 1
                print(f"{tz}: date +%z gives {zone}, qel printed {lines!r} (status {run.returncode})")
        instant = os.path.join(home, "now_instant.qel")
        with open(instant, "w") as f:
            f.write(SAME_INSTANT)
        for tz, kept in [(tz, expected(zone_of(tz, home))[0]) for tz in ZONES] + ODD_ZONES:
            env = dict(os.environ, TZ=tz, HOME=home)
            run = subprocess.run([args.qel, instant], env=env, capture_output=True, text=True, timeout=60)
            if run.returncode != 0 or run.stdout.splitlines() != ["true", kept]:
                failures += 1
                print(f"{tz}: now and now/utc apart, or zone not {kept}: {run.stdout!r} (status {run.returncode})")
    if failures:
        sys.exit(1)
    print(f"now/zone agrees with date +%z under {len(ZONES)} zones; now names the instant under {len(ZONES) + len(ODD_ZONES)}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""How long lrzsz's Ymodem receiver leaves its input alone between asking and purging.

rb writes its answer (an ACK, or a 'C' asking for the next header) and then empties its
input (tcflush): a frame that comes back in between is lost, and rb asks again only after
its own wait. The door holds a receiver's request for the end-of-batch block back long enough
that this cannot happen (docs/PROTOCOLS.md); this measures the window it must cover.

Each run sends a file of random bytes with sb on one pseudo-terminal to rb on another, a
small relay passing the bytes between the two as a caller's terminal program does, and times
every rb write of one byte to its line and the tcflush after it with `perf trace` (Debian's
linux-perf; run as root), which stops nothing, unlike strace, so the window is not stretched.
With --busy N, N busy loops run on each CPU this script may use meanwhile.

    taskset -c 0-1 bench/receiver_gaps.py [--kib N] [--runs N] [--busy N]
                                          (default: 256 KiB, 3 runs, no busy loops)
"""
import argparse
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time
import tty

EVENT = re.compile(r"^\s*([\d.]+) \(\s*([\d.]*)\s*(?:ms)?\): rb/\d+\s+(\.\.\. \[continued\]: )?"
                   r"(\w+)\((.*?)\)")


def relay_until_done(receiver, a, b):
    for fd in (a, b):
        os.set_blocking(fd, False)
    while receiver.poll() is None:
        ready, _, _ = select.select([a, b], [], [], 0.2)
        for source, sink in ((a, b), (b, a)):
            if source in ready:
                try:
                    data = os.read(source, 65536)
                except OSError:
                    data = b""
                if data:
                    os.set_blocking(sink, True)
                    os.write(sink, data)
                    os.set_blocking(sink, False)


def transfer(work, size, trace):
    """One sb-to-rb transfer; the seconds it took."""
    with open(os.path.join(work, "BIG.BIN"), "wb") as f:
        f.write(os.urandom(size))
    inbox = os.path.join(work, "in")
    os.makedirs(inbox, exist_ok=True)
    for name in os.listdir(inbox):
        os.unlink(os.path.join(inbox, name))
    ends = []
    for _ in range(2):
        master, device = pty.openpty()
        tty.setraw(device)
        ends.append((master, device))
    start = time.monotonic()
    sender = subprocess.Popen(["sb", "--binary", "--", "BIG.BIN"], cwd=work,
                              stdin=ends[0][1], stdout=ends[0][1], stderr=subprocess.DEVNULL)
    receiver = subprocess.Popen(["perf", "trace", "-e", "write,ioctl", "-o", trace, "--",
                                 "rb", "--binary"], cwd=inbox, stdin=ends[1][1],
                                stdout=ends[1][1], stderr=subprocess.DEVNULL)
    for _, device in ends:
        os.close(device)
    relay_until_done(receiver, ends[0][0], ends[1][0])
    took = time.monotonic() - start
    sender.kill()
    sender.wait()
    for master, _ in ends:
        os.close(master)
    with open(os.path.join(work, "BIG.BIN"), "rb") as a, open(os.path.join(inbox, "BIG.BIN"),
                                                              "rb") as b:
        if receiver.returncode != 0 or a.read() != b.read():
            sys.exit("receiver_gaps: the transfer failed")
    return took


def gaps(trace):
    """Milliseconds from the start of each one-byte write to the line to the tcflush after it."""
    calls = []
    with open(trace, errors="replace") as f:
        for line in f:
            match = EVENT.match(line)
            if match and not match.group(3):
                calls.append((float(match.group(1)), match.group(4), match.group(5)))
    found = []
    for i, (at, call, args) in enumerate(calls):
        if call == "write" and args.startswith("fd: 1,") and re.search(r"count: 1\b", args):
            for later_at, later_call, later_args in calls[i + 1:i + 4]:
                if later_call == "ioctl" and "TCFLSH" in later_args:
                    found.append(later_at - at)
                    break
    return sorted(found)


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--kib", type=int, default=256)
    options.add_argument("--runs", type=int, default=3)
    options.add_argument("--busy", type=int, default=0)
    settings = options.parse_args()
    loops = [subprocess.Popen(["taskset", "-c", str(cpu), "sh", "-c", "while :; do :; done"])
             for cpu in sorted(os.sched_getaffinity(0)) for _ in range(settings.busy)]
    try:
        with tempfile.TemporaryDirectory(prefix="receiver-gaps-") as work:
            trace = os.path.join(work, "trace.txt")
            print("| Run | Transfer (s) | Windows | Median (ms) | 99th (ms) | 99.9th (ms) "
                  "| Longest (ms) | Over 1 ms |")
            print("|---|---|---|---|---|---|---|---|")
            for run in range(1, settings.runs + 1):
                took = transfer(work, settings.kib * 1024, trace)
                found = gaps(trace)
                if not found:
                    sys.exit("receiver_gaps: perf trace saw no write and tcflush of rb")
                at = lambda share: found[min(len(found) - 1, int(len(found) * share))]
                print(f"| {run} | {took:.2f} | {len(found)} | {at(0.5):.3f} | {at(0.99):.3f} "
                      f"| {at(0.999):.3f} | {found[-1]:.3f} | {sum(g > 1 for g in found)} |")
    finally:
        for loop in loops:
            loop.kill()


if __name__ == "__main__":
    main()

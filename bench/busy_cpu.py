#!/usr/bin/env python3
"""Makes the CPU a board-side transfer runs on busy while it runs, for bench/relay_bench.

Run beside relay_bench (same user, same CPUs). Whenever a board-side lrzsz program of a
relay_bench starts (the door's protocol program, or the direct side's far end: any
sx/rx/sb/rb/sz/rz below a relay_bench process whose working directory is not one of the
caller's), a busy loop is started on the CPU that program runs on at that moment and stopped
when the program ends. Only CPUs this script may run on itself are ever made busy, and other
programs' transfers (other benchmarks, test suites) are left alone. A door that holds itself and its program to that
CPU then meets a busy CPU for the whole transfer, as a long transfer on a board might; one that
does not may be moved off it by the scheduler.

    bench/busy_cpu.py [SECONDS]       (default: until interrupted)
"""
import os
import signal
import subprocess
import sys
import time

PROGRAMS = {"sx", "rx", "sb", "rb", "sz", "rz"}
CALLER_DIRS = ("caller", "outbox", "inbox")


def stat_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    return stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def below_relay_bench(pid):
    while pid > 1:
        comm, fields = stat_of(pid)
        if comm == "relay_bench":
            return True
        pid = int(fields[1])  # the parent
    return False


def board_side_programs(allowed):
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            if comm not in PROGRAMS:
                continue
            cwd = os.readlink(f"/proc/{name}/cwd")
        except (OSError, ValueError):
            continue
        if cwd.rstrip("/").split("/")[-1].endswith(CALLER_DIRS):
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        cpu = int(fields[36])  # field 39, the CPU it last ran on
        try:
            if cpu in allowed and below_relay_bench(int(name)):
                found[int(name)] = cpu
        except (OSError, ValueError):
            continue
    return found


def main():
    # Started in the background a shell ignores SIGINT; either signal ends the loops.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    limit = float(sys.argv[1]) if len(sys.argv) > 1 else None
    start = time.monotonic()
    allowed = os.sched_getaffinity(0)
    hogs = {}  # program pid -> busy loop process
    started = 0
    try:
        while limit is None or time.monotonic() - start < limit:
            running = board_side_programs(allowed)
            for pid, cpu in running.items():
                if pid not in hogs:
                    hogs[pid] = subprocess.Popen(
                        ["taskset", "-c", str(cpu), "sh", "-c", "while :; do :; done"])
                    started += 1
            for pid in list(hogs):
                if pid not in running:
                    hogs.pop(pid).kill()
            time.sleep(0.01)
    except KeyboardInterrupt:
        pass
    finally:
        for hog in hogs.values():
            hog.kill()
        print(f"busy_cpu: {started} busy loops started", file=sys.stderr)


if __name__ == "__main__":
    main()

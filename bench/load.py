#!/usr/bin/env python3
"""Starts many launchers at once and times each one, as many desktops that
start the product together in the morning do against one file server.

  load.py RESULT TIMEOUT_S COMMANDS

COMMANDS holds one command line per launcher (split as a shell would split
it, without a shell). All of them wait at one barrier and are started
together; each one's wall time runs from its own start to its own end.
RESULT receives {"times": [s, ...], "rcs": [...], "span": s}: the times
and exit codes in the order of COMMANDS, and the span from the first start
to the last end. A launcher still running after TIMEOUT_S is killed (exit
code -9 in RESULT). Exits 1 if any launcher failed.
"""
import json
import shlex
import subprocess
import sys
import threading
import time


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    result_path, timeout = argv[0], float(argv[1])
    with open(argv[2]) as f:
        commands = [shlex.split(line) for line in f if line.strip()]
    n = len(commands)
    times, rcs, starts, ends = [None] * n, [None] * n, [None] * n, [None] * n
    barrier = threading.Barrier(n)

    def run(k):
        barrier.wait()
        starts[k] = time.monotonic()
        p = subprocess.Popen(commands[k], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            rcs[k] = p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            rcs[k] = -9
        ends[k] = time.monotonic()
        times[k] = ends[k] - starts[k]

    threads = [threading.Thread(target=run, args=(k,)) for k in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    with open(result_path, "w") as f:
        json.dump({"times": times, "rcs": rcs, "span": max(ends) - min(starts)}, f)
    failed = [k for k in range(n) if rcs[k] != 0]
    if failed:
        print(f"load.py: {len(failed)} of {n} launchers failed: {commands[failed[0]]} ended {rcs[failed[0]]}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

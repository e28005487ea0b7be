#!/usr/bin/env python3
"""Speed-up of all processors over one, for one quorvel binary on one tree.

    bench/scale/speedup.py [--rounds N] [--alternate] BINARY TREE [ARGS...]

The one-thread run is pinned with taskset to processor (round mod the processor count): on a
virtual machine the processors can run at different speeds (seen here: 3.2 s to 4.3 s for the
same run, in the same minute), so pinning to one of them would make the figure that processor's.

By default every counted run follows a run of its own kind, uncounted, so that it finds the
memory its predecessor freed. With --alternate each all-processor run follows a one-thread run
instead, and must fault in the memory that its extra workers need beyond that: closer to a run on
a machine that has just run something else.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--alternate", action="store_true")
    parser.add_argument("binary")
    parser.add_argument("tree")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    opts = parser.parse_args()
    processors = os.cpu_count() or 1
    run = [opts.binary, opts.tree, "--json", *opts.args]
    one, all_ = [], []
    per_processor = {}
    for r in range(opts.rounds):
        pinned = ["taskset", "-c", str(r % processors), *run]
        if not opts.alternate:
            timed(pinned)
        t1 = timed(pinned)
        if not opts.alternate:
            timed(run)
        tn = timed(run)
        one.append(t1)
        all_.append(tn)
        per_processor.setdefault(r % processors, []).append(t1)
    m1, mn = statistics.median(one), statistics.median(all_)
    print(f"1 thread: median {m1:.3f} s ({min(one):.3f}-{max(one):.3f})")
    print(f"{processors} threads: median {mn:.3f} s ({min(all_):.3f}-{max(all_):.3f})")
    print(f"speed-up {m1 / mn:.2f}")
    print("1 thread by processor: " + ", ".join(
        f"{p}: {statistics.median(v):.2f}" for p, v in sorted(per_processor.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Wall time and peak memory of runs over files that hold one very long number literal.

    bench/scale/long_literals.py [--binary B] [--before B0] [--cases c1,c2] [--runs N] [SIZE ...]

SIZE is the number of digits (default: 50000 100000 200000 400000). Each case is a tree of two
files; "ts-const" is `export const a = 0x` + SIZE digits + `n;` in each, every other case puts
the literal in the body of one same-named function per file (plus an upper-case constant), so
that its converted value reaches the canonical texts and the two functions form a name group.
Cases: ts-const, ts-hex-bigint, ts-oct-bigint, ts-bin-bigint, ts-hex, rs-hex, rs-oct, rs-bin,
rs-dec, py-hex, py-oct, py-bin, py-dec, py-float (default: all). A Python decimal literal of more
than 4,300 digits is a syntax error for CPython and for quorvel, so py-dec yields no definitions at
those sizes (builds before that rule printed the digits).

The binary defaults to build/release/src/quorvel. With --before, the same trees also run through
that binary, runs of the two alternating, and the --json reports and the QVL_DUMP snapshots of the
two are compared byte for byte. Times are medians of --runs runs (default 3); peak memory is
/usr/bin/time's maximum resident set size. Each run is bounded by QVL_BENCH_TIMEOUT seconds
(default 900). The "scan" column is the scan stage of QVL_TIMING=1, where literals are decoded.
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CASES = {
    # name: (extension, maker of one file's text from the digits, prefix, digit)
    "ts-const": ("ts", lambda lit: f"export const a = {lit}n;\n", "0x", "f"),
    "ts-hex-bigint": ("ts", lambda lit: f"export function f(x: bigint) {{\n  return x + {lit}n;\n}}\n", "0x", "f"),
    "ts-oct-bigint": ("ts", lambda lit: f"export function f(x: bigint) {{\n  return x + {lit}n;\n}}\n", "0o", "7"),
    "ts-bin-bigint": ("ts", lambda lit: f"export function f(x: bigint) {{\n  return x + {lit}n;\n}}\n", "0b", "1"),
    "ts-hex": ("ts", lambda lit: f"export function f(x: number) {{\n  return x + {lit};\n}}\n", "0x", "f"),
    "rs-hex": ("rs", lambda lit: f"pub const BIG: u8 = {lit};\n\npub fn f(x: u128) -> u128 {{\n    x + {lit}\n}}\n", "0x", "f"),
    "rs-oct": ("rs", lambda lit: f"pub fn f(x: u128) -> u128 {{\n    x + {lit}\n}}\n", "0o", "7"),
    "rs-bin": ("rs", lambda lit: f"pub fn f(x: u128) -> u128 {{\n    x + {lit}\n}}\n", "0b", "1"),
    "rs-dec": ("rs", lambda lit: f"pub fn f(x: u128) -> u128 {{\n    x + {lit}\n}}\n", "", "9"),
    "py-hex": ("py", lambda lit: f"BIG = {lit}\n\n\ndef f(x):\n    return x + {lit}\n", "0x", "f"),
    "py-oct": ("py", lambda lit: f"def f(x):\n    return x + {lit}\n", "0o", "7"),
    "py-bin": ("py", lambda lit: f"def f(x):\n    return x + {lit}\n", "0b", "1"),
    "py-dec": ("py", lambda lit: f"def f(x):\n    return x + {lit}\n", "", "9"),
    "py-float": ("py", lambda lit: f"def f(x):\n    return x + 1.{lit}e5\n", "", "9"),
}


def make_tree(path, case, size):
    ext, make, prefix, digit = CASES[case]
    os.makedirs(path)
    literal = prefix + digit * size
    for name in ("a", "b"):
        with open(os.path.join(path, f"{name}.{ext}"), "w") as out:
            out.write(make(literal))


def run(binary, tree, work, tag, limit):
    """One timed run; returns (seconds, KiB, scan ms, exit status, report path, dump dir)."""
    report = os.path.join(work, f"{tag}.json")
    dump = os.path.join(work, f"{tag}.dump")
    stderr = os.path.join(work, f"{tag}.err")
    timing = os.path.join(work, f"{tag}.time")
    env = dict(os.environ, QVL_TIMING="1", QVL_DUMP=dump)
    cmd = ["/usr/bin/time", "-f", "%e %M", "-o", timing, "timeout", str(limit), binary, tree,
           "--json", "--kinds", "functions,constants"]
    with open(report, "w") as out, open(stderr, "w") as err:
        status = subprocess.run(cmd, stdout=out, stderr=err, env=env, check=False).returncode
    with open(timing) as f:
        secs, kib = f.read().split()[-2:]
    scan = float("nan")
    with open(stderr) as f:
        for line in f:
            if line.startswith("[timing] scan "):
                scan = float(line.split()[2])
    return float(secs), int(kib), scan, status, report, dump


def same_dump(a, b):
    if not (os.path.isdir(a) and os.path.isdir(b)):
        return False
    cmp = filecmp.dircmp(a, b)
    return not (cmp.left_only or cmp.right_only or cmp.diff_files or cmp.funny_files) and all(
        filecmp.cmp(os.path.join(a, f), os.path.join(b, f), shallow=False) for f in cmp.common_files)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build/release/src/quorvel"))
    parser.add_argument("--before")
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("sizes", nargs="*", type=int, default=[50000, 100000, 200000, 400000])
    opts = parser.parse_args()
    limit = int(os.environ.get("QVL_BENCH_TIMEOUT", "900"))
    binaries = [("after", opts.binary)] + ([("before", opts.before)] if opts.before else [])
    with tempfile.TemporaryDirectory() as work:
        for case in opts.cases.split(","):
            for size in opts.sizes:
                tree = os.path.join(work, f"{case}-{size}")
                make_tree(tree, case, size)
                results = {label: [] for label, _ in binaries}
                last = {}
                for r in range(opts.runs):
                    order = binaries if r % 2 == 0 else binaries[::-1]
                    for label, binary in order:
                        res = run(binary, tree, work, label, limit)
                        results[label].append(res)
                        last[label] = res
                        if res[3] == 124:
                            break
                line = f"{case:<14} {size:>7} digits"
                for label, _ in binaries:
                    rows = results[label]
                    secs = statistics.median(r[0] for r in rows)
                    kib = max(r[1] for r in rows)
                    scan = statistics.median(r[2] for r in rows)
                    note = " (stopped)" if rows[-1][3] == 124 else ""
                    line += f"   {label} {secs:7.2f} s {kib / 1024:7.1f} MiB scan {scan:9.1f} ms{note}"
                if opts.before and last["before"][3] != 124:
                    same = filecmp.cmp(last["after"][4], last["before"][4], shallow=False)
                    line += "   json " + ("same" if same else "DIFFERS")
                    line += "   dump " + ("same" if same_dump(last["after"][5], last["before"][5]) else "DIFFERS")
                print(line, flush=True)
                subprocess.run(["rm", "-rf", tree] + [os.path.join(work, f"{l}.dump") for l, _ in binaries],
                               check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())

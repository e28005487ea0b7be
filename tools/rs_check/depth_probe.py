#!/usr/bin/env python3
"""How long a flat chain and how deep a nesting of each Rust construct quorvel takes.

Every probe is one file: a function `a` holding the construct n times (n links of a chain, n
levels of a nesting) and an unrelated function `z`. A file "yields" when quorvel writes all the
definitions it writes for n = 1 (a file it gives up on yields none); rustc's verdict is that of
`rustc -Zparse-crate-root-only` at the given edition.

  depth_probe.py --quorvel before=/path/a --quorvel after=/path/b [--rustc] [--longest]

prints, per construct, each binary's verdict at --sizes (default 1,000, 10,000 and 100,000) and,
with --longest, the longest n that yields (a binary search up to --max, which assumes that a
construct that fails at n fails beyond it too). --rustc adds rustc's verdicts and longest.
--kinds names the kinds requested (default: all seven, lenses included, so every walk runs);
--extra adds options to every quorvel run (e.g. "--patternology --converge").
A crash of quorvel (a signal, or an exit code other than 0 or 1) is reported as CRASH and
counts as not yielding; a run past --timeout seconds is TIMEOUT. rustc's CRASH is its stack
overflow. Constructs are probed --jobs at a time.
"""
import argparse
import concurrent.futures as cf
import json
import os
import shutil
import subprocess
import sys
import tempfile

ALL_KINDS = "functions,methods,classes,interfaces,constants,type-aliases,lenses"


def body(text):
    return lambda n: "fn a() { " + text(n) + " }\n"


def wrap(prefix, unit, middle, close, suffix=""):
    """prefix + unit*n + middle + close*n + suffix."""
    return lambda n: prefix + unit * n + middle + close * n + suffix


# (name, group, source of the construct's part of the file for n)
CHAINS = [
    ("a + a", body(lambda n: "let x = a" + " + a" * n + ";")),
    ("a && a", body(lambda n: "let x = a" + " && a" * n + ";")),
    ("a || a", body(lambda n: "let x = a" + " || a" * n + ";")),
    ("a | a", body(lambda n: "let x = a" + " | a" * n + ";")),
    ("a + a * a - a", body(lambda n: "let x = a" + " + a * a - a" * n + ";")),
    ("a as u8", body(lambda n: "let x = a" + " as u8" * n + ";")),
    (".b()", body(lambda n: "let x = a" + ".b()" * n + ";")),
    (".b", body(lambda n: "let x = a" + ".b" * n + ";")),
    (".0", body(lambda n: "let x = a" + ".0" * n + ";")),
    ("()", body(lambda n: "let x = a" + "()" * n + ";")),
    ("[0]", body(lambda n: "let x = a" + "[0]" * n + ";")),
    ("?", body(lambda n: "let x = a" + "?" * n + ";")),
    (".await", body(lambda n: "let x = a" + ".await" * n + ";")),
    (".b()?", body(lambda n: "let x = a" + ".b()?" * n + ";")),
    ("a::b path", body(lambda n: "let x = a" + "::b" * n + ";")),
    ("else if", body(lambda n: "if a { f(); }" + " else if a { f(); }" * n + " else { f(); }")),
    ("else if let", body(lambda n: "if let A = a { f(); }" + " else if let A = a { f(); }" * n)),
    ("if a && let", body(lambda n: "if a" + " && let A = a" * n + " { f(); }")),
]

NESTINGS = [
    # expressions
    ("(a)", body(wrap("let x = ", "(", "a", ")", ";"))),
    ("(a,) tuple", body(wrap("let x = ", "(", "a", ",)", ";"))),
    ("[a] array", body(wrap("let x = ", "[", "a", "]", ";"))),
    ("[a; 1] repeat", body(wrap("let x = ", "[", "a", "; 1]", ";"))),
    ("{ } block", body(wrap("", "{ ", "f();", " }"))),
    ("let x = { }", body(wrap("let x = ", "{ ", "a", " }", ";"))),
    ("unsafe { }", body(wrap("", "unsafe { ", "f();", " }"))),
    ("if in if", body(wrap("", "if a { ", "f();", " }"))),
    ("if in else", body(wrap("", "if a { f(); } else { ", "f();", " }"))),
    ("match in arm", body(wrap("", "match a { _ => ", "f()", " }"))),
    ("loop", body(wrap("", "loop { ", "f();", " }"))),
    ("while", body(wrap("", "while a { ", "f();", " }"))),
    ("for", body(wrap("", "for x in a { ", "f();", " }"))),
    ("'l: { } labeled", body(wrap("", "'l: { ", "f();", " }"))),
    ("async { }", body(wrap("let x = ", "async { ", "a", " }", ";"))),
    ("|x| closure", body(lambda n: "let x = " + "|x| " * n + "a;")),
    ("|x| { } closure", body(wrap("let x = ", "|x| { ", "a", " }", ";"))),
    ("f(f(a))", body(wrap("let x = ", "f(", "a", ")", ";"))),
    ("a.m(a.m(a))", body(wrap("let x = ", "a.m(", "a", ")", ";"))),
    ("a[a[a]]", body(wrap("let x = ", "a[", "a", "]", ";"))),
    ("S { a: S { } }", body(wrap("let x = ", "S { a: ", "a", " }", ";"))),
    ("!a", body(lambda n: "let x = " + "!" * n + "a;")),
    ("-a", body(lambda n: "let x = " + "- " * n + "a;")),
    ("*a", body(lambda n: "let x = " + "*" * n + "a;")),
    ("&a", body(lambda n: "let x = " + "& " * n + "a;")),
    ("&mut a", body(lambda n: "let x = " + "&mut " * n + "a;")),
    ("return return", body(lambda n: "f(); " + "return " * n + "a;")),
    ("a = a = a", body(lambda n: "a" + " = a" * n + ";")),
    ("a += a += a", body(lambda n: "a" + " += a" * n + ";")),
    ("..(..a)", body(wrap("let x = ", "..(", "a", ")", ";"))),
    ("m!((..)) tokens", body(lambda n: "m!(" + "(" * n + "a" + ")" * n + ");")),
    # patterns
    ("let ((p))", body(lambda n: "let " + "(" * n + "x" + ")" * n + " = a;")),
    ("let ((p,),)", body(lambda n: "let " + "(" * n + "x" + ",)" * n + " = a;")),
    ("let [[p]]", body(lambda n: "let " + "[" * n + "x" + "]" * n + " = a;")),
    ("let & &p", body(lambda n: "let " + "& " * n + "x = a;")),
    ("let S(S(p))", body(lambda n: "let " + "S(" * n + "x" + ")" * n + " = a;")),
    ("let S { a: S { } }", body(lambda n: "let " + "S { a: " * n + "x" + " }" * n + " = a;")),
    ("match arm ((p))", body(lambda n: "match a { " + "(" * n + "x" + ")" * n + " => f(), }")),
    # types
    ("Vec<Vec<u8>>", body(lambda n: "let x: " + "Vec<" * n + "u8" + ">" * n + " = a;")),
    ("& &u8", body(lambda n: "let x: " + "& " * n + "u8 = a;")),
    ("*const u8", body(lambda n: "let x: " + "*const " * n + "u8 = a;")),
    ("[[u8]]", body(lambda n: "let x: &" + "[" * n + "u8" + "]" * n + " = a;")),
    ("[[u8; 1]; 1]", body(lambda n: "let x: " + "[" * n + "u8" + "; 1]" * n + " = a;")),
    ("((u8,),)", body(lambda n: "let x: " + "(" * n + "u8" + ",)" * n + " = a;")),
    ("((u8))", body(lambda n: "let x: " + "(" * n + "u8" + ")" * n + " = a;")),
    ("fn() -> fn()", body(lambda n: "let x: " + "fn() -> " * n + "u8 = a;")),
    ("param type", lambda n: "fn a(x: " + "Vec<" * n + "u8" + ">" * n + ") { f(); }\n"),
    # items
    ("mod m { mod m { } }",
     lambda n: "mod m { " * n + "fn a() { f(); }" + " }" * n + "\n"),
    ("fn in fn", lambda n: "fn a() { " * n + "f();" + " }" * n + "\n"),
    ("use a::{a::{ }}",
     lambda n: "use " + "a::{" * n + "b" + "}" * n + ";\nfn a() { b(); }\n"),
    ("#[a(b(..))] attribute",
     lambda n: "#[a" + "(" * n + "b" + ")" * n + "]\nfn a() { f(); }\n"),
]

TAIL = "fn z() { f(); }\n"


def source(gen, n):
    return gen(n) + TAIL


class Quorvel:
    def __init__(self, label, path, kinds, extra, timeout):
        self.label, self.path, self.kinds, self.extra, self.timeout = (
            label, path, kinds, extra, timeout)

    def count(self, text, tmp):
        """The number of definitions quorvel writes for the file, or a failure word."""
        src = os.path.join(tmp, "probe.rs")
        with open(src, "w") as f:
            f.write(text)
        dump = os.path.join(tmp, "dump")
        shutil.rmtree(dump, ignore_errors=True)
        env = dict(os.environ, QVL_DUMP=dump)
        try:
            r = subprocess.run([self.path, "--kinds", self.kinds] + self.extra + [src], env=env,
                               capture_output=True, timeout=self.timeout)
        except subprocess.TimeoutExpired:
            return "TIMEOUT"
        if r.returncode not in (0, 1):
            return "CRASH"
        with open(os.path.join(dump, "defs.json")) as f:
            return len(json.load(f))


class Rustc:
    label = "rustc"

    def __init__(self, edition, timeout):
        self.edition, self.timeout = edition, timeout

    def count(self, text, tmp):
        src = os.path.join(tmp, "probe.rs")
        with open(src, "w") as f:
            f.write(text)
        env = dict(os.environ, RUSTC_BOOTSTRAP="1")
        try:
            r = subprocess.run(
                ["rustc", "-Zparse-crate-root-only", "--edition", self.edition, "--crate-type",
                 "lib", "-o", os.path.join(tmp, "out"), src],
                env=env, capture_output=True, timeout=self.timeout, cwd=tmp)
        except subprocess.TimeoutExpired:
            return "TIMEOUT"
        if r.returncode == 0:
            return 1
        return "CRASH" if r.returncode < 0 or b"overflow" in r.stderr else 0


def yields(tool, gen, n, expected, tmp):
    got = tool.count(source(gen, n), tmp)
    return got == expected, got


def longest(tool, gen, expected, top, tmp):
    """The largest n in [0, top] that yields, by binary search from 1."""
    if not yields(tool, gen, 1, expected, tmp)[0]:
        return 0
    lo, hi = 1, top + 1  # lo yields; hi is taken not to
    if yields(tool, gen, top, expected, tmp)[0]:
        return top
    hi = top
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if yields(tool, gen, mid, expected, tmp)[0]:
            lo = mid
        else:
            hi = mid
    return lo


def probe(case, tools, sizes, args):
    """One construct's row: its figures and its printed line."""
    group, name, gen = case
    row = {"construct": name, "group": group}
    line = f"{name:24} {group:8}"
    with tempfile.TemporaryDirectory() as tmp:
        for t in tools:
            expected = t.count(source(gen, 1), tmp)
            if not isinstance(expected, int) or expected == 0:
                # The generator itself is wrong: even one level yields nothing.
                row[t.label] = f"BAD n=1: {expected}"
                line += f" {'BAD n=1':>16}" * ((1 if args.longest else 0) + len(sizes))
                continue
            if args.longest:
                best = longest(t, gen, expected, args.max, tmp)
                row[t.label + " longest"] = best
                line += f" {best:>16,}"
            for s in sizes:
                v = verdict(t, gen, s, expected, tmp)
                row[f"{t.label}@{s}"] = v
                line += f" {v:>16}"
    return row, line


def verdict(tool, gen, n, expected, tmp):
    ok, got = yields(tool, gen, n, expected, tmp)
    if ok:
        return "yes"
    return got if isinstance(got, str) else "no"


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quorvel", action="append", default=[], metavar="LABEL=PATH")
    ap.add_argument("--rustc", action="store_true")
    ap.add_argument("--edition", default="2024")
    ap.add_argument("--sizes", default="1000,10000,100000")
    ap.add_argument("--longest", action="store_true")
    ap.add_argument("--max", type=int, default=300000)
    ap.add_argument("--kinds", default=ALL_KINDS)
    ap.add_argument("--extra", default="")
    ap.add_argument("--only", help="probe the constructs whose name contains this text")
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--json", help="also write the figures to this file")
    args = ap.parse_args()
    tools = []
    for spec in args.quorvel:
        label, _, path = spec.partition("=")
        tools.append(Quorvel(label, path, args.kinds, args.extra.split(), args.timeout))
    if args.rustc:
        if shutil.which("rustc") is None:
            sys.exit("rustc not found")
        tools.append(Rustc(args.edition, args.timeout))
    sizes = [int(s) for s in args.sizes.split(",") if s]
    cases = [("chain", n, g) for n, g in CHAINS] + [("nesting", n, g) for n, g in NESTINGS]
    if args.only:
        cases = [c for c in cases if args.only in c[1]]
    results = []
    head = f"{'construct':24} {'group':8}"
    for t in tools:
        if args.longest:
            head += f" {t.label + ' longest':>16}"
        head += "".join(f" {t.label + '@' + format(s, ','):>16}" for s in sizes)
    print(head, flush=True)
    with cf.ThreadPoolExecutor(args.jobs) as ex:
        for row, line in ex.map(lambda c: probe(c, tools, sizes, args), cases):
            print(line, flush=True)
            results.append(row)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()

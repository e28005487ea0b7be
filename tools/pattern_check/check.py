#!/usr/bin/env python3
"""Differential check of the Python helper texts of the pattern pass against CPython 3.13.

For every Python pattern finding of a run over a tree (by default the standard library of
CPython 3.13), pattern_fill rebuilds the template, fills its holes from one member and lays the
result out as source. That source must parse with CPython and give back the member's own code:
its tree, in the same positional notation as the member's name-normalised dump (so equality is
up to the renaming of locals the dump applies).

    python3.13 tools/pattern_check/check.py --quorvel build/release/src/quorvel \\
        --fill build/release/tools/pattern_check/pattern_fill [TREE]

Prints the share of findings whose filled text re-parses to the member's code, over all
findings and over those whose template has every hole printed as "?" (a hole in a field the
text cannot show, such as a conversion flag, is counted apart).
"""
import argparse
import ast
import json
import os
import subprocess
import sys
import sysconfig
import tempfile
from collections import Counter

CONTEXTS = (ast.Load, ast.Store, ast.Del)


def positional(node):
    """The tree in the notation of the pattern pass: every field in order, contexts dropped."""
    if isinstance(node, list):
        return "[" + ", ".join(positional(x) for x in node) + "]"
    if isinstance(node, ast.AST):
        parts = [positional(getattr(node, f, None)) for f in node._fields
                 if not isinstance(getattr(node, f, None), CONTEXTS)]
        return type(node).__name__ + "(" + ", ".join(parts) + ")"
    if node is Ellipsis:
        return "Ellipsis"
    return repr(node)


# Fields the dump writes even when they hold None.
ALWAYS_WRITTEN = {("Constant", "value"), ("MatchSingleton", "value")}


def keyed_notation(node):
    """The tree as the pattern pass read a dump before it put fields in their places: fields
    that are None or [] left out (a [] kept when a later field is written without its key),
    keys dropped, contexts dropped. Only for measuring the earlier renderer (--keyed)."""
    if isinstance(node, list):
        return "[" + ", ".join(keyed_notation(x) for x in node) + "]"
    if not isinstance(node, ast.AST):
        return positional(node)
    parts, held, keyed = [], 0, False
    name = type(node).__name__
    for f in node._fields:
        v = getattr(node, f, None)
        if v is None and (name, f) not in ALWAYS_WRITTEN:
            keyed = True
            continue
        if v == []:
            if not keyed:
                held += 1
            continue
        if not keyed:
            parts += ["[]"] * held
            held = 0
        if isinstance(v, CONTEXTS) or (name == "Constant" and f == "kind"):
            continue
        parts.append(keyed_notation(v))
    return name + "(" + ", ".join(parts) + ")"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quorvel", required=True)
    ap.add_argument("--fill", required=True)
    ap.add_argument("--show", type=int, default=5, help="failures to print per kind")
    ap.add_argument("--keyed", action="store_true",
                    help="compare in the notation of the earlier reading (measuring the old renderer)")
    ap.add_argument("tree", nargs="?", default=sysconfig.get_paths()["stdlib"])
    args = ap.parse_args()
    if sys.version_info[:2] != (3, 13):
        print("check.py: needs CPython 3.13", file=sys.stderr)
        return 77
    root = os.path.abspath(args.tree)
    with tempfile.TemporaryDirectory() as dump:
        run = subprocess.run([args.quorvel, root, "--repo-root", root, "--patternology", "--json"],
                             env=dict(os.environ, QVL_DUMP=dump), capture_output=True)
        if run.returncode not in (0, 1):
            print(run.stderr.decode(), file=sys.stderr)
            return 2
        report = os.path.join(dump, "report.json")
        with open(report, "wb") as fh:
            fh.write(run.stdout)
        fill = subprocess.run([args.fill, os.path.join(dump, "defs.json"), report, root],
                              capture_output=True, check=True)
    outcomes = Counter()
    printable = Counter()
    shown = Counter()
    for raw in fill.stdout.decode().splitlines():
        line = json.loads(raw)
        status = line["status"]
        if status == "filled":
            try:
                tree = ast.parse(line["filled"])
                notation = keyed_notation if args.keyed else positional
                status = "ok" if notation(tree.body) == line["expected"] else "differs"
            except SyntaxError:
                status = "no-parse"
            if not line["same_text"]:
                status += " (template rebuilt differs)"
        outcomes[status] += 1
        all_shown = line.get("holes", 0) <= line.get("holes_shown", 0)
        if all_shown:
            printable[status] += 1
        if status != "ok" and shown[status] < args.show:
            shown[status] += 1
            print(f"--- {status}: {line['name']} [{line['granularity']}]")
            print("helper:", line.get("template"))
            print(line.get("filled", ""))
            if status == "differs":
                notation = keyed_notation if args.keyed else positional
                print("got:     ", notation(ast.parse(line["filled"]).body)[:400])
                print("expected:", line["expected"][:400])
    total = sum(outcomes.values())
    print("findings:", total, dict(outcomes))
    if total:
        print(f"re-parse to the member's code: {outcomes['ok']}/{total} = "
              f"{100.0 * outcomes['ok'] / total:.1f}%")
    p_total = sum(printable.values())
    if p_total:
        print(f"  of findings with every hole shown as '?': {printable['ok']}/{p_total} = "
              f"{100.0 * printable['ok'] / p_total:.1f}%")
    return 0


if __name__ == "__main__":
    sys.exit(main())

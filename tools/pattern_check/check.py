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
text cannot show, such as a conversion flag, is counted apart), and the share whose filled
text equals the member's code parsed from its own file up to a one-to-one renaming of locals.

The filled text is laid out with a block's statements on indented lines (render_py_source):
the one-line helper text cannot be parsed once blocks nest. --keyed compares in the notation of
the earlier, keyed reading of the dumps, for measuring a quorvel and a pattern_fill built from
a commit before the dumps were put in positional form.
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
# Trailing fields the front end never writes, which the pattern pass leaves out too.
NEVER_WRITTEN = {"kind", "type_comment"}


def positional(node):
    """The tree in the notation of the pattern pass: every field in order, contexts dropped."""
    if isinstance(node, list):
        return "[" + ", ".join(positional(x) for x in node) + "]"
    if isinstance(node, ast.AST):
        fields = list(node._fields)
        while fields and fields[-1] in NEVER_WRITTEN:
            fields.pop()
        parts = [positional(getattr(node, f, None)) for f in fields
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


# Names the dump may rename (locals and parameters): compared through one consistent
# one-to-one renaming. Member names (attributes, keyword names) are compared as written.
IDENTIFIER_FIELDS = {
    ("Name", "id"), ("arg", "arg"), ("FunctionDef", "name"), ("AsyncFunctionDef", "name"),
    ("ClassDef", "name"), ("ExceptHandler", "name"), ("MatchAs", "name"), ("MatchStar", "name"),
    ("MatchMapping", "rest"), ("Global", "names"), ("Nonlocal", "names"), ("TypeVar", "name"),
    ("ParamSpec", "name"), ("TypeVarTuple", "name"),
}
# The dump keeps the names an import binds while it renames their uses: not compared.
IGNORED_FIELDS = {"type_comment", "kind", ("alias", "name"), ("alias", "asname")}


def without_docstrings(node):
    """The dump leaves out the docstring of every def and class body ([Pass()] when it was all)."""
    for n in ast.walk(node):
        if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            b = n.body
            if b and isinstance(b[0], ast.Expr) and isinstance(b[0].value, ast.Constant) \
                    and isinstance(b[0].value.value, str):
                n.body = b[1:] or [ast.Pass()]
    return node


class Renaming:
    """A consistent one-to-one renaming of identifiers, built while two trees are compared."""

    def __init__(self):
        self.there, self.back = {}, {}

    def same(self, a, b):
        if a is None or b is None:
            return a is b
        if self.there.setdefault(a, b) != b or self.back.setdefault(b, a) != a:
            return False
        return True


def equal_up_to_renaming(a, b, names, top=False):
    if isinstance(a, list) or isinstance(b, list):
        return (isinstance(a, list) and isinstance(b, list) and len(a) == len(b)
                and all(equal_up_to_renaming(x, y, names) for x, y in zip(a, b)))
    if isinstance(a, ast.AST) or isinstance(b, ast.AST):
        if type(a) is not type(b):
            return False
        cls = type(a).__name__
        for f in a._fields:
            if f in IGNORED_FIELDS or (cls, f) in IGNORED_FIELDS or (
                    top and f in ("decorator_list", "name")):
                continue
            x, y = getattr(a, f, None), getattr(b, f, None)
            if (cls, f) in IDENTIFIER_FIELDS:
                xs, ys = (x, y) if isinstance(x, list) else ([x], [y])
                if not isinstance(ys, list) or len(xs) != len(ys):
                    return False
                if not all(names.same(p, q) for p, q in zip(xs, ys)):
                    return False
            elif not equal_up_to_renaming(x, y, names):
                return False
        return True
    return type(a) is type(b) and repr(a) == repr(b)


def member_code(member, window, cache):
    """The member's own code from its source file: the def, or the window of its body."""
    path, line = member
    if path not in cache:
        try:
            with open(path, "rb") as fh:
                cache[path] = ast.parse(fh.read())
        except (SyntaxError, ValueError, OSError):
            cache[path] = None
    tree = cache[path]
    if tree is None:
        return None
    for n in ast.walk(tree):
        if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef)) and (
                n.lineno == line or any(d.lineno == line for d in n.decorator_list)):
            n = without_docstrings(ast.parse(ast.unparse(n)).body[0])
            if window is None:
                return [n]
            return n.body[window[0]:window[0] + window[1]]
    return None


def comparable(filled, code, line):
    """The two sides as the dump compares them: a whole function as its def (a method without
    the first parameter, which the dump leaves out), a sub-block as its statements."""
    if line["granularity"] != "whole-fn" or len(filled) != 1 or len(code) != 1:
        return filled, code
    a, b = filled[0], code[0]
    if isinstance(a, (ast.FunctionDef, ast.AsyncFunctionDef)) and type(a) is type(b):
        got = len(a.args.posonlyargs) + len(a.args.args)
        own = len(b.args.posonlyargs) + len(b.args.args)
        if own == got + 1:
            (b.args.posonlyargs or b.args.args).pop(0)
    return a, b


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
    source_outcomes = Counter()
    sources = {}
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
            if status in ("ok", "differs") or status.startswith(("ok ", "differs ")):
                code = member_code(line["member"], line.get("window"), sources)
                if code is None:
                    source_outcomes["source not found"] += 1
                elif equal_up_to_renaming(*comparable(tree.body, code, line), Renaming(),
                                          top=line["granularity"] == "whole-fn"):
                    source_outcomes["ok"] += 1
                else:
                    source_outcomes["differs"] += 1
                    if source_outcomes["differs"] <= args.show:
                        print("--- source differs:", line["name"], line["member"])
                        print(line["filled"])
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
    if source_outcomes:
        print("against the member's source, up to a one-to-one renaming:", dict(source_outcomes))
    p_total = sum(printable.values())
    if p_total:
        print(f"  of findings with every hole shown as '?': {printable['ok']}/{p_total} = "
              f"{100.0 * printable['ok'] / p_total:.1f}%")
    return 0


if __name__ == "__main__":
    sys.exit(main())

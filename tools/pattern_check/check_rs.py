#!/usr/bin/env python3
"""Differential check of the Rust helper texts of the pattern pass against rustc.

For every Rust pattern finding of a run over a tree of crates (by default the Debian crate
registry, /usr/share/cargo/registry), pattern_fill_rs rebuilds the template, fills its holes from
one member and renders it with no budget. rustc (-Zparse-crate-root-only) must parse that text,
and its syntax tree (-Zunpretty=ast-tree) is compared with the tree of the member's own code:
the whole function, or the window of its body statements the sub-block covers.

    python3 tools/pattern_check/check_rs.py --quorvel build/release/src/quorvel \\
        --fill build/release/tools/pattern_check/pattern_fill_rs [TREE]

The renderer over a whole corpus rather than over the findings: run quorvel with QVL_DUMP=DIR,
then `pattern_fill_rs --all DIR/defs.json > all.jsonl` and `check_rs.py ... --lines all.jsonl`
(every function rendered from its own canonical text and compared with its source). --cache keeps
rustc's trees between runs.

Abbreviations of the helper texts (macro bodies "!(…)", "fn(?)", "dyn ?", "impl ?", and "…"
for what the canonical text leaves out) are replaced by stand-ins that parse before rustc sees
the text; a text holding one is not compared with the member's code.

The comparison is up to a one-to-one renaming of identifiers, with parentheses, spans, ids,
attributes, generics, visibility and the forms of literals left aside (a literal is compared by
its value). Details the canonical text itself does not keep are reported apart, by kind: `mut`
and `ref` of bindings (the renderer infers `mut`), the kind of a range (.. or ..=), labels,
`move`, the rest marker of struct patterns, `let ... else`, subpatterns bound with @, and type
paths (the canonical text keeps a type's last segment only).
"""
import argparse
import collections
import concurrent.futures as cf
import hashlib
import json
import pickle
import os
import re
import subprocess
import sys
import tempfile

RUSTC_ENV = dict(os.environ, RUSTC_BOOTSTRAP="1")
ELLIPSIS = "\u2026"


def stand_ins(text):
    """The helper text with its abbreviations replaced by code that parses."""
    text = text.replace("!(" + ELLIPSIS + ")", "!()")
    text = text.replace("fn(?)", "fn()").replace("dyn ?", "dyn Any").replace("impl ?", "impl Any")
    return text.replace(ELLIPSIS, "__elided")


EDITIONS = {}


def edition_of(path):
    """The edition of the crate a file belongs to, from the nearest Cargo.toml above it."""
    d = os.path.dirname(path)
    while d and d != os.path.dirname(d):
        if d in EDITIONS:
            return EDITIONS[d]
        toml = os.path.join(d, "Cargo.toml")
        if os.path.isfile(toml):
            edition, in_package = "2015", False
            with open(toml, encoding="utf-8", errors="replace") as f:
                for line in f:
                    t = line.strip()
                    if t.startswith("["):
                        in_package = t == "[package]"
                    m = re.match(r'edition\s*=\s*"(\d{4})"', t)
                    if in_package and m:
                        edition = m.group(1)
            EDITIONS[d] = edition
            return edition
        d = os.path.dirname(d)
    return "2021"


def rustc_run(source, path, tmp, edition):
    with open(path, "w", encoding="utf-8") as fh:
        fh.write(source)
    return subprocess.run(
        ["rustc", "-Zunpretty=ast-tree", "-Zparse-crate-root-only", "--edition", edition,
         "--crate-type", "lib", path],
        cwd=tmp, env=RUSTC_ENV, capture_output=True, text=True, errors="replace")


def crate_items(stdout):
    try:
        tree = parse_debug(stdout)
        return tree[2]["items"][1]
    except (IndexError, KeyError, TypeError):
        return None


def rustc_items(sources, tmp, name, edition):
    """Each source parsed as one item: (item tree, "") or (None, rustc's first error). Sources
    go to rustc in one file while they all parse, one by one otherwise."""
    path = os.path.join(tmp, name + ".rs")
    r = rustc_run("\n".join(sources), path, tmp, edition)
    if r.returncode == 0:
        items = crate_items(r.stdout)
        if items is not None and len(items) == len(sources):
            return [(item, "") for item in items]
    out = []
    for source in sources:
        r = rustc_run(source, path, tmp, edition)
        if r.returncode != 0:
            first = next((l for l in r.stderr.splitlines() if l.startswith("error")),
                         r.stderr[:200])
            out.append((None, first))
            continue
        items = crate_items(r.stdout)
        if items is None or len(items) != 1:
            out.append((None, "checker: not one item in rustc's tree"))
        else:
            out.append((items[0], ""))
    return out


def parse_all(sources, editions, tmp, tag, pool, cache, batch=40):
    """rustc's item tree of every source at its edition, from the cache where it has them."""
    keys = [hashlib.sha1((e + s).encode()).hexdigest() for s, e in zip(sources, editions)]
    todo = {}
    for k, s, e in zip(keys, sources, editions):
        if k not in cache:
            todo.setdefault(e, {})[k] = s
    chunks = []
    for e, group in sorted(todo.items()):
        items = sorted(group.items())
        chunks += [(e, items[i:i + batch]) for i in range(0, len(items), batch)]
    results = pool.map(
        lambda ic: rustc_items([s for _, s in ic[1][1]], tmp, "%s%d" % (tag, ic[0]), ic[1][0]),
        enumerate(chunks))
    chunks = [c for _, c in chunks]
    for chunk, got in zip(chunks, results):
        for (k, _), r in zip(chunk, got):
            cache[k] = r
    return [cache[k] for k in keys]


# rustc's pretty Debug dump read back: ("S", name, {field: value}) for a struct,
# ("T", name, [values]) for a tuple variant, ("L", [values]) for a list, ("A", text) for the rest.
FIELD_RE = re.compile(r"^(\w+): (.*)$")
SPAN_RE = re.compile(r"^(no-location|.*:\d+:\d+: \d+:\d+) \(#\d+\)$")


def parse_debug(text):
    stack = [("L", [])]
    pending = [None]  # the field name each open value goes to
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        if line.endswith(","):
            line = line[:-1]
        if line in ("}", ")", "]"):
            value = stack.pop()
            field = pending.pop()
            add(stack[-1], field, value)
            continue
        field = None
        m = FIELD_RE.match(line)
        if m:
            field, line = m.group(1), m.group(2)
        if line.endswith(" {"):
            stack.append(("S", line[:-2], {}))
            pending.append(field)
        elif line.endswith("(") and re.fullmatch(r"\w+\(", line):
            stack.append(("T", line[:-1], []))
            pending.append(field)
        elif line == "(":
            stack.append(("T", "", []))
            pending.append(field)
        elif line == "[":
            stack.append(("L", []))
            pending.append(field)
        elif line == "[]":
            add(stack[-1], field, ("L", []))
        else:
            add(stack[-1], field, ("A", line))
    return stack[0][1][0] if stack[0][1] else None


def add(parent, field, value):
    if parent[0] == "S":
        parent[2][field] = value
    elif parent[0] == "T":
        parent[2].append(value)
    else:
        parent[1].append(value)


DROPPED_FIELDS = {"id", "span", "tokens", "attrs", "is_placeholder", "colon_sp", "vis",
                  "defaultness", "generics", "contract", "define_opaque", "super_", "qself",
                  "fn_decl_span", "fn_arg_span", "binder", "movability", "is_shorthand",
                  "recovered", "ext", "inner_span", "body_span"}
# Kinds of detail the canonical text leaves out, each compared or not as asked.
LOSSES = ("mut", "ref", "range-kind", "label", "move", "pattern-rest", "let-else", "subpattern",
          "type-detail")


class Normaliser:
    def __init__(self, ignore):
        self.ignore = set(ignore)
        self.names = {}

    def ident(self, text):
        """A name that is no local: compared as written."""
        return re.sub(r"#\d+$", "", text)

    def local(self, text):
        """A local's name (a binding, or a path of one segment), renamed by order of first
        appearance: the canonical text renames locals and nothing else."""
        name = self.ident(text)
        if name not in self.names:
            self.names[name] = "v%d" % len(self.names)
        return self.names[name]

    def lit(self, s):
        f = s[2]
        kind = f["kind"][1] if f["kind"][0] == "A" else f["kind"][1]
        symbol = f["symbol"][1]
        body = unescape(symbol[1:-1]) if symbol.startswith('"') else symbol
        if kind == "Integer":
            digits = body.replace("_", "")
            try:
                return ("int", str(int(digits, 0)))
            except ValueError:
                return ("int", digits)
        if kind == "Float":
            return ("float", body.replace("_", ""))
        if kind == "Str" or (f["kind"][0] == "T" and f["kind"][1] == "StrRaw"):
            return ("str", body if f["kind"][0] == "T" else unescape(body))
        if kind == "Char":
            return ("char", unescape(body))
        if kind == "Byte":
            v = unescape(body)
            return ("byte", ord(v) if len(v) == 1 else v)
        return ("lit", kind, body)

    def ty(self, t):
        """A type as the canonical text keeps it: the last segment of a path and its type
        arguments, references without lifetimes."""
        kind = t[2].get("kind")
        if kind is None or kind[0] != "T":
            return ("ty", self.norm(kind))
        name, args = kind[1], kind[2]
        if name == "Paren":
            return self.ty(args[0])
        if name == "Path" and "type-detail" in self.ignore:
            path = args[1]
            segs = path[2]["segments"][1]
            if not segs:
                return ("ty-path",)
            last = segs[-1][2]
            targs = []
            a = last.get("args", ("A", "None"))
            if a[0] == "T" and a[1] == "Some":
                inner = a[2][0]
                if inner[0] == "T" and inner[1] == "AngleBracketed":
                    for arg in inner[2][0][2]["args"][1]:
                        if arg[0] == "T" and arg[1] == "Arg" and arg[2][0][1] == "Type":
                            targs.append(self.ty(arg[2][0][2][0]))
            return ("ty-path", self.ident(last["ident"][1]), tuple(targs))
        if name == "Ref":
            return ("ty-ref", self.norm(args[1][2]["mutbl"]), self.ty(args[1][2]["ty"]))
        return ("ty", name, tuple(self.ty(a) if a[0] == "S" and a[1] == "Ty" else self.norm(a)
                                  for a in args))

    def path(self, p):
        """An expression path: its segments' identifiers, generic arguments left aside."""
        segs = [s[2]["ident"][1] for s in p[2]["segments"][1] if s[2]["ident"][1] != "{{root}}#0"]
        if len(segs) == 1:
            return ("path", self.local(segs[0]))
        return ("path", tuple(self.ident(s) for s in segs))

    def norm(self, v):
        tag = v[0]
        if tag == "A":
            t = v[1]
            if SPAN_RE.search(t):
                return "span"
            if re.fullmatch(r"(r#)?\w+#\d+", t):
                return ("id", self.ident(t))
            return t
        if tag == "L":
            return tuple(self.norm(x) for x in v[1]
                         if not (x[0] == "S" and x[1] == "Stmt" and x[2]["kind"] == ("A", "Empty")))
        if tag == "T":
            name, args = v[1], v[2]
            if name == "Paren" and len(args) == 1:
                return self.norm(args[0])
            if name == "Range" and len(args) == 3 and "range-kind" in self.ignore:
                return ("Range", self.norm(args[0]), self.norm(args[1]))
            if name == "Ident" and len(args) == 3 and args[0][1] == "BindingMode":
                by_ref, mutbl = args[0][2]
                mode = (None if "ref" in self.ignore else self.norm(by_ref),
                        None if "mut" in self.ignore else self.norm(mutbl))
                sub = None if "subpattern" in self.ignore else self.norm(args[2])
                return ("bind", mode, self.local(args[1][1]), sub)
            if name == "Ref" and len(args) == 3 and "mut" in self.ignore:
                return ("pat-ref", self.norm(args[0]))
            if name == "Struct" and len(args) == 4 and "pattern-rest" in self.ignore:
                return ("pat-struct", self.norm(args[1]), self.norm(args[2]))
            if name in ("While", "ForLoop", "Loop", "Block", "Break", "Continue") \
                    and "label" in self.ignore:
                args = [("A", "None") if is_label(a) else a for a in args]
            if name == "Gen" and len(args) >= 2 and "move" in self.ignore:
                args = args[1:]  # the capture: by reference, or `async move`
            if name == "Lit" and len(args) == 1 and args[0][0] == "S" and args[0][1] == "Lit":
                return self.lit(args[0])
            if name == "Path" and len(args) == 2 and args[1][0] == "S" and args[1][1] == "Path":
                return self.path(args[1])
            return (name, tuple(self.norm(a) for a in args))
        # A struct.
        name, fields = v[1], v[2]
        if name in ("Expr", "Pat", "Ty") and fields.get("kind", ("",))[0] == "T" \
                and fields["kind"][1] == "Paren":
            return self.norm(fields["kind"][2][0])
        if name == "Ty":
            return self.ty(v)
        if name == "Lit":
            return self.lit(v)
        if name == "Path":
            return self.path(v)
        if name == "PathSegment":
            return ("seg", self.norm(fields["ident"]))  # turbofish left aside
        if name == "Closure":
            keep = {"fn_decl": ("decl", self.norm(fields["fn_decl"][2]["inputs"])),
                    "body": self.norm(fields["body"])}
            if "move" not in self.ignore:
                keep["capture"] = self.norm(fields["capture_clause"])
            return ("Closure", tuple(sorted(keep.items())))
        if name == "Local" and "let-else" in self.ignore:
            kind = fields["kind"]
            if kind[0] == "T" and kind[1] == "InitElse":
                fields = dict(fields, kind=("T", "Init", [kind[2][0]]))
        if name == "PatField" or name == "ExprField":
            # A shorthand field is written out in full; both name the member once.
            return (name, self.norm(fields["ident"]), self.norm(fields.get("pat",
                                                                           fields.get("expr"))))
        out = []
        for k, x in fields.items():
            if k in DROPPED_FIELDS:
                continue
            if k == "label" and "label" in self.ignore:
                continue
            out.append((k, self.norm(x)))
        return (name, tuple(out))


def is_label(v):
    """Some(label) of a loop, block, break or continue."""
    if v[0] != "T" or v[1] != "Some" or not v[2]:
        return False
    x = v[2][0]
    return (x[0] == "S" and x[1] == "Label") or (x[0] == "A" and x[1].startswith("label("))


def unescape(body):
    """The value of a Rust string or character literal's text."""
    out, i = [], 0
    simple = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", "'": "'", '"': '"'}
    while i < len(body):
        c = body[i]
        if c != "\\" or i + 1 >= len(body):
            out.append(c)
            i += 1
            continue
        e = body[i + 1]
        if e in simple:
            out.append(simple[e])
            i += 2
        elif e == "x":
            out.append(chr(int(body[i + 2:i + 4], 16)))
            i += 4
        elif e == "u":
            j = body.index("}", i)
            out.append(chr(int(body[i + 3:j].replace("_", ""), 16)))
            i = j + 1
        elif e == "\n":
            i += 2
            while i < len(body) and body[i] in " \t\n\r":
                i += 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def fn_item(item):
    """The function of an item tree, or None."""
    if item is None or item[0] != "S":
        return None
    kind = item[2]["kind"]
    if kind[0] == "T" and kind[1] == "Fn":
        return kind[2][0]
    return None


def without_self(fn):
    """A method without its receiver, which the canonical text leaves out."""
    inputs = fn[2]["sig"][2]["decl"][2]["inputs"]
    kept = []
    for p in inputs[1]:
        pat = p[2]["pat"][2]["kind"]
        ty = p[2]["ty"][2]["kind"]
        is_self = (pat[0] == "T" and pat[1] == "Ident" and pat[2][1] == ("A", "self#0")) or \
            ty == ("A", "ImplicitSelf")
        if not is_self:
            kept.append(p)
    fields = dict(fn[2])
    sig = dict(fields["sig"][2])
    decl = dict(sig["decl"][2])
    decl["inputs"] = ("L", kept)
    sig["decl"] = ("S", "FnDecl", decl)
    fields["sig"] = ("S", "FnSig", sig)
    return ("S", fn[1], fields)


def compared_parts(line, filled_tree, member_tree):
    """The two sides to compare: the functions (the fn name aside), or the sub-block's
    statements and the window of the member's body."""
    a, b = fn_item(filled_tree), fn_item(member_tree)
    if a is None or b is None:
        return None
    b = without_self(b)
    if line["granularity"] == "whole-fn":
        a = ("S", a[1], {k: v for k, v in a[2].items() if k != "ident"})
        b = ("S", b[1], {k: v for k, v in b[2].items() if k != "ident"})
        return a, b
    s, t = line["window"]

    def stmts(fn):
        body = fn[2]["body"]
        if body[0] != "T" or body[1] != "Some":
            return []
        return [x for x in body[2][0][2]["stmts"][1] if x[2]["kind"] != ("A", "Empty")]

    return ("L", stmts(a)), ("L", stmts(b)[s:s + t])


def equal(a, b, ignore):
    return Normaliser(ignore).norm(a) == Normaliser(ignore).norm(b)


def helper_source(line):
    filled = line["filled"]
    source = filled if line["granularity"] == "whole-fn" else "fn __helper() { " + filled + " }"
    # Only a text with abbreviations holds the renderer's markers; elsewhere a "…" or "dyn ?"
    # is the member's own, inside a literal.
    return stand_ins(source) if line["abbrev"] else source


def compare_helper(line, filled_item, member):
    """How the filled helper's tree stands to the member's code."""
    if line["abbrev"]:
        return {"compare": "abbreviated"}
    item, err = member
    if item is None:
        return {"compare": "member does not parse"}
    parts = compared_parts(line, filled_item, item)
    if parts is None:
        return {"compare": "no function"}
    a, b = parts
    if equal(a, b, ()):
        return {"compare": "equal"}
    if not equal(a, b, LOSSES):
        got, want = str(Normaliser(LOSSES).norm(a)), str(Normaliser(LOSSES).norm(b))
        at = next((i for i, (x, y) in enumerate(zip(got, want)) if x != y), 0)
        return {"compare": "differs", "got": got[max(0, at - 300):at + 300],
                "want": want[max(0, at - 300):at + 300]}
    return {"compare": "equal but for",
            "losses": [k for k in LOSSES if not equal(a, b, [x for x in LOSSES if x != k])]}


def run_fill(args, root, fill_flags=()):
    """quorvel over the tree, then pattern_fill_rs (with `fill_flags`) over its report: the
    filled lines."""
    with tempfile.TemporaryDirectory() as dump:
        run = subprocess.run([args.quorvel, root, "--repo-root", root, "--only", "rs",
                              "--patternology", "--no-cross-name", "--no-type3", "--json"],
                             env=dict(os.environ, QVL_DUMP=dump), capture_output=True)
        if run.returncode not in (0, 1):
            print(run.stderr.decode(), file=sys.stderr)
            return None
        report = os.path.join(dump, "report.json")
        with open(report, "wb") as fh:
            fh.write(run.stdout)
        fill = subprocess.run([args.fill, *fill_flags, os.path.join(dump, "defs.json"), report,
                               root],
                              capture_output=True, check=True)
    return fill.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quorvel", required=True)
    ap.add_argument("--fill", required=True)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--show", type=int, default=5, help="failures to print per kind")
    ap.add_argument("--lines", help="pattern_fill_rs output saved earlier: skip the runs")
    ap.add_argument("--save-lines", help="keep pattern_fill_rs output in this file")
    ap.add_argument("--cache", help="a file that keeps rustc's trees from run to run")
    ap.add_argument("tree", nargs="?", default="/usr/share/cargo/registry")
    args = ap.parse_args()
    root = os.path.abspath(args.tree)
    if args.lines:
        with open(args.lines, "rb") as fh:
            fill_out = fh.read()
    else:
        fill_out = run_fill(args, root)
        if fill_out is None:
            return 2
        if args.save_lines:
            with open(args.save_lines, "wb") as fh:
                fh.write(fill_out)
    lines = [json.loads(raw) for raw in fill_out.decode().split("\n") if raw]
    statuses = collections.Counter(l["status"] for l in lines)
    filled = [l for l in lines if l["status"] == "filled"]
    with tempfile.TemporaryDirectory() as tmp, cf.ThreadPoolExecutor(args.jobs) as pool:
        cache = {}
        if args.cache and os.path.exists(args.cache):
            with open(args.cache, "rb") as fh:
                cache = pickle.load(fh)
        editions = [edition_of(l["member"][0]) for l in filled]
        helpers = parse_all([helper_source(l) for l in filled], editions, tmp, "f", pool, cache)
        members = parse_all([l["member_text"] for l in filled], editions, tmp, "m", pool, cache)
        if args.cache:
            with open(args.cache, "wb") as fh:
                pickle.dump(cache, fh)
    results = []
    for l, (item, err), member in zip(filled, helpers, members):
        if item is None:
            results.append({"parse": False, "error": err, "source": helper_source(l)})
        else:
            results.append(dict(compare_helper(l, item, member), parse=True))
    parsed = sum(r["parse"] for r in results)
    compare = collections.Counter(r.get("compare") for r in results if r["parse"])
    losses = collections.Counter(k for r in results for k in r.get("losses", ()))
    shown = collections.Counter()
    for l, r in zip(filled, results):
        kind = "no-parse" if not r["parse"] else r.get("compare")
        if kind in ("no-parse", "differs") and shown[kind] < args.show:
            shown[kind] += 1
            print(f"--- {kind}: {l['name']} [{l['granularity']}] {l['member']}")
            print("helper:", l["template"])
            print("filled:", l["filled"])
            if kind == "no-parse":
                print(r["error"])
            else:
                print("got: ", r["got"])
                print("want:", r["want"])
    print("findings:", len(lines), dict(statuses))
    cut = sum(1 for l in filled if l["cut"])
    print(f"filled texts that parse: {parsed}/{len(filled)} = {100.0 * parsed / max(1, len(filled)):.1f}%")
    plain = [r for l, r in zip(filled, results) if r["parse"] and not l["abbrev"] and not l["cut"]]
    plain_compare = collections.Counter(r.get("compare") for r in plain)
    print("comparison with the member's code:", dict(compare))
    print(f"  helper texts without '…' or abbreviations: {len(plain)}; "
          f"equal to the member's code up to renaming: {plain_compare['equal']}, "
          f"equal but for details the canonical text leaves out: "
          f"{plain_compare['equal but for']}, differing: {plain_compare['differs']}, "
          f"member unparsable or not found: "
          f"{plain_compare['member does not parse'] + plain_compare['no function']}")
    print("  details behind 'equal but for':", dict(losses))
    print(f"  (helper texts cut by the render budget: {cut})")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Reference definitions of Rust files, read from rustc's own syntax tree.

For each file, runs
  RUSTC_BOOTSTRAP=1 rustc -Zparse-crate-root-only -Zunpretty=ast-tree --edition E FILE
and walks the printed tree the way quorvel's Rust front end walks items: free functions,
impl functions and trait default functions with non-trivial bodies, structs, enums, unions,
traits, type aliases, constants and statics with constant names, inline modules recursively.
Each definition is (kind, qualified name, 0-based line, 0-based column in characters, typed
parameter count); the first (kind, name) of a file wins.

Output: one JSON object per line: {"file": PATH, "ok": bool, "defs": [[kind, name, line, col,
args], ...]}. Used by compare.py; run by hand, never in CI.
"""
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# ---- reading rustc's pretty Debug output -------------------------------------------------


class Node:
    __slots__ = ("name", "kind", "fields", "items")

    def __init__(self, name, kind):
        self.name = name  # "Item", "Some", "" for a list
        self.kind = kind  # "struct", "tuple", "list"
        self.fields = {}
        self.items = []

    def get(self, key, default=None):
        return self.fields.get(key, default)


KEY_RE = re.compile(r"^([a-z_][a-z_0-9]*): (.*)$")


def parse_debug(text):
    """The pretty Debug print as nested Nodes; leaves stay strings."""
    root = Node("", "list")
    stack = [root]
    for raw in text.split("\n"):
        line = raw.strip()
        if not line:
            continue
        if line in ("}", "},", ")", "),", "]", "],"):
            node = stack.pop()
            continue
        key = None
        m = KEY_RE.match(line)
        if m and stack[-1].kind == "struct":
            key, line = m.group(1), m.group(2)
        if line.endswith(","):
            line = line[:-1]
        if line.endswith(" {") or line == "{":
            value = Node(line[:-1].strip(), "struct")
        elif line.endswith("(") and not line.endswith("\\("):
            value = Node(line[:-1], "tuple")
        elif line == "[":
            value = Node("", "list")
        elif line == "[]":
            value = Node("", "list")
            top = stack[-1]
            if key is not None:
                top.fields[key] = value
            else:
                top.items.append(value)
            continue
        else:
            value = line
        top = stack[-1]
        if key is not None:
            top.fields[key] = value
        else:
            top.items.append(value)
        if isinstance(value, Node):
            stack.append(value)
    return root


def ident_text(leaf):
    # "name#0", "r#try#0", "Some(\n x#0\n)" handled by callers
    if isinstance(leaf, Node):
        if leaf.name == "Some" and leaf.items:
            return ident_text(leaf.items[0])
        return None
    if leaf == "None":
        return None
    return re.sub(r"#\d+$", "", leaf)


SPAN_RE = re.compile(r"^(.*):(\d+):(\d+): (\d+):(\d+)")


def span_start(leaf):
    m = SPAN_RE.match(leaf)
    return int(m.group(2)) - 1, int(m.group(3)) - 1


# ---- the item walk ----------------------------------------------------------------------

TRIVIAL_MACROS = {"todo", "panic", "write", "writeln", "matches", "unreachable", "unimplemented"}


def path_segments(path):
    return [ident_text(s.get("ident")) for s in path.get("segments").items]


def mac_is_trivial(mac_call):
    segs = path_segments(mac_call.get("path"))
    return bool(segs) and segs[-1] in TRIVIAL_MACROS


def expr_kind(expr):
    return expr.get("kind")


def is_one_segment_path(kind):
    # Path(None, Path {...}): no qualified self; "{{root}}" marks a leading "::"
    if kind.items[0] != "None":
        return False
    segs = path_segments(kind.items[1])
    return len(segs) == 1 and segs[0] != "{{root}}"


def trivial_expr(expr):
    kind = expr_kind(expr)
    if not isinstance(kind, Node):
        return False
    if kind.name == "Lit":
        return True
    if kind.name == "Path":
        return is_one_segment_path(kind)
    if kind.name == "MacCall":
        return mac_is_trivial(kind.items[0])
    if kind.name == "Paren":
        return False
    if kind.name == "Ret":
        value = kind.items[0]
        if value == "None":
            return True
        inner = expr_kind(value.items[0])
        if not isinstance(inner, Node):
            return False
        if inner.name in ("Lit", "Path"):
            return True
        if inner.name == "MacCall":
            return mac_is_trivial(inner.items[0])
        return False
    return False


def is_trivial_body(block):
    for stmt in block.get("stmts").items:
        kind = stmt.get("kind")
        if not isinstance(kind, Node) or kind.name not in ("Expr", "Semi"):
            return False
        if not trivial_expr(kind.items[0]):
            return False
    return True


def count_params(sig):
    n = 0
    for p in sig.get("decl").get("inputs").items:
        pat = p.get("pat").get("kind")
        if isinstance(pat, Node) and pat.name == "Ident" and ident_text(pat.items[1]) == "self":
            continue
        n += 1
    return n


def impl_type_text(ty):
    kind = ty.get("kind")
    while isinstance(kind, Node) and kind.name == "Ref":
        kind = kind.items[1].get("ty").get("kind")
    if isinstance(kind, Node) and kind.name == "Path":
        segs = path_segments(kind.items[1])
        if segs:
            return segs[-1]
    return "<ty>"


def qualify(prefix, name):
    return name if not prefix else prefix + "::" + name


def walk_items(items, prefix, out):
    for item in items:
        kind = item.get("kind")
        if not isinstance(kind, Node):
            continue
        line, col = span_start(item.get("span"))
        k = kind.name
        if k == "Fn":
            fn = kind.items[0]
            body = fn.get("body")
            if body == "None" or is_trivial_body(body.items[0]):
                continue
            out.append(["functions", qualify(prefix, ident_text(fn.get("ident"))), line, col,
                        count_params(fn.get("sig"))])
        elif k in ("Const", "Static"):
            name = ident_text(kind.items[0].get("ident"))
            if name and re.fullmatch(r"[A-Z0-9_]+", name):
                out.append(["constants", qualify(prefix, name), line, col, 0])
        elif k == "Impl":
            impl = kind.items[0]
            owner = qualify(prefix, impl_type_text(impl.get("self_ty")))
            walk_assoc(impl.get("items").items, owner, out)
        elif k == "Trait":
            trait = kind.items[0]
            tname = qualify(prefix, ident_text(trait.get("ident")))
            out.append(["interfaces", tname, line, col, 0])
            walk_assoc(trait.get("items").items, tname, out)
        elif k in ("Struct", "Enum", "Union"):
            out.append(["classes", qualify(prefix, ident_text(kind.items[0])), line, col, 0])
        elif k == "TyAlias":
            out.append(["type-aliases", qualify(prefix, ident_text(kind.items[0].get("ident"))),
                        line, col, 0])
        elif k == "Mod":
            mod_kind = kind.items[2]
            if isinstance(mod_kind, Node) and mod_kind.name == "Loaded":
                # Loaded(items, Inline::Yes|No, ...): only inline content is walked
                if len(mod_kind.items) > 1 and mod_kind.items[1] == "Yes":
                    walk_items(mod_kind.items[0].items, qualify(prefix, ident_text(kind.items[1])),
                               out)


def walk_assoc(items, owner, out):
    for item in items:
        kind = item.get("kind")
        if not isinstance(kind, Node) or kind.name != "Fn":
            continue
        fn = kind.items[0]
        body = fn.get("body")
        if body == "None" or is_trivial_body(body.items[0]):
            continue
        line, col = span_start(item.get("span"))
        out.append(["methods", owner + "::" + ident_text(fn.get("ident")), line, col,
                    count_params(fn.get("sig"))])


def dedup(defs):
    seen = set()
    kept = []
    for d in defs:
        key = (d[0], d[1])
        if key in seen:
            continue
        seen.add(key)
        kept.append(d)
    return kept


# ---- editions and the driver ------------------------------------------------------------

_edition_cache = {}


def edition_of(path):
    d = os.path.dirname(os.path.abspath(path))
    probe = []
    while True:
        if d in _edition_cache:
            ed = _edition_cache[d]
            break
        probe.append(d)
        toml = os.path.join(d, "Cargo.toml")
        if os.path.exists(toml):
            ed = "2015"
            with open(toml, encoding="utf-8", errors="replace") as f:
                m = re.search(r'^\s*edition\s*=\s*"(\d+)"', f.read(), re.M)
                if m:
                    ed = m.group(1)
            break
        parent = os.path.dirname(d)
        if parent == d:
            ed = "2021"
            break
        d = parent
    for p in probe:
        _edition_cache[p] = ed
    return ed


def reference_defs(path, edition=None):
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    ed = edition or edition_of(path)
    proc = subprocess.run(["rustc", "-Zparse-crate-root-only", "-Zunpretty=ast-tree",
                           "--edition", ed, path], capture_output=True, env=env)
    if proc.returncode != 0:
        return {"file": path, "ok": False, "defs": [], "edition": ed}
    tree = parse_debug(proc.stdout.decode("utf-8", "replace"))
    crate = tree.items[0]
    out = []
    walk_items(crate.get("items").items, "", out)
    return {"file": path, "ok": True, "defs": dedup(out), "edition": ed}


def main():
    args = sys.argv[1:]
    if not args:
        print("usage: rs_defs_ref.py FILE... | @LIST", file=sys.stderr)
        return 2
    files = []
    for a in args:
        if a.startswith("@"):
            with open(a[1:], encoding="utf-8") as f:
                files.extend(l.strip() for l in f if l.strip())
        else:
            files.append(a)
    with ThreadPoolExecutor(max_workers=int(os.environ.get("JOBS", "3"))) as pool:
        for rec in pool.map(reference_defs, files):
            print(json.dumps(rec), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The `mut` of the bindings of the Rust helper texts against the members' code.

The canonical text keeps no `mut`, so the renderer infers it. For every Rust pattern finding of a
run over a tree of crates, pattern_fill_rs --helpers renders the helper whole with its holes
written as the path __hole, once for every member it matches; rustc parses that text and the
member's code, and the two trees are walked side by side (a hole matches anything). Each binding
of the helper is counted once per finding: written `mut` where no member has it, or not written
`mut` where some member has it.

    python3 tools/pattern_check/mut_check_rs.py --quorvel build/release/src/quorvel \\
        --fill build/release/tools/pattern_check/pattern_fill_rs [TREE]
"""
import argparse
import collections
import concurrent.futures as cf
import json
import os
import pickle
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_rs  # noqa: E402

HOLE = "__hole"
COMPARED_LOSSES = tuple(k for k in check_rs.LOSSES if k != "mut")


class Shape(check_rs.Normaliser):
    """rustc's tree with every local one name, so that the trees line up whatever the holes
    stand for; the hole keeps its own."""

    def local(self, text):
        name = self.ident(text)
        return HOLE if name == HOLE else "v"


def is_hole(v):
    return isinstance(v, tuple) and ((len(v) == 2 and v == ("path", HOLE)) or
                                     (len(v) == 4 and v[0] == "bind" and v[2] == HOLE))


def walk(h, m, path, in_let, out):
    """(path, in a let, helper mut, member mut) of every binding the two trees share."""
    if is_hole(h):
        return
    if isinstance(h, tuple) and isinstance(m, tuple):
        if len(h) == 4 and h[0] == "bind" and len(m) == 4 and m[0] == "bind":
            out.append((path, in_let, h[1][1] == "Mut", m[1][1] == "Mut"))
            return
        if len(h) != len(m):
            return
        let = in_let or (len(h) == 2 and h[0] == "Local")
        for i, (x, y) in enumerate(zip(h, m)):
            walk(x, y, path + (i,), let, out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quorvel", required=True)
    ap.add_argument("--fill", required=True)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--show", type=int, default=10, help="bindings to print per kind")
    ap.add_argument("--cache", help="a file that keeps rustc's trees from run to run")
    ap.add_argument("tree", nargs="?", default="/usr/share/cargo/registry")
    args = ap.parse_args()
    root = os.path.abspath(args.tree)
    raw = check_rs.run_fill(args, root, ["--helpers"])
    if raw is None:
        return 2
    lines = [json.loads(l) for l in raw.decode().splitlines() if l.strip()]
    lines = [l for l in lines if l.get("status") == "filled"]
    cache = {}
    if args.cache and os.path.exists(args.cache):
        with open(args.cache, "rb") as fh:
            cache = pickle.load(fh)
    editions = [check_rs.edition_of(os.path.join(root, l["member"][0])) for l in lines]
    with tempfile.TemporaryDirectory() as tmp, cf.ThreadPoolExecutor(args.jobs) as pool:
        helpers = check_rs.parse_all([check_rs.helper_source(l) for l in lines], editions, tmp,
                                     "h", pool, cache)
        members = check_rs.parse_all([l["member_text"] for l in lines], editions, tmp, "m",
                                     pool, cache)
    if args.cache:
        with open(args.cache, "wb") as fh:
            pickle.dump(cache, fh)

    # (finding, binding path) -> in a let, helper mut, the members' mut
    seen = {}
    unparsed = collections.Counter()
    for line, (h_item, h_err), (m_item, _) in zip(lines, helpers, members):
        if h_item is None:
            unparsed["helper"] += 1
            if unparsed["helper"] <= args.show:
                print("helper does not parse: %s\n    %s\n    %s" % (line["member"], h_err,
                                                                   line["filled"][:300]))
            continue
        if m_item is None:
            unparsed["member"] += 1
            continue
        parts = check_rs.compared_parts(line, h_item, m_item)
        if parts is None:
            unparsed["no function"] += 1
            continue
        a, b = parts
        found = []
        walk(Shape(COMPARED_LOSSES).norm(a), Shape(COMPARED_LOSSES).norm(b), (), False, found)
        for path, in_let, h_mut, m_mut in found:
            entry = seen.setdefault((line["index"], path), [in_let, h_mut, [], line])
            entry[2].append(m_mut)

    counts = collections.Counter()
    shown = collections.Counter()
    for (index, _), (in_let, h_mut, m_muts, line) in sorted(seen.items(), key=lambda x: x[0]):
        where = "let" if in_let else "other"
        counts[where, "bindings"] += 1
        if h_mut and not any(m_muts):
            kind = "mut, no member has it"
        elif not h_mut and any(m_muts):
            kind = "no mut, a member has it"
        elif h_mut:
            kind = "mut, as a member"
        else:
            kind = "no mut, as the members"
        counts[where, kind] += 1
        if kind in ("mut, no member has it", "no mut, a member has it"):
            if shown[where, kind] < args.show:
                shown[where, kind] += 1
                print("%s %s: %s\n    %s" % (where, kind, line["member"], line["filled"][:300]))
    print(json.dumps({"findings": len({l["index"] for l in lines}), "lines": len(lines),
                      "unparsed": unparsed,
                      "bindings": {"%s: %s" % k: v for k, v in sorted(counts.items())}},
                     indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())

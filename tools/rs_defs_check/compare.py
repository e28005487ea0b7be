#!/usr/bin/env python3
"""Compares quorvel's Rust definitions with the rustc reference.

usage: compare.py REF.jsonl DEFS.json ACCEPTED.txt [--show N]

REF.jsonl comes from rs_defs_ref.py; DEFS.json is the defs.json that `QVL_DUMP=DIR quorvel
FILES...` wrote; ACCEPTED.txt lists (one per line) the files quorvel's Rust parser accepts.
A file counts when both rustc and quorvel accept it; it is equal when the two lists of
(kind, name, line, col, args) are equal in order. Lens definitions are not compared.

The whole check, from the build folder's parent:
  find TREE -name '*.rs' | sort > files.txt
  tools/rs_defs_check/rs_defs_ref.py @files.txt > ref.jsonl
  build/release/tools/rs_defs_check/rs_parse_ok @files.txt > accepted.txt
  QVL_DUMP=dump build/release/src/quorvel $(cat files.txt) > /dev/null
  tools/rs_defs_check/compare.py ref.jsonl dump/defs.json accepted.txt
"""
import collections
import json
import os
import sys


def main():
    args = sys.argv[1:]
    show = 20
    if "--show" in args:
        i = args.index("--show")
        show = int(args[i + 1])
        del args[i:i + 2]
    ref_path, defs_path, accepted_path = args
    refs = {}
    with open(ref_path, encoding="utf-8") as f:
        for line in f:
            rec = json.loads(line)
            refs[os.path.abspath(rec["file"])] = rec
    with open(accepted_path, encoding="utf-8") as f:
        accepted = {os.path.abspath(l.strip()) for l in f if l.strip()}
    ours = collections.defaultdict(list)
    with open(defs_path, encoding="utf-8") as f:
        for d in json.load(f):
            if d["lang"] != "rs" or d["kind"]["id"] == "lenses":
                continue
            ours[os.path.abspath(d["file"])].append(
                [d["kind"]["id"], d["name"], d["line"], d["col"], d["args"]])

    both = equal = 0
    rustc_only = [p for p, r in refs.items() if r["ok"] and p not in accepted]
    quorvel_only = [p for p, r in refs.items() if not r["ok"] and p in accepted]
    diffs = []
    for path, rec in sorted(refs.items()):
        if not rec["ok"] or path not in accepted:
            continue
        both += 1
        mine = ours.get(path, [])
        if mine == rec["defs"]:
            equal += 1
            continue
        ref_set = {tuple(d) for d in rec["defs"]}
        my_set = {tuple(d) for d in mine}
        diffs.append((path, sorted(ref_set - my_set), sorted(my_set - ref_set)))
    total_ref = sum(len(r["defs"]) for r in refs.values() if r["ok"])
    print(f"files: {len(refs)}; rustc accepts {sum(r['ok'] for r in refs.values())}; "
          f"quorvel accepts {len(accepted)}; both {both}")
    print(f"equal: {equal} / {both} files; reference definitions: {total_ref}")
    print(f"rustc only: {len(rustc_only)}; quorvel only: {len(quorvel_only)}")
    for p in rustc_only[:show]:
        print("  rustc only:", p)
    for p in quorvel_only[:show]:
        print("  quorvel only:", p)
    for path, missing, extra in diffs[:show]:
        print("DIFF", path)
        for d in missing[:8]:
            print("   reference only:", d)
        for d in extra[:8]:
            print("   quorvel only:  ", d)
    return 0


if __name__ == "__main__":
    sys.exit(main())

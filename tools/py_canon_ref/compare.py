#!/usr/bin/env python3
"""Differential check of our canonical printers against the CPython reference.

Runs canon_dump (ours) and py_canon_ref.py (reference) over every .py file
under the given roots and compares, per top-level definition, the plain dump,
the name-normalised dump with its node count, and the unparse.

Usage: compare.py CANON_DUMP ROOT... [--jobs N] [--show K]
"""
import argparse
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
FIELDS = ('plain', 'norm', 'size', 'unparse')


def py_files(roots):
    for root in roots:
        if os.path.isfile(root):
            yield root
            continue
        for d, dirs, files in os.walk(root):
            dirs.sort()
            for f in sorted(files):
                if f.endswith('.py'):
                    yield os.path.join(d, f)


def run(cmd, paths):
    out = subprocess.run(cmd + paths, capture_output=True, text=True, errors='replace')
    recs = [json.loads(line) for line in out.stdout.split('\n') if line.strip()]
    return recs, out.returncode, out.stderr


def keyed(recs):
    table, errors, seen = {}, set(), {}
    for r in recs:
        if 'error' in r:
            errors.add(r['file'])
            continue
        k = (r['file'], r['kind'], r['name'])
        n = seen.get(k, 0)
        seen[k] = n + 1
        table[k + (n,)] = r
    return table, errors


def batch(canon_dump, paths):
    ours, rc, err = run([canon_dump], paths)
    if rc != 0:
        # Crash somewhere in the batch: redo file by file to isolate it.
        ours = []
        for p in paths:
            o, rc1, _ = run([canon_dump], [p])
            ours += o if rc1 == 0 else [{'file': p, 'error': 'crash rc=%d' % rc1}]
    ref, _, _ = run([sys.executable, os.path.join(HERE, 'py_canon_ref.py')], paths)
    return ours, ref


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('canon_dump')
    ap.add_argument('roots', nargs='+')
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--show', type=int, default=5)
    args = ap.parse_args()
    files = list(py_files(args.roots))
    chunks = [files[i:i + 40] for i in range(0, len(files), 40)]
    ours, ref = [], []
    with ThreadPoolExecutor(args.jobs) as pool:
        for o, r in pool.map(lambda c: batch(args.canon_dump, c), chunks):
            ours += o
            ref += r
    ours_t, ours_err = keyed(ours)
    ref_t, ref_err = keyed(ref)
    print('files: %d; unparsable by reference: %d, by ours: %d' %
          (len(files), len(ref_err), len(ours_err)))
    for f in sorted(ours_err ^ ref_err)[:args.show]:
        print('  parse disagreement:', f, 'ours failed' if f in ours_err else 'reference failed')
    keys = sorted(set(ours_t) | set(ref_t))
    both = [k for k in keys if k in ours_t and k in ref_t]
    only = len(keys) - len(both)
    print('definitions: %d compared, %d present on one side only' % (len(both), only))
    for k in [k for k in keys if k not in ours_t or k not in ref_t][:args.show]:
        print('  one side only:', k, 'ours' if k in ours_t else 'reference')
    for field in FIELDS:
        compared = [k for k in both if field in ref_t[k] or field in ours_t[k]]
        diff = [k for k in compared if ref_t[k].get(field) != ours_t[k].get(field)]
        print('%-8s compared %6d  equal %6d  different %4d' %
              (field, len(compared), len(compared) - len(diff), len(diff)))
        for k in diff[:args.show]:
            print('  ', k)
            print('     ours:', repr(ours_t[k].get(field))[:600])
            print('     ref :', repr(ref_t[k].get(field))[:600])
    all_equal = sum(all(ref_t[k].get(f) == ours_t[k].get(f) for f in FIELDS) for k in both)
    print('definitions fully equal: %d of %d' % (all_equal, len(both)))


if __name__ == '__main__':
    main()

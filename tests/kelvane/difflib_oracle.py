"""Reference answers from difflib for the ratio and clustering tests.

Usage: difflib_oracle.py OUT.json SCALE
Writes pair cases (sequences, threshold, matched total, longest blocks of
some windows) and clustering cases (items, threshold, expected clusters with
their minimum ratio). Everything is drawn from a fixed seed, so the output
only changes with SCALE.
"""

import ast
import difflib
import io
import json
import math
import os
import random
import sys
import sysconfig
import tokenize


def matched_total(a, b):
    sm = difflib.SequenceMatcher(None, a, b, autojunk=False)
    return sum(block.size for block in sm.get_matching_blocks())


def ratio_of(a, b):
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def need(la, lb, t):
    v = (la + lb) * t * 0.5
    if not v > 0:
        return 0
    return math.ceil(v)


THRESHOLDS = [0.0, 0.3, 0.5, 0.56, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1.0, 1.2]
ALPHABETS = [
    [1, 2],
    [7, 8, 9],
    [97, 98, 99, 100, 101],
    [5, 300, 70000],
    [0, 127, 128, 0xFFFFFFFE],
    list(range(40)),
    list(range(120, 140)),
]


def random_sequence(rng, alphabet, length):
    return [rng.choice(alphabet) for _ in range(length)]


def mutate(rng, seq, alphabet, edits):
    out = list(seq)
    for _ in range(edits):
        op = rng.randrange(3)
        pos = rng.randrange(len(out) + 1)
        if op == 0 or not out:
            out.insert(pos, rng.choice(alphabet))
        elif op == 1:
            del out[min(pos, len(out) - 1)]
        else:
            out[min(pos, len(out) - 1)] = rng.choice(alphabet)
    return out


def random_pair(rng):
    alphabet = rng.choice(ALPHABETS)
    kind = rng.randrange(4)
    if kind == 0:
        a = random_sequence(rng, alphabet, rng.randrange(0, 30))
        b = random_sequence(rng, alphabet, rng.randrange(0, 30))
    elif kind == 1:
        a = random_sequence(rng, alphabet, rng.randrange(1, 200))
        b = mutate(rng, a, alphabet, rng.randrange(0, 20))
    elif kind == 2:
        # Long runs over two symbols: states with hundreds of end positions.
        a = random_sequence(rng, alphabet[:2], rng.randrange(250, 700))
        b = mutate(rng, a, alphabet[:2], rng.randrange(0, 60))
    else:
        base = random_sequence(rng, alphabet, rng.randrange(5, 80))
        a = mutate(rng, base, alphabet, rng.randrange(0, 10)) + base
        b = base + mutate(rng, base, alphabet, rng.randrange(0, 10))
    return a, b


def windows_of(rng, a, b, count):
    la, lb = len(a), len(b)
    out = [(0, la, 0, lb)]
    for _ in range(count):
        alo = rng.randrange(la + 1)
        ahi = rng.randrange(alo, la + 1)
        blo = rng.randrange(lb + 1)
        bhi = rng.randrange(blo, lb + 1)
        out.append((alo, ahi, blo, bhi))
    return out


def pair_case(rng, a, b, t):
    sm = difflib.SequenceMatcher(None, a, b, autojunk=False)
    m = sum(block.size for block in sm.get_matching_blocks())
    wins = []
    for alo, ahi, blo, bhi in windows_of(rng, a, b, 3):
        i, j, k = sm.find_longest_match(alo, ahi, blo, bhi)
        if k == 0:
            i = j = 0
        wins.append([alo, ahi, blo, bhi, i, j, k])
    return {"a": a, "b": b, "t": t, "m": m, "ratio": sm.ratio(), "windows": wins}


def cluster_expectation(items, t):
    n = len(items)
    parent = list(range(n))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    ratios = {}
    for i in range(n):
        for j in range(i + 1, n):
            sm = difflib.SequenceMatcher(None, items[i], items[j], autojunk=False)
            m = sum(block.size for block in sm.get_matching_blocks())
            ratios[(i, j)] = sm.ratio()
            if m >= need(len(items[i]), len(items[j]), t):
                parent[find(i)] = find(j)
    groups = {}
    for i in range(n):
        groups.setdefault(find(i), []).append(i)
    clusters = []
    for members in groups.values():
        if len(members) < 2:
            continue
        lowest = min(ratios[(x, y)] for k, x in enumerate(members) for y in members[k + 1:])
        clusters.append({"members": members, "min_ratio": lowest})
    clusters.sort(key=lambda c: c["members"][0])
    return clusters


def stdlib_files(limit):
    root = sysconfig.get_paths()["stdlib"]
    names = sorted(f for f in os.listdir(root) if f.endswith(".py"))
    return [os.path.join(root, f) for f in names[:limit]]


def stdlib_definitions(files):
    """(name, source text) of every top-level or method definition."""
    out = []
    for path in files:
        try:
            src = open(path, encoding="utf-8").read()
            tree = ast.parse(src)
        except (SyntaxError, UnicodeDecodeError, ValueError):
            continue
        for node in ast.walk(tree):
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                text = ast.get_source_segment(src, node)
                if text and len(text) <= 1500:
                    out.append((node.name, text))
    return out


def token_lines(files, vocab):
    """Token-id sequences of the logical lines of the files."""
    lines = []
    for path in files:
        try:
            src = open(path, encoding="utf-8").read()
            toks = list(tokenize.generate_tokens(io.StringIO(src).readline))
        except (SyntaxError, UnicodeDecodeError, tokenize.TokenError, IndentationError):
            continue
        cur = []
        for tok in toks:
            if tok.type in (tokenize.NEWLINE, tokenize.NL):
                if len(cur) >= 3:
                    lines.append(cur)
                cur = []
            elif tok.type not in (tokenize.COMMENT, tokenize.INDENT, tokenize.DEDENT):
                cur.append(vocab.setdefault(tok.string, len(vocab) + 1))
    return lines


def main():
    out_path, scale = sys.argv[1], int(sys.argv[2])
    rng = random.Random(20240611)
    pairs = []
    for _ in range(400 * scale):
        a, b = random_pair(rng)
        pairs.append(pair_case(rng, a, b, rng.choice(THRESHOLDS)))

    files = stdlib_files(12 * scale)
    defs = stdlib_definitions(files)
    vocab = {}
    lines = token_lines(files, vocab)
    # Real token sequences: neighbouring logical lines of stdlib code.
    for _ in range(150 * scale):
        k = rng.randrange(len(lines) - 1)
        span = rng.randrange(1, 6)
        a = sum(lines[k:k + span], [])
        b = sum(lines[k + 1:k + 1 + span], [])
        pairs.append(pair_case(rng, a, b, rng.choice(THRESHOLDS)))
    # Real definition texts as code points, as the name pass compares them.
    by_name = {}
    for name, text in defs:
        by_name.setdefault(name, []).append([ord(c) for c in text])
    for _ in range(100 * scale):
        name = rng.choice(sorted(by_name))
        group = by_name[name]
        a, b = rng.choice(group), rng.choice(group)
        pairs.append(pair_case(rng, a, b, rng.choice(THRESHOLDS)))

    clusters = []
    # Random families: mutations of a few bases, so chains and strays mix.
    for _ in range(12 * scale):
        alphabet = rng.choice(ALPHABETS)
        items = []
        for _ in range(rng.randrange(1, 4)):
            base = random_sequence(rng, alphabet, rng.randrange(0, 60))
            for _ in range(rng.randrange(1, 14)):
                items.append(mutate(rng, base, alphabet, rng.randrange(0, 12)))
        rng.shuffle(items)
        t = rng.choice([0.0, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0])
        clusters.append({"items": items, "t": t, "clusters": cluster_expectation(items, t)})
    # Real name groups of the stdlib.
    groups = sorted((n, g) for n, g in by_name.items() if 3 <= len(g) <= 45)
    for name, group in rng.sample(groups, min(len(groups), 6 * scale)):
        t = rng.choice([0.5, 0.7, 0.85])
        clusters.append({"name": name, "items": group, "t": t,
                         "clusters": cluster_expectation(group, t)})

    with open(out_path, "w") as f:
        json.dump({"pairs": pairs, "clusters": clusters}, f)


if __name__ == "__main__":
    main()

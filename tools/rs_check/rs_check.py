#!/usr/bin/env python3
"""Differential checker of quorvel's Rust parser against rustc.

Modes (each over a list of "edition<TAB>path" lines, see corpus_list.py):
  accept  rustc -Zparse-crate-root-only at the file's edition vs rs_dump:
          accept/reject agreement, file by file.
  tree    for files both accept: the kinds and spans of every item,
          statement (macro statements with their style), expression
          (literals with their token kind), pattern and type, from rustc's
          -Zunpretty=ast-tree against rs_dump --tree.
  mutate  token edits of real files (deterministic by seed), then accept; with --snippets,
          token edits of those programs.
  lits    literal values: one generated program per file prints every
          literal's value (escape_default / the integer), compared with
          rs_dump --lits.
rustc parses one file only: -Zparse-crate-root-only does not load `mod x;`.
Verdicts of rustc are cached in --cache (keyed by path, size, mtime, edition).
Our parser takes the syntax of every edition at once; `--edition any` (accept and mutate of
--dir and --snippets files) counts a file as accepted by rustc when one edition accepts it.
"""
import argparse
import collections
import concurrent.futures as cf
import hashlib
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

RUSTC_ENV = dict(os.environ, RUSTC_BOOTSTRAP="1")
FAILED = []


EDITIONS = ["2015", "2018", "2021", "2024"]


def rustc_accepts(path, edition, tmp):
    if edition == "any":
        for ed in EDITIONS:
            ok, msg = rustc_accepts(path, ed, tmp)
            if ok:
                return ok, msg
        return False, msg
    r = subprocess.run(
        ["rustc", "-Zparse-crate-root-only", "--edition", edition, "--crate-type", "lib",
         "-o", os.path.join(tmp, "out"), path],
        cwd=tmp, env=RUSTC_ENV, capture_output=True, text=True, errors="replace")
    if r.returncode == 0:
        return True, ""
    first = next((l for l in r.stderr.splitlines() if l.startswith("error")), r.stderr[:200])
    return False, first


def rustc_tree(path, edition, tmp):
    r = subprocess.run(
        ["rustc", "-Zunpretty=ast-tree", "-Zparse-crate-root-only", "--edition", edition,
         "--crate-type", "lib", path],
        cwd=tmp, env=RUSTC_ENV, capture_output=True, text=True, errors="replace")
    return r.stdout


NODE_RE = re.compile(r"^(\s*)(?:\w+: )?(Item|Stmt|Expr|Pat|Ty) \{$")
SPAN_RE = re.compile(r"span: .*?:(\d+):(\d+): (\d+):(\d+) ")


def parse_rustc_tree(text):
    """The (kind, span) entries of rustc's pretty Debug dump."""
    out = []
    stack = []
    lines = text.splitlines()
    for i, line in enumerate(lines):
        m = NODE_RE.match(line)
        if m:
            stack.append({"type": m.group(2), "indent": len(m.group(1)), "kind": None,
                          "span": None, "extra": None})
            continue
        if not stack:
            continue
        indent = len(line) - len(line.lstrip())
        s = line.strip()
        rec = stack[-1]
        if indent == rec["indent"] and s.startswith("}"):
            stack.pop()
            tag = rec["type"] + ":" + (rec["kind"] or "?")
            if rec["extra"]:
                tag += ":" + rec["extra"]
            out.append(f"{tag} {rec['span']}")
            continue
        if indent == rec["indent"] + 4:
            if s.startswith("kind: ") and rec["kind"] is None:
                k = re.match(r"kind: (\w+)", s).group(1)
                if rec["type"] == "Item" and k == "Type":
                    k = "TyAlias"
                rec["kind"] = k
            elif s.startswith("span: ") and rec["span"] is None:
                sm = SPAN_RE.match(s + " ")
                if sm:
                    rec["span"] = f"{sm.group(1)}:{sm.group(2)}-{sm.group(3)}:{sm.group(4)}"
        elif rec["extra"] is None:
            if rec["type"] == "Stmt" and rec["kind"] == "MacCall" and s.startswith("style: "):
                rec["extra"] = s[len("style: "):].rstrip(",")
            elif (rec["type"] == "Expr" and rec["kind"] == "Lit" and s.startswith("kind: ")
                  and indent == rec["indent"] + 12):
                k = s[len("kind: "):].rstrip(",")
                if k.endswith("("):
                    k = k[:-1] + "(" + lines[i + 1].strip().rstrip(",") + ")"
                rec["extra"] = k
    return out


def our_verdicts(dump, paths):
    res = {}
    for chunk in range(0, len(paths), 500):
        part = paths[chunk:chunk + 500]
        r = subprocess.run([dump] + part, capture_output=True, text=True, errors="replace")
        for line in r.stdout.splitlines():
            p, _, v = line.partition("\t")
            res[p] = v
    return res


def load_list(path, limit):
    items = []
    with open(path) as f:
        for line in f:
            ed, _, p = line.rstrip("\n").partition("\t")
            items.append((ed, p))
    return items[:limit] if limit else items


def cache_key(path, edition):
    st = os.stat(path)
    return f"{path}|{st.st_size}|{int(st.st_mtime)}|{edition}"


def run_accept(args, items, label="files"):
    cache = {}
    if args.cache and os.path.exists(args.cache) and not args.dir:
        with open(args.cache) as f:
            cache = json.load(f)
    todo = [(ed, p) for ed, p in items if cache_key(p, ed) not in cache]
    with tempfile.TemporaryDirectory() as tmp:
        with cf.ThreadPoolExecutor(args.jobs) as ex:
            futs = {ex.submit(rustc_accepts, p, ed, tmp): (ed, p) for ed, p in todo}
            for fut in cf.as_completed(futs):
                ed, p = futs[fut]
                ok, msg = fut.result()
                cache[cache_key(p, ed)] = [ok, msg]
    if args.cache and not args.dir:
        with open(args.cache, "w") as f:
            json.dump(cache, f)
    ours = our_verdicts(args.dump, [p for _, p in items])
    equal = 0
    diffs = []
    for ed, p in items:
        r_ok, r_msg = cache[cache_key(p, ed)]
        o = ours.get(p, "missing")
        o_ok = o == "ok"
        if r_ok == o_ok:
            equal += 1
        else:
            diffs.append((p, ed, r_ok, r_msg, o))
    print(f"accept/reject: {equal} / {len(items)} {label} agree")
    if diffs:
        FAILED.append("accept")
    for p, ed, r_ok, r_msg, o in diffs[: args.show]:
        print(f"  DIFF {p} (edition {ed}): rustc {'accepts' if r_ok else 'rejects: ' + r_msg}; "
              f"ours {o}")
    return cache, ours


def tree_diff(job):
    dump, ed, p = job
    with tempfile.TemporaryDirectory() as tmp:
        theirs = parse_rustc_tree(rustc_tree(p, ed, tmp))
    mine = subprocess.run([dump, "--tree", p], capture_output=True, text=True,
                          errors="replace").stdout.splitlines()
    a = collections.Counter(theirs)
    b = collections.Counter(mine)
    return p, sorted((a - b).elements()), sorted((b - a).elements())


def run_tree(args, items):
    cache, ours = run_accept(args, items)
    both = [(ed, p) for ed, p in items if cache[cache_key(p, ed)][0] and ours.get(p) == "ok"]

    equal = 0
    shown = 0
    with cf.ProcessPoolExecutor(args.jobs) as ex:
        for p, only_rustc, only_ours in ex.map(tree_diff, [(args.dump, ed, p) for ed, p in both],
                                               chunksize=4):
            if not only_rustc and not only_ours:
                equal += 1
                continue
            if shown < args.show:
                shown += 1
                print(f"  DIFF {p}: rustc-only {only_rustc[:6]} ours-only {only_ours[:6]}")
    print(f"classification and spans: {equal} / {len(both)} files agree")
    if equal != len(both):
        FAILED.append("tree")


TOKEN_RE = re.compile(r"""r#*"|b?"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])'|[A-Za-z_][A-Za-z0-9_]*|\d[\w.]*|::|->|=>|==|!=|<=|>=|&&|\|\||\.\.=?|[^\s\w]""")
EDIT_TOKENS = [";", ",", "{", "}", "(", ")", "[", "]", "::", "=", "let", "fn", "if", "else",
               "match", "=>", "&", "|", "<", ">", "'a", "mut", "!", "?", ".", "x", "1", "\"s\"",
               "..", "as", "#", "where", "impl", "move", "async", "dyn", "+", "-", "*"]


def mutate(text, rng):
    spans = [m.span() for m in TOKEN_RE.finditer(text)]
    if not spans:
        return text
    lo, hi = spans[rng.randrange(len(spans))]
    op = rng.randrange(3)
    if op == 0:  # delete
        return text[:lo] + text[hi:]
    tok = rng.choice(EDIT_TOKENS)
    if op == 1:  # replace
        return text[:lo] + tok + text[hi:]
    return text[:lo] + tok + " " + text[lo:]  # insert


def run_mutate(args, items):
    rng = random.Random(args.seed)
    os.makedirs(args.mutdir, exist_ok=True)
    muts = []
    pool = [it for it in items if os.path.getsize(it[1]) < 200_000]
    for n in range(args.count):
        ed, p = pool[rng.randrange(len(pool))]
        with open(p, encoding="utf-8", errors="replace") as f:
            text = f.read()
        m = mutate(text, rng)
        h = hashlib.sha1(m.encode()).hexdigest()[:12]
        out = os.path.join(args.mutdir, f"m{n:05d}_{h}.rs")
        with open(out, "w", encoding="utf-8") as f:
            f.write(m)
        muts.append((ed, out))
    run_accept(args, muts, "mutants")


def rust_escape_ours(kind, hexval):
    """What `escape_default()` of the decoded value prints (strings, chars),
    or the decimal integer."""
    raw = bytes.fromhex(hexval)
    if kind.startswith("Str") or kind == "Char":
        s = raw.decode("utf-8")
        out = []
        for ch in s:
            c = ord(ch)
            if ch == "\t": out.append("\\t")
            elif ch == "\r": out.append("\\r")
            elif ch == "\n": out.append("\\n")
            elif ch in "\\'\"": out.append("\\" + ch)
            elif 0x20 <= c <= 0x7e: out.append(ch)
            else: out.append("\\u{%x}" % c)
        return "".join(out)
    if kind.startswith("ByteStr") or kind == "Byte":
        out = []
        for b in raw:
            if b == 9: out.append("\\t")
            elif b == 13: out.append("\\r")
            elif b == 10: out.append("\\n")
            elif chr(b) in "\\'\"": out.append("\\" + chr(b))
            elif 0x20 <= b <= 0x7e: out.append(chr(b))
            else: out.append("\\x%02x" % b)
        return "".join(out)
    return raw.decode("utf-8")


U128_MAX = (1 << 128) - 1


def lit_program(lines):
    """Compiles and runs one program printing each literal; its output lines."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "lits.rs")
        with open(src, "w") as f:
            f.write("fn main() {\n" + "\n".join(lines) + "\n}\n")
        r = subprocess.run(["rustc", "--edition", "2021", "-A", "warnings", "-o",
                            os.path.join(tmp, "lits"), src], capture_output=True, text=True)
        if r.returncode != 0:
            return None, r.stderr[:1000]
        out = subprocess.run([os.path.join(tmp, "lits")], capture_output=True, text=True,
                             errors="replace").stdout.split("\n")
        return out, ""


def run_lits(args, items):
    """Every distinct string, character, byte, byte-string and integer literal
    of the accepted files is printed by generated Rust programs
    (`escape_default()`, `escape_ascii()`, the integer as u128) and compared
    with our decoded value written the same way."""
    cache, ours = run_accept(args, items)
    both = [(ed, p) for ed, p in items if cache[cache_key(p, ed)][0] and ours.get(p) == "ok"]
    seen = {}  # (kind, source) -> our value hex
    conflicts = 0
    for ed, p in both:
        r = subprocess.run([args.dump, "--lits", p], capture_output=True, text=True,
                           errors="replace")
        for line in r.stdout.splitlines():
            kind, val, src = line.split(" ")
            val = "" if val == "-" else val
            key = (kind, bytes.fromhex(src).decode("utf-8"))
            if key in seen and seen[key] != val:
                conflicts += 1
            seen[key] = val
    int_suffix = r"(i8|i16|i32|i64|i128|isize|u8|u16|u32|u64|u128|usize)$"
    lines, expected = [], []
    too_big = floats = 0
    for (kind, src), hexval in sorted(seen.items()):
        if kind == "Integer":
            if re.search(r"[a-zA-Z]", re.sub(int_suffix, "", src).lstrip("0xob")) and \
                    not src.startswith("0x"):
                continue  # a float suffix or an invalid one
            if int(bytes.fromhex(hexval).decode()) > U128_MAX:
                too_big += 1
                continue
            lines.append(f'    println!("{{}}", {re.sub(int_suffix, "", src)}u128);')
        elif kind.startswith("Str") or kind == "Char":
            lines.append(f'    println!("{{}}", ({src}).escape_default());')
        elif kind == "Byte":
            lines.append(f'    println!("{{}}", std::ascii::escape_default({src}));')
        elif kind.startswith("ByteStr"):
            lines.append(f'    println!("{{}}", {src}.escape_ascii());')
        elif kind == "Float":
            # Our digits must name the same number: compared as f64 bit patterns.
            body = re.sub(r"_*f(16|32|64|128)$", "", src)
            lines.append(f'    println!("{{}}", {{ let x: f64 = {body}; x.to_bits() }});')
            value = float(bytes.fromhex(hexval).decode())
            expected.append((src, kind, str(struct.unpack("<Q", struct.pack("<d", value))[0])))
            floats += 1
            continue
        else:
            continue
        expected.append((src, kind, rust_escape_ours(kind, hexval)))
    chunk = 4000
    parts = [lines[i:i + chunk] for i in range(0, len(lines), chunk)]
    outs = []
    with cf.ThreadPoolExecutor(args.jobs) as ex:
        for out, err in ex.map(lit_program, parts):
            if out is None:
                print("a literal program failed to compile:", err)
                FAILED.append("lits")
                return
            outs.extend(out[:-1] if out and out[-1] == "" else out)
    equal = 0
    for i, (src, kind, mine) in enumerate(expected):
        theirs = outs[i] if i < len(outs) else None
        if theirs == mine:
            equal += 1
        elif args.show > 0:
            args.show -= 1
            print(f"  DIFF {kind} {src[:80]!r}: rustc {theirs!r} ours {mine!r}")
    print(f"literal values: {equal} / {len(expected)} distinct literals agree "
          f"({floats} floats as f64 bit patterns; {too_big} integers beyond 128 bits not compared; "
          f"{conflicts} conflicting decodings of one source text)")
    if equal != len(expected) or conflicts:
        FAILED.append("lits")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["accept", "tree", "mutate", "lits"])
    ap.add_argument("--dump", required=True)
    ap.add_argument("--list", default="/work/corpus/rs/files.tsv")
    ap.add_argument("--dir", help="check the .rs files of this directory instead of --list")
    ap.add_argument("--edition", default="2021",
                    help="the edition of --dir and --snippets files, or any (accept, mutate)")
    ap.add_argument("--snippets", help="a file of one-line programs, each checked as a file")
    ap.add_argument("--cache", default="/work/corpus/rs/rustc_cache.json")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--show", type=int, default=20)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--mutdir", default="/work/corpus/rs/mutants")
    args = ap.parse_args()
    if shutil.which("rustc") is None:
        print("rustc not found: skipped")
        sys.exit(77)
    snippet_dir = None
    if args.snippets:
        snippet_dir = tempfile.TemporaryDirectory()
        args.dir = snippet_dir.name
        with open(args.snippets, encoding="utf-8") as f:
            for i, line in enumerate(l for l in f if l.strip() and not l.startswith("# ")):
                with open(os.path.join(args.dir, f"s{i:04d}.rs"), "w", encoding="utf-8") as out:
                    out.write(line)
    if args.dir:
        items = [(args.edition, os.path.abspath(os.path.join(args.dir, n)))
                 for n in sorted(os.listdir(args.dir))
                 if n.endswith(".rs")]
    else:
        items = load_list(args.list, args.limit)
    {"accept": run_accept, "tree": run_tree, "mutate": run_mutate, "lits": run_lits}[args.mode](
        args, items)
    sys.exit(1 if FAILED else 0)


if __name__ == "__main__":
    main()

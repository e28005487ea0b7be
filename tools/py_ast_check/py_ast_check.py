#!/usr/bin/env python3
"""Differential check of quorvel's Python parser against CPython's ast.

For every .py file under the given directories, runs py_ast_dump (our parser)
and ast.parse (CPython) and compares accept/reject and the full structural
dump. Prints one line "files N, agreeing A, disagreeing D" and lists the
disagreements.

    py_ast_check.py --dump BIN DIR...            compare files under DIR
    py_ast_check.py --dump BIN --mutants N --seed S --out TMP DIR...
                                                 compare N mutants of them
    py_ast_check.py --dump BIN --chains --out TMP
                                                 compare long chains and deep nests
                                                 at CPython's own limits
"""
import argparse
import ast
import os
import random
import subprocess
import sys
import tokenize
import io
import warnings

POSITIONS_ALL = True


def hexs(s):
    return s.encode('utf-8', 'surrogatepass').hex()


def num(v):
    return '%.17g' % v


def dump_value(v):
    if v is None:
        return 'None'
    if isinstance(v, ast.AST):
        return dump(v)
    if isinstance(v, list):
        # A list comprehension, not a generator: it runs in this frame, so
        # deep trees cost Python frames only, never C recursion.
        return '[' + ', '.join([dump_value(x) for x in v]) + ']'
    if isinstance(v, str):
        return v
    if isinstance(v, int):
        return str(v)
    raise TypeError(type(v))


def const_value(v):
    if v is None:
        return 'None'
    if v is True:
        return 'True'
    if v is False:
        return 'False'
    if v is Ellipsis:
        return '...'
    if isinstance(v, str):
        return 's:' + hexs(v)
    if isinstance(v, bytes):
        return 'b:' + v.hex()
    if isinstance(v, int):
        return 'i:' + str(v)
    if isinstance(v, float):
        return 'f:' + num(v)
    if isinstance(v, complex):
        return 'j:' + num(v.imag)
    raise TypeError(type(v))


def dump(node):
    name = type(node).__name__
    parts = []
    for f in node._fields:
        if f in ('type_comment', 'type_ignores'):
            continue
        v = getattr(node, f, None)
        if isinstance(node, ast.Constant) and f == 'value':
            parts.append('value=' + const_value(v))
        elif isinstance(node, ast.MatchSingleton) and f == 'value':
            parts.append('value=' + repr(v))
        elif isinstance(node, ast.Interpolation) if hasattr(ast, 'Interpolation') else False:
            parts.append(f + '=' + (hexs(v) if f == 'str' else dump_value(v)))
        else:
            parts.append(f + '=' + dump_value(v))
    if isinstance(node, ast.Module):
        parts.append('type_ignores=[]')
    s = name + '(' + ', '.join(parts) + ')'
    has_pos = isinstance(node, (ast.stmt, ast.excepthandler, ast.arg, ast.keyword, ast.alias,
                                ast.pattern, ast.type_param))
    if isinstance(node, ast.expr):
        has_pos = POSITIONS_ALL
    if has_pos:
        s += '@%d:%d-%d:%d' % (node.lineno, node.col_offset, node.end_lineno, node.end_col_offset)
    return s


def cpython_dump(data):
    try:
        text = data.decode('utf-8')
    except UnicodeDecodeError:
        return 'ERR'
    if text.startswith('\ufeff'):
        text = text[1:]
    try:
        with warnings.catch_warnings():
            warnings.simplefilter('ignore')
            tree = ast.parse(text)
    except (SyntaxError, ValueError, MemoryError, RecursionError):
        return 'ERR'
    try:
        return dump(tree)
    except RecursionError:
        return 'ERR'


def run_ours(binary, paths, stmt_positions):
    args = [binary] + (['--stmt-positions'] if stmt_positions else [])
    out = subprocess.run(args, input='\n'.join(paths) + '\n', capture_output=True, text=True,
                         errors='surrogateescape')
    results = {}
    cur = None
    for line in out.stdout.split('\n'):
        if line.startswith('#FILE '):
            cur = line[6:]
        elif cur is not None:
            results[cur] = line
            cur = None
    return results


def collect(dirs):
    files = []
    for d in dirs:
        if os.path.isfile(d):
            files.append(d)
            continue
        for root, subdirs, names in os.walk(d):
            subdirs.sort()
            for n in sorted(names):
                if n.endswith('.py'):
                    files.append(os.path.join(root, n))
    return files


def mutate(data, rng):
    """One random token deletion, insertion or swap; None when not possible."""
    try:
        text = data.decode('utf-8')
        toks = list(tokenize.generate_tokens(io.StringIO(text).readline))
    except Exception:
        return None
    lines = text.splitlines(keepends=True)
    starts = [0]
    for l in lines:
        starts.append(starts[-1] + len(l))

    def off(pos):
        return starts[pos[0] - 1] + pos[1]

    spans = [(off(t.start), off(t.end)) for t in toks
             if t.type not in (tokenize.ENDMARKER, tokenize.DEDENT, tokenize.INDENT)
             and t.end > t.start and t.start[0] <= len(lines)]
    if len(spans) < 3:
        return None
    kind = rng.choice(('delete', 'insert', 'swap'))
    i = rng.randrange(len(spans) - 1)
    a, b = spans[i]
    if kind == 'delete':
        out = text[:a] + text[b:]
    elif kind == 'insert':
        c, d = spans[rng.randrange(len(spans))]
        out = text[:a] + text[c:d] + ' ' + text[a:]
    else:
        c, d = spans[i + 1]
        if c < b:
            return None
        out = text[:a] + text[c:d] + text[b:c] + text[a:b] + text[d:]
    return out.encode('utf-8', 'surrogatepass')


CHARS = '()[]{}:;,.=!*\'"\\\n\r\t #fbrut0_x-+@'


def mutate_chars(data, rng):
    """One random character deletion, insertion or duplication."""
    if not data:
        return None
    i = rng.randrange(len(data))
    kind = rng.choice(('delete', 'insert', 'dup'))
    if kind == 'delete':
        return data[:i] + data[i + 1:]
    if kind == 'insert':
        return data[:i] + rng.choice(CHARS).encode() + data[i:]
    return data[:i] + data[i:i + 1] + data[i:]


# Long chains and deep nests, each a function of its length n, placed in a few
# contexts. CPython refuses them past a limit of its own (the parser's stack,
# the depth of the tree it builds, the nesting of brackets); the files are
# written at the longest length it accepts, one more, and far beyond (runs
# it accepts at any length, at one length).
CHAIN_BODIES = {
    'attribute': lambda n: 'x' + '.b' * n,
    'call': lambda n: 'x' + '()' * n,
    'subscript': lambda n: 'x' + '[0]' * n,
    'method_call': lambda n: 'x' + '.a()' * n,
    'keyword_call': lambda n: 'x' + '(a=1)' * n,
    'lambda_arg_call': lambda n: 'x' + '(lambda a: 1)' * n,
    'slice': lambda n: 'x' + '[1:2]' * n,
    'add': lambda n: 'x' + ' + x' * n,
    'bit_or': lambda n: 'x' + ' | x' * n,
    'and': lambda n: 'x' + ' and x' * n,
    'or': lambda n: 'x' + ' or x' * n,
    'compare': lambda n: 'x' + ' < x' * n,
    'mixed_bool': lambda n: 'x' + ' and x or x' * n,
    'not': lambda n: 'not ' * n + 'x',
    'negate': lambda n: '-' * n + 'x',
    'power': lambda n: 'x' + ' ** x' * n,
    'conditional': lambda n: 'x' + ' if x else x' * n,
    'lambda': lambda n: 'lambda: ' * n + 'x',
    'parens': lambda n: '(' * n + 'x' + ')' * n,
    'lists': lambda n: '[' * n + ']' * n,
    'nested_comprehension': lambda n: '[' * n + 'x' + ' for x in y]' * n,
    'comprehension_clauses': lambda n: '[x' + ' for x in y if x' * n + ']',
    'fstring_chain': lambda n: "f'{x" + '.b' * n + "}'",
    'tuple': lambda n: 'x' + ', x' * n,
}
CHAIN_CONTEXTS = {
    'module': lambda e: e + '\n',
    'return': lambda e: 'def f(x):\n    return ' + e + '\n',
    'method': lambda e: 'class C:\n    def f(self, x):\n        return ' + e + '\n',
    'nested': lambda e: 'def f():\n    for x in y:\n        if x:\n            y = ' + e + '\n',
}
STMT_CHAINS = {
    'elif': lambda n: 'if x:\n    pass\n' + 'elif x:\n    x = 1\n' * n,
    'decorator': lambda n: '@x' + '.b' * n + '\ndef f():\n    pass\n',
}


def cpython_accepts(text):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter('ignore')
            ast.parse(text)
    except (SyntaxError, ValueError, MemoryError, RecursionError):
        return False
    return True


def longest_accepted(make, cap):
    """The largest n <= cap for which CPython accepts make(n) (0 when none)."""
    if cpython_accepts(make(cap)):
        return cap
    lo, hi = 0, cap
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if cpython_accepts(make(mid)):
            lo = mid
        else:
            hi = mid
    return lo


def write_chains(out, far=400000, cap=20000):
    os.makedirs(out, exist_ok=True)
    files = []
    makers = {}
    for b, body in CHAIN_BODIES.items():
        for c, ctx in CHAIN_CONTEXTS.items():
            makers['%s_%s' % (b, c)] = (lambda body, ctx: lambda n: ctx(body(n)))(body, ctx)
    makers.update(STMT_CHAINS)
    for name, make in makers.items():
        n = longest_accepted(make, cap)
        # A run CPython takes at the cap is flat in the tree: longer says nothing new.
        for size in (sorted({max(n, 1), n + 1, far}) if n < cap else [cap]):
            path = os.path.join(out, '%s_%d.py' % (name, size))
            with open(path, 'w') as fh:
                fh.write(make(size))
            files.append(path)
        print('  %-34s CPython accepts up to %s' % (name, n if n < cap else '%d (cap)' % cap))
    return files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--dump', required=True, help='path of the py_ast_dump binary')
    ap.add_argument('--mutants', type=int, default=0)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--out', default='/tmp/py_ast_mutants')
    ap.add_argument('--edits', type=int, default=1, help='token edits per mutant')
    ap.add_argument('--chars', action='store_true', help='edit characters, not tokens')
    ap.add_argument('--stmt-positions', action='store_true',
                    help='compare positions of statements only')
    ap.add_argument('--max-list', type=int, default=50)
    ap.add_argument('--chains', action='store_true',
                    help='generate long chains and deep nests into --out and compare them')
    ap.add_argument('dirs', nargs='*')
    ap.add_argument('--require-313', action='store_true',
                    help='exit with 77 (skipped) unless this is CPython 3.13')
    args = ap.parse_args()
    if args.require_313 and sys.version_info[:2] != (3, 13):
        print('skipped: needs CPython 3.13, this is %d.%d' % sys.version_info[:2])
        return 77
    global POSITIONS_ALL
    POSITIONS_ALL = not args.stmt_positions
    sys.setrecursionlimit(100000)

    files = collect(args.dirs)
    if args.chains:
        files += write_chains(args.out)
    if args.mutants:
        rng = random.Random(args.seed)
        os.makedirs(args.out, exist_ok=True)
        # Small files make small, readable mutants; sample among them.
        sources = [f for f in files if os.path.getsize(f) < 20000]
        made = []
        while len(made) < args.mutants:
            src = sources[rng.randrange(len(sources))]
            with open(src, 'rb') as fh:
                m = fh.read()
            for _ in range(args.edits):
                if m is not None:
                    m = mutate_chars(m, rng) if args.chars else mutate(m, rng)
            if m is None:
                continue
            p = os.path.join(args.out, 'm%05d.py' % len(made))
            with open(p, 'wb') as fh:
                fh.write(m)
            made.append(p)
        files = made

    ours = run_ours(args.dump, files, args.stmt_positions)
    agree = 0
    templates = 0
    bad = []
    for f in files:
        with open(f, 'rb') as fh:
            theirs = cpython_dump(fh.read())
        mine = ours.get(f, 'MISSING')
        mine_cmp = 'ERR' if mine.startswith('ERR') else mine
        if mine_cmp == theirs:
            agree += 1
        elif theirs == 'ERR' and 'TemplateStr(' in mine and not hasattr(ast, 'TemplateStr'):
            # t-strings are accepted on purpose although 3.13 has none.
            agree += 1
            templates += 1
        else:
            bad.append((f, mine, theirs))
    print('files %d, agreeing %d, disagreeing %d' % (len(files), agree, len(bad)))
    if templates:
        print('  (of the agreeing, %d hold t-strings, which CPython 3.13 rejects)' % templates)
    for f, mine, theirs in bad[:args.max_list]:
        if mine.startswith('ERR') or theirs == 'ERR':
            print('  %s: ours %s, CPython %s' % (f, mine[:200], 'ERR' if theirs == 'ERR' else 'ok'))
        else:
            k = 0
            while k < min(len(mine), len(theirs)) and mine[k] == theirs[k]:
                k += 1
            print('  %s: differs at %d:\n    ours   ...%s\n    CPython...%s' %
                  (f, k, mine[max(0, k - 80):k + 80], theirs[max(0, k - 80):k + 80]))
    return 0 if not bad else 1


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Reference printers over CPython's own `ast`, for differential checks.

For every top-level definition of a Python file (functions, methods of
top-level classes and their nested classes, classes) this prints one JSON
line with the plain dump, the name-normalised dump with its node count, and
the unparse of functions and methods, made the way the C++ front end makes
them. The dump is ast.dump(annotate_fields=False) with our deviations (no
docstrings, no decorators of the outermost definition, placeholders, our
literal texts); the unparse is ast.unparse with ours (no decorators, no
docstrings, no blank lines, elif as written, case lines at the match's
indentation, placeholders, our literal and f-string texts).

Usage: py_canon_ref.py FILE...   (one JSON object per line on stdout)
"""
import ast
import json
import sys
from decimal import Decimal

# --- literal texts -----------------------------------------------------------

NONPRINTABLE_EXTRA = {0xA0, 0xAD, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000,
                      0xFEFF}


def nonprintable(cp):
    return (cp <= 0x1F or 0x7F <= cp <= 0x9F or 0x2000 <= cp <= 0x200F
            or cp in NONPRINTABLE_EXTRA)


def choose_quote(has_single, has_double):
    return '"' if has_single and not has_double else "'"


def repr_str(text):
    q = choose_quote("'" in text, '"' in text)
    out = [q]
    for ch in text:
        cp = ord(ch)
        if ch == '\t':
            out.append('\\t')
        elif ch == '\n':
            out.append('\\n')
        elif ch == '\r':
            out.append('\\r')
        elif ch == '\\':
            out.append('\\\\')
        elif ch == q:
            out.append('\\' + q)
        elif nonprintable(cp):
            out.append('\\x%02x' % cp if cp <= 0xFF else '\\u%04x' % cp)
        else:
            out.append(ch)
    out.append(q)
    return ''.join(out)


def repr_bytes(data):
    q = choose_quote(b"'" in data, b'"' in data)
    out = ['b', q]
    for b in data:
        if b == 9:
            out.append('\\t')
        elif b == 10:
            out.append('\\n')
        elif b == 13:
            out.append('\\r')
        elif b == 0x5C:
            out.append('\\\\')
        elif chr(b) == q:
            out.append('\\' + q)
        elif b < 0x20 or b >= 0x7F:
            out.append('\\x%02x' % b)
        else:
            out.append(chr(b))
    out.append(q)
    return ''.join(out)


def plain_float(x):
    if x != x:
        return 'NaN'
    if x in (float('inf'), float('-inf')):
        return 'inf' if x > 0 else '-inf'
    text = format(Decimal(repr(x)), 'f')
    if '.' in text:
        text = text.rstrip('0').rstrip('.')
    return text


def repr_number(v):
    if isinstance(v, bool):
        raise TypeError(v)
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, complex):
        if v.real == 0:
            return plain_float(v.imag) + 'j'
        return '(' + plain_float(v.real) + '+' + plain_float(v.imag) + 'j)'
    raise TypeError(v)


def repr_constant(v):
    if v is None or v is True or v is False:
        return repr(v)
    if v is Ellipsis:
        return 'Ellipsis'
    if isinstance(v, str):
        return repr_str(v)
    if isinstance(v, bytes):
        return repr_bytes(v)
    return repr_number(v)


# --- naming -------------------------------------------------------------------

def rename_local(placeholders, scope, name):
    if scope and name in scope:
        if name not in placeholders:
            placeholders[name] = len(placeholders)
        return '_v%d' % placeholders[name]
    return name


class Ctx:
    def __init__(self, rename_set=None, module_names=None, own_name=None):
        self.placeholders = {}
        self.rename_set = rename_set
        self.module_names = module_names
        self.own_name = own_name
        self.node_count = 0
        self.own_name_used = False
        self.at_top = True


DEFS = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)


def is_docstring(stmt):
    return (isinstance(stmt, ast.Expr) and isinstance(stmt.value, ast.Constant)
            and isinstance(stmt.value.value, str))


def strip_docstring(body):
    if body and is_docstring(body[0]):
        return body[1:] or [ast.Pass()]
    return body


# --- the dump -----------------------------------------------------------------

def placeholder_name(ctx, name):
    if ctx.rename_set and name in ctx.rename_set:
        return rename_local(ctx.placeholders, ctx.rename_set, name)
    return rename_local(ctx.placeholders, ctx.module_names, name)


def identifier(ctx, node, field, value, parent_call_own):
    if isinstance(node, DEFS) and field == 'name':
        if ctx.rename_set is not None and not ctx.own_name_used:
            ctx.own_name_used = True
            return '_fn'
        return value
    if isinstance(node, ast.Name) and field == 'id':
        if ctx.own_name is not None and value == ctx.own_name:
            return '_t0'
        return placeholder_name(ctx, value)
    if (isinstance(node, ast.arg) and field == 'arg') or \
       (isinstance(node, ast.ExceptHandler) and field == 'name'):
        return placeholder_name(ctx, value)
    if isinstance(node, ast.Attribute) and field == 'attr':
        own = (ctx.own_name is not None and isinstance(node.value, ast.Name)
               and node.value.id == ctx.own_name)
        return '#%s#' % value if own else rename_local(ctx.placeholders, ctx.module_names, value)
    if isinstance(node, ast.keyword) and field == 'arg':
        return '#%s#' % value if parent_call_own else \
            rename_local(ctx.placeholders, ctx.module_names, value)
    return value


def dump(node, ctx, call_own=False):
    if isinstance(node, ast.AST):
        ctx.node_count += 1
        cls = type(node)
        top = False
        if isinstance(node, DEFS):
            top = ctx.at_top
            ctx.at_top = False
        own_call = (isinstance(node, ast.Call) and ctx.own_name is not None
                    and isinstance(node.func, ast.Name) and node.func.id == ctx.own_name)
        args, held, keywords = [], [], False
        for field in node._fields:
            value = getattr(node, field, None)
            if field == 'type_comment' or (isinstance(node, ast.Constant) and field == 'kind'):
                keywords = True
                continue
            if isinstance(node, DEFS):
                if field == 'body':
                    value = strip_docstring(value)
                elif field == 'decorator_list' and top:
                    value = []
            if value is None and getattr(cls, field, ...) is None:
                keywords = True
                continue
            if (value is None or value == []) and \
                    not isinstance(node, (ast.Constant, ast.MatchSingleton)):
                held.append(repr(value))
                continue
            if not keywords:
                args.extend(held)
                held = []
            if isinstance(value, str) and not isinstance(node, ast.Constant):
                text = repr_str(identifier(ctx, node, field, value, call_own))
            elif isinstance(value, list) and value and isinstance(value[0], str):
                text = '[' + ', '.join(repr_str(v) for v in value) + ']'
            elif isinstance(node, ast.Constant) and field == 'value':
                text = repr_constant(value)
            elif isinstance(node, ast.MatchSingleton):
                text = repr(value)
            elif isinstance(value, int) and not isinstance(value, bool) \
                    and not isinstance(value, ast.AST):
                text = str(value)
            else:
                text = dump(value, ctx, own_call if field == 'keywords' else False)
            args.append('%s=%s' % (field, text) if keywords else text)
        return '%s(%s)' % (cls.__name__, ', '.join(args))
    if isinstance(node, list):
        return '[' + ', '.join(dump(x, ctx, call_own) for x in node) + ']'
    if node is None:
        return 'None'
    raise TypeError(repr(node))


# --- the unparse --------------------------------------------------------------

P = ast._Precedence


class Unparser(ast._Unparser):
    def __init__(self, source_lines, rename_set, placeholders):
        super().__init__()
        self._lines = source_lines
        self._rename_set = rename_set
        self._placeholders = placeholders
        self._own_name_used = False

    def _name(self, name):
        return rename_local(self._placeholders, self._rename_set, name)

    def maybe_newline(self):
        pass

    def fill(self, text=''):
        if self._source:
            self.write('\n')
        self.write('    ' * self._indent + text)

    def _body(self, body):
        self._indent += 1
        if not body:
            self.fill('pass')
        self.traverse(body)
        self._indent -= 1

    def _def_body(self, node):
        body = node.body
        if body and is_docstring(body[0]):
            body = body[1:]
        self.write(':')
        self._body(body)

    def _function_helper(self, node, fill_suffix):
        name = node.name
        if self._rename_set is not None and not self._own_name_used:
            self._own_name_used = True
            name = '_fn'
        self.fill(fill_suffix + ' ' + name)
        self._type_params_helper(node.type_params)
        with self.delimit('(', ')'):
            self.traverse(node.args)
        if node.returns:
            self.write(' -> ')
            self.traverse(node.returns)
        self._def_body(node)

    def visit_ClassDef(self, node):
        self.fill('class ' + node.name)
        self._type_params_helper(node.type_params)
        with self.delimit_if('(', ')', condition=node.bases or node.keywords):
            comma = False
            for e in node.bases + node.keywords:
                if comma:
                    self.write(', ')
                comma = True
                self.traverse(e)
        self._def_body(node)

    def _starts_with_elif(self, node):
        line = self._lines[node.lineno - 1]
        return line.encode('utf-8')[node.col_offset:].startswith(b'elif')

    def visit_If(self, node):
        self.fill('if ')
        self.traverse(node.test)
        self.write(':')
        self._body(node.body)
        while (len(node.orelse) == 1 and isinstance(node.orelse[0], ast.If)
               and self._starts_with_elif(node.orelse[0])):
            node = node.orelse[0]
            self.fill('elif ')
            self.traverse(node.test)
            self.write(':')
            self._body(node.body)
        if node.orelse:
            self.fill('else:')
            self._body(node.orelse)

    def visit_Match(self, node):
        self.fill('match ')
        self.traverse(node.subject)
        self.write(':')
        for case in node.cases:
            self.traverse(case)

    def visit_match_case(self, node):
        self.fill('case ')
        self.traverse(node.pattern)
        if node.guard:
            self.write(' if ')
            self.traverse(node.guard)
        self.write(':')
        self._body(node.body)

    def visit_ExceptHandler(self, node):
        self.fill('except*' if self._in_try_star else 'except')
        if node.type:
            self.write(' ')
            self.traverse(node.type)
        if node.name:
            self.write(' as ' + self._name(node.name))
        self.write(':')
        self._body(node.body)

    def visit_Name(self, node):
        self.write(self._name(node.id))

    def visit_arg(self, node):
        self.write(self._name(node.arg))
        if node.annotation:
            self.write(': ')
            self.traverse(node.annotation)

    def visit_arguments(self, node):
        first = True
        all_args = node.posonlyargs + node.args
        defaults = [None] * (len(all_args) - len(node.defaults)) + node.defaults
        for index, (a, d) in enumerate(zip(all_args, defaults), 1):
            if not first:
                self.write(', ')
            first = False
            self.traverse(a)
            if d:
                self.write('=')
                self.traverse(d)
            if index == len(node.posonlyargs):
                self.write(', /')
        if node.vararg or node.kwonlyargs:
            if not first:
                self.write(', ')
            first = False
            self.write('*')
            if node.vararg:
                self.traverse(node.vararg)
        for a, d in zip(node.kwonlyargs, node.kw_defaults):
            self.write(', ')
            self.traverse(a)
            if d:
                self.write('=')
                self.traverse(d)
        if node.kwarg:
            if not first:
                self.write(', ')
            self.write('**')
            self.traverse(node.kwarg)

    def visit_Attribute(self, node):
        self.set_precedence(P.ATOM, node.value)
        self.traverse(node.value)
        self.write('.' + node.attr)

    def _write_constant(self, value):
        if isinstance(value, float):
            self.write(repr_number(value))
        else:
            self.write(repr_constant(value))

    def visit_Constant(self, node):
        if node.value is ...:
            self.write('...')
        else:
            self._write_constant(node.value)

    def visit_TypeVarTuple(self, node):
        self.write('*' + node.name)

    def visit_ParamSpec(self, node):
        self.write('**' + node.name)

    def visit_MatchAs(self, node):
        if node.pattern is None:
            self.write(node.name or '_')
            return
        self.traverse(node.pattern)
        if node.name:
            self.write(' as ' + node.name)

    def visit_MatchOr(self, node):
        self.interleave(lambda: self.write(' | '), self.traverse, node.patterns)

    # f-strings: body assembled from the values, then one quote for it all.
    def _escape_literal(self, text):
        out = []
        for ch in text.replace('{', '{{').replace('}', '}}'):
            cp = ord(ch)
            if ch == '\\':
                out.append('\\\\')
            elif ch == '\t':
                out.append('\\t')
            elif ch == '\n':
                out.append('\\n')
            elif ch == '\r':
                out.append('\\r')
            elif nonprintable(cp):
                out.append('\\x%02x' % cp if cp < 0x100 else '\\u%04x' % cp)
            else:
                out.append(ch)
        return ''.join(out)

    def _interpolation(self, node):
        with self.buffered() as buf:
            self.set_precedence(P.TEST.next(), node.value)
            self.traverse(node.value)
        rendered = ''.join(buf)
        text = '{' + (' ' if rendered.startswith('{') else '') + rendered
        if node.conversion != -1:
            text += '!' + chr(node.conversion)
        if node.format_spec is not None:
            text += ':'
            for v in node.format_spec.values:
                if isinstance(v, ast.Constant):
                    lit = v.value
                    for a, b in (('{', '{{'), ('}', '}}'), ('\\', '\\\\'), ("'", "\\'"),
                                 ('"', '\\"'), ('\n', '\\n')):
                        lit = lit.replace(a, b)
                    text += lit
                else:
                    text += self._interpolation(v)
        return text + '}'

    def visit_JoinedStr(self, node):
        body = ''.join(self._escape_literal(v.value) if isinstance(v, ast.Constant)
                       else self._interpolation(v) for v in node.values)
        self.write('f')
        cands = [q for q in ("'", '"', '"""', "'''") if q not in body]
        if not cands:
            self.write("'''" + body + "'''")
            return
        cands.sort(key=lambda q: bool(body) and q[0] == body[-1])
        q = cands[0]
        if len(q) == 3 and q[0] == body[-1]:
            self.write(q + body[:-1] + '\\' + body[-1] + q)
        else:
            self.write(q + body + q)


# --- scope sets -----------------------------------------------------------------

def bind_target(scope, t):
    while isinstance(t, ast.Starred):
        t = t.value
    if isinstance(t, ast.Name):
        scope.add(t.id)
    elif isinstance(t, (ast.Tuple, ast.List)):
        for e in t.elts:
            bind_target(scope, e)


def bind_params(scope, args):
    for a in args.posonlyargs + args.args + args.kwonlyargs:
        scope.add(a.arg)
    if args.vararg:
        scope.add(args.vararg.arg)
    if args.kwarg:
        scope.add(args.kwarg.arg)


def collect_bound(scope, stmt):
    for node in ast.walk(stmt):
        if isinstance(node, ast.Assign):
            for t in node.targets:
                bind_target(scope, t)
        elif isinstance(node, (ast.AugAssign, ast.AnnAssign, ast.For, ast.AsyncFor,
                               ast.NamedExpr, ast.comprehension)):
            bind_target(scope, node.target)
        elif isinstance(node, ast.withitem):
            if node.optional_vars is not None:
                bind_target(scope, node.optional_vars)
        elif isinstance(node, ast.ExceptHandler):
            if node.name:
                scope.add(node.name)
        elif isinstance(node, ast.Import):
            for a in node.names:
                scope.add(a.asname or a.name.split('.')[0])
        elif isinstance(node, ast.ImportFrom):
            for a in node.names:
                scope.add(a.asname or a.name)
        elif isinstance(node, ast.Lambda):
            for a in node.args.posonlyargs + node.args.args + node.args.kwonlyargs:
                scope.add(a.arg)


# --- canonical forms of one definition ---------------------------------------------

def analyze_function(stmt, source):
    plain = dump(stmt, Ctx())
    scope = set()
    bind_params(scope, stmt.args)
    collect_bound(scope, stmt)
    ctx = Ctx(rename_set=scope)
    norm = dump(stmt, ctx)
    unparser = Unparser(source.split('\n'), scope, dict(ctx.placeholders))
    text = unparser.visit(stmt)
    return {'plain': plain, 'norm': norm, 'size': ctx.node_count, 'unparse': text}


def is_stub_body(body):
    for s in body:
        if isinstance(s, ast.Pass):
            continue
        if isinstance(s, ast.Expr) and isinstance(s.value, ast.Constant) and \
                (isinstance(s.value.value, str) or s.value.value is ...):
            continue
        if isinstance(s, ast.Return) and (s.value is None or isinstance(s.value, ast.Name) or
                                          isinstance(s.value, ast.Constant)):
            continue
        if isinstance(s, ast.Raise) and s.exc is not None:
            e = s.exc.func if isinstance(s.exc, ast.Call) else s.exc
            if isinstance(e, ast.Name) and e.id == 'NotImplementedError':
                continue
        return False
    return True


class Offsets:
    def __init__(self, data):
        self.starts = [0]
        for i, b in enumerate(data):
            if b == 10:
                self.starts.append(i + 1)

    def at(self, lineno, col):
        return self.starts[lineno - 1] + col


def text_start(data, offs, node):
    if not node.decorator_list:
        return offs.at(node.lineno, node.col_offset)
    last = node.decorator_list[-1]
    i = offs.at(last.end_lineno, last.end_col_offset)
    while i < len(data):
        b = data[i]
        if b in b'\t\n\f\r ':
            i += 1
        elif b == ord('#'):
            nl = data.find(b'\n', i)
            i = len(data) if nl < 0 else nl + 1
        else:
            break
    return i


def cut_self(method, data, offs, start, end):
    a = method.args
    text = data[start:end]
    if len(a.posonlyargs) == 1 and not a.args:
        return text
    first = a.posonlyargs[0] if a.posonlyargs else (a.args[0] if a.args else None)
    if first is None or first.arg not in ('self', 'cls'):
        return text
    cut_start = offs.at(first.lineno, first.col_offset)
    pend = offs.at(first.end_lineno, first.end_col_offset)
    positional = a.posonlyargs + a.args
    ndef = len(positional) - len(a.defaults)
    if ndef <= 0 and a.defaults:
        d = a.defaults[0]
        pend = max(pend, offs.at(d.end_lineno, d.end_col_offset))
    i = pend
    while i < len(data) and data[i] in b'\t\n\f\r ':
        i += 1
    if i < len(data) and data[i] == ord(','):
        i += 1
        while i < len(data) and data[i] in b'\t\n\f\r ':
            i += 1
        cut_end = i
    else:
        cut_end = pend
    if cut_start < start or cut_end > end:
        return text
    return data[start:cut_start] + data[cut_end:end]


def method_forms(stmt, data, offs):
    start = text_start(data, offs, stmt)
    end = offs.at(stmt.end_lineno, stmt.end_col_offset)
    cut = cut_self(stmt, data, offs, start, end).decode('utf-8', 'surrogatepass')
    try:
        mod = ast.parse(cut)
    except (SyntaxError, ValueError):
        return {'plain': cut}
    if not mod.body:
        return {'plain': cut}
    first = mod.body[0]
    if not isinstance(first, (ast.FunctionDef, ast.AsyncFunctionDef)):
        return {'plain': dump(first, Ctx())}
    return analyze_function(first, cut)


def method_records(cls, data, offs, qual, out):
    qname = qual + '.' + cls.name if qual else cls.name
    for s in cls.body:
        if isinstance(s, ast.ClassDef):
            method_records(s, data, offs, qname, out)
        elif isinstance(s, (ast.FunctionDef, ast.AsyncFunctionDef)):
            if is_stub_body(s.body):
                continue
            name = qname + '.' + s.name
            for d in s.decorator_list:
                if isinstance(d, ast.Attribute) and d.attr in ('setter', 'getter', 'deleter'):
                    name += '.' + d.attr
                    break
            rec = {'kind': 'method', 'name': name, 'line': s.lineno}
            rec.update(method_forms(s, data, offs))
            out.append(rec)


def file_records(path):
    data = open(path, 'rb').read()
    source = data.decode('utf-8')
    tree = ast.parse(data)
    offs = Offsets(data)
    out = []
    for s in tree.body:
        if isinstance(s, ast.ClassDef):
            method_records(s, data, offs, '', out)
            out.append({'kind': 'class', 'name': s.name, 'line': s.lineno,
                        'plain': dump(s, Ctx())})
        elif isinstance(s, (ast.FunctionDef, ast.AsyncFunctionDef)) and not is_stub_body(s.body):
            rec = {'kind': 'function', 'name': s.name, 'line': s.lineno}
            rec.update(analyze_function(s, source))
            out.append(rec)
    return out


def main(paths):
    for path in paths:
        try:
            records = file_records(path)
        except (SyntaxError, ValueError, UnicodeDecodeError) as e:
            print(json.dumps({'file': path, 'error': type(e).__name__}))
            continue
        for r in records:
            r['file'] = path
            for k, v in r.items():
                if isinstance(v, str):
                    # Lone surrogates have no UTF-8 form: write their three
                    # bytes and let them decode as replacement characters, as
                    # the C++ side's JSON writer does.
                    r[k] = v.encode('utf-8', 'surrogatepass').decode('utf-8', 'replace')
            print(json.dumps(r))


if __name__ == '__main__':
    sys.setrecursionlimit(100000)
    main(sys.argv[1:])

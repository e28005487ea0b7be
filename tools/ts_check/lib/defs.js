'use strict';
// Reference definition extractor on the TypeScript compiler's own tree: the
// definitions our front end should give for a file, in its walk order, each as
// (kind, name, line 0-based, column in characters, args) plus its text span.
// Written from the rules of which top-level declarations count, independently
// of our front end's code.

const { ts, tsVerdict } = require('./reference');
const K = ts.SyntaxKind;

const STUB_THROWN = new Set(['Error', 'TypeError', 'RangeError', 'NotImplementedError']);
const STUB_RETURNED = new Set([
  K.TrueKeyword,
  K.FalseKeyword,
  K.NullKeyword,
  K.NumericLiteral,
  K.BigIntLiteral,
  K.RegularExpressionLiteral,
  K.StringLiteral,
  K.Identifier,
  K.ThisKeyword,
]);

function hasModifier(node, kind) {
  return (node.modifiers || []).some((m) => m.kind === kind);
}

function decoratorsOf(node) {
  return (node.modifiers || []).filter((m) => m.kind === K.Decorator);
}

// Statements of a body after its directive prologue.
function bodyStatements(body) {
  const stmts = body.statements;
  let i = 0;
  while (i < stmts.length && stmts[i].kind === K.ExpressionStatement && stmts[i].expression.kind === K.StringLiteral) i++;
  return stmts.slice(i);
}

function isStubStatement(s) {
  if (s.kind === K.EmptyStatement) return true;
  if (s.kind === K.ReturnStatement) return !s.expression || STUB_RETURNED.has(s.expression.kind);
  if (s.kind === K.ThrowStatement) {
    const e = s.expression;
    return (
      e && e.kind === K.NewExpression && e.expression.kind === K.Identifier && STUB_THROWN.has(e.expression.text)
    );
  }
  return false;
}

function isStubBody(body) {
  if (!body) return true;
  return bodyStatements(body).every(isStubStatement);
}

// Parameters without the this parameter (the first one, when named this).
function argCount(fn) {
  const ps = fn.parameters;
  const hasThis = ps.length > 0 && ts.isIdentifier(ps[0].name) && ps[0].name.text === 'this';
  return ps.length - (hasThis ? 1 : 0);
}

// Where a decorated class or method's text begins: past the last decorator,
// then past blanks and line comments (a vertical tab or a block comment stops).
function decoratedTextStart(text, decorators, nodeStart) {
  if (decorators.length === 0) return nodeStart;
  let i = decorators[decorators.length - 1].end;
  for (;;) {
    const c = text[i];
    if (c === ' ' || c === '\t' || c === '\n' || c === '\f' || c === '\r') i++;
    else if (c === '/' && text[i + 1] === '/') {
      const nl = text.indexOf('\n', i);
      i = nl < 0 ? text.length : nl;
    } else return i;
  }
}

// Start of a declaration's own text, without export, default and decorators:
// its first modifier of those that belong to the declaration itself (async
// and declare for functions, abstract and declare for classes, declare for
// interfaces and type aliases, every one for class members), else its first
// token after the modifiers (the function, class, type or interface keyword,
// or a member's asterisk, get/set or key). Modifiers the compiler only rejects
// later (readonly on an interface, say) do not move the start.
const OWN_MODIFIERS = {
  [K.FunctionDeclaration]: new Set([K.AsyncKeyword, K.DeclareKeyword]),
  [K.ClassDeclaration]: new Set([K.AbstractKeyword, K.DeclareKeyword]),
  [K.InterfaceDeclaration]: new Set([K.DeclareKeyword]),
  [K.TypeAliasDeclaration]: new Set([K.DeclareKeyword]),
};

function ownStart(node, sf) {
  const own = OWN_MODIFIERS[node.kind];
  for (const m of node.modifiers || []) {
    if (m.kind === K.ExportKeyword || m.kind === K.DefaultKeyword || m.kind === K.Decorator) continue;
    if (own && !own.has(m.kind)) continue;
    return m.getStart(sf);
  }
  for (const c of node.getChildren(sf)) {
    if (node.modifiers && c.kind === K.SyntaxList && c.pos === node.modifiers.pos) continue;
    if (c.kind >= K.FirstJSDocNode && c.kind <= K.LastJSDocNode) continue; // a doc comment
    return c.getStart(sf);
  }
  return node.getStart(sf);
}

function isConstName(name) {
  return name.length > 0 && /^[0-9A-Z_]+$/.test(name);
}

function declarationKind(list) {
  const f = list.flags;
  if ((f & ts.NodeFlags.AwaitUsing) === ts.NodeFlags.AwaitUsing) return 'await using';
  if (f & ts.NodeFlags.Using) return 'using';
  if (f & ts.NodeFlags.Const) return 'const';
  if (f & ts.NodeFlags.Let) return 'let';
  return 'var';
}

function methodKeyText(member) {
  if (member.kind === K.Constructor) return 'constructor';
  const key = member.name;
  if (key.kind === K.Identifier) return key.text;
  if (key.kind === K.PrivateIdentifier) return key.text.startsWith('#') ? key.text : '#' + key.text;
  if (key.kind === K.StringLiteral) return key.text;
  return '<computed>';
}

// The definitions of one parsed file, in walk order: { kind, name, start, end, args }.
function walkDefinitions(sf) {
  const text = sf.text;
  const out = [];
  // extra: { method: true } for methods, { reparse } for a function-valued
  // declarator after the first, whose canonical text comes from its own
  // declarator under the declaration's keyword.
  const push = (kind, name, start, end, args, extra = {}) => out.push({ kind, name, start, end, args, ...extra });

  const functionDef = (fn) => {
    if (!fn.name || isStubBody(fn.body)) return;
    push('functions', fn.name.text, ownStart(fn, sf), fn.end, argCount(fn));
  };

  const classDefs = (cls) => {
    if (!cls.name) return;
    const start = decoratedTextStart(text, decoratorsOf(cls), ownStart(cls, sf));
    push('classes', cls.name.text, start, cls.end, 0);
    for (const m of cls.members) {
      let suffix = '';
      if (m.kind === K.GetAccessor) suffix = '.getter';
      else if (m.kind === K.SetAccessor) suffix = '.setter';
      else if (m.kind !== K.MethodDeclaration && m.kind !== K.Constructor) continue;
      if (isStubBody(m.body)) continue;
      const mstart = decoratedTextStart(text, decoratorsOf(m), ownStart(m, sf));
      push('methods', `${cls.name.text}.${methodKeyText(m)}${suffix}`, mstart, m.end, argCount(m), { method: true });
    }
  };

  const variableDefs = (stmt) => {
    const list = stmt.declarationList;
    const declare = (stmt.modifiers || []).find((m) => m.kind === K.DeclareKeyword);
    const declStart = declare ? declare.getStart(sf) : list.getStart(sf);
    const kind = declarationKind(list);
    list.declarations.forEach((d, index) => {
      if (d.name.kind !== K.Identifier) return;
      const name = d.name.text;
      const init = d.initializer;
      if (!init) return;
      if (init.kind === K.ArrowFunction || init.kind === K.FunctionExpression) {
        if (init.kind === K.ArrowFunction && init.body.kind !== K.Block) {
          // an expression body is never a stub
        } else if (isStubBody(init.body)) return;
        const extra = index > 0 ? { reparse: `${kind} ${text.slice(d.getStart(sf), d.end)}` } : {};
        push('functions', name, declStart, d.end, argCount(init), extra);
      } else if (kind === 'const' && isConstName(name)) {
        push('constants', name, d.getStart(sf), d.end, 0);
      }
    });
  };

  for (const stmt of sf.statements) {
    const isDefault = hasModifier(stmt, K.DefaultKeyword);
    switch (stmt.kind) {
      case K.VariableStatement:
        variableDefs(stmt);
        break;
      case K.FunctionDeclaration:
        functionDef(stmt);
        break;
      case K.ClassDeclaration:
        classDefs(stmt);
        break;
      case K.TypeAliasDeclaration:
        push('type-aliases', stmt.name.text, ownStart(stmt, sf), stmt.end, 0);
        break;
      case K.InterfaceDeclaration:
        if (!isDefault) push('interfaces', stmt.name.text, ownStart(stmt, sf), stmt.end, 0);
        break;
      default:
        break;
    }
  }
  return out;
}

// Line (0-based, counting line feeds only) and column (code points) of a
// UTF-16 index, by a table of line starts built once per text.
function lineColFinder(text) {
  const starts = [0];
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  return (index) => {
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= index) lo = mid;
      else hi = mid - 1;
    }
    let col = 0;
    for (let i = starts[lo]; i < index; i++) {
      const c = text.charCodeAt(i);
      if (c >= 0xdc00 && c <= 0xdfff && i > starts[lo]) {
        const p = text.charCodeAt(i - 1);
        if (p >= 0xd800 && p <= 0xdbff) continue; // second half of a pair
      }
      col++;
    }
    return { line: lo, col };
  };
}

// The reference definitions of a file's text: [] when the compiler rejects it
// (the parser gave up: no definitions at all).
function referenceDefinitions(file, text) {
  const v = tsVerdict(file, text);
  if (!v.ok) return { ok: false, defs: [] };
  const lineCol = lineColFinder(text);
  const defs = walkDefinitions(v.sourceFile).map((d) => {
    const { line, col } = lineCol(d.start);
    const def = { kind: d.kind, name: d.name, line, col, args: d.args, text: text.slice(d.start, d.end) };
    if (d.method) def.method = true;
    if (d.reparse) def.reparse = d.reparse;
    return def;
  });
  return { ok: true, defs, sourceFile: v.sourceFile };
}

module.exports = { referenceDefinitions, walkDefinitions, isStubBody, lineColFinder };

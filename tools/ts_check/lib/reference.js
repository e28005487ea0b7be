'use strict';
// The reference side of the TypeScript parser checker: whether the TypeScript
// compiler accepts a file, and typescript-estree's tree of it with every range
// turned from UTF-16 indices into UTF-8 byte offsets, so that it lines up with
// our parser's spans.

const fs = require('fs');
const path = require('path');
const ts = require('typescript');
const estree = require('@typescript-eslint/typescript-estree');

const { hasInvalidEscape } = require('./escapes');

const utf8 = new TextDecoder('utf-8', { fatal: true });

function isTsx(file) {
  return file.endsWith('.tsx');
}

function scriptKindFor(file) {
  return isTsx(file) ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
}

// Reads a file as our front end does: bytes that are not UTF-8 make it unreadable.
function readSource(file) {
  const bytes = fs.readFileSync(file);
  try {
    return { text: utf8.decode(bytes), bytes: bytes.length };
  } catch (_) {
    return { text: null, bytes: bytes.length };
  }
}

function createSourceFile(file, text) {
  return ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, scriptKindFor(file));
}

// The compiler's verdict: accepted exactly when the parser reports no diagnostic.
// Returns { ok, diag } where diag describes the first diagnostic.
function tsVerdict(file, text) {
  const sf = createSourceFile(file, text);
  const diags = sf.parseDiagnostics;
  if (diags.length === 0) return { ok: true, diag: null, sourceFile: sf };
  const d = diags[0];
  return {
    ok: false,
    diag: { code: d.code, message: ts.flattenDiagnosticMessageText(d.messageText, ' '), start: d.start },
    sourceFile: sf,
  };
}

// UTF-16 index -> UTF-8 byte offset, or null when the text is ASCII (identity).
function byteOffsetTable(text) {
  if (!/[^\x00-\x7f]/.test(text)) return null;
  const table = new Uint32Array(text.length + 1);
  let b = 0;
  for (let i = 0; i < text.length; i++) {
    table[i] = b;
    const c = text.charCodeAt(i);
    if (c < 0x80) b += 1;
    else if (c < 0x800) b += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const n = text.charCodeAt(i + 1);
      if (n >= 0xdc00 && n <= 0xdfff) {
        table[i + 1] = b; // never a node boundary; keep it monotone
        b += 4;
        i++;
        continue;
      }
      b += 3;
    } else b += 3;
  }
  table[text.length] = b;
  return table;
}

const DROPPED_KEYS = new Set(['loc', 'parent', 'tokens', 'comments']);

// A plain JSON-able copy of an estree node with byte ranges. BigInt values
// become their decimal text and RegExp values null (the regex field holds them).
function toPlain(node, table) {
  if (Array.isArray(node)) return node.map((n) => toPlain(n, table));
  if (node === null || typeof node !== 'object') {
    if (typeof node === 'bigint') return node.toString();
    return node;
  }
  if (node instanceof RegExp) return null;
  const out = {};
  for (const key of Object.keys(node)) {
    if (DROPPED_KEYS.has(key)) continue;
    const v = node[key];
    if (key === 'range' && Array.isArray(v) && v.length === 2) {
      out.range = table ? [table[v[0]], table[v[1]]] : [v[0], v[1]];
    } else if (typeof v === 'number' && !Number.isFinite(v)) {
      out[key] = String(v); // JSON has no Infinity or NaN
    } else if (v !== undefined) {
      out[key] = toPlain(v, table);
    }
  }
  // typescript-estree cooks some invalid escapes of tagged templates (\1, say);
  // the language gives such a piece no cooked value.
  if (out.type === 'TemplateElement' && out.value && out.value.cooked !== null && hasInvalidEscape(out.value.raw)) {
    out.value = { ...out.value, cooked: null };
  }
  return out;
}

// typescript-estree's tree of an accepted text, or { error } when it refuses one.
function estreeTree(file, text) {
  let ast;
  try {
    ast = estree.parse(text, {
      range: true,
      loc: false,
      tokens: false,
      comment: false,
      jsx: isTsx(file),
      filePath: file,
      allowInvalidAST: true,
      suppressDeprecatedPropertyWarnings: true,
    });
  } catch (e) {
    return { error: String(e && e.message ? e.message : e).split('\n')[0] };
  }
  return { ast: toPlain(ast, byteOffsetTable(text)) };
}

// One line of the reference dump: { file, ok, ast } as our ts_dump prints it,
// plus diag (the compiler's first diagnostic) and tree_error when estree refused.
function referenceRecord(file, opts = {}) {
  let src;
  try {
    src = readSource(file);
  } catch (e) {
    return { file, ok: false, ast: null, diag: { code: 0, message: 'unreadable: ' + e.code } };
  }
  if (src.text === null) return { file, ok: false, ast: null, diag: { code: 0, message: 'not UTF-8' } };
  const v = tsVerdict(file, src.text);
  const rec = { file, ok: v.ok, ast: null };
  if (!v.ok) {
    rec.diag = v.diag;
    return rec;
  }
  if (opts.tree !== false) {
    const t = estreeTree(file, src.text);
    if (t.error) rec.tree_error = t.error;
    else rec.ast = t.ast;
  }
  return rec;
}

function readList(listFile) {
  return fs
    .readFileSync(listFile, 'utf8')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l.length > 0 && !l.startsWith('#'));
}

module.exports = {
  ts,
  estree,
  isTsx,
  scriptKindFor,
  readSource,
  createSourceFile,
  tsVerdict,
  byteOffsetTable,
  toPlain,
  estreeTree,
  referenceRecord,
  readList,
  toolDir: path.resolve(__dirname, '..'),
};

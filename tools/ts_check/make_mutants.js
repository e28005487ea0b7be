#!/usr/bin/env node
'use strict';
// Mutation corpus: token edits of real corpus files, to check that our parser
// rejects what the TypeScript compiler rejects (and accepts the edits it
// accepts). Each mutant applies one edit to one file:
//   delete  a token is removed;
//   dup     a token is written twice;
//   swap    two neighbouring tokens trade places;
//   insert  a token taken from elsewhere in the same file is put in;
// and, with --ops lines, whole-line edits, which keep more mutants valid:
//   delete-line, dup-line, swap-lines (a line and the next).
// Tokens come from the compiler's own tree (so template pieces, regular
// expressions and JSX text are whole tokens). The same seed gives the same
// mutants. Output: OUT/m<seed>/NNNNN-<op>-<name> (extension kept) and
// OUT/files.txt listing every mutant written.
//
//   node make_mutants.js [--list FILES.txt] [--out DIR] [--seed N] [--count N]
//                        [--max-bytes N] [--ops tokens|lines|all]

require('./lib/big_stack').runWithBigStack();

const fs = require('fs');
const path = require('path');
const { ts, readList, createSourceFile, readSource } = require('./lib/reference');

function parseArgs(argv) {
  const o = { list: '/work/corpus/ts/files.txt', out: '/work/corpus/ts-mut', seed: 1, count: 2000, maxBytes: 40000, ops: 'tokens' };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--list') o.list = argv[++i];
    else if (a === '--out') o.out = argv[++i];
    else if (a === '--seed') o.seed = Number(argv[++i]);
    else if (a === '--count') o.count = Number(argv[++i]);
    else if (a === '--max-bytes') o.maxBytes = Number(argv[++i]);
    else if (a === '--ops') o.ops = argv[++i];
    else throw new Error(`unknown option ${a}`);
  }
  return o;
}

// mulberry32: small, fast and the same on every machine.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// [start, end) of every token of the file, in source order, in UTF-16 indices.
function tokens(file, text) {
  const sf = createSourceFile(file, text);
  const out = [];
  const walk = (node) => {
    if (node.kind >= ts.SyntaxKind.FirstJSDocNode && node.kind <= ts.SyntaxKind.LastJSDocNode) return;
    const kids = node.getChildren(sf);
    if (kids.length === 0) {
      if (node.kind === ts.SyntaxKind.EndOfFileToken || node.kind === ts.SyntaxKind.SyntaxList) return;
      const start = node.getStart(sf);
      if (node.end > start) out.push([start, node.end]);
      return;
    }
    for (const k of kids) walk(k);
  };
  walk(sf);
  return out;
}

function mutate(text, toks, op, rand) {
  const pick = (n) => Math.floor(rand() * n);
  const i = pick(toks.length);
  const [s, e] = toks[i];
  switch (op) {
    case 'delete':
      return text.slice(0, s) + text.slice(e);
    case 'dup':
      return text.slice(0, e) + ' ' + text.slice(s, e) + text.slice(e);
    case 'swap': {
      if (i + 1 >= toks.length) return null;
      const [s2, e2] = toks[i + 1];
      return text.slice(0, s) + text.slice(s2, e2) + text.slice(e, s2) + text.slice(s, e) + text.slice(e2);
    }
    case 'insert': {
      const [ds, de] = toks[pick(toks.length)];
      return text.slice(0, s) + text.slice(ds, de) + ' ' + text.slice(s);
    }
  }
  // Line edits, on the line holding the chosen token.
  const lines = text.split('\n');
  const line = text.slice(0, s).split('\n').length - 1;
  switch (op) {
    case 'delete-line':
      lines.splice(line, 1);
      return lines.join('\n');
    case 'dup-line':
      lines.splice(line, 0, lines[line]);
      return lines.join('\n');
    case 'swap-lines':
      if (line + 1 >= lines.length) return null;
      [lines[line], lines[line + 1]] = [lines[line + 1], lines[line]];
      return lines.join('\n');
  }
  return null;
}

function main() {
  const o = parseArgs(process.argv.slice(2));
  const rand = rng(o.seed);
  const sources = readList(o.list).filter((f) => {
    try {
      return fs.statSync(f).size <= o.maxBytes;
    } catch (_) {
      return false;
    }
  });
  const dir = path.join(o.out, `m${o.seed}`);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const tokenOps = ['delete', 'dup', 'swap', 'insert'];
  const lineOps = ['delete-line', 'dup-line', 'swap-lines'];
  const ops = { tokens: tokenOps, lines: lineOps, all: [...tokenOps, ...lineOps] }[o.ops];
  if (!ops) throw new Error(`--ops takes tokens, lines or all, not ${o.ops}`);
  const written = [];
  const cache = new Map();
  let guard = 0;
  while (written.length < o.count && guard++ < o.count * 10) {
    const file = sources[Math.floor(rand() * sources.length)];
    let entry = cache.get(file);
    if (!entry) {
      const src = readSource(file);
      if (src.text === null) continue;
      entry = { text: src.text, toks: tokens(file, src.text) };
      if (cache.size > 200) cache.clear();
      cache.set(file, entry);
    }
    if (entry.toks.length < 2) continue;
    const op = ops[Math.floor(rand() * ops.length)];
    const mutant = mutate(entry.text, entry.toks, op, rand);
    if (mutant === null || mutant === entry.text) continue;
    const name = `${String(written.length).padStart(5, '0')}-${op}-${path.basename(file)}`;
    const dest = path.join(dir, name);
    fs.writeFileSync(dest, mutant);
    written.push(dest);
  }
  fs.writeFileSync(path.join(o.out, 'files.txt'), written.join('\n') + '\n');
  console.log(`make_mutants: ${written.length} mutants (seed ${o.seed}) in ${dir}; list ${path.join(o.out, 'files.txt')}`);
}

main();

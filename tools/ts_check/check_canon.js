#!/usr/bin/env node
'use strict';
// Compares our cluster_canonical texts, byte for byte, with the reference
// printer's (lib/canon.js over typescript-estree trees), for every definition
// that both sides give (paired by kind, name, line and column) and that has a
// canonical text (functions, methods, classes, interfaces).
//
//   node check_canon.js [--quorvel BIN] [--tree DIR] [--list FILES.txt]
//                       [--defs defs.json] [--out REPORT.txt] [--show N]
// REPORT.txt gets one line per differing definition:
//   FILE<TAB>KIND NAME LINE:COL<TAB>offset N<TAB>ours ...<TAB>ref ...<TAB>CATEGORY

require('./lib/big_stack').runWithBigStack();

const fs = require('fs');
const { readList, readSource } = require('./lib/reference');
const { referenceDefinitions } = require('./lib/defs');
const { clusterCanonical } = require('./lib/canon_def');
const { ourDefinitions, filesInScope } = require('./lib/ours_defs');

function parseArgs(argv) {
  const o = { quorvel: null, tree: '/work/corpus/ts/pkgs', list: '/work/corpus/ts/files.txt', defs: null, out: null, show: 10 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--quorvel') o.quorvel = argv[++i];
    else if (a === '--tree') o.tree = argv[++i];
    else if (a === '--list') o.list = argv[++i];
    else if (a === '--defs') o.defs = argv[++i];
    else if (a === '--out') o.out = argv[++i];
    else if (a === '--show') o.show = Number(argv[++i]);
    else throw new Error(`unknown option ${a}`);
  }
  return o;
}

const key = (d) => `${d.kind} ${d.name} ${d.line}:${d.col}`;

// The label of the innermost node open at a position of a canonical text
// (quoted texts skipped), for grouping differences.
function labelAt(text, pos) {
  const stack = [];
  let inQuote = false;
  for (let i = 0; i < pos && i < text.length; i++) {
    const c = text[i];
    if (inQuote) {
      if (c === '\\') i++;
      else if (c === "'") inQuote = false;
    } else if (c === "'") inQuote = true;
    else if (c === '(') {
      const m = /[A-Za-z_0-9]+$/.exec(text.slice(Math.max(0, i - 40), i));
      stack.push(m ? m[0] : '?');
    } else if (c === ')') stack.pop();
  }
  return stack.length ? stack[stack.length - 1] : 'top';
}

function excerpt(text, at) {
  const s = Math.max(0, at - 30);
  const piece = text.slice(s, at + 50);
  return (s > 0 ? '...' : '') + piece + (at + 50 < text.length ? '...' : '');
}

function classify(ours, ref, kind) {
  if (ours === null || ours === undefined) return { at: 0, category: `${kind}: ours has no canonical text` };
  let i = 0;
  while (i < ours.length && i < ref.length && ours[i] === ref[i]) i++;
  const looksRaw = (t) => !/^[A-Za-z_]+\(/.test(t);
  if (looksRaw(ours) && !looksRaw(ref)) return { at: i, category: `${kind}: ours kept the raw text, ref printed` };
  if (!looksRaw(ours) && looksRaw(ref)) return { at: i, category: `${kind}: ours printed, ref kept the raw text` };
  // Back up to the start of a word so that a label or bare word shows whole.
  while (i > 0 && /[A-Za-z_0-9]/.test(ref[i - 1])) i--;
  const lo = labelAt(ours, i);
  const lr = labelAt(ref, i);
  const next = (t) => {
    const rest = t.slice(i);
    if (rest.length === 0) return '(end)';
    const w = /^[A-Za-z_0-9<>=*]+/.exec(rest);
    if (w) return w[0];
    if (rest[0] === "'") return "'...'";
    return rest[0];
  };
  return { at: i, category: `in ${lr === lo ? lr : `${lo}/${lr}`}: ours ${JSON.stringify(next(ours))} ref ${JSON.stringify(next(ref))}` };
}

function pct(a, b) {
  return b === 0 ? 'n/a' : ((100 * a) / b).toFixed(2) + '%';
}

function main() {
  const opts = parseArgs(process.argv.slice(2));
  const scope = filesInScope(opts, readList(opts.list));
  const files = scope.files;
  const started = Date.now();
  const ours = ourDefinitions(opts, files);
  const perKind = new Map();
  const cats = new Map();
  const lines = [];
  let paired = 0;
  let equal = 0;
  let refWithText = 0;
  for (const file of files) {
    const src = readSource(file);
    if (src.text === null) continue;
    const ref = referenceDefinitions(file, src.text);
    const mine = new Map();
    for (const d of ours.byFile.get(file) || []) {
      const k = key(d);
      if (!mine.has(k)) mine.set(k, []);
      mine.get(k).push(d);
    }
    for (const r of ref.defs) {
      const expected = clusterCanonical(r, file);
      if (expected === null) continue;
      refWithText++;
      const q = mine.get(key(r));
      if (!q || q.length === 0) continue;
      const o = q.shift();
      paired++;
      const k = perKind.get(r.kind) || { paired: 0, equal: 0 };
      k.paired++;
      if (o.cluster_canonical === expected) {
        equal++;
        k.equal++;
      } else {
        const c = classify(o.cluster_canonical, expected, r.kind);
        const e = cats.get(c.category) || { n: 0, example: `${file} ${key(r)}` };
        e.n++;
        cats.set(c.category, e);
        lines.push(
          [
            file,
            key(r),
            `offset ${c.at}`,
            `ours ${excerpt(o.cluster_canonical || '', c.at)}`,
            `ref ${excerpt(expected, c.at)}`,
            c.category,
          ].join('\t')
        );
      }
      perKind.set(r.kind, k);
    }
  }
  const out = [];
  out.push(ours.note);
  out.push(`files: ${files.length} (${scope.skipped} more under directories the scan skips), ${((Date.now() - started) / 1000).toFixed(1)} s`);
  out.push(`reference definitions with a canonical text: ${refWithText}; paired with ours: ${paired}`);
  out.push(`cluster_canonical byte-equal: ${equal} / ${paired} (${pct(equal, paired)})`);
  for (const [kind, k] of [...perKind.entries()].sort()) {
    out.push(`  ${kind.padEnd(11)} ${k.equal} / ${k.paired} (${pct(k.equal, k.paired)})`);
  }
  if (cats.size) {
    out.push('difference categories (definitions, by first differing byte; example):');
    const sorted = [...cats.entries()].sort((a, b) => b[1].n - a[1].n || (a[0] < b[0] ? -1 : 1));
    for (const [k, c] of sorted.slice(0, 60)) out.push(`  ${String(c.n).padStart(6)}  ${k}  e.g. ${c.example}`);
    if (sorted.length > 60) out.push(`  ... ${sorted.length - 60} more categories`);
  }
  if (lines.length && opts.show > 0) {
    out.push(`first differences (${Math.min(opts.show, lines.length)} of ${lines.length}):`);
    for (const l of lines.slice(0, opts.show)) out.push('  ' + l.replace(/\t/g, '\n    '));
  }
  console.log(out.join('\n'));
  if (opts.out) {
    fs.writeFileSync(opts.out, lines.join('\n') + (lines.length ? '\n' : ''));
    console.log(`per-definition differences: ${opts.out}`);
  }
}

main();

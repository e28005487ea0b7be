#!/usr/bin/env node
'use strict';
// Differential check of our TypeScript definitions against a reference
// extractor written on the TypeScript compiler's tree (lib/defs.js): per file,
// the ordered list of (kind, name, line, column, args) and each definition's
// text must agree.
//
//   node check_defs.js [--quorvel BIN] [--tree DIR] [--list FILES.txt]
//                      [--defs defs.json] [--out REPORT.txt] [--show N]
//                      [--dump-ref REF.jsonl]
// Without --defs, runs quorvel with QVL_DUMP on --tree (default: the corpus
// packages) and reads its defs.json. Files outside --list are ignored.

require('./lib/big_stack').runWithBigStack();

const fs = require('fs');
const { readList, readSource } = require('./lib/reference');
const { referenceDefinitions } = require('./lib/defs');
const { ourDefinitions, filesInScope } = require('./lib/ours_defs');

function parseArgs(argv) {
  const o = {
    quorvel: null,
    tree: '/work/corpus/ts/pkgs',
    list: '/work/corpus/ts/files.txt',
    defs: null,
    out: null,
    show: 15,
    dumpRef: null,
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--quorvel') o.quorvel = argv[++i];
    else if (a === '--tree') o.tree = argv[++i];
    else if (a === '--list') o.list = argv[++i];
    else if (a === '--defs') o.defs = argv[++i];
    else if (a === '--out') o.out = argv[++i];
    else if (a === '--show') o.show = Number(argv[++i]);
    else if (a === '--dump-ref') o.dumpRef = argv[++i];
    else throw new Error(`unknown option ${a}`);
  }
  return o;
}

const FIELDS = ['kind', 'name', 'line', 'col', 'args', 'text'];
const key = (d) => `${d.kind} ${d.name} ${d.line}:${d.col}`;

function brief(v) {
  const s = JSON.stringify(v);
  return s.length > 70 ? s.slice(0, 67) + '...' : s;
}

// The first difference of two ordered definition lists, or null.
function compareDefs(ours, ref) {
  let i = 0;
  let j = 0;
  while (i < ours.length && j < ref.length) {
    const o = ours[i];
    const r = ref[j];
    if (key(o) === key(r)) {
      for (const f of FIELDS) {
        if (o[f] !== r[f]) {
          const cat = f === 'text' ? textCategory(o.text, r.text, r.kind) : `${f} of ${r.kind}`;
          return { at: `${key(r)}.${f}`, ours: brief(o[f]), ref: brief(r[f]), category: cat };
        }
      }
      i++;
      j++;
      continue;
    }
    // Out of step: a definition only one side has, or one placed differently.
    const laterInRef = ref.slice(j + 1).some((x) => key(x) === key(o));
    const sameName = o.kind === r.kind && o.name === r.name;
    if (sameName) {
      const earlier = o.line < r.line || (o.line === r.line && o.col < r.col);
      return {
        at: key(r),
        ours: `${o.line}:${o.col} ${brief(o.text.slice(0, 30))}`,
        ref: `${r.line}:${r.col} ${brief(r.text.slice(0, 30))}`,
        category: `position of ${r.kind}: ours starts ${earlier ? 'earlier' : 'later'}`,
      };
    }
    if (laterInRef) return { at: key(r), ours: '(missing)', ref: key(r), category: `ours misses a ${r.kind} def` };
    return { at: key(o), ours: key(o), ref: '(none)', category: `ours has an extra ${o.kind} def` };
  }
  if (j < ref.length) return { at: key(ref[j]), ours: '(missing)', ref: key(ref[j]), category: `ours misses a ${ref[j].kind} def` };
  if (i < ours.length) return { at: key(ours[i]), ours: key(ours[i]), ref: '(none)', category: `ours has an extra ${ours[i].kind} def` };
  return null;
}

function textCategory(o, r, kind) {
  if (r.startsWith(o)) return `text of ${kind}: ours ends early`;
  if (o.startsWith(r)) return `text of ${kind}: ours ends late`;
  if (r.endsWith(o)) return `text of ${kind}: ours starts late`;
  if (o.endsWith(r)) return `text of ${kind}: ours starts early`;
  return `text of ${kind}`;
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
  let filesEqual = 0;
  let refDefs = 0;
  let oursDefs = 0;
  let defsEqual = 0;
  let rejected = 0;
  const cats = new Map();
  const lines = [];
  const refOut = opts.dumpRef ? fs.openSync(opts.dumpRef, 'w') : null;
  for (const file of files) {
    const src = readSource(file);
    const ref = src.text === null ? { ok: false, defs: [] } : referenceDefinitions(file, src.text);
    if (!ref.ok) rejected++;
    if (refOut !== null) fs.writeSync(refOut, JSON.stringify({ file, ok: ref.ok, defs: ref.defs }) + '\n');
    const mine = ours.byFile.get(file) || [];
    refDefs += ref.defs.length;
    oursDefs += mine.length;
    const ourKeys = new Map();
    for (const d of mine) {
      const k = FIELDS.map((f) => d[f]).join('\u0000');
      ourKeys.set(k, (ourKeys.get(k) || 0) + 1);
    }
    for (const d of ref.defs) {
      const k = FIELDS.map((f) => d[f]).join('\u0000');
      const n = ourKeys.get(k) || 0;
      if (n > 0) {
        defsEqual++;
        ourKeys.set(k, n - 1);
      }
    }
    let d = compareDefs(mine, ref.defs);
    // A whole file on one side only: most likely the parse verdicts differ.
    if (d && !ref.ok && mine.length > 0) {
      d = { at: '(file)', ours: `${mine.length} defs`, ref: 'rejected', category: 'file: the compiler rejects it, ours gives definitions' };
    } else if (d && ref.ok && mine.length === 0) {
      d = { at: '(file)', ours: 'no defs', ref: `${ref.defs.length} defs`, category: 'file: ours gives no definitions at all (did our parse give up?)' };
    }
    if (ours.crashed.has(file)) {
      d = { at: '(file)', ours: ours.crashed.get(file), ref: `${ref.defs.length} defs`, category: 'file: quorvel dies on it' };
    }
    if (!d) {
      filesEqual++;
      continue;
    }
    const c = cats.get(d.category) || { n: 0, example: file };
    c.n++;
    cats.set(d.category, c);
    lines.push([file, d.at, `ours ${d.ours}`, `ref ${d.ref}`, d.category].join('\t'));
  }
  if (refOut !== null) fs.closeSync(refOut);
  const out = [];
  out.push(`${ours.note}`);
  out.push(
    `files: ${files.length} (${rejected} rejected by the compiler: no definitions expected; ` +
      `${scope.skipped} more under directories the scan skips), ${((Date.now() - started) / 1000).toFixed(1)} s`
  );
  out.push(`files with equal definitions: ${filesEqual} / ${files.length} (${pct(filesEqual, files.length)})`);
  out.push(`definitions equal in every field: ${defsEqual} / ${refDefs} reference (ours: ${oursDefs}) (${pct(defsEqual, refDefs)})`);
  if (cats.size) {
    out.push('difference categories (files, by first difference; example):');
    const sorted = [...cats.entries()].sort((a, b) => b[1].n - a[1].n || (a[0] < b[0] ? -1 : 1));
    for (const [k, c] of sorted) out.push(`  ${String(c.n).padStart(6)}  ${k}  e.g. ${c.example}`);
  }
  if (lines.length && opts.show > 0) {
    out.push(`first differences (${Math.min(opts.show, lines.length)} of ${lines.length}):`);
    for (const l of lines.slice(0, opts.show)) out.push('  ' + l.replace(/\t/g, '  '));
  }
  console.log(out.join('\n'));
  if (opts.out) {
    fs.writeFileSync(opts.out, lines.join('\n') + (lines.length ? '\n' : ''));
    console.log(`per-file differences: ${opts.out}`);
  }
}

main();

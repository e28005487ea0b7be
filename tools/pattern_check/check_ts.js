#!/usr/bin/env node
'use strict';
// Differential check of the TypeScript helper texts of the pattern pass against the
// TypeScript compiler 5.9.3 and typescript-estree (installed by tools/ts_check/setup.sh).
//
// For every TypeScript pattern finding of a run over a tree (by default the TS corpus of
// tools/ts_check/make_corpus.sh), pattern_fill_ts rebuilds the template, fills its holes from
// one member and renders the result as TypeScript with no budget. That text must parse (the
// compiler's parse diagnostics) and give back the member's own code:
//   - its canonical text (the reference printer of tools/ts_check/lib/canon.js, plain mode)
//     equals the canonical text of the filled tree, placeholders and all;
//   - it equals the canonical text of the member's source, printed the same way, up to a
//     one-to-one renaming of the names the front end renames (locals, the function's own name).
// Empty statements are left out on both sides: the helper text ends every statement with
// "; ", which after a block is an empty statement of no meaning.
//
//   node tools/pattern_check/check_ts.js --quorvel build/release/src/quorvel \
//       --fill build/release/tools/pattern_check/pattern_fill_ts [TREE]
//
// Prints the share of filled texts that parse, and the shares equal to the member's code, over
// all findings and over those whose helper text holds no "…" and whose code the renderer shows
// whole (no type or construct the canonical text abbreviates to "?"). With --all, every
// TypeScript function of the tree is rendered whole and checked the same way, as if it were the
// one member of a finding whose template is the function itself.

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { createRequire } = require('module');

const tsCheck = path.resolve(__dirname, '../ts_check');
const requireTs = createRequire(path.join(tsCheck, 'package.json'));
const ts = requireTs('typescript');
const estree = requireTs('@typescript-eslint/typescript-estree');
const { Printer } = require(path.join(tsCheck, 'lib/canon.js'));

const ELLIPSIS = '\u2026';

function parseArgs(argv) {
  const o = { quorvel: null, fill: null, show: 5, tree: '/work/corpus/ts/pkgs', all: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--quorvel') o.quorvel = argv[++i];
    else if (a === '--fill') o.fill = argv[++i];
    else if (a === '--show') o.show = Number(argv[++i]);
    else if (a === '--all') o.all = true;
    else if (a.startsWith('--')) throw new Error(`unknown option ${a}`);
    else o.tree = a;
  }
  if (!o.quorvel || !o.fill) throw new Error('--quorvel and --fill are required');
  return o;
}

function parseDiagnostic(text, tsx) {
  const sf = ts.createSourceFile(tsx ? 'helper.tsx' : 'helper.ts', text, ts.ScriptTarget.Latest, true,
    tsx ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const d = sf.parseDiagnostics[0];
  return d ? ts.flattenDiagnosticMessageText(d.messageText, ' ') : null;
}

function reparse(text, tsx) {
  try {
    return estree.parse(text, { range: true, loc: false, tokens: false, comment: false, jsx: tsx, allowInvalidAST: true });
  } catch (_) {
    return null;
  }
}

// Empty statements taken out of a canonical text (outside quotes).
function withoutEmpty(text) {
  let out = '';
  for (let i = 0; i < text.length; ) {
    const c = text[i];
    if (c === "'") {
      let j = i + 1;
      while (j < text.length && text[j] !== "'") j += text[j] === '\\' ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j + 1;
    } else if (text.startsWith('Empty()', i) && !/[A-Za-z0-9_]/.test(text[i - 1] || '')) {
      i += 'Empty()'.length;
      if (text.startsWith(', ', i)) i += 2;
      else if (out.endsWith(', ')) out = out.slice(0, -2);
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

// The statements of a function definition's body as the front end takes them: the directive
// prologue left out.
function functionBody(stmt) {
  let s = stmt;
  if (s.type === 'ExportNamedDeclaration' || s.type === 'ExportDefaultDeclaration') s = s.declaration;
  let fn = s;
  if (s && s.type === 'VariableDeclaration') fn = s.declarations[0] && s.declarations[0].init;
  if (!fn || !fn.body || fn.body.type !== 'BlockStatement') return null;
  const body = fn.body.body;
  let i = 0;
  while (i < body.length && body[i].type === 'ExpressionStatement' && typeof body[i].directive === 'string') i++;
  return body.slice(i);
}

// A declaration of several declarators as the front end prints a function bound by one of
// them: that declarator alone.
function ownDeclarator(stmt, name) {
  const d = stmt.type === 'ExportNamedDeclaration' && stmt.declaration ? stmt.declaration : stmt;
  if (d.type !== 'VariableDeclaration' || d.declarations.length < 2 || !name) return stmt;
  const own = d.declarations.find((x) => x.id.type === 'Identifier' && x.id.name === name);
  return own ? { ...d, declarations: [own] } : stmt;
}

// The tokens of a canonical text: quoted texts, bare words, brackets and commas.
function tokens(text) {
  const out = [];
  for (let i = 0; i < text.length; ) {
    const c = text[i];
    if (c === ' ') {
      i++;
    } else if (c === "'") {
      let j = i + 1;
      while (j < text.length && text[j] !== "'") j += text[j] === '\\' ? 2 : 1;
      out.push(text.slice(i, j + 1));
      i = j + 1;
    } else if ('(),[]'.includes(c)) {
      out.push(c);
      i++;
    } else {
      let j = i;
      while (j < text.length && !" (),[]'".includes(text[j])) j++;
      out.push(text.slice(i, j));
      i = j;
    }
  }
  return out;
}

// Labels whose first child is a name the front end may rename (a TargetProp's only when it is
// the shorthand of a renamed name).
const NAMING = new Set(['Id', 'Bind', 'Func', 'Class', 'TSTypeAlias', 'TSEnum', 'TSInterface', 'TargetProp']);
const PLACEHOLDER = /^'_v\d+'$/;
const TYPE_WORDS = new Set(['any', 'bigint', 'boolean', 'never', 'null', 'number', 'object', 'string', 'symbol',
  'this', 'undefined', 'unknown', 'void', 'true', 'false']);

// Whether two canonical texts are equal up to a one-to-one renaming of names: the first
// child of the naming labels, and bare type names.
function equalUpToRenaming(a, b) {
  const x = tokens(a);
  const y = tokens(b);
  if (x.length !== y.length) return false;
  const there = new Map();
  const back = new Map();
  const same = (p, q) => {
    if (!there.has(p)) there.set(p, q);
    if (!back.has(q)) back.set(q, p);
    return there.get(p) === q && back.get(q) === p;
  };
  for (let i = 0; i < x.length; i++) {
    const p = x[i];
    const q = y[i];
    const naming = i >= 2 && x[i - 1] === '(' && NAMING.has(x[i - 2]) && y[i - 1] === '(' && y[i - 2] === x[i - 2] &&
      (x[i - 2] !== 'TargetProp' || PLACEHOLDER.test(p));
    const bare = /^[A-Za-z_$][\w$]*$/.test(p) && /^[A-Za-z_$][\w$]*$/.test(q) && x[i + 1] !== '(' &&
      !TYPE_WORDS.has(p) && !TYPE_WORDS.has(q);
    if (naming && p === "'_fn'") {
      // The definition's own name: not a renaming of locals (its uses inside keep the name).
    } else if (naming || bare) {
      if (!same(p, q)) return false;
    } else if (p !== q) {
      return false;
    }
  }
  return true;
}

function main() {
  const o = parseArgs(process.argv.slice(2));
  const root = path.resolve(o.tree);
  const dump = fs.mkdtempSync(path.join(os.tmpdir(), 'check_ts-'));
  const run = childProcess.spawnSync(o.quorvel, [root, '--repo-root', root, '--only', 'ts', '--patternology', '--json'],
    { env: { ...process.env, QVL_DUMP: dump }, maxBuffer: 1 << 30 });
  if (run.status !== 0 && run.status !== 1) {
    process.stderr.write(run.stderr);
    return 2;
  }
  const report = path.join(dump, 'report.json');
  fs.writeFileSync(report, run.stdout);
  const fillArgs = o.all ? ['--all', path.join(dump, 'defs.json')] : [path.join(dump, 'defs.json'), report, root];
  const fill = childProcess.spawnSync(o.fill, fillArgs, { maxBuffer: 1 << 30 });
  fs.rmSync(dump, { recursive: true, force: true });
  if (fill.status !== 0) {
    process.stderr.write(fill.stderr);
    return 2;
  }
  const outcomes = {};
  const whole = { parse: 0, same: 0, source: 0, total: 0 }; // texts without "…" or abbreviations
  const cut = { parse: 0, total: 0 }; // texts with "…", none abbreviated
  const abbreviated = { total: 0 };
  const shown = {};
  const count = (k) => {
    outcomes[k] = (outcomes[k] || 0) + 1;
  };
  const show = (kind, line, extra) => {
    shown[kind] = (shown[kind] || 0) + 1;
    if (shown[kind] > o.show) return;
    console.log(`--- ${kind}: ${line.name} [${line.granularity}] ${line.member ? line.member.join(':') : ''}`);
    console.log('helper:', line.template);
    if (line.filled !== undefined) console.log('filled:', line.filled);
    if (extra) console.log(extra);
  };
  for (const raw of fill.stdout.toString().split('\n')) {
    if (!raw) continue;
    const line = JSON.parse(raw);
    if (line.status !== 'filled') {
      count(line.status);
      show(line.status, line);
      continue;
    }
    if (!line.same_text) {
      count('template rebuilt differs');
      show('template rebuilt differs', line);
    }
    if (line.abbreviated) {
      abbreviated.total++;
      count('abbreviated');
      continue;
    }
    const isCut = line.template.includes(ELLIPSIS);
    if (line.name === undefined) line.name = '';
    const tsx = line.member[0].endsWith('.tsx');
    const diag = parseDiagnostic(line.filled, tsx);
    const bucket = isCut ? cut : whole;
    bucket.total++;
    if (diag !== null) {
      count('no-parse');
      show('no-parse', line, 'diagnostic: ' + diag);
      continue;
    }
    bucket.parse++;
    const ast = reparse(line.filled, tsx);
    const printer = new Printer(line.filled);
    const sub = line.granularity === 'sub-block';
    const got = ast === null ? [] : sub ? ast.body.map((s) => withoutEmpty(printer.stmt(s)))
      : ast.body.map((s) => withoutEmpty(printer.topStatement(s)));
    const expected = (sub ? line.expected : [line.expected]).map(withoutEmpty).filter((t) => t !== '');
    const gotKept = got.filter((t) => t !== '');
    const same = gotKept.length === expected.length && gotKept.every((t, i) => t === expected[i]);
    if (!same) {
      count('differs');
      show('differs', line, `got:      ${gotKept.join(' ; ').slice(0, 600)}\nexpected: ${expected.join(' ; ').slice(0, 600)}`);
      continue;
    }
    count('ok');
    if (isCut) continue;
    whole.same++;
    // Against the member's own source.
    const own = reparse(line.orig, tsx);
    let source = null;
    if (own && own.body.length > 0) {
      const ownPrinter = new Printer(line.orig);
      if (!sub) {
        source = [withoutEmpty(ownPrinter.topStatement(ownDeclarator(own.body[0], line.member_name)))];
      } else {
        const body = functionBody(own.body[0]);
        if (body) {
          source = body.slice(line.window[0], line.window[0] + line.window[1]).map((s) => withoutEmpty(ownPrinter.stmt(s)));
        }
      }
    }
    if (source === null) {
      count('source not found');
      continue;
    }
    const sourceKept = source.filter((t) => t !== '');
    const joinedGot = gotKept.join(', ');
    const joinedSource = sourceKept.join(', ');
    if (sourceKept.length === gotKept.length && equalUpToRenaming(joinedGot, joinedSource)) {
      whole.source++;
    } else {
      count('source differs');
      show('source differs', line, `got:    ${joinedGot.slice(0, 600)}\nsource: ${joinedSource.slice(0, 600)}`);
    }
  }
  const pct = (a, b) => (b ? `${a}/${b} = ${((100 * a) / b).toFixed(1)}%` : `${a}/${b}`);
  console.log('findings:', JSON.stringify(outcomes));
  console.log(`without "…" or abbreviations: parse ${pct(whole.parse, whole.total)}; ` +
    `re-parse to the member's code ${pct(whole.same, whole.total)}; ` +
    `equal to the member's source up to renaming ${pct(whole.source, whole.total)}`);
  console.log(`cut by the budget (unbudgeted rendering): parse ${pct(cut.parse, cut.total)}`);
  console.log(`with an abbreviated type or construct: ${abbreviated.total}`);
  return 0;
}

process.exitCode = main();

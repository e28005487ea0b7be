#!/usr/bin/env node
'use strict';
// Long flat chains and deep nesting, generated: for every chain kind and every
// nesting construct, whether quorvel still yields the file's definitions and
// whether the TypeScript compiler parses the file without diagnostics, at
// given sizes, and (with --longest) the longest size each side takes.
//
//   node depth_cases.js --quorvel BIN [--quorvel BIN2 ...] [--sizes 1000,10000,100000]
//                       [--longest] [--cap N] [--only REGEX] [--full] [--write DIR]
//                       [--no-tsc] [--tsc-stack KB] [--jobs N]
//
// Every case is one file: an unrelated function, then a function `g` that holds
// the chain or nest of size N (links or levels). A quorvel run "yields" when
// it exits 0 and its definitions snapshot holds both functions (`QVL_DUMP`
// with `QVL_BENCH=scan:1`, which ends the run after the scan). The compiler
// "accepts" when `createSourceFile` reports no parse diagnostic; a compiler
// that runs out of stack is shown as "stack" (node's default stack, or the
// --tsc-stack size in KB, in a child node: the grammar itself sets no limit).
// --full also runs quorvel's whole pipeline with --patternology --converge on
// each file and reports an exit code other than 0 or 1. --longest searches
// the largest size that yields (doubling, then bisection, up to --cap,
// default 1,000,000); it assumes every size below a yielding one yields.
// --write DIR writes the case files at the first size instead of checking.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');

const rep = (s, n) => s.repeat(n);

// Expressions of size n, placed as `return EXPR;` in g.
const expr = (f) => (n) => `  return ${f(n)};\n`;
// Statements of size n, placed in g's body.
const stmts = (f) => (n) => f(n);
// Types of size n, placed as `let v: TYPE = a;` in g.
const type = (f) => (n) => `  let v: ${f(n)} = a;\n  return v;\n`;

const CHAINS = [
  ['a + a', expr((n) => 'a' + rep(' + a', n))],
  ['"s" + "s" (concatenation)', expr((n) => '"s"' + rep(' + "s"', n))],
  ['a && a', expr((n) => 'a' + rep(' && a', n))],
  ['a ?? a', expr((n) => 'a' + rep(' ?? a', n))],
  ['a + a * a - a', expr((n) => 'a' + rep(' + a * a - a', n))],
  ['a.b', expr((n) => 'a' + rep('.b', n))],
  ['a.b()', expr((n) => 'a' + rep('.b()', n))],
  ['a?.b', expr((n) => 'a' + rep('?.b', n))],
  ['a[0]', expr((n) => 'a' + rep('[0]', n))],
  ['f()()', expr((n) => 'a' + rep('()', n))],
  ['a!', expr((n) => 'a' + rep('!', n))],
  ['a as T', expr((n) => 'a' + rep(' as T', n))],
  ['a ? a : (conditional chain)', expr((n) => rep('a ? a : ', n) + 'a')],
  ['a = a = (assignment chain)', expr((n) => rep('a = ', n) + 'a')],
  ['a ** a', expr((n) => 'a' + rep(' ** a', n))],
  ['a, a (sequence)', expr((n) => '(a' + rep(', a', n) + ')')],
  ['else if', stmts((n) => '  if (a) {}' + rep(' else if (a) {}', n) + '\n')],
  ['else if, unbraced', stmts((n) => '  if (a) a();' + rep(' else if (a) a();', n) + '\n')],
  ['type A | A', type((n) => 'A' + rep(' | A', n))],
  ['type A & A', type((n) => 'A' + rep(' & A', n))],
  ['type A[]', type((n) => 'A' + rep('[]', n))],
  ['type A.B', type((n) => 'A' + rep('.B', n))],
  ['type A extends B ? C : (conditional chain)', type((n) => rep('A extends B ? C : ', n) + 'D')],
  ['`${a}` spans', expr((n) => '`' + rep('${a}', n) + '`')],
  ['<a.b.b /> (tsx)', expr((n) => '<a' + rep('.b', n) + ' />'), 'tsx'],
];

const NESTS = [
  ['parentheses', expr((n) => rep('(', n) + 'a' + rep(')', n))],
  ['unary !', expr((n) => rep('!', n) + 'a')],
  ['await', expr((n) => rep('await ', n) + 'a'), 'ts', true],
  ['new', expr((n) => rep('new A(', n) + rep(')', n))],
  ['call argument', expr((n) => rep('f(', n) + 'a' + rep(')', n))],
  ['array literal', expr((n) => rep('[', n) + 'a' + rep(']', n))],
  ['object literal', expr((n) => rep('{ a: ', n) + 'a' + rep(' }', n))],
  ['template literal', expr((n) => rep('`${', n) + 'a' + rep('}`', n))],
  ['arrow, expression body', expr((n) => rep('() => ', n) + 'a')],
  ['arrow, block body', expr((n) => rep('() => { return ', n) + 'a' + rep('; }', n))],
  ['function expression', expr((n) => rep('function () { return ', n) + 'a' + rep('; }', n))],
  ['class expression', expr((n) => rep('class { m() { return ', n) + 'a' + rep('; } }', n))],
  ['index', expr((n) => 'a' + rep('[a', n) + rep(']', n))],
  ['conditional in test', expr((n) => rep('(a ? ', n) + 'a' + rep(' : a)', n))],
  ['block', stmts((n) => '  ' + rep('{ ', n) + 'a();' + rep(' }', n) + '\n')],
  ['if', stmts((n) => '  ' + rep('if (a) { ', n) + 'a();' + rep(' }', n) + '\n')],
  ['if, unbraced', stmts((n) => '  ' + rep('if (a) ', n) + 'a();\n')],
  ['else { if }', stmts((n) => '  ' + rep('if (a) {} else { ', n) + 'a();' + rep(' }', n) + '\n')],
  ['while', stmts((n) => '  ' + rep('while (a) { ', n) + 'a();' + rep(' }', n) + '\n')],
  ['for', stmts((n) => '  ' + rep('for (;;) { ', n) + 'a();' + rep(' }', n) + '\n')],
  ['for of', stmts((n) => '  ' + rep('for (const x of a) { ', n) + 'a();' + rep(' }', n) + '\n')],
  ['try', stmts((n) => '  ' + rep('try { ', n) + 'a();' + rep(' } finally {}', n) + '\n')],
  ['switch', stmts((n) => '  ' + rep('switch (a) { case 1: ', n) + 'a();' + rep(' }', n) + '\n')],
  ['labeled', stmts((n) => '  ' + rep('l: ', n) + 'a();\n')],
  ['function declaration', stmts((n) => '  ' + rep('function h() { ', n) + 'a();' + rep(' }', n) + '\n')],
  ['class in method', stmts((n) => '  ' + rep('class C { m() { ', n) + 'a();' + rep(' } }', n) + '\n')],
  ['array pattern', stmts((n) => '  const ' + rep('[', n) + 'x' + rep(']', n) + ' = a;\n')],
  ['object pattern', stmts((n) => '  const ' + rep('{ x: ', n) + 'x' + rep(' }', n) + ' = a;\n')],
  ['type arguments', type((n) => rep('A<', n) + 'B' + rep('>', n))],
  ['object type', type((n) => rep('{ a: ', n) + 'B' + rep(' }', n))],
  ['parenthesized type', type((n) => rep('(', n) + 'B' + rep(')', n))],
  ['tuple type', type((n) => rep('[', n) + 'B' + rep(']', n))],
  ['function type', type((n) => rep('() => ', n) + 'B')],
  ['union of parenthesized', type((n) => rep('(A | ', n) + 'B' + rep(')', n))],
  ['conditional type in check', type((n) => rep('(', n) + 'A' + rep(' extends B ? C : D)', n))],
  ['jsx element', expr((n) => rep('<a>', n) + rep('</a>', n)), 'tsx'],
  ['jsx expression', expr((n) => rep('<a>{', n) + 'a' + rep('}</a>', n)), 'tsx'],
  ['namespace', null, 'ts', false, (n) => rep('namespace N { ', n) + rep('}', n) + '\n'],
];

function makeCase([name, body, ext = 'ts', isAsync = false, top = null], group) {
  return {
    name,
    group,
    ext,
    text(n) {
      const head = 'function unrelated(x: number) { return x + 1; }\n';
      if (top) return head + top(n) + 'function g(a: any) { return a + 1; }\n';
      const kw = isAsync ? 'async function' : 'function';
      return head + `${kw} g(a: any) {\n${body(n)}}\n`;
    },
  };
}

const CASES = [
  ...CHAINS.map((c) => makeCase(c, 'chain')),
  ...NESTS.map((c) => makeCase(c, 'nesting')),
];

function parseArgs(argv) {
  const o = { quorvel: [], sizes: [1000, 10000, 100000], longest: false, cap: 1000000, only: null, full: false, write: null, tsc: true, tscStack: null, tscJob: null, jobs: 4 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--quorvel') o.quorvel.push(argv[++i]);
    else if (a === '--sizes') o.sizes = argv[++i].split(',').map(Number);
    else if (a === '--longest') o.longest = true;
    else if (a === '--cap') o.cap = Number(argv[++i]);
    else if (a === '--only') o.only = new RegExp(argv[++i]);
    else if (a === '--full') o.full = true;
    else if (a === '--write') o.write = argv[++i];
    else if (a === '--no-tsc') o.tsc = false;
    else if (a === '--tsc-stack') o.tscStack = Number(argv[++i]);
    else if (a === '--tsc-job') o.tscJob = argv[++i];
    else if (a === '--jobs') o.jobs = Number(argv[++i]);
    else throw new Error(`unknown option ${a}`);
  }
  return o;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ts_depth-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// Writes the given (case, size) pairs as files of one fresh tree; returns the
// tree and the file of each pair, relative to the tree's parent.
function writeTree(pairs) {
  const dir = path.join(work, 'src');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir);
  const files = pairs.map(([c, n], i) => {
    const name = `case${i}.${c.ext}`;
    fs.writeFileSync(path.join(dir, name), c.text(n));
    return `src/${name}`;
  });
  return { dir, files };
}

function runYields(bin, pairs) {
  const { files } = writeTree(pairs);
  const dump = path.join(work, 'dump');
  fs.rmSync(dump, { recursive: true, force: true });
  fs.mkdirSync(dump);
  const p = spawnSync(bin, ['--only', 'ts', 'src'], {
    cwd: work,
    env: { ...process.env, QVL_BENCH: 'scan:1', QVL_DUMP: dump },
    stdio: ['ignore', 'ignore', 'pipe'],
    encoding: 'utf8',
    maxBuffer: 1 << 26,
  });
  if (p.signal) return `killed (${p.signal})`;
  if (p.status !== 0) return `exit ${p.status}`;
  const names = new Map(files.map((f) => [f, new Set()]));
  for (const [name, file] of defNames(path.join(dump, 'defs.json'))) {
    if (names.has(file)) names.get(file).add(name);
  }
  return files.map((f) => (names.get(f).has('unrelated') && names.get(f).has('g') ? 'yes' : 'no'));
}

// The (name, file) of every definition of a defs.json snapshot, read in pieces: with the
// texts of long chains in it, the snapshot can outgrow what one string holds. Names and
// paths here are plain ASCII, so the JSON escapes never matter.
function defNames(file) {
  const out = [];
  const fd = fs.openSync(file, 'r');
  const chunk = Buffer.alloc(1 << 24);
  const re = /"name":"([^"\\]*)","file":"([^"\\]*)"/g;
  let carry = '';
  for (;;) {
    const n = fs.readSync(fd, chunk, 0, chunk.length, null);
    if (n === 0) break;
    const text = carry + chunk.toString('latin1', 0, n);
    let m;
    let last = 0;
    re.lastIndex = 0;
    while ((m = re.exec(text)) !== null) {
      out.push([m[1], m[2]]);
      last = re.lastIndex;
    }
    carry = text.slice(Math.max(last, text.length - 4096));
  }
  fs.closeSync(fd);
  return out;
}

// For each (case, size) pair: 'yes', 'no', or what killed the run on it. One
// run for all the pairs; when it dies, one run per pair.
function quorvelYields(bin, pairs) {
  const all = runYields(bin, pairs);
  if (Array.isArray(all)) return all;
  return pairs.map((pair) => {
    const one = runYields(bin, [pair]);
    return Array.isArray(one) ? one[0] : one;
  });
}

// The whole pipeline with the pattern and converge passes over three files of the case: as
// generated, a copy that differs only in the unrelated function (so the scan does not fold it
// into the first), and one where g is named h; every pass then has pairs to compare. Null
// when the run ends as a run should (0 or 1), else what went wrong.
function quorvelFull(bin, c, n) {
  const text = c.text(n);
  const { dir } = writeTree([]);
  fs.writeFileSync(path.join(dir, `a.${c.ext}`), text);
  fs.writeFileSync(path.join(dir, `b.${c.ext}`), text.replace('function unrelated(', 'function unrelated_b('));
  fs.writeFileSync(path.join(dir, `c.${c.ext}`), text.replace('function unrelated(', 'function unrelated_c(').replace(/function g\(/, 'function h('));
  const p = spawnSync(bin, ['--only', 'ts', '--patternology', '--converge', dir], {
    stdio: ['ignore', 'ignore', 'pipe'],
    encoding: 'utf8',
    maxBuffer: 1 << 26,
  });
  if (p.signal) return `killed (${p.signal})`;
  if (p.status !== 0 && p.status !== 1) return `exit ${p.status}: ${p.stderr.trim().slice(0, 200)}`;
  return null;
}

let ts = null;
function tscAccepts(c, n) {
  if (!ts) ts = require('typescript');
  const file = `case.${c.ext}`;
  const kind = c.ext === 'tsx' ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  try {
    const sf = ts.createSourceFile(file, c.text(n), ts.ScriptTarget.Latest, true, kind);
    return sf.parseDiagnostics.length === 0 ? 'yes' : 'no';
  } catch (e) {
    if (e instanceof RangeError) return 'stack';
    throw e;
  }
}

// The largest n in [1, cap] for which the check holds, for every case at once,
// assuming it holds for every n below one where it does; 0 when it fails at 1.
// `check` takes a list of (case, size) pairs and answers a list of flags.
async function longest(cases, check, cap) {
  const st = cases.map(() => ({ lo: 0, hi: null, done: false }));
  for (;;) {
    const probes = [];
    st.forEach((s, i) => {
      if (s.done) return;
      let n;
      if (s.hi === null) n = s.lo === 0 ? 1 : Math.min(s.lo * 4, cap);
      else n = Math.floor((s.lo + s.hi) / 2);
      if ((s.hi === null && s.lo === cap) || (s.hi !== null && s.hi - s.lo <= 1)) s.done = true;
      else probes.push([i, n]);
    });
    if (probes.length === 0) break;
    const ok = await check(probes.map(([i, n]) => [cases[i], n]));
    probes.forEach(([i, n], k) => {
      const s = st[i];
      if (ok[k]) s.lo = n;
      else if (n === 1) {
        s.hi = 1;
        s.done = true;
      } else s.hi = n;
    });
  }
  return st.map((s) => s.lo);
}

function fmtLongest(v, cap) {
  return v >= cap ? `>= ${cap.toLocaleString('en')}` : v.toLocaleString('en');
}

// The compiler's verdicts for (case, size) pairs, each in a fresh node child:
// how deep the compiler's recursion gets before node's stack runs out depends
// on how far its code has been optimised, so a warm process gives other
// answers than the command-line compiler. With a stack size (KB), the child
// runs with that stack and an unlimited thread stack.
async function tscVerdicts(o, pairs) {
  const out = new Array(pairs.length);
  let next = 0;
  async function worker() {
    while (next < pairs.length) {
      const k = next++;
      const [c, n] = pairs[k];
      const job = path.join(work, `tsc-job-${k}.json`);
      fs.writeFileSync(job, JSON.stringify([[CASES.indexOf(c), n]]));
      const nodeArgs = o.tscStack ? [`--stack-size=${o.tscStack}`] : [];
      const cmd = [process.execPath, ...nodeArgs, __filename, '--tsc-job', job];
      const argv = o.tscStack ? ['bash', ['-c', 'ulimit -s unlimited && exec "$@"', 'bash', ...cmd]] : [cmd[0], cmd.slice(1)];
      out[k] = await new Promise((resolve) => {
        const child = spawn(argv[0], argv[1], { stdio: ['ignore', 'pipe', 'ignore'] });
        let text = '';
        child.stdout.on('data', (d) => (text += d));
        child.on('close', (code, signal) => {
          fs.rmSync(job, { force: true });
          if (code === 0) resolve(JSON.parse(text)[0]);
          else resolve(signal ? `killed (${signal})` : `exit ${code}`);
        });
      });
    }
  }
  await Promise.all(Array.from({ length: Math.max(1, o.jobs) }, worker));
  return out;
}

async function main() {
  const o = parseArgs(process.argv.slice(2));
  if (o.tscJob) {
    const pairs = JSON.parse(fs.readFileSync(o.tscJob, 'utf8'));
    process.stdout.write(JSON.stringify(pairs.map(([i, n]) => tscAccepts(CASES[i], n))));
    return;
  }
  const cases = CASES.filter((c) => !o.only || o.only.test(`${c.group}: ${c.name}`));
  if (o.write) {
    fs.mkdirSync(o.write, { recursive: true });
    for (const c of cases) {
      const words = c.name.replace(/[^A-Za-z0-9]+/g, '_').replace(/^_|_$/g, '');
      const slug = `${c.group}-${String(CASES.indexOf(c)).padStart(2, '0')}-${words}`;
      fs.writeFileSync(path.join(o.write, `${slug}.${c.ext}`), c.text(o.sizes[0]));
    }
    return;
  }
  // One column group per side: its verdicts at each size, then its longest.
  const sides = [];
  if (o.tsc) {
    sides.push({
      label: o.tscStack ? `tsc (stack ${o.tscStack} KB)` : 'tsc',
      check: (pairs) => tscVerdicts(o, pairs),
      async: true,
    });
  }
  o.quorvel.forEach((bin, i) => {
    const label = o.quorvel.length > 1 ? `q${i + 1}` : 'quorvel';
    console.log(`${label} = ${bin}`);
    sides.push({ label, check: (pairs) => quorvelYields(bin, pairs) });
  });
  const cells = cases.map(() => []);
  const head = ['case'];
  for (const side of sides) {
    for (const n of o.sizes) {
      head.push(`${side.label} ${n.toLocaleString('en')}`);
      (await side.check(cases.map((c) => [c, n]))).forEach((v, i) => cells[i].push(v));
    }
    if (o.longest) {
      head.push(`${side.label} longest`);
      const best = await longest(cases, async (pairs) => (await side.check(pairs)).map((v) => v === 'yes'), o.cap);
      best.forEach((v, i) => cells[i].push(fmtLongest(v, o.cap)));
    }
  }
  if (o.full) {
    head.push('full run');
    cases.forEach((c, i) => {
      const bad = [];
      o.quorvel.forEach((bin, b) => {
        for (const n of o.sizes) {
          const r = quorvelFull(bin, c, n);
          if (r) bad.push(`q${b + 1}@${n}: ${r}`);
        }
      });
      cells[i].push(bad.length ? bad.join('; ') : 'ok');
    });
  }
  console.log(`| ${head.join(' | ')} |`);
  console.log(`|${head.map(() => '---').join('|')}|`);
  const cell = (text) => String(text).replace(/\|/g, '\\|');
  cases.forEach((c, i) => console.log(`| ${cell(`${c.group}: ${c.name}`)} | ${cells[i].map(cell).join(' | ')} |`));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

#!/usr/bin/env node
'use strict';
// Differential check of our TypeScript parser (ts_dump) against the TypeScript
// compiler (accept/reject) and typescript-estree (trees), over a file list.
//
//   node check_parser.js [--dump BIN] [--list FILES.txt] [--jobs N]
//                        [--out REPORT.txt] [--accept-only] [--show N]
//
// Prints the accept/reject agreement, the tree agreement over the files both
// accept, and the difference categories (each file counted once, by its first
// difference). REPORT.txt gets one line per differing file:
//   FILE<TAB>PATH<TAB>ours VALUE<TAB>ref VALUE<TAB>CATEGORY
// Work is spread over worker processes; each runs ts_dump once per batch.

require('./lib/big_stack').runWithBigStack();

const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { fork, spawn, spawnSync } = require('child_process');

const DEFAULT_DUMP = '/work/wt-ts-parser/build/release/tools/ts_dump/ts_dump';
const DEFAULT_LIST = '/work/corpus/ts/files.txt';
const BATCH_BYTES = 1_500_000;

function parseArgs(argv) {
  const o = { dump: DEFAULT_DUMP, list: DEFAULT_LIST, jobs: 3, out: null, acceptOnly: false, show: 15, worker: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--dump') o.dump = argv[++i];
    else if (a === '--list') o.list = argv[++i];
    else if (a === '--jobs') o.jobs = Number(argv[++i]);
    else if (a === '--out') o.out = argv[++i];
    else if (a === '--accept-only') o.acceptOnly = true;
    else if (a === '--show') o.show = Number(argv[++i]);
    else if (a === '--worker') o.worker = true;
    else throw new Error(`unknown option ${a}`);
  }
  return o;
}

// ---------------------------------------------------------------- worker side

function runWorker(opts) {
  const { referenceRecord } = require('./lib/reference');
  const { compareTrees } = require('./lib/compare_tree');
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ts_check-'));

  function judge(file, ours) {
    const ref = referenceRecord(file, { tree: !opts.acceptOnly });
    const r = { file, refOk: ref.ok, oursOk: ours ? ours.ok === true : null };
    if (!ours) {
      r.category = ours === undefined ? 'ours: no output (crash?)' : 'ours: crashed';
      r.line = [file, '', '', '', r.category];
      return r;
    }
    if (r.oursOk !== ref.ok) {
      r.category = ref.ok
        ? 'accept: ours rejects, ts accepts'
        : `accept: ours accepts, ts rejects (TS${ref.diag.code} ${ref.diag.message})`;
      const at = ref.diag ? `ts diag at ${ref.diag.start}` : '';
      r.line = [file, at, `ours ok=${r.oursOk}`, `ref ok=${ref.ok}`, r.category];
      return r;
    }
    if (!ref.ok || opts.acceptOnly) return r;
    if (ref.tree_error) {
      r.treeSkipped = `ref: typescript-estree refused (${ref.tree_error})`;
      return r;
    }
    if (!ours.ast) {
      r.category = 'ours: accepted without a tree';
      r.line = [file, '$', 'ours null', 'ref Program', r.category];
      return r;
    }
    const d = compareTrees(ours.ast, ref.ast);
    if (d) {
      r.category = d.category;
      r.line = [file, d.path, `ours ${d.ours}`, `ref ${d.ref}`, d.category];
    }
    return r;
  }

  function dumpOne(file) {
    const p = spawnSync(opts.dump, ['--no-parens', file], { maxBuffer: 1 << 30, encoding: 'utf8' });
    if (p.status !== 0 || !p.stdout) return null;
    try {
      return JSON.parse(p.stdout.split('\n')[0]);
    } catch (_) {
      return null;
    }
  }

  // Dumps a list of files in one ts_dump run. When the dumper dies, the first
  // file without a line is the one it died on: that file is dumped alone and the
  // rest go through another run.
  function runFiles(files, tag) {
    return new Promise((resolve) => {
      const listFile = path.join(tmp, `batch-${tag}.txt`);
      fs.writeFileSync(listFile, files.join('\n') + '\n');
      const wanted = new Set(files);
      const results = [];
      const child = spawn(opts.dump, ['--no-parens', '--list', listFile], { stdio: ['ignore', 'pipe', 'ignore'] });
      const rl = readline.createInterface({ input: child.stdout, crlfDelay: Infinity });
      rl.on('line', (line) => {
        if (!line) return;
        let rec;
        try {
          rec = JSON.parse(line);
        } catch (_) {
          return; // a line cut by a crash: the file is redone below
        }
        if (!wanted.has(rec.file)) return;
        wanted.delete(rec.file);
        results.push(judge(rec.file, rec));
      });
      child.on('close', async () => {
        fs.rmSync(listFile, { force: true });
        const missing = files.filter((f) => wanted.has(f));
        if (missing.length) {
          results.push(judge(missing[0], dumpOne(missing[0])));
          if (missing.length > 1) results.push(...(await runFiles(missing.slice(1), tag + 'r')));
        }
        resolve(results);
      });
      child.on('error', (e) => {
        process.send({ fatal: `cannot run ${opts.dump}: ${e.message}` });
      });
    });
  }

  function runBatch(batch) {
    return runFiles(batch.files, String(batch.id));
  }

  let chain = Promise.resolve();
  process.on('message', (m) => {
    if (m.done) {
      chain.then(() => {
        fs.rmSync(tmp, { recursive: true, force: true });
        process.exit(0);
      });
      return;
    }
    chain = chain.then(() => runBatch(m)).then((results) => process.send({ id: m.id, results }));
  });
}

// ---------------------------------------------------------------- parent side

function makeBatches(files) {
  const batches = [];
  let cur = [];
  let bytes = 0;
  for (const f of files) {
    let size = 0;
    try {
      size = fs.statSync(f).size;
    } catch (_) {}
    if (cur.length > 0 && bytes + size > BATCH_BYTES) {
      batches.push(cur);
      cur = [];
      bytes = 0;
    }
    cur.push(f);
    bytes += size;
  }
  if (cur.length) batches.push(cur);
  return batches.map((files, id) => ({ id, files }));
}

function pct(a, b) {
  return b === 0 ? 'n/a' : ((100 * a) / b).toFixed(2) + '%';
}

async function runParent(opts) {
  if (!fs.existsSync(opts.dump)) {
    console.error(`check_parser: no dumper at ${opts.dump} (build it or pass --dump)`);
    process.exit(2);
  }
  // Work on a private copy of the dumper, so that a rebuild during the run
  // cannot mix two builds into one set of figures.
  const built = fs.statSync(opts.dump).mtime;
  const copyDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ts_check-bin-'));
  const copy = path.join(copyDir, path.basename(opts.dump));
  fs.copyFileSync(opts.dump, copy);
  fs.chmodSync(copy, 0o755);
  process.on('exit', () => fs.rmSync(copyDir, { recursive: true, force: true }));
  opts.build = `${opts.dump} (built ${built.toISOString().slice(0, 19)}Z)`;
  opts.dump = copy;
  const { readList } = require('./lib/reference');
  const files = readList(opts.list);
  const batches = makeBatches(files);
  const started = Date.now();
  const all = [];
  await new Promise((resolve, reject) => {
    let next = 0;
    let running = 0;
    const jobs = Math.max(1, Math.min(opts.jobs, batches.length));
    const workerArgs = ['--worker', '--dump', opts.dump, ...(opts.acceptOnly ? ['--accept-only'] : [])];
    for (let j = 0; j < jobs; j++) {
      const w = fork(__filename, workerArgs);
      running++;
      const feed = () => {
        if (next < batches.length) w.send(batches[next++]);
        else w.send({ done: true });
      };
      w.on('message', (m) => {
        if (m.fatal) {
          reject(new Error(m.fatal));
          return;
        }
        all.push(...m.results);
        if (process.stderr.isTTY) process.stderr.write(`\r${all.length}/${files.length} files`);
        feed();
      });
      w.on('exit', (code) => {
        if (code !== 0) reject(new Error(`a worker ended with code ${code}`));
        if (--running === 0) resolve();
      });
      feed();
    }
  });
  if (process.stderr.isTTY) process.stderr.write('\n');
  report(opts, files, all, (Date.now() - started) / 1000);
}

function report(opts, files, all, seconds) {
  const order = new Map(files.map((f, i) => [f, i]));
  all.sort((a, b) => order.get(a.file) - order.get(b.file));
  let acceptEqual = 0;
  let oursOnly = 0;
  let refOnly = 0;
  let both = 0;
  let treeEqual = 0;
  let treeCompared = 0;
  const skipped = new Map();
  const cats = new Map();
  const lines = [];
  for (const r of all) {
    if (r.category && r.category.startsWith('ours: ') && r.oursOk === null) {
      // crashed or no output: an accept/reject disagreement of its own kind
    } else if (r.oursOk === r.refOk) acceptEqual++;
    else if (r.oursOk) oursOnly++;
    else refOnly++;
    if (r.oursOk === true && r.refOk) {
      both++;
      if (r.treeSkipped) skipped.set(r.treeSkipped, (skipped.get(r.treeSkipped) || 0) + 1);
      else {
        treeCompared++;
        if (!r.category) treeEqual++;
      }
    }
    if (r.category) {
      const c = cats.get(r.category) || { n: 0, example: r.file };
      c.n++;
      cats.set(r.category, c);
      lines.push(r.line.join('\t'));
    }
  }
  const out = [];
  out.push(`dumper: ${opts.build}`);
  out.push(`files: ${files.length} (${seconds.toFixed(1)} s, ${opts.jobs} jobs)`);
  out.push(`accept/reject agreement: ${acceptEqual} / ${files.length} (${pct(acceptEqual, files.length)})`);
  out.push(`  ours accepts, ts rejects: ${oursOnly}`);
  out.push(`  ours rejects, ts accepts: ${refOnly}`);
  const crashed = files.length - acceptEqual - oursOnly - refOnly;
  if (crashed) out.push(`  ours crashed or printed nothing: ${crashed}`);
  if (!opts.acceptOnly) {
    out.push(`tree agreement: ${treeEqual} / ${treeCompared} files both accept (${pct(treeEqual, treeCompared)})`);
    for (const [k, n] of skipped) out.push(`  not compared, ${k}: ${n}`);
  }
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

const opts = parseArgs(process.argv.slice(2));
if (opts.worker) runWorker(opts);
else
  runParent(opts).catch((e) => {
    console.error(`check_parser: ${e.message}`);
    process.exit(2);
  });

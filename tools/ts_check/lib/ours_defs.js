'use strict';
// Our front end's TypeScript definitions, read from a defs.json snapshot:
// either one given with --defs, or one written by running quorvel with
// QVL_DUMP (QVL_BENCH=scan:1 ends the run right after the dump, before the
// passes).

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const DEFAULT_QUORVEL = '/work/wt-ts-front/build/release/src/quorvel';

// Directory names that quorvel's discovery never walks into: files below them
// get no definitions, whatever they hold.
const SKIPPED_DIRS = new Set([
  'env', 'out', 'venv', '.env', '.tox', 'dist', '.git', '.venv', 'venv2', 'venv3', 'build', '.next',
  '.nuxt', '.idea', '.turbo', '.cache', 'target', '.vscode', '.direnv', 'coverage', '__pycache__',
  '.mypy_cache', '.ruff_cache', 'node_modules', '.pytest_cache', 'site-packages', '.ipynb_checkpoints',
]);

// Whether a scan of TREE reaches FILE.
function discovered(tree, file) {
  const rel = path.relative(path.resolve(tree), path.resolve(file));
  if (rel.startsWith('..') || path.isAbsolute(rel)) return false;
  const dirs = rel.split(path.sep).slice(0, -1);
  return !dirs.some((d) => SKIPPED_DIRS.has(d) || (d.length >= 9 && d.endsWith('.egg-info')));
}

function runQuorvel(quorvel, args, dumpDir) {
  const env = { ...process.env, QVL_BENCH: 'scan:1' };
  if (dumpDir) env.QVL_DUMP = dumpDir;
  return spawnSync(quorvel, ['--only', 'ts', ...args], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
    maxBuffer: 1 << 28,
    encoding: 'utf8',
  });
}

function failure(p) {
  if (p.error) throw new Error(`cannot run quorvel: ${p.error.message}`);
  return p.signal ? `killed by ${p.signal}` : `exit ${p.status}`;
}

function chunks(list, n) {
  const out = [];
  for (let i = 0; i < list.length; i += n) out.push(list.slice(i, i + n));
  return out;
}

// The files of the list on which quorvel dies, found by running it on chunks
// of the list and then file by file within a chunk that dies.
function findCrashers(quorvel, files) {
  const crashed = new Map();
  for (const chunk of chunks(files, 200)) {
    if (runQuorvel(quorvel, chunk).status === 0) continue;
    for (const f of chunk) {
      const p = runQuorvel(quorvel, [f]);
      if (p.status !== 0) crashed.set(f, failure(p));
    }
  }
  return crashed;
}

function dumpDefs(original, tree, files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ts_check-defs-'));
  const cleanup = () => fs.rmSync(dir, { recursive: true, force: true });
  const built = fs.statSync(original).mtime.toISOString().slice(0, 19) + 'Z';
  // A private copy: a rebuild during the run must not mix two builds.
  const quorvel = path.join(dir, 'quorvel');
  fs.copyFileSync(original, quorvel);
  fs.chmodSync(quorvel, 0o755);
  const started = Date.now();
  const out = path.join(dir, 'dump');
  fs.mkdirSync(out);
  const p = runQuorvel(quorvel, [path.resolve(tree)], out);
  const file = path.join(out, 'defs.json');
  if (p.status === 0 && fs.existsSync(file)) {
    return { byFile: loadOurDefs(file), crashed: new Map(), built, seconds: (Date.now() - started) / 1000, cleanup };
  }
  // The run over the tree died: name the files it dies on, and take the
  // definitions of the others from runs over chunks of the list without them.
  const why = `${failure(p)}: ${(p.stderr || '').trim().slice(0, 300)}`;
  process.stderr.write(`ts_check: quorvel on ${tree} failed (${why}); looking for the files it dies on\n`);
  const crashed = findCrashers(quorvel, files);
  const byFile = new Map();
  chunks(files.filter((f) => !crashed.has(f)), 200).forEach((chunk, i) => {
    const sub = path.join(dir, `dump-${i}`);
    fs.mkdirSync(sub);
    const q = runQuorvel(quorvel, chunk, sub);
    if (q.status !== 0 || !fs.existsSync(path.join(sub, 'defs.json'))) {
      throw new Error(`quorvel failed on a chunk without the crashing files (${failure(q)})`);
    }
    for (const [f, defs] of loadOurDefs(path.join(sub, 'defs.json'))) byFile.set(f, defs);
  });
  return { byFile, crashed, built, seconds: (Date.now() - started) / 1000, cleanup };
}

// file path (absolute) -> list of our TypeScript definitions in snapshot order.
function loadOurDefs(defsFile) {
  const all = JSON.parse(fs.readFileSync(defsFile, 'utf8'));
  const byFile = new Map();
  for (const d of all) {
    if (d.lang !== 'ts' || d.kind.id === 'lenses') continue;
    const file = path.resolve(d.file);
    if (!byFile.has(file)) byFile.set(file, []);
    byFile.get(file).push({
      kind: d.kind.id,
      name: d.name,
      line: d.line,
      col: d.col,
      args: d.args,
      text: d.text_orig,
      cluster_canonical: d.cluster_canonical,
      analysis: d.analysis,
    });
  }
  return byFile;
}

// Resolves --defs / --quorvel / --tree into our definitions by file, for the
// files of the list (used only to find the files quorvel dies on).
// crashed: file -> how quorvel died on it.
function ourDefinitions(opts, files) {
  if (opts.defs) return { byFile: loadOurDefs(opts.defs), crashed: new Map(), note: `defs: ${opts.defs}` };
  const quorvel = opts.quorvel || DEFAULT_QUORVEL;
  const run = dumpDefs(quorvel, opts.tree, files);
  try {
    let note = `defs: quorvel ${quorvel} (built ${run.built}) on ${opts.tree} (${run.seconds.toFixed(1)} s with dump)`;
    if (run.crashed.size) {
      note += `\nquorvel dies on ${run.crashed.size} file(s):`;
      for (const [f, why] of run.crashed) note += `\n  ${f} (${why})`;
    }
    return { byFile: run.byFile, crashed: run.crashed, note };
  } finally {
    run.cleanup();
  }
}

// The files of a list that a scan of the tree reaches (all of them when the
// definitions come from a given snapshot).
function filesInScope(opts, files) {
  if (opts.defs) return { files, skipped: 0 };
  const kept = files.filter((f) => discovered(opts.tree, f));
  return { files: kept, skipped: files.length - kept.length };
}

module.exports = { ourDefinitions, loadOurDefs, filesInScope, discovered, DEFAULT_QUORVEL };

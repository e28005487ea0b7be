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

function dumpDefs(quorvel, tree) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ts_check-defs-'));
  const built = fs.statSync(quorvel).mtime.toISOString().slice(0, 19) + 'Z';
  const started = Date.now();
  const p = spawnSync(quorvel, ['--only', 'ts', path.resolve(tree)], {
    env: { ...process.env, QVL_DUMP: dir, QVL_BENCH: 'scan:1' },
    stdio: ['ignore', 'ignore', 'pipe'],
    maxBuffer: 1 << 28,
    encoding: 'utf8',
  });
  const file = path.join(dir, 'defs.json');
  if (!fs.existsSync(file)) {
    throw new Error(`quorvel wrote no defs.json (exit ${p.status}): ${(p.stderr || '').trim().slice(0, 500)}`);
  }
  return { file, built, seconds: (Date.now() - started) / 1000, cleanup: () => fs.rmSync(dir, { recursive: true, force: true }) };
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

// Resolves --defs / --quorvel / --tree into our definitions by file.
function ourDefinitions(opts) {
  if (opts.defs) return { byFile: loadOurDefs(opts.defs), note: `defs: ${opts.defs}` };
  const run = dumpDefs(opts.quorvel || DEFAULT_QUORVEL, opts.tree);
  try {
    return {
      byFile: loadOurDefs(run.file),
      note: `defs: quorvel ${opts.quorvel || DEFAULT_QUORVEL} (built ${run.built}) on ${opts.tree} (${run.seconds.toFixed(1)} s with dump)`,
    };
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

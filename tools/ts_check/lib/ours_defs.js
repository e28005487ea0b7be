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

function dumpDefs(quorvel, tree) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ts_check-defs-'));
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
  return { file, seconds: (Date.now() - started) / 1000, cleanup: () => fs.rmSync(dir, { recursive: true, force: true }) };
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
      note: `defs: quorvel ${opts.quorvel || DEFAULT_QUORVEL} on ${opts.tree} (${run.seconds.toFixed(1)} s with dump)`,
    };
  } finally {
    run.cleanup();
  }
}

module.exports = { ourDefinitions, loadOurDefs, DEFAULT_QUORVEL };

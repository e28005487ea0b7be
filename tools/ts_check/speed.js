#!/usr/bin/env node
'use strict';
// Parse speed of the TypeScript compiler on the corpus, one thread: the texts
// are read into memory first, then ts.createSourceFile runs over all of them
// (one warm-up round, then --rounds timed rounds). Prints MB/s (UTF-8 bytes of
// source per second) per round and their median, to set beside our parser's
// benchmark on the same file list.
//
//   node speed.js [--list FILES.txt] [--rounds N] [--parents]
// --parents also links parent pointers, as the reference dumper does.

require('./lib/big_stack').runWithBigStack();

const { ts, readList, readSource, scriptKindFor } = require('./lib/reference');

function main(argv) {
  let list = '/work/corpus/ts/files.txt';
  let rounds = 5;
  let parents = false;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--list') list = argv[++i];
    else if (argv[i] === '--rounds') rounds = Number(argv[++i]);
    else if (argv[i] === '--parents') parents = true;
    else throw new Error(`unknown option ${argv[i]}`);
  }
  const inputs = [];
  let bytes = 0;
  for (const f of readList(list)) {
    const src = readSource(f);
    if (src.text === null) continue;
    inputs.push({ f, text: src.text, kind: scriptKindFor(f) });
    bytes += src.bytes;
  }
  const round = () => {
    const t0 = process.hrtime.bigint();
    let nodes = 0;
    for (const x of inputs) {
      const sf = ts.createSourceFile(x.f, x.text, ts.ScriptTarget.Latest, parents, x.kind);
      nodes += sf.statements.length;
    }
    const s = Number(process.hrtime.bigint() - t0) / 1e9;
    return { s, nodes };
  };
  round();
  const rates = [];
  for (let r = 0; r < rounds; r++) {
    const { s } = round();
    rates.push(bytes / 1e6 / s);
    console.log(`round ${r + 1}: ${s.toFixed(2)} s, ${(bytes / 1e6 / s).toFixed(1)} MB/s`);
  }
  rates.sort((a, b) => a - b);
  const median = rates[Math.floor(rates.length / 2)];
  console.log(
    `typescript ${ts.version} createSourceFile${parents ? ' (parents set)' : ''}: ${inputs.length} files, ` +
      `${(bytes / 1e6).toFixed(1)} MB, median ${median.toFixed(1)} MB/s, one thread`
  );
}

main(process.argv.slice(2));

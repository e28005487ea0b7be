#!/usr/bin/env node
'use strict';
// Reference dumper: one JSON line per file, in ts_dump's format
// {"file", "ok", "ast"}: ok is the TypeScript compiler's verdict (no parse
// diagnostic), ast typescript-estree's Program with byte ranges (null when
// rejected). Extra keys: "diag" (first diagnostic of a rejected file) and
// "tree_error" (typescript-estree refused a file the compiler accepts).
//
//   node ref_dump.js [--no-parens] [--no-tree] FILE...
//   node ref_dump.js [--no-parens] [--no-tree] --list LISTFILE
// typescript-estree never keeps parentheses, so --no-parens is accepted and
// changes nothing (it lets this script stand in for ts_dump).

require('./lib/big_stack').runWithBigStack();

const { referenceRecord, readList } = require('./lib/reference');

function main(argv) {
  const files = [];
  let tree = true;
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--no-parens') continue;
    if (a === '--no-tree') tree = false;
    else if (a === '--list') files.push(...readList(argv[++i]));
    else if (a.startsWith('--')) {
      process.stderr.write(`ref_dump: unknown option ${a}\n`);
      return 2;
    } else files.push(a);
  }
  for (const f of files) process.stdout.write(JSON.stringify(referenceRecord(f, { tree })) + '\n');
  return 0;
}

process.exitCode = main(process.argv.slice(2));

'use strict';
// The compiler, typescript-estree and the checkers' own tree walks recurse once per level of
// nesting, and once per link of the chains that nest to the right (a ? b : c ? d : ...,
// else if, A extends B ? C : ...). Node's default stack (under 1 MB) runs out near a thousand
// levels, well within what our parser accepts, and the compiler then throws a RangeError
// instead of giving a verdict. The checkers run with a bigger stack, still within the usual
// 8 MiB of a main thread (`ulimit -s`); forked workers inherit it.

const STACK_KB = 7000;

// Call first thing in a script: when node was started without a stack size, runs the same
// script again with one and exits with its status.
function runWithBigStack() {
  if (process.execArgv.some((a) => a.startsWith('--stack-size'))) return;
  const { spawnSync } = require('child_process');
  const args = [`--stack-size=${STACK_KB}`, ...process.execArgv, process.argv[1], ...process.argv.slice(2)];
  const r = spawnSync(process.execPath, args, { stdio: 'inherit' });
  if (r.error) throw r.error;
  process.exit(r.status === null ? 1 : r.status);
}

module.exports = { runWithBigStack, STACK_KB };

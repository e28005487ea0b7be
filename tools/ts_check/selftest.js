#!/usr/bin/env node
'use strict';
// Checks the reference side itself on worked examples, so that a difference
// the checkers report can be trusted to be ours: the canonical printer, the
// definition extractor and the tree comparer. Prints "N passed, M failed".
//
//   node tools/ts_check/selftest.js

const { canonicalizeText } = require('./lib/canon_def');
const { clusterCanonical } = require('./lib/canon_def');
const { referenceDefinitions } = require('./lib/defs');
const { estreeTree } = require('./lib/reference');
const { compareTrees } = require('./lib/compare_tree');

let passed = 0;
let failed = 0;
function check(what, got, want) {
  if (got === want) passed++;
  else {
    failed++;
    console.log(`FAIL ${what}\n  got  ${got}\n  want ${want}`);
  }
}

// Canonical texts of the first statement, plain mode.
const CANON = [
  ['const x = 1;', "Var('const', [Decl(Bind('x'), Num(1))])"],
  ['let a, b = 2;', "Var('let', [Decl(Bind('a'), ), Decl(Bind('b'), Num(2))])"],
  ['for (const k in o) {}', "ForIn(Var('const', [Decl(Bind('k'), )]), Id('o'), Block())"],
  ['for await (const x of xs) f(x);', "ForAwaitOf(Var('const', [Decl(Bind('x'), )]), Id('xs'), Expr(Call(Id('f'), '', [Id('x')])))"],
  ['switch (x) { case 1: a(); default: }', "Switch(Id('x'), Case(Num(1), Block(Expr(Call(Id('a'), '', [])))), Case(, Block()))"],
  ['switch (x) {}', "Switch(Id('x'), )"],
  ['try { a(); } finally { }', "Try(Block(Expr(Call(Id('a'), '', []))), , Block())"],
  ['outer: for (;;) break outer;', "Label('outer', For(, , , Break('outer')))"],
  ['if (a) return;', "If(Id('a'), Return(), )"],
  ['f?.(x)?.y', "Expr(Chain(Member(Call(Id('f'), 'opt', [Id('x')]), 'y', 'opt')))"],
  ['obj.method(...args)', "Expr(Call(Member(Id('obj'), 'method', ''), '', [Spread(Id('args'))]))"],
  ['x++', "Expr(Update('Increment', 'post', Id('x')))"],
  ['--o.n', "Expr(Update('Decrement', 'pre', Member(Id('o'), 'n', 'opt')))"],
  ['a ?? b', "Expr(Logic(Id('a'), 'Coalesce', Id('b')))"],
  ['a | b', "Expr(Bin(Id('a'), 'BitwiseOR', Id('b')))"],
  ["typeof x === 'string'", "Expr(Bin(Unary('Typeof', Id('x')), 'StrictEquality', Str('string')))"],
  ['((a))', "Expr(Id('a'))"],
  ['(a, b)', "Expr(Seq(Id('a'), Id('b')))"],
  ['const [x, , ...y] = arr;', "Var('const', [Decl(BindArr(Bind('x'), <hole>, Rest(Bind('y'))), Id('arr'))])"],
  ['async () => {}', "Expr(Arrow(Params(), Block(), async=true gen=false expr=false))"],
  ['x => x', "Expr(Arrow(Params(Param(Bind('x'), )), Block(Expr(Id('x'))), async=false gen=false expr=true))"],
  ['/ab+c/gi', "Expr(Regex('ab+c'))"],
  ['0x1Fn', "Expr(BigInt('0x1Fn'))"],
  ['const {a, ...rest} = o;', "Var('const', [Decl(BindObj(BindProp('a', Bind('a')), Rest(Bind('rest'))), Id('o'))])"],
  ['const {a: b, c = 1} = o;', "Var('const', [Decl(BindObj(BindProp('a', Bind('b')), BindProp('c', BindDefault(Bind('c'), Num(1)))), Id('o'))])"],
  ['[a, b] = [b, a]', "Expr(Assign('Assign', ArrTarget(Id('a'), Id('b')), Arr(Id('b'), Id('a'))))"],
  ['({x, y: [z]} = o)', "Expr(Assign('Assign', ObjTarget(TargetProp('x', ), TargetProp('y', ArrTarget(Id('z')))), Id('o')))"],
  ['this.n = 1', "Expr(Assign('Assign', Member(This(), 'n', 'opt'), Num(1)))"],
  ['a?.b.c', "Expr(Chain(Member(Member(Id('a'), 'b', 'opt'), 'c', 'opt')))"],
  ['a.b?.()', "Expr(Chain(Call(Member(Id('a'), 'b', ''), 'opt', [])))"],
  ['[1, , ...xs]', "Expr(Arr(Num(1), <hole>, Spread(Id('xs'))))"],
  ['({a})', "Expr(Obj(ObjProp('a', Id('a'), 'init')))"],
  ['({m() {}})', "Expr(Obj(ObjProp('m', Func('<anon>', Params(), Block(), async=false gen=false), 'init')))"],
  ['({a: 1, "a": 1})', "Expr(Obj(ObjProp('a', Num(1), 'init'), ObjProp(ComputedKey(Str('a')), Num(1), 'init')))"],
  ['({ get v() { return 1; } })', "Expr(Obj(ObjProp('v', Func('<anon>', Params(), Block(Return(Num(1))), async=false gen=false), 'get')))"],
  ['-1', "Expr(Unary('UnaryNegation', Num(1)))"],
  ['`a${x}b`', "Expr(Tpl('a', Id('x'), 'b'))"],
  ['`${x}`', "Expr(Tpl('', Id('x'), ''))"],
  ['``', "Expr(Tpl(''))"],
  ['new F', "Expr(New(Id('F'), []))"],
  ['function* g() { yield* x; yield; }', "Func('g', Params(), Block(Expr(Yield(Id('x'), *)), Expr(Yield(, ))), async=false gen=true)"],
  ['"a\\t\\0\'\\\\"', "Expr(Str('a\\t\\x00\\'\\\\'))"],
  ['0.5', 'Expr(Num(0.5))'],
  ['5e-1', 'Expr(Num(0.5))'],
  ['.50', 'Expr(Num(0.5))'],
  ['0xFF', 'Expr(Num(255))'],
  ['1e999', 'Expr(Num(Infinity))'],
  ['1e21', 'Expr(Num(1000000000000000000000))'],
  ['1e-7', 'Expr(Num(0.0000001))'],
  ['1_000', 'Expr(Num(1000))'],
  ['enum E { A, B }', "TSEnum('E')"],
  ['namespace N { x; }', 'TSModule()'],
  ['export default function f() {}', "Func('f', Params(), Block(), async=false gen=false)"],
  ['export function f() {}', "Func('f', Params(), Block(), async=false gen=false)"],
  ['export default 1 + 2', "ExportDefault(Bin(Num(1), 'Addition', Num(2)))"],
  ['export { a }', 'ExportNamed()'],
  ['function f(a, b = 1, ...r) { return a; }', "Func('f', Params(Param(Bind('a'), ), Param(Bind('b'), Num(1)), Rest(Bind('r'))), Block(Return(Id('a'))), async=false gen=false)"],
  ['function f() { "use strict"; }', "Func('f', Params(), Block(), async=false gen=false)"],
  ['async function* g() { yield 1; }', "Func('g', Params(), Block(Expr(Yield(Num(1), ))), async=true gen=true)"],
  ['function f(a: string): void;', "Func('f', Params(Param(Bind('a'), )), , async=false gen=false)"],
  ['const C = class {};', "Var('const', [Decl(Bind('C'), Class('<anon>', , []))])"],
  ['class A extends B { x = 1; }', "Class('A', Id('B'), [Prop('x', '', Num(1))])"],
  [
    'class A { static async run() {} constructor(private readonly x?: number) { this.a = a; } }',
    "Class('A', , [Method('run', 'method', 'static', Func('<anon>', Params(), Block(), async=true gen=false)), Method('constructor', 'ctor', '', Func('<anon>', Params(Param(Bind('x'), )), Block(Expr(Assign('Assign', Member(This(), 'a', 'opt'), Id('a')))), async=false gen=false))])",
  ],
  ["type T = 'a' | 1 | true | null;", "TSTypeAlias('T', TSUnion('a', 1, true, null))"],
  ['type U = A & B[];', "TSTypeAlias('U', TSInter(A, TSArray(B)))"],
  ['type F = (a: number) => void;', "TSTypeAlias('F', TS_Discriminant(17)())"],
  ['type K = keyof O;', "TSTypeAlias('K', TS_Discriminant(29)())"],
  ['type P = (A | B)[];', "TSTypeAlias('P', TSArray(TS_Discriminant(34)()))"],
  ['type Q = ns.Foo<T>;', "TSTypeAlias('Q', ns.Foo)"],
  ['type L = 10n | -1 | `x`;', "TSTypeAlias('L', TSUnion(TSLit(), TSLit(), TSLit()))"],
  ['interface P { x: number; m(): void }', "TSInterface('P', [TSProp('x', number), TSMethod('m')])"],
  ['interface I { (x: number): string; new (): I; [k: string]: any }', "TSInterface('I', [TSCall(), TSCtor(), TSIndex()])"],
  ['x as Record<string, number>', "Expr(TSAs(Id('x'), Record))"],
  ['#p in x', "Expr(PrivateIn('#p', Id('x')))"],
  ['new.target', "Expr(Meta('new', 'target'))"],
];
for (const [src, want] of CANON) check(`canon ${src}`, canonicalizeText(src, false), want);
check('canon tsx', canonicalizeText('const A = () => <a.b x="1">t</a.b>;', true), "Var('const', [Decl(Bind('A'), Arrow(Params(), Block(Expr(JSX('<member>'))), async=false gen=false expr=true))])");
check('canon tagged template, invalid escape', canonicalizeText('String.raw`a\\1${x}\\w`', false), "Expr(TaggedTpl(Member(Id('String'), 'raw', ''), Tpl('a\\\\1', Id('x'), 'w')))");
check('canon text that does not parse', canonicalizeText('render()\n{ x }', false), "Expr(Call(Id('render'), '', []))");
check('canon text without statement', canonicalizeText('// only a comment', false), '// only a comment');

// Definitions: kind, name, line:col, args and text of each, in walk order.
const DEFS = `function f() {}
function f1() { return; }
function f2() { return null; }
function f3() { throw new Error(msg); }
function f4() { 'use strict'; }
function g1() { return -1; }
function g2() { return (1); }
function g3() { return \`t\`; }
function g4() { throw new CustomError(); }
declare function d(): void;
function o(a: string): void;
function o(a: any, ...r) { go(); }
export const e = () => 0, s = () => {};
const [x, y] = g();
let X = 1;
const MAX_SIZE = 10, maxSize = 10, Max = 10, _ = 1, A1 = 2;
const p = () => { a(); }, q = () => { b(); };
export default async function ed(this: Foo, x) { go(); }
export default function () { go(); }
class A { constructor() {} get x() { return this._x; } set x(v) { this._x = v; } #p() { go(); } 1() { go(); } 'q'() { go(); } }
export default class { m() { go(); } }
export default class B { @dec // note
  m() { go(); } prop = () => { go(); }; }
interface J { x: number }
export type T = string;
`;
const WANT_DEFS = [
  'functions g1 5:0 0 function g1() { return -1; }',
  'functions g2 6:0 0 function g2() { return (1); }',
  'functions g3 7:0 0 function g3() { return `t`; }',
  'functions g4 8:0 0 function g4() { throw new CustomError(); }',
  'functions o 11:0 2 function o(a: any, ...r) { go(); }',
  'functions e 12:7 0 const e = () => 0',
  'constants MAX_SIZE 15:6 0 MAX_SIZE = 10',
  'constants _ 15:45 0 _ = 1',
  'constants A1 15:52 0 A1 = 2',
  'functions p 16:0 0 const p = () => { a(); }',
  'functions q 16:0 0 const p = () => { a(); }, q = () => { b(); }',
  'functions ed 17:15 1 async function ed(this: Foo, x) { go(); }',
  'classes A 19:0 0 class A { constructor() {} get x() { return this._x; } set x(v) { this._x = v; } #p() { go(); } 1() { go(); } \'q\'() { go(); } }',
  'methods A.x.getter 19:27 0 get x() { return this._x; }',
  'methods A.x.setter 19:55 1 set x(v) { this._x = v; }',
  'methods A.#p 19:81 0 #p() { go(); }',
  'methods A.<computed> 19:96 0 1() { go(); }',
  "methods A.q 19:110 0 'q'() { go(); }",
  'classes B 21:15 0 class B { @dec // note\n  m() { go(); } prop = () => { go(); }; }',
  'methods B.m 22:2 0 m() { go(); }',
  'interfaces J 23:0 0 interface J { x: number }',
  'type-aliases T 24:7 0 type T = string;',
];
const got = referenceDefinitions('selftest.ts', DEFS).defs;
check('defs count', got.length, WANT_DEFS.length);
got.forEach((d, i) => check(`def ${i}`, `${d.kind} ${d.name} ${d.line}:${d.col} ${d.args} ${d.text}`, WANT_DEFS[i]));
check('def q canonical', clusterCanonical(got[10], 'x.ts'), "Var('const', [Decl(Bind('q'), Arrow(Params(), Block(Expr(Call(Id('b'), '', []))), async=false gen=false expr=false))])");
check('def A.x.getter canonical', clusterCanonical(got[13], 'x.ts'), "Method('x', 'get', '', Func('<anon>', Params(), Block(Return(Member(This(), '_x', ''))), async=false gen=false))");
check('constant canonical', clusterCanonical(got[6], 'x.ts'), null);
check('rejected file gives no definitions', referenceDefinitions('bad.ts', 'function f( { go(); }').defs.length, 0);
const utf = referenceDefinitions('u.ts', '/* é𝒳 */ function f() { go(); }').defs[0];
check('column counts characters', `${utf.line}:${utf.col}`, '0:9');

// Tree comparison: identical trees agree; a moved range, a changed operator
// and a missing child are each found at their path.
const t = estreeTree('c.ts', 'let é = a + b; f(1, 2);').ast;
check('tree equal', compareTrees(JSON.parse(JSON.stringify(t)), t), null);
check('byte ranges', JSON.stringify(t.body[0].declarations[0].id.range), '[4,6]');
const moved = JSON.parse(JSON.stringify(t));
moved.body[1].expression.range[1]++;
check('range difference', compareTrees(moved, t).path, '$.body[1].expression.range');
const op = JSON.parse(JSON.stringify(t));
op.body[0].declarations[0].init.operator = '-';
check('operator difference', compareTrees(op, t).category, 'field BinaryExpression.operator');
const lost = JSON.parse(JSON.stringify(t));
lost.body[1].expression.arguments.pop();
check('missing child', compareTrees(lost, t).category, 'length CallExpression.arguments');
const defaults = JSON.parse(JSON.stringify(t));
delete defaults.body[0].declarations[0].id.optional;
delete defaults.body[0].declarations[0].id.decorators;
check('absent defaults agree', compareTrees(defaults, t), null);

const tagged = estreeTree('t.ts', 'String.raw`\\1${x}\\w`;').ast.body[0].expression.quasi.quasis;
check('invalid escape has no cooked value', tagged[0].value.cooked, null);
check('valid escape keeps its cooked value', tagged[1].value.cooked, 'w');

console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;

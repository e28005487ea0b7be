// The canonical printer against its worked examples: every label, operator name, quoting and
// number rule, the node count and the naming modes.
#include <gtest/gtest.h>

#include "ts_test_util.h"

namespace ts_canon {
namespace {

using testing::normal_top;
using testing::plain_count;
using testing::plain_stmt;

// Golden pairs one source text with the exact string that plain_stmt must produce for it. Both
// fields are views of string literals, so they stay valid for the whole test.
struct Golden {
  std::string_view source;
  std::string_view canonical;
};

// Each pair goes through plain_stmt and the full printed string is compared. EXPECT_EQ does not
// abort, so every row is checked even after a mismatch, and the source is streamed into the
// failure message so a failing row names itself.
void expect_plain(std::initializer_list<Golden> cases) {
  for (const Golden& g : cases) EXPECT_EQ(plain_stmt(g.source), g.canonical) << g.source;
}

// A missing child prints as nothing between commas. For example, "let a, b = 2;" gives
// Decl(Bind('a'), ) because a has no initialiser, and For(, , , ...) leaves the init, test and
// update slots empty. Namespace, module, import, import-equals and re-export forms print a fixed
// label with no children, so their bodies do not reach the output. Enum prints only its name, and
// an exported declaration is the one export that carries a child.
TEST(TsPrinter, Statements) {
  expect_plain({
      {"const x = 1;", "Var('const', [Decl(Bind('x'), Num(1))])"},
      {"let a, b = 2;", "Var('let', [Decl(Bind('a'), ), Decl(Bind('b'), Num(2))])"},
      {"{}", "Block()"},
      {"for (const k in o) {}", "ForIn(Var('const', [Decl(Bind('k'), )]), Id('o'), Block())"},
      {"async function g() { for await (const x of xs) f(x); }",
       "Func('g', Params(), Block(ForAwaitOf(Var('const', [Decl(Bind('x'), )]), Id('xs'), "
       "Expr(Call(Id('f'), '', [Id('x')])))), async=true gen=false)"},
      {"switch (x) { case 1: a(); default: }",
       "Switch(Id('x'), Case(Num(1), Block(Expr(Call(Id('a'), '', [])))), Case(, Block()))"},
      {"switch (x) {}", "Switch(Id('x'), )"},
      {"try { a(); } finally { }", "Try(Block(Expr(Call(Id('a'), '', []))), , Block())"},
      {"try {} catch { b(); }", "Try(Block(), Catch(, Block(Expr(Call(Id('b'), '', [])))), )"},
      {"try {} catch ({ code }) {}",
       "Try(Block(), Catch(BindObj(BindProp('code', Bind('code'))), Block()), )"},
      {"outer: for (;;) break outer;", "Label('outer', For(, , , Break('outer')))"},
      {"for (;;) { continue; }", "For(, , , Block(Continue()))"},
      {"for (i = 0; i < n; i++) ;",
       "For(Assign('Assign', Id('i'), Num(0)), Bin(Id('i'), 'LessThan', Id('n')), "
       "Update('Increment', 'post', Id('i')), Empty())"},
      {"if (a) return;", "If(Id('a'), Return(), )"},
      {"if (a) b(); else c();",
       "If(Id('a'), Expr(Call(Id('b'), '', [])), Expr(Call(Id('c'), '', [])))"},
      {"do x--; while (x)", "DoWhile(Expr(Update('Decrement', 'post', Id('x'))), Id('x'))"},
      {"while (a) debugger;", "While(Id('a'), Debugger())"},
      {"with (o) f();", "With(Id('o'), Expr(Call(Id('f'), '', [])))"},
      {"throw e;", "Throw(Id('e'))"},
      {"for ([a, b] of ps) ;", "ForOf(ArrTarget(Id('a'), Id('b')), Id('ps'), Empty())"},
      {"for (o.k in m) ;", "ForIn(Member(Id('o'), 'k', 'opt'), Id('m'), Empty())"},
      {"using r = open();", "Var('using', [Decl(Bind('r'), Call(Id('open'), '', []))])"},
      {"enum E { A, B }", "TSEnum('E')"},
      {"namespace N { const x = 1; }", "TSModule()"},
      {"declare module 'm' {}", "TSModule()"},
      {"declare global { }", "TSGlobal()"},
      {"import x = require('y');", "TSImportEquals()"},
      {"import { a } from 'b';", "Import()"},
      {"export * from 'b';", "ExportAll()"},
      {"export { a };", "ExportNamed()"},
      {"export { a } from 'b';", "ExportNamed()"},
      {"export const X = 1;", "ExportNamed(Var('const', [Decl(Bind('X'), Num(1))]))"},
      {"export enum E {}", "ExportNamed(TSEnum('E'))"},
      {"export default 1 + 2;", "ExportDefault(Bin(Num(1), 'Addition', Num(2)))"},
      {"export default class {}", "ExportDefault(Class('<anon>', , []))"},
      {"export default interface I {}", "ExportDefault(Unknown_ExportDefault())"},
      {"export = x;", "TSExportAssign()"},
      {"export as namespace X;", "TSNamespaceExport()"},
      {"type T = string;", "TSTypeAlias('T', string)"},
  });
}

// Strings print in single quotes, with escapes for the quote, backslash and tab, and with NUL as
// \x00. A double quote and non-ASCII text come out raw. Numbers print by value without exponent
// notation: 0.5, 5e-1 and .50 all give Num(0.5), 1e21 is written out in full, and an overflowing
// literal prints Infinity. A leading minus is a Unary node, not part of Num. BigInts keep their
// source spelling, regexes keep the pattern and lose the flags, and templates alternate quoted
// parts with expressions, starting and ending with a part.
TEST(TsPrinter, LiteralsQuotingAndNumbers) {
  expect_plain({
      {R"(x = 'a\t\0\'\\';)", R"(Expr(Assign('Assign', Id('x'), Str('a\t\x00\'\\'))))"},
      {"x = \"é\\\"\\x7f\";", "Expr(Assign('Assign', Id('x'), Str('é\"\x7f')))"},
      {"x = 0.5;", "Expr(Assign('Assign', Id('x'), Num(0.5)))"},
      {"x = 5e-1;", "Expr(Assign('Assign', Id('x'), Num(0.5)))"},
      {"x = .50;", "Expr(Assign('Assign', Id('x'), Num(0.5)))"},
      {"x = 0xFF;", "Expr(Assign('Assign', Id('x'), Num(255)))"},
      {"x = 1_000;", "Expr(Assign('Assign', Id('x'), Num(1000)))"},
      {"x = 1e21;", "Expr(Assign('Assign', Id('x'), Num(1000000000000000000000)))"},
      {"x = 1e-7;", "Expr(Assign('Assign', Id('x'), Num(0.0000001)))"},
      {"x = 1e999;", "Expr(Assign('Assign', Id('x'), Num(Infinity)))"},
      {"x = -1;", "Expr(Assign('Assign', Id('x'), Unary('UnaryNegation', Num(1))))"},
      {"x = 123n;", "Expr(Assign('Assign', Id('x'), BigInt('123n')))"},
      {"x = 0x1Fn;", "Expr(Assign('Assign', Id('x'), BigInt('0x1Fn')))"},
      {"x = /ab+c/gi;", "Expr(Assign('Assign', Id('x'), Regex('ab+c')))"},
      {"x = /ab+c/;", "Expr(Assign('Assign', Id('x'), Regex('ab+c')))"},
      {"x = [true, false, null];",
       "Expr(Assign('Assign', Id('x'), Arr(Bool(true), Bool(false), Null())))"},
      {"`a${x}b`;", "Expr(Tpl('a', Id('x'), 'b'))"},
      {"`${x}`;", "Expr(Tpl('', Id('x'), ''))"},
      {"``;", "Expr(Tpl(''))"},
      {"`a\\n`;", R"(Expr(Tpl('a\n')))"},
      {"tag`a${x}`;", "Expr(TaggedTpl(Id('tag'), Tpl('a', Id('x'), '')))"},
      {"tag`\\unicode`;", R"(Expr(TaggedTpl(Id('tag'), Tpl('\\unicode'))))"},
  });
}

// Operators print by spelled-out name, not by symbol. Parentheses leave no node, and an optional
// chain is wrapped once in Chain at its top. Type arguments on a call or an instantiation
// expression drop away. The "this.#p; o?.#q;" row expects only the first statement's text. The
// Unknown_ rows show that assignment, simple-assignment and for-of targets each have their own
// fixed leaf.
TEST(TsPrinter, ExpressionsAndOperatorNames) {
  expect_plain({
      {"f?.(x)?.y;", "Expr(Chain(Member(Call(Id('f'), 'opt', [Id('x')]), 'y', 'opt')))"},
      {"a?.b.c;", "Expr(Chain(Member(Member(Id('a'), 'b', 'opt'), 'c', 'opt')))"},
      {"a.b?.();", "Expr(Chain(Call(Member(Id('a'), 'b', ''), 'opt', [])))"},
      {"a?.[0];", "Expr(Chain(CMember(Id('a'), Num(0), 'opt')))"},
      {"a?.b!;", "Expr(Chain(TSNonNull(Member(Id('a'), 'b', 'opt'))))"},
      {"obj.method(...args);",
       "Expr(Call(Member(Id('obj'), 'method', ''), '', [Spread(Id('args'))]))"},
      {"this.#p; o?.#q;", "Expr(PrivateMember(This(), '#p', ''))"},
      {"x++;", "Expr(Update('Increment', 'post', Id('x')))"},
      {"--o.n;", "Expr(Update('Decrement', 'pre', Member(Id('o'), 'n', 'opt')))"},
      {"a ?? b;", "Expr(Logic(Id('a'), 'Coalesce', Id('b')))"},
      {"a || b;", "Expr(Logic(Id('a'), 'Or', Id('b')))"},
      {"a && b;", "Expr(Logic(Id('a'), 'And', Id('b')))"},
      {"a | b;", "Expr(Bin(Id('a'), 'BitwiseOR', Id('b')))"},
      {"typeof x === 'string';",
       "Expr(Bin(Unary('Typeof', Id('x')), 'StrictEquality', Str('string')))"},
      {"((a));", "Expr(Id('a'))"},
      {"(a, b);", "Expr(Seq(Id('a'), Id('b')))"},
      {"async () => {};", "Expr(Arrow(Params(), Block(), async=true gen=false expr=false))"},
      {"x => x;",
       "Expr(Arrow(Params(Param(Bind('x'), )), Block(Expr(Id('x'))), "
       "async=false gen=false expr=true))"},
      {"[1, , ...xs];", "Expr(Arr(Num(1), <hole>, Spread(Id('xs'))))"},
      {"({a});", "Expr(Obj(ObjProp('a', Id('a'), 'init')))"},
      {"({m() {}});",
       "Expr(Obj(ObjProp('m', Func('<anon>', Params(), Block(), async=false gen=false), "
       "'init')))"},
      {"({a: 1, 'a': 1, 1: 2, [k]: 3, ...o});",
       "Expr(Obj(ObjProp('a', Num(1), 'init'), ObjProp(ComputedKey(Str('a')), Num(1), 'init'), "
       "ObjProp(ComputedKey(Num(1)), Num(2), 'init'), ObjProp(ComputedKey(Id('k')), Num(3), "
       "'init'), Spread(Id('o'))))"},
      {"({ get v() { return 1; }, set v(x) {} });",
       "Expr(Obj(ObjProp('v', Func('<anon>', Params(), Block(Return(Num(1))), async=false "
       "gen=false), 'get'), ObjProp('v', Func('<anon>', Params(Param(Bind('x'), )), Block(), "
       "async=false gen=false), 'set')))"},
      {"this.n = 1;", "Expr(Assign('Assign', Member(This(), 'n', 'opt'), Num(1)))"},
      {"this.n;", "Expr(Member(This(), 'n', ''))"},
      {"[a, b] = [b, a];",
       "Expr(Assign('Assign', ArrTarget(Id('a'), Id('b')), Arr(Id('b'), Id('a'))))"},
      {"({x, y: [z]} = o);",
       "Expr(Assign('Assign', ObjTarget(TargetProp('x', ), TargetProp('y', ArrTarget(Id('z')))), "
       "Id('o')))"},
      {"[a = 1, , ...r] = s;",
       "Expr(Assign('Assign', ArrTarget(Default(Id('a'), Num(1)), <hole>, Rest(Id('r'))), "
       "Id('s')))"},
      {"({a = 2, ...r} = s);",
       "Expr(Assign('Assign', ObjTarget(TargetProp('a', Num(2)), Rest(Id('r'))), Id('s')))"},
      {"x ?\?= y;", "Expr(Assign('LogicalNullish', Id('x'), Id('y')))"},
      {"x >>>= 1;", "Expr(Assign('ShiftRightZeroFill', Id('x'), Num(1)))"},
      {"x! = 1;", "Expr(Assign('Assign', TSNonNull(Id('x')), Num(1)))"},
      // Targets the grammar accepts and the checker refuses print fixed leaves.
      {"f() = 1;", "Expr(Assign('Assign', Unknown_AssignTarget(), Num(1)))"},
      {"[f()] = x;", "Expr(Assign('Assign', ArrTarget(Unknown_AssignTarget()), Id('x')))"},
      {"f()++;", "Expr(Update('Increment', 'post', Unknown_SimpleAssignTarget()))"},
      {"for (f() of xs) ;", "ForOf(Unknown_AssignTarget(), Id('xs'), Empty())"},
      {"a ? b : c;", "Expr(Cond(Id('a'), Id('b'), Id('c')))"},
      {"new F;", "Expr(New(Id('F'), []))"},
      {"new F(a, ...b);", "Expr(New(Id('F'), [Id('a'), Spread(Id('b'))]))"},
      {"import('m');", "Expr(ImportExpr(Str('m')))"},
      {"new.target;", "Expr(Meta('new', 'target'))"},
      {"import.meta;", "Expr(Meta('import', 'meta'))"},
      {"class A extends B { m() { super.m(); } }",
       "Class('A', Id('B'), [Method('m', 'method', '', Func('<anon>', Params(), "
       "Block(Expr(Call(Member(Super(), 'm', ''), '', []))), async=false gen=false))])"},
      {"void 0, delete o.p, !a, ~a, +a;",
       "Expr(Seq(Unary('Void', Num(0)), Unary('Delete', Member(Id('o'), 'p', '')), "
       "Unary('LogicalNot', Id('a')), Unary('BitwiseNot', Id('a')), Unary('UnaryPlus', "
       "Id('a'))))"},
      {"a ** b % c << d >>> e;",
       "Expr(Bin(Bin(Bin(Bin(Id('a'), 'Exponential', Id('b')), 'Remainder', Id('c')), "
       "'ShiftLeft', Id('d')), 'ShiftRightZeroFill', Id('e')))"},
      {"a instanceof B, k in o;",
       "Expr(Seq(Bin(Id('a'), 'Instanceof', Id('B')), Bin(Id('k'), 'In', Id('o'))))"},
      {"x as Record<string, number>;", "Expr(TSAs(Id('x'), Record))"},
      {"x satisfies T;", "Expr(TSSat(Id('x'), T))"},
      {"<T>x;", "Expr(TSAssert(Id('x'), T))"},
      {"f<T>(x);", "Expr(Call(Id('f'), '', [Id('x')]))"},
      {"f<T>;", "Expr(Id('f'))"},
      {"class C { #p; has(o) { return #p in o; } }",
       "Class('C', , [Prop('#p', '', ), Method('has', 'method', '', Func('<anon>', "
       "Params(Param(Bind('o'), )), Block(Return(PrivateIn('#p', Id('o')))), async=false "
       "gen=false))])"},
      {"function* g() { yield; yield x; yield* x; }",
       "Func('g', Params(), Block(Expr(Yield(, )), Expr(Yield(Id('x'), )), Expr(Yield(Id('x'), "
       "*))), async=false gen=true)"},
      {"async function f() { await g(); }",
       "Func('f', Params(), Block(Expr(Await(Call(Id('g'), '', [])))), async=true gen=false)"},
  });
}

// Destructured declarations use the Bind family rather than the Target family used for
// assignments. Holes print <hole>, rest elements print Rest, and a default wraps its binding in
// BindDefault. A declarator's type annotation leaves no trace in the output.
TEST(TsPrinter, BindingPatterns) {
  expect_plain({
      {"const [x, , ...y] = arr;",
       "Var('const', [Decl(BindArr(Bind('x'), <hole>, Rest(Bind('y'))), Id('arr'))])"},
      {"const {a, ...rest} = o;",
       "Var('const', [Decl(BindObj(BindProp('a', Bind('a')), Rest(Bind('rest'))), Id('o'))])"},
      {"const {a: b, c = 1, [k]: d} = o;",
       "Var('const', [Decl(BindObj(BindProp('a', Bind('b')), BindProp('c', "
       "BindDefault(Bind('c'), Num(1))), BindProp(ComputedKey(Id('k')), Bind('d'))), Id('o'))])"},
      {"let x: number = 1;", "Var('let', [Decl(Bind('x'), Num(1))])"},
  });
}

// TypeScript-only parts of signatures are dropped: the this parameter, optional marks, return
// types, parameter modifiers, implements clauses and type arguments on extends. An overload or
// abstract method without a body prints an empty body slot, and a 'use strict' directive leaves
// Block() empty. Type references print the dotted name without arguments. Type kinds without a
// label of their own print TS_Discriminant with a number and empty parentheses, so both
// parenthesised types here print the same text and their contents are never compared.
TEST(TsPrinter, FunctionsClassesInterfacesAndTypes) {
  expect_plain({
      {"function f(a, b = 1, ...r) { return a; }",
       "Func('f', Params(Param(Bind('a'), ), Param(Bind('b'), Num(1)), Rest(Bind('r'))), "
       "Block(Return(Id('a'))), async=false gen=false)"},
      {"function f(this: T, a?: string): void { 'use strict'; }",
       "Func('f', Params(Param(Bind('a'), )), Block(), async=false gen=false)"},
      {"async function* g() { yield 1; }",
       "Func('g', Params(), Block(Expr(Yield(Num(1), ))), async=true gen=true)"},
      {"function f(a: string): void;",
       "Func('f', Params(Param(Bind('a'), )), , async=false gen=false)"},
      {"const C = class {};", "Var('const', [Decl(Bind('C'), Class('<anon>', , []))])"},
      {"class A extends B<T> implements I { x = 1; }",
       "Class('A', Id('B'), [Prop('x', '', Num(1))])"},
      {"class S { static async run() {} }",
       "Class('S', , [Method('run', 'method', 'static', Func('<anon>', Params(), Block(), "
       "async=true gen=false))])"},
      {"class P { constructor(a) { this.a = a; } }",
       "Class('P', , [Method('constructor', 'ctor', '', Func('<anon>', Params(Param(Bind('a'), "
       ")), Block(Expr(Assign('Assign', Member(This(), 'a', 'opt'), Id('a')))), async=false "
       "gen=false))])"},
      {"class Q { constructor(private readonly x?: number) {} }",
       "Class('Q', , [Method('constructor', 'ctor', '', Func('<anon>', Params(Param(Bind('x'), "
       ")), Block(), async=false gen=false))])"},
      {"abstract class R { static p; abstract m(): void; get g() { return 1; } set s(v) {} "
       "accessor a = 1; static { init(); } [k: string]: any; }",
       "Class('R', , [Prop('p', 'static', ), Method('m', 'method', '', Func('<anon>', Params(), "
       ", async=false gen=false)), Method('g', 'get', '', Func('<anon>', Params(), "
       "Block(Return(Num(1))), async=false gen=false)), Method('s', 'set', '', Func('<anon>', "
       "Params(Param(Bind('v'), )), Block(), async=false gen=false)), Accessor('a', Num(1)), "
       "StaticBlock(Block(Expr(Call(Id('init'), '', [])))), TSIndexSig()])"},
      {"interface P { x: number; m(): void }",
       "TSInterface('P', [TSProp('x', number), TSMethod('m')])"},
      {"interface I { (x: number): string; new (): I; [k: string]: any }",
       "TSInterface('I', [TSCall(), TSCtor(), TSIndex()])"},
      {"interface J extends K { a?; readonly 'b': string[] }",
       "TSInterface('J', [TSProp('a', ), TSProp(ComputedKey(Str('b')), TSArray(string))])"},
      {"type T = 'a' | 1 | true | null;", "TSTypeAlias('T', TSUnion('a', 1, true, null))"},
      {"type U = A & B[];", "TSTypeAlias('U', TSInter(A, TSArray(B)))"},
      {"type V = (A | B)[];", "TSTypeAlias('V', TSArray(TS_Discriminant(34)()))"},
      {"type W = ( /* c */ A);", "TSTypeAlias('W', TS_Discriminant(34)())"},
      {"type F = (a: number) => void;", "TSTypeAlias('F', TS_Discriminant(17)())"},
      {"type K = keyof O;", "TSTypeAlias('K', TS_Discriminant(29)())"},
      {"type N = ns.Inner.Name<T>;", "TSTypeAlias('N', ns.Inner.Name)"},
      {"type L = -1 | 1n | `x`;", "TSTypeAlias('L', TSUnion(TSLit(), TSLit(), TSLit()))"},
      {"type M = any | bigint | boolean | never | object | string | symbol | undefined | "
       "unknown | void | this;",
       "TSTypeAlias('M', TSUnion(any, bigint, boolean, never, object, string, symbol, "
       "undefined, unknown, void, this))"},
      {"type X = [A] | { a: A } | typeof a | A[K] | `a${B}` | import('m') | "
       "(A extends B ? C : D) | intrinsic;",
       "TSTypeAlias('X', TSUnion(TS_Discriminant(27)(), TS_Discriminant(28)(), "
       "TS_Discriminant(31)(), TS_Discriminant(19)(), TS_Discriminant(26)(), "
       "TS_Discriminant(18)(), TS_Discriminant(34)(), intrinsic))"},
      {"type C = new () => A;", "TSTypeAlias('C', TS_Discriminant(16)())"},
      {"interface J { a: ?A; b: A!; c: ? }",
       "TSInterface('J', [TSProp('a', TS_Discriminant(35)()), TSProp('b', TS_Discriminant(36)()), "
       "TSProp('c', TS_Discriminant(37)())])"},
      {"type P = A extends infer U ? U : never;", "TSTypeAlias('P', TS_Discriminant(15)())"},
      {"type M = { [K in keyof T]: T[K] };", "TSTypeAlias('M', TS_Discriminant(23)())"},
  });
}

TEST(TsPrinter, JsxPrintsTheElementNameOnly) {
  // JSX source goes through testing::parse with an explicit SourceType instead of plain_stmt, and
  // every top-level statement is printed, not just the first.
  auto p = testing::parse("<div className='a'>{x}</div>; <a.B/>; <svg:rect/>; <>x</>;",
                          SourceType{Language::TypeScript, ModuleKind::Unambiguous, true});
  // ASSERT ends the test at once if parsing produced no program, since the loop below dereferences
  // it.
  ASSERT_NE(p->program, nullptr);
  std::vector<std::string> got;
  for (const ast::Node* s : p->program->body) {
    // A fresh CanonContext for each statement means nothing held in the context, such as
    // node_count, carries over from one statement to the next.
    CanonContext cx;
    got.push_back(print_ts_stmt(cx, s, p->text));
  }
  // Only the element name is printed: namespaced names like svg:rect appear as written, a member
  // name like a.B prints the fixed '<member>', and attributes and children never appear.
  EXPECT_EQ(got, (std::vector<std::string>{"Expr(JSX('div'))", "Expr(JSX('<member>'))",
                                           "Expr(JSX('svg:rect'))", "Expr(JSXFragment())"}));
}

// The counts track printed nodes, not every source node. "const x = 1;" counts 4: Var, Decl, Bind
// and Num. "[1, , ...xs];" counts 5 (Expr, Arr, Num, Spread, Id), so the hole adds nothing. ((a))
// counts 2 because parentheses add nothing. The four-member union and the Record type add nothing
// beyond 2 and 3.
TEST(TsPrinter, NodeCounts) {
  const struct {
    std::string_view source;
    uint64_t count;
  } cases[] = {
      {"const x = 1;", 4},
      {"obj.method(...args);", 6},  // the five nodes of the call, and Expr
      {"((a));", 2},
      {"function f(a, b = 1, ...r) { return a; }", 12},
      {"type T = 'a' | 1 | true | null;", 2},
      {"x as Record<string, number>;", 3},
      {"[1, , ...xs];", 5},
  };
  // Each mismatch reports its source, so one wrong count does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(plain_count(c.source), c.count) << c.source;
}

// Names in the ScopeSet print as _v0, _v1 and so on, while names outside it print as written. In
// "a = b + a", a is met first and becomes _v0, b becomes _v1, and the second a reuses _v0.
TEST(TsPrinter, NormalisingModeNamesLocalsAndTheOwnName) {
  ScopeSet ab{"a", "b"};
  EXPECT_EQ(normal_top("a = b + a;", ab),
            "Expr(Assign('Assign', Id('_v0'), Bin(Id('_v1'), 'Addition', Id('_v0'))))");
  ScopeSet none;
  // Even with an empty set, the default-exported function's name becomes _fn, and normal_top's
  // output has no ExportDefault wrapper. The plain print that follows keeps both the name and the
  // wrapper.
  EXPECT_EQ(normal_top("export default function f() {}", none),
            "Func('_fn', Params(), Block(), async=false gen=false)");
  EXPECT_EQ(plain_stmt("export default function f() {}"),
            "ExportDefault(Func('f', Params(), Block(), async=false gen=false))");
  // A named export is a declaration like any other: its name goes through the scope set.
  ScopeSet f{"f"};
  // The named export's name is in the set, so it takes _v0, not _fn. With an empty set, as next,
  // it stays f. The ExportNamed wrapper is absent in both cases.
  EXPECT_EQ(normal_top("export function f() {}", f),
            "Func('_v0', Params(), Block(), async=false gen=false)");
  EXPECT_EQ(normal_top("export function f() {}", none),
            "Func('f', Params(), Block(), async=false gen=false)");
  // "_fn" is written once: an inner declaration of the same shape is renamed, not "_fn".
  ScopeSet g{"g"};
  // _fn goes to the top-level declaration only. The inner g is in the set and becomes _v0.
  EXPECT_EQ(normal_top("function f() { function g() {} }", g),
            "Func('_fn', Params(), Block(Func('_v0', Params(), Block(), async=false gen=false)), "
            "async=false gen=false)");
  // The class takes _fn, but the reference K inside the method prints as written, because the
  // own-name rule covers only the declared name and K is not in the set.
  EXPECT_EQ(normal_top("class K { m() { return K; } }", none),
            "Class('_fn', , [Method('m', 'method', '', Func('<anon>', Params(), "
            "Block(Return(Id('K'))), async=false gen=false))])");
  // The own name of a variable-bound function: the binding only, the call keeps its name.
  EXPECT_EQ(normal_top("const handler = () => handler();", none, "handler"),
            "Var('const', [Decl(Bind('_fn'), Arrow(Params(), Block(Expr(Call(Id('handler'), "
            "'', []))), async=false gen=false expr=true))])");
  ScopeSet h{"handler"};
  // With handler also in the set, the binding still prints _fn, so the own-name rule takes
  // precedence there. The call inside the arrow falls to the scope set and becomes _v0.
  EXPECT_EQ(normal_top("const handler = () => handler();", h, "handler"),
            "Var('const', [Decl(Bind('_fn'), Arrow(Params(), Block(Expr(Call(Id('_v0'), "
            "'', []))), async=false gen=false expr=true))])");
  // Keys stay as written; bindings and shorthand targets are renamed.
  ScopeSet ar{"a", "rest"};
  // The shorthand {a} prints as a key plus a binding: the key keeps 'a' and the binding becomes
  // _v0. The rest binding, met next, becomes _v1.
  EXPECT_EQ(normal_top("const {a, ...rest} = o;", ar),
            "Var('const', [Decl(BindObj(BindProp('a', Bind('_v0')), Rest(Bind('_v1'))), "
            "Id('o'))])");
  ScopeSet x{"x"};
  // For a shorthand assignment target, TargetProp's first field holds the renamed target _v0. Its
  // second slot, the default, is empty here.
  EXPECT_EQ(normal_top("({x} = o);", x),
            "Expr(Assign('Assign', ObjTarget(TargetProp('_v0', )), Id('o')))");
  // Labels and member names are never renamed; type names are.
  ScopeSet lbl{"outer", "p", "T"};
  // Of outer, p and T, only T is renamed, and it gets _v0, not _v2. Numbering therefore follows
  // the order in which renamed names are met, not their position in the set.
  EXPECT_EQ(normal_top("outer: for (;;) { o.p; x as T; break outer; }", lbl),
            "Label('outer', For(, , , Block(Expr(Member(Id('o'), 'p', '')), Expr(TSAs(Id('x'), "
            "_v0)), Break('outer'))))");
}

// Left-nested chains come from flat source (a + a + ..., a.b().b()...): the printer follows
// them in a loop, so no chain can overflow a stack, whatever the parser accepts.
TEST(TsPrinter, LongChainsDoNotRecurse) {
  using namespace ast;
  // Both chains are built directly in an Arena, without the parser, so their depth is set here
  // alone.
  Arena arena;
  // Each call makes a new Identifier node, so every right operand and every property in the chains
  // is a distinct node.
  auto ident = [&](std::string_view name) {
    auto* id = make_node<Identifier>(arena, 0, 0);
    id->name = name;
    return id;
  };
  constexpr int N = 300000;
  Node* sum = ident("a");
  Node* calls = ident("a");
  // Each pass adds one link to both chains. sum becomes a + node over the previous sum, and calls
  // becomes a call of a .b member of the previous calls. After N passes, both left spines are N
  // links deep.
  for (int i = 0; i < N; ++i) {
    auto* b = make_node<BinaryExpression>(arena, 0, 0);
    // operator_ holds the source spelling "+", which the printer names 'Addition'.
    b->operator_ = "+";
    b->left = sum;
    b->right = ident("a");
    sum = b;
    auto* m = make_node<MemberExpression>(arena, 0, 0);
    m->object = calls;
    m->property = ident("b");
    auto* c = make_node<CallExpression>(arena, 0, 0);
    c->callee = m;
    calls = c;
  }
  // Every a is in the set and prints _v0. The property b is a member name, so it prints as 'b'.
  ScopeSet scope{"a"};
  // One context serves both prints, so its node_count keeps growing across them.
  CanonContext cx = normalizing_context(scope);
  std::string s;
  std::string c;
  uint64_t sum_count = 0;
  // On a stack too small for any recursion per link, and too small to move to fresh stacks.
  testing::on_stack(testing::LOOP_STACK, [&] {
    s = print_ts_expr(cx, sum, "");
    // The count is read between the two prints because the second print adds to the same counter.
    // N Bin nodes plus N + 1 identifiers give 2N + 1, which is 3 for N = 1 and 600001 here.
    sum_count = cx.node_count;
    c = print_ts_expr(cx, calls, "");
  });
  EXPECT_EQ(sum_count, 2u * N + 1);
  // The expected prefixes repeat the opening text once per link, matching the depth of the chains.
  std::string bins;
  std::string heads;
  for (int i = 0; i < N; ++i) {
    bins += "Bin(";
    heads += "Call(Member(";
  }
  // Only the innermost two links are spelled out after the openers. starts_with avoids building
  // the whole expected string, closers included.
  EXPECT_TRUE(s.starts_with(bins + "Id('_v0'), 'Addition', Id('_v0')), 'Addition', Id('_v0'))"));
  // The calls chain prints with the same nesting, so its prefix is N Call(Member( openers followed
  // by the two innermost links.
  EXPECT_TRUE(c.starts_with(heads + "Id('_v0'), 'b', ''), '', []), 'b', ''), '', [])"));
  // The outermost link is checked at the tail, and only the last 40 characters go into the failure
  // message.
  EXPECT_TRUE(c.ends_with("'b', ''), '', [])")) << c.substr(c.size() - 40);
}

// Chains that nest to the right (conditionals, assignments, `**`, else-if ladders) and type
// chains print in loops as well: the same text as node by node, on a stack that holds no
// recursion per link.
TEST(TsPrinter, RightNestedAndTypeChainsPrintInLoops) {
  using testing::repeat;
  // Each expected text is built from the same repeat calls as its source, so n links of source
  // pair with n nested labels and n closing parentheses.
  const int n = testing::CHAIN_LINKS;
  struct Case {
    std::string source;
    std::string canonical;
  };
  // The else-if ladder has n + 1 Ifs, and the last one keeps an empty else slot. For n = 1, the
  // source prints If(Id('a'), Expr(Call(Id('x'), '', [])), If(Id('a'), Expr(Call(Id('x'), '',
  // [])), )). With a final else, that Block fills the innermost If's else slot instead. A[] chains
  // print as nested TSArray, while dotted type names print flat as A.B.B.
  const Case cases[] = {
      {"x = " + repeat("a ? b : ", n) + "c;", "Expr(Assign('Assign', Id('x'), " +
                                                  repeat("Cond(Id('a'), Id('b'), ", n) + "Id('c')" +
                                                  repeat(")", n) + "))"},
      {repeat("a = ", n) + "b;",
       "Expr(" + repeat("Assign('Assign', Id('a'), ", n) + "Id('b')" + repeat(")", n) + ")"},
      {"x = a" + repeat(" ** a", n) + ";", "Expr(Assign('Assign', Id('x'), " +
                                               repeat("Bin(Id('a'), 'Exponential', ", n) +
                                               "Id('a')" + repeat(")", n) + "))"},
      {"if (a) x();" + repeat(" else if (a) x();", n),
       repeat("If(Id('a'), Expr(Call(Id('x'), '', [])), ", n + 1) + repeat(")", n + 1)},
      {"if (a) {}" + repeat(" else if (b) {}", n) + " else { y(); }",
       "If(Id('a'), Block(), " + repeat("If(Id('b'), Block(), ", n) +
           "Block(Expr(Call(Id('y'), '', [])))" + repeat(")", n + 1)},
      {"x as A" + repeat("[]", n) + ";",
       "Expr(TSAs(Id('x'), " + repeat("TSArray(", n) + "A" + repeat(")", n) + "))"},
      {"x as A" + repeat(".B", n) + ";", "Expr(TSAs(Id('x'), A" + repeat(".B", n) + "))"},
  };
  for (const Case& c : cases) {
    std::string got;
    // plain_stmt runs from source text to printed text, so everything it does happens on the small
    // stack.
    testing::on_stack(testing::LOOP_STACK, [&] { got = plain_stmt(c.source); });
    // Only the first 40 characters of the source go into the message, since each source is n links
    // long.
    EXPECT_EQ(got, c.canonical) << c.source.substr(0, 40);
  }
}

}  // namespace
}  // namespace ts_canon

// The parser against the TypeScript compiler's verdicts and typescript-estree's
// trees: the accept/reject table and the expected shapes were checked with
// typescript@5.9.3 and @typescript-eslint/typescript-estree 8.
#include "ts_canon/parse/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../ts_test_util.h"
#include "ts_canon/parse/ast.h"
#include "ts_canon/parse/dump.h"

namespace ts_canon {
namespace {

using namespace ast;

SourceType ts_source(bool jsx) {
  SourceType st;
  st.jsx = jsx;
  return st;
}

// A node as `Type[start,end](children...)`: child nodes in field order, a
// missing list element as `_`.
void shape(const Node* n, std::string& out);

void shape_children(const Node* n, std::string& kids) {
  auto add = [&](const Node* c) {
    if (!kids.empty()) kids += ' ';
    if (c == nullptr)
      kids += '_';
    else
      shape(c, kids);
  };
  auto add_node = [&](const Node* c) {
    if (c != nullptr) add(c);
  };
  auto add_list = [&](const NodeList& l) {
    for (const Node* c : l) add(c);
  };
  switch (n->type) {
#define T_NODE(f) add_node(x.f);
#define T_LIST(f) add_list(x.f);
#define T_STR(f)
#define T_BOOL(f)
#define T_MOD(f)
#define T_LIT(f)
#define T_TPL(f)
#define T_FIELD(kind, f) T_##kind(f)
#define T_CASE(T, fields)                     \
  case NodeType::T: {                         \
    [[maybe_unused]] const T& x = n->as<T>(); \
    fields break;                             \
  }
    QTS_NODE_TABLE(T_CASE, T_FIELD)
#undef T_CASE
  }
}

void shape(const Node* n, std::string& out) {
  out += type_name(n->type);
  out += '[' + std::to_string(n->start) + ',' + std::to_string(n->end) + ']';
  std::string kids;
  shape_children(n, kids);
  if (!kids.empty()) out += '(' + kids + ')';
}

std::string body_shape(const Program* p) {
  std::string out;
  for (const Node* s : p->body) {
    if (!out.empty()) out += ' ';
    shape(s, out);
  }
  return out;
}

struct AcceptCase {
  bool jsx;
  const char* source;
  bool accepted;
};

// The compiler's verdict (no parse diagnostic) for each snippet.
const AcceptCase kAcceptCases[] = {
    // No semicolon is asked for after a bare `declare`; other words need one.
    {false, R"ts(declare {})ts", true},
    {false, R"ts(declare x)ts", true},
    {false, R"ts(foo {})ts", false},
    // JSDoc types parse (the compiler's checker rejects them later).
    {false, R"ts(let x: ?? number; let y: !string; let z: A<*, ?>;)ts", true},
    // Escaped reserved words are property names only; a class member named
    // by the word constructor is always a constructor.
    {false, R"ts(var \u0076ar = 1;)ts", false},
    {false, R"ts(let o = { \u0069f: 1 }; o.\u0069f;)ts", true},
    {false, R"ts(let \u0061sync = 1;)ts", true},
    {false, R"ts(class A { constructor: number; })ts", false},
    {false, R"ts(class A { "constructor": number; static constructor() {} })ts", true},
    {false, R"ts(class A { \u0063onstructor() {} })ts", false},
    {false, R"ts(let x = a < b > c;)ts", true},
    {false, R"ts(let x = f<T>(y);)ts", true},
    {false, R"ts(let x = f<T>;)ts", true},
    {false, R"ts(let x = a<b>>c;)ts", true},
    {false, R"ts(let x = (a, b) => a + b;)ts", true},
    {false, R"ts(let x = (a: number, b?: string): void => {};)ts", true},
    {false, R"ts(let x = async (a) => await a;)ts", true},
    {false, R"ts(let x = async x => x;)ts", true},
    {false, R"ts(let x = async async => async;)ts", true},
    {false, R"ts(let x = async(async(b), c);)ts", true},
    {false, "let x = async a\n=> a;", false},
    {false, R"ts(type A<T> = T extends [infer U extends string] ? U : never;)ts", true},
    {false, R"ts(type A<T> = T extends (infer U extends string ? 1 : 2) ? U : never;)ts", true},
    {false, R"ts(import { a } from- "./x";)ts", true},
    {false, R"ts(let x = <T,>(a: T) => a;)ts", true},
    {false, R"ts(let x = <T>(a: T) => a;)ts", true},
    {false, R"ts(let x = <T>y;)ts", true},
    {false, R"ts(let x = a ? (b) : c => d;)ts", true},
    {false, R"ts(let x = a ? (b): c => d : e;)ts", true},
    {false, R"ts(let x = a
(b))ts",
     true},
    {false, R"ts(let x = a
++b)ts",
     true},
    {false, R"ts(return
x)ts",
     true},
    {false, R"ts(let x = y satisfies Z;)ts", true},
    {false, R"ts(let x = y as const;)ts", true},
    {false, R"ts(class A { accessor x = 1; static accessor y; })ts", true},
    {false, R"ts(class A { @d() @e.f m() {} @g static x?: number; })ts", true},
    {false, R"ts(@d export class A {})ts", true},
    {false, R"ts(export @d class A {})ts", true},
    {false, R"ts(abstract class A { abstract m(): void; protected abstract x: number; })ts", true},
    {false, R"ts(class A { constructor(private readonly x: number, public y?: string) {} })ts",
     true},
    {false, R"ts(class A { [key: string]: any; static [k: number]: string })ts", true},
    {false, R"ts(class A { declare x: number; override m() {} static { init(); } })ts", true},
    {false, R"ts(function f(): void; function f(a: string): void; function f(a?: any) {})ts", true},
    {false, R"ts(export default function (): void;)ts", true},
    {false, R"ts(declare function f(x: number): string;)ts", true},
    {false, R"ts(declare module "m" { export const x: number; })ts", true},
    {false, R"ts(declare global { interface Window { x: number } })ts", true},
    {false, R"ts(namespace A.B.C { export let x = 1; })ts", true},
    {false, R"ts(module M {})ts", true},
    {false, R"ts(enum E { A, B = 2, C = "c", })ts", true},
    {false, R"ts(const enum E { A })ts", true},
    {false, R"ts(declare const enum E { A })ts", true},
    {false, R"ts(type M<T> = { readonly [K in keyof T]?: T[K] };)ts", true},
    {false, R"ts(type M<T> = { -readonly [K in keyof T as `get${K & string}`]-?: () => T[K] };)ts",
     true},
    {false, R"ts(type C<T> = T extends string ? "s" : T extends number ? "n" : never;)ts", true},
    {false, R"ts(type I<T> = T extends Array<infer U extends string> ? U : never;)ts", true},
    {false, R"ts(type T = `a${string}b${number}`;)ts", true},
    {false, R"ts(interface I<in out T> { x: T })ts", true},
    {false, R"ts(type F<in T> = (x: T) => void;)ts", true},
    {false, R"ts(type T = import("./x").A<string>;)ts", true},
    {false, R"ts(type T = typeof import("./x");)ts", true},
    {false, R"ts(let t: import("./x", { with: { "resolution-mode": "import" } }).A;)ts", true},
    {false, R"ts(import json from "./x.json" with { type: "json" };)ts", true},
    {false, R"ts(import type { A, B } from "./x";)ts", true},
    {false, R"ts(import { type A, B as C } from "./x";)ts", true},
    {false, R"ts(export type * from "./x";)ts", true},
    {false, R"ts(export type * as ns from "./x";)ts", true},
    {false, R"ts(export * as ns from "./x";)ts", true},
    {false, R"ts(import x = require("x");)ts", true},
    {false, R"ts(export = x;)ts", true},
    {false, R"ts(export as namespace X;)ts", true},
    {false, R"ts(import defer * as ns from "x";)ts", true},
    {false, R"ts(using x = f();)ts", true},
    {false, R"ts(await using x = f();)ts", true},
    {false, R"ts(for (using x of y) ;)ts", true},
    {false, R"ts(for await (const x of y) ;)ts", true},
    {false, R"ts(let x = a?.b?.[c]?.(d);)ts", true},
    {false, R"ts(let x = a!.b!;)ts", true},
    {false, R"ts(let x = new A<T>();)ts", true},
    {false, R"ts(let x = new.target;)ts", true},
    {false, R"ts(let x = import.meta.url;)ts", true},
    {false, R"ts(let x = import("./x");)ts", true},
    {false, R"ts(let x = /ab+c/gi.test(s);)ts", true},
    {false, R"ts(let x = a / b / c;)ts", true},
    {false, R"ts(let x = `a${`b${c}`}d`;)ts", true},
    {false, R"ts(let x = tag`\unicode`;)ts", true},
    {false, R"ts(let x = `\unicode`;)ts", false},
    {false, R"ts(let x = 0x1F_FF + 0b1010 + 0o17 + 1_000.5e-3 + 10n;)ts", true},
    {false, R"ts(let x = 017;)ts", false},
    {false, R"ts(let x = 08;)ts", false},
    {false, R"ts(let x = 1_;)ts", false},
    {false, R"ts(let x = 1__0;)ts", false},
    {false, R"ts(let x = 3in x;)ts", false},
    {false, R"ts(let x = "\01";)ts", false},
    {false, R"ts(let x = "\8";)ts", false},
    {false, R"ts(let x = "unterminated)ts", false},
    {false, R"ts(let x = 'a\
b';)ts",
     true},
    {false, R"ts(let x = /unterminated)ts", false},
    {false, R"ts(/* unterminated)ts", false},
    {false,
     R"ts(let x = { a, b: 1, ...c, [d]: 2, get e() { return 1 }, set e(v) {}, async *f() {} };)ts",
     true},
    {false, R"ts(let { a, b: { c = 1 }, ...d } = e;)ts", true},
    {false, R"ts([a, , b = 1, ...c] = d;)ts", true},
    {false, R"ts(({ a, b } = c);)ts", true},
    {false, R"ts(let x: [a: string, b?: number, ...c: boolean[]];)ts", true},
    {false, R"ts(let x: [string, number?, ...boolean[]];)ts", true},
    {false, R"ts(function f(this: Window, ...args: any[]) {})ts", true},
    {false, R"ts(function assert(x: unknown): asserts x is string {})ts", true},
    {false, R"ts(function isS(x: unknown): x is string { return true })ts", true},
    {false, R"ts(let x: unique symbol;)ts", true},
    {false, R"ts(let x: readonly string[];)ts", true},
    {false, R"ts(let x: abstract new () => void;)ts", true},
    {false, R"ts(let x: A | () => void;)ts", false},
    {false, R"ts(let x: keyof typeof y;)ts", true},
    {false, R"ts(let x: A<>;)ts", true},
    {false, R"ts(class A extends B<T> implements C, D {})ts", true},
    {false,
     R"ts(interface A extends B, C<D> { (): void; new (x: number): A; m?(): void; readonly [k: string]: any })ts",
     true},
    {false, R"ts(label: for (;;) { break label; continue label; })ts", true},
    {false, R"ts(if (a) b; else if (c) d; else e;)ts", true},
    {false, R"ts(do x; while (y) z;)ts", true},
    {false, R"ts(switch (x) { case 1: case 2: y; break; default: z })ts", true},
    {false, R"ts(try { a } catch { b } finally { c })ts", true},
    {false, R"ts(try { a } catch (e: unknown) { b })ts", true},
    {false, R"ts(try { a })ts", false},
    {false, R"ts(with (a) b;)ts", true},
    {false, R"ts(let x = yield;)ts", true},
    {false, R"ts(function* g() { yield; yield* h(); const x = yield 1; })ts", true},
    {false, R"ts(async function f() { await x; for await (const y of z) ; })ts", true},
    {false, R"ts(let x = a ?? b;)ts", true},
    {false, R"ts(a ||= b; c &&= d; e ??= f; g **= 2; h >>>= 1;)ts", true},
    {false, R"ts(let x = -1 ** 2;)ts", false},
    {false, R"ts(let x = (-1) ** 2;)ts", true},
    {false, R"ts(let x = #a in b;)ts", true},
    {false, R"ts(class A { #x = 1; m() { return #x in this; } })ts", true},
    {false, R"ts(let x = { a: 1 } as { a: number };)ts", true},
    {false, R"ts(let x = <any>y as string;)ts", true},
    {false, R"ts(var;)ts", true},
    {false, R"ts(let)ts", true},
    {false, R"ts(class { })ts", true},
    {false, R"ts(export default class { })ts", true},
    {false, R"ts(function f(a, ) {})ts", true},
    {false, R"ts(let x = a
?.b;)ts",
     true},
    {false, R"ts(a
`b`)ts",
     true},
    {false, R"ts(let x = f(...a, ...b,);)ts", true},
    {false, R"ts(let x: typeof a.b<c>;)ts", true},
    {false, R"ts(let x = a < (b) > c;)ts", true},
    {false, R"ts(x = y => z => w;)ts", true},
    {false, R"ts(let x = function* () {};)ts", true},
    {false, R"ts(class A { get; set; static; async; })ts", true},
    {false, R"ts(class A { get
x() {} })ts",
     true},
    {false, R"ts(class A { static
x() {} })ts",
     true},
    {false, R"ts(declare abstract class A {})ts", true},
    {false, R"ts(export declare namespace N {})ts", true},
    {false, R"ts(export default interface I {})ts", true},
    {false, R"ts(export { a as default, b as "c" } from "x";)ts", true},
    {false, R"ts(export {};)ts", true},
    {false, R"ts(import {} from "x";)ts", true},
    {false, R"ts(import "x";)ts", true},
    {false, R"ts(if (a) function f() {})ts", true},
    {false, R"ts(let x = a ? b : c ? d : e;)ts", true},
    {false, R"ts(let x = a?.b`c`;)ts", true},
    {false, R"ts(let x = super.x;)ts", true},
    {false, R"ts(let f = (a = 1, { b }: T = {}, [c]: U = []) => 0;)ts", true},
    {false, R"ts(let f = ([a, b]) => a;)ts", true},
    {false, R"ts(let f = ({ a }) => a;)ts", true},
    {false, R"ts(let f = (...a) => a;)ts", true},
    {false, R"ts(let x = (a);)ts", true},
    {false, R"ts(let x = (a, b);)ts", true},
    {false, R"ts(let x = ();)ts", false},
    {false, R"ts(let x = (a) => ;)ts", false},
    {false, R"ts(let x = a => { };)ts", true},
    {false, R"ts(let x = async function () {};)ts", true},
    {false, R"ts(let x = class extends Y {};)ts", true},
    {false, R"ts(@d class A { @e() m(@f x) {} })ts", true},
    {false, R"ts(let o = { if: 1, class: 2, new: 3 };)ts", true},
    {false, R"ts(o.if = o.class;)ts", true},
    {false, R"ts(let x: string.foo;)ts", true},
    {false, R"ts(type A = { a: 1, b: 2; c: 3 };)ts", true},
    {false, R"ts(type A<T extends unknown[] = []> = T;)ts", true},
    {false, R"ts(function f<const T>(x: T) {})ts", true},
    {false, R"ts(let x = f<string>`a`;)ts", true},
    {false, R"ts(a
<b>c)ts",
     true},
    {false, R"ts(let x = 1 < 2 > 3;)ts", true},
    {true, R"ts(let x = <div className="a" {...p} b={1}>text {x} <span /></div>;)ts", true},
    {true, R"ts(let x = <></>;)ts", true},
    {true, R"ts(let x = <a.b.c />;)ts", true},
    {true, R"ts(let x = <a:b c:d="e" />;)ts", true},
    {true, R"ts(let x = <T,>(a: T) => a;)ts", true},
    {true, R"ts(let x = <T extends unknown>(a: T) => a;)ts", true},
    {true, R"ts(let x = <T>(a: T) => a;)ts", false},
    {true, R"ts(let x = <div>a > b</div>;)ts", false},
    {true, R"ts(let x = <div>a } b</div>;)ts", false},
    {true, R"ts(let x = <div></span>;)ts", false},
    {true, R"ts(let x = <div data-x-y="1" aria-label={"a"} />;)ts", true},
    {true, R"ts(let x = <div>{/* comment */}</div>;)ts", true},
    {true, R"ts(let x = <div>{...children}</div>;)ts", true},
    {true, R"ts(let x = <Comp<string> prop="a" />;)ts", true},
    {true, R"ts(let x = <div>&amp; &lt; &#65; &#x42;</div>;)ts", true},
    {true, R"ts(let x = <a /><b />;)ts", false},
    {true, R"ts(let x = y as any;)ts", true},
    {true, R"ts(let x = <any>y;)ts", false},
};

TEST(TsParser, AcceptsExactlyWhatTheCompilerAccepts) {
  for (const AcceptCase& c : kAcceptCases) {
    Arena arena;
    ParseResult r = parse_typescript(c.source, ts_source(c.jsx), arena);
    EXPECT_EQ(!r.gave_up, c.accepted)
        << (c.jsx ? "[tsx] " : "[ts] ") << c.source
        << (r.diagnostics.empty() ? "" : "\n  " + r.diagnostics[0].message);
    if (r.gave_up) {
      EXPECT_TRUE(r.program->body.empty());
      EXPECT_FALSE(r.diagnostics.empty());
    }
  }
}

struct ShapeCase {
  bool jsx;
  const char* source;
  const char* shape;
};

const ShapeCase kShapeCases[] = {
    {false, R"ts(@d export class A {})ts",
     "ExportNamedDeclaration[3,20](ClassDeclaration[10,20](Decorator[0,2](Identifier[1,2]) "
     "Identifier[16,17] ClassBody[18,20]))"},
    {false, R"ts(export @d class B {})ts",
     "ExportNamedDeclaration[0,20](ClassDeclaration[7,20](Decorator[7,9](Identifier[8,9]) "
     "Identifier[16,17] ClassBody[18,20]))"},
    {false, R"ts(export default async function f() {})ts",
     "ExportDefaultDeclaration[0,36](FunctionDeclaration[15,36](Identifier[30,31] "
     "BlockStatement[34,36]))"},
    {false, R"ts(let x = (a);)ts",
     "VariableDeclaration[0,12](VariableDeclarator[4,11](Identifier[4,5] "
     "ParenthesizedExpression[8,11](Identifier[9,10])))"},
    {false, R"ts(let x = a?.b!.c;)ts",
     "VariableDeclaration[0,16](VariableDeclarator[4,15](Identifier[4,5] "
     "ChainExpression[8,15](MemberExpression[8,15](TSNonNullExpression[8,13](MemberExpression[8,12]"
     "(Identifier[8,9] Identifier[11,12])) Identifier[14,15]))))"},
    {false, R"ts(let x = a?.b<T>(c);)ts",
     "VariableDeclaration[0,19](VariableDeclarator[4,18](Identifier[4,5] "
     "ChainExpression[8,18](CallExpression[8,18](MemberExpression[8,12](Identifier[8,9] "
     "Identifier[11,12]) "
     "TSTypeParameterInstantiation[12,15](TSTypeReference[13,14](Identifier[13,14])) "
     "Identifier[16,17]))))"},
    {false, R"ts(let f = <T,>(a: T): T => a;)ts",
     "VariableDeclaration[0,27](VariableDeclarator[4,26](Identifier[4,5] "
     "ArrowFunctionExpression[8,26](TSTypeParameterDeclaration[8,12](TSTypeParameter[9,10]("
     "Identifier[9,10])) "
     "Identifier[13,17](TSTypeAnnotation[14,17](TSTypeReference[16,17](Identifier[16,17]))) "
     "TSTypeAnnotation[18,21](TSTypeReference[20,21](Identifier[20,21])) Identifier[25,26])))"},
    {false, R"ts(function f(x: (A | B), ...r: T[]): x is A {})ts",
     "FunctionDeclaration[0,44](Identifier[9,10] "
     "Identifier[11,21](TSTypeAnnotation[12,21](TSUnionType[15,20](TSTypeReference[15,16]("
     "Identifier[15,16]) TSTypeReference[19,20](Identifier[19,20])))) "
     "RestElement[23,32](Identifier[26,27] "
     "TSTypeAnnotation[27,32](TSArrayType[29,32](TSTypeReference[29,30](Identifier[29,30])))) "
     "TSTypeAnnotation[33,41](TSTypePredicate[35,41](Identifier[35,36] "
     "TSTypeAnnotation[40,41](TSTypeReference[40,41](Identifier[40,41])))) BlockStatement[42,44])"},
    {false, R"ts(class C { constructor(private x = 1) {} m?(): void; })ts",
     "ClassDeclaration[0,53](Identifier[6,7] "
     "ClassBody[8,53](MethodDefinition[10,39](Identifier[10,21] "
     "FunctionExpression[21,39](TSParameterProperty[22,35](AssignmentPattern[30,35](Identifier[30,"
     "31] Literal[34,35])) BlockStatement[37,39])) MethodDefinition[40,51](Identifier[40,41] "
     "TSEmptyBodyFunctionExpression[42,51](TSTypeAnnotation[44,50](TSVoidKeyword[46,50])))))"},
    {false, R"ts(type N = [a: string, b?: number, ...c: d[]];)ts",
     "TSTypeAliasDeclaration[0,44](Identifier[5,6] "
     "TSTupleType[9,43](TSNamedTupleMember[10,19](Identifier[10,11] TSStringKeyword[13,19]) "
     "TSNamedTupleMember[21,31](Identifier[21,22] TSNumberKeyword[25,31]) "
     "TSRestType[33,42](TSNamedTupleMember[36,42](Identifier[36,37] "
     "TSArrayType[39,42](TSTypeReference[39,40](Identifier[39,40]))))))"},
    {false, R"ts(let { a, b: [c] = d, ...e } = f;)ts",
     "VariableDeclaration[0,32](VariableDeclarator[4,31](ObjectPattern[4,27](Property[6,7]("
     "Identifier[6,7] Identifier[6,7]) Property[9,19](Identifier[9,10] "
     "AssignmentPattern[12,19](ArrayPattern[12,15](Identifier[13,14]) Identifier[18,19])) "
     "RestElement[21,25](Identifier[24,25])) Identifier[30,31]))"},
    {false, R"ts([a, , ...b] = c;)ts",
     "ExpressionStatement[0,16](AssignmentExpression[0,15](ArrayPattern[0,11](Identifier[1,2] _ "
     "RestElement[6,10](Identifier[9,10])) Identifier[14,15]))"},
    {false, R"ts(namespace A.B { })ts",
     "TSModuleDeclaration[0,17](TSQualifiedName[10,13](Identifier[10,11] Identifier[12,13]) "
     "TSModuleBlock[14,17])"},
    {false, R"ts(enum E { A = 1, "b" })ts",
     "TSEnumDeclaration[0,21](Identifier[5,6] TSEnumBody[7,21](TSEnumMember[9,14](Identifier[9,10] "
     "Literal[13,14]) TSEnumMember[16,19](Literal[16,19])))"},
    {false, R"ts(import d, { type A, b as c } from "m" with { type: "json" };)ts",
     "ImportDeclaration[0,60](ImportDefaultSpecifier[7,8](Identifier[7,8]) "
     "ImportSpecifier[12,18](Identifier[17,18] Identifier[17,18]) "
     "ImportSpecifier[20,26](Identifier[20,21] Identifier[25,26]) Literal[34,37] "
     "ImportAttribute[45,57](Identifier[45,49] Literal[51,57]))"},
    {false, R"ts(for (const [k, v] of m) ;)ts",
     "ForOfStatement[0,25](VariableDeclaration[5,17](VariableDeclarator[11,17](ArrayPattern[11,17]("
     "Identifier[12,13] Identifier[15,16]))) Identifier[21,22] EmptyStatement[24,25])"},
    {false, R"ts(let t = tag`a${b}c`;)ts",
     "VariableDeclaration[0,20](VariableDeclarator[4,19](Identifier[4,5] "
     "TaggedTemplateExpression[8,19](Identifier[8,11] "
     "TemplateLiteral[11,19](TemplateElement[11,15] TemplateElement[16,19] Identifier[15,16]))))"},
    {true, R"ts(let x = <a.b c="d" {...e}>f{g}<h /></a.b>;)ts",
     "VariableDeclaration[0,42](VariableDeclarator[4,41](Identifier[4,5] "
     "JSXElement[8,41](JSXOpeningElement[8,26](JSXMemberExpression[9,12](JSXIdentifier[9,10] "
     "JSXIdentifier[11,12]) JSXAttribute[13,18](JSXIdentifier[13,14] Literal[15,18]) "
     "JSXSpreadAttribute[19,25](Identifier[23,24])) JSXText[26,27] "
     "JSXExpressionContainer[27,30](Identifier[28,29]) "
     "JSXElement[30,35](JSXOpeningElement[30,35](JSXIdentifier[31,32])) "
     "JSXClosingElement[35,41](JSXMemberExpression[37,40](JSXIdentifier[37,38] "
     "JSXIdentifier[39,40])))))"},
    // Chains built from their end after a loop: the same trees as by recursion.
    {false, R"ts(x = a ? b : c ? d : e;)ts",
     "ExpressionStatement[0,22](AssignmentExpression[0,21](Identifier[0,1] "
     "ConditionalExpression[4,21](Identifier[4,5] Identifier[8,9] "
     "ConditionalExpression[12,21](Identifier[12,13] Identifier[16,17] "
     "Identifier[20,21]))))"},
    {false, R"ts(a = b = c ? d : e = f;)ts",
     "ExpressionStatement[0,22](AssignmentExpression[0,21](Identifier[0,1] "
     "AssignmentExpression[4,21](Identifier[4,5] "
     "ConditionalExpression[8,21](Identifier[8,9] Identifier[12,13] "
     "AssignmentExpression[16,21](Identifier[16,17] Identifier[20,21])))))"},
    {false, R"ts(x = a ? b = c : d;)ts",
     "ExpressionStatement[0,18](AssignmentExpression[0,17](Identifier[0,1] "
     "ConditionalExpression[4,17](Identifier[4,5] "
     "AssignmentExpression[8,13](Identifier[8,9] Identifier[12,13]) "
     "Identifier[16,17])))"},
    {false, R"ts([a] = b += c;)ts",
     "ExpressionStatement[0,13](AssignmentExpression[0,12](ArrayPattern[0,3](Identifier[1,2]) "
     "AssignmentExpression[6,12](Identifier[6,7] Identifier[11,12])))"},
    {false, R"ts(x = a ** b ** -c;)ts",
     "ExpressionStatement[0,17](AssignmentExpression[0,16](Identifier[0,1] "
     "BinaryExpression[4,16](Identifier[4,5] BinaryExpression[9,16](Identifier[9,10] "
     "UnaryExpression[14,16](Identifier[15,16])))))"},
    {false, R"ts(x = a ** b * c ** d;)ts",
     "ExpressionStatement[0,20](AssignmentExpression[0,19](Identifier[0,1] "
     "BinaryExpression[4,19](BinaryExpression[4,10](Identifier[4,5] Identifier[9,10]) "
     "BinaryExpression[13,19](Identifier[13,14] Identifier[18,19]))))"},
    {false, R"ts(if (a) ; else if (b) ; else c;)ts",
     "IfStatement[0,30](Identifier[4,5] EmptyStatement[7,8] "
     "IfStatement[14,30](Identifier[18,19] EmptyStatement[21,22] "
     "ExpressionStatement[28,30](Identifier[28,29])))"},
    {false, R"ts(type T = A extends B ? C : D extends E ? F : G;)ts",
     "TSTypeAliasDeclaration[0,47](Identifier[5,6] "
     "TSConditionalType[9,46](TSTypeReference[9,10](Identifier[9,10]) "
     "TSTypeReference[19,20](Identifier[19,20]) "
     "TSTypeReference[23,24](Identifier[23,24]) "
     "TSConditionalType[27,46](TSTypeReference[27,28](Identifier[27,28]) "
     "TSTypeReference[37,38](Identifier[37,38]) "
     "TSTypeReference[41,42](Identifier[41,42]) "
     "TSTypeReference[45,46](Identifier[45,46]))))"},
    {true, R"ts(let x = <>{}</>;)ts",
     "VariableDeclaration[0,16](VariableDeclarator[4,15](Identifier[4,5] "
     "JSXFragment[8,15](JSXOpeningFragment[8,10] "
     "JSXExpressionContainer[10,12](JSXEmptyExpression[11,11]) JSXClosingFragment[12,15])))"},
};

TEST(TsParser, BuildsTypescriptEstreeShapesWithExactSpans) {
  for (const ShapeCase& c : kShapeCases) {
    Arena arena;
    ParseResult r = parse_typescript(c.source, ts_source(c.jsx), arena);
    ASSERT_FALSE(r.gave_up) << c.source;
    EXPECT_EQ(body_shape(r.program), c.shape) << c.source;
  }
}

std::string dump_of(std::string_view src, bool jsx = false, bool drop_parens = false) {
  Arena arena;
  ParseResult r = parse_typescript(src, ts_source(jsx), arena);
  EXPECT_FALSE(r.gave_up) << src;
  std::string out;
  DumpOptions opts;
  opts.drop_parentheses = drop_parens;
  dump_json(r.program, out, opts);
  return out;
}

TEST(TsParser, ScalarFieldsFollowTypescriptEstree) {
  struct Case {
    const char* source;
    const char* fragment;
  } cases[] = {
      {"export declare const x: number;", R"("exportKind":"type")"},
      {"export const x = 1;", R"("exportKind":"value")"},
      {"let x = a ?? b;", R"("type":"LogicalExpression","range":[8,14],"operator":"??")"},
      {"x **= 2;", R"("operator":"**=")"},
      {"abstract class A { protected abstract m(): void; }",
       R"("type":"TSAbstractMethodDefinition")"},
      {"abstract class A { protected abstract m(): void; }", R"("accessibility":"protected")"},
      {"class A { static accessor x = 1; }", R"("type":"AccessorProperty")"},
      {"class A { static accessor x = 1; }", R"("static":true)"},
      {"type M = { -readonly [K in T]+?: K };", R"("optional":"+","readonly":"-")"},
      {"type M = { [K in T]: K };", R"("optional":false,"readonly":false)"},
      {"interface I<in out T> {}", R"("in":true,"out":true,"const":false)"},
      {"function f<const T>() {}", R"("const":true)"},
      {"declare global {}", R"("kind":"global","declare":true,"global":true)"},
      {"module M {}", R"("kind":"module")"},
      {"await using x = y;", R"("kind":"await using")"},
      {"import defer * as ns from 'm';", R"("phase":"defer")"},
      {"export type * from 'm';",
       R"("type":"ExportAllDeclaration","range":[0,23],"exported":null)"},
      {"'use strict'; x;", R"("directive":"use strict")"},
      {"function* g() { yield* h(); }", R"("delegate":true)"},
      {"let r = /a[/]b/gi;", R"("regex":{"pattern":"a[/]b","flags":"gi"})"},
      {"let x = import('m', { with: {} });", R"("type":"ImportExpression")"},
      {"let x = a satisfies B;", R"("type":"TSSatisfiesExpression")"},
      {"let x: unique symbol;", R"("operator":"unique")"},
      {"function f(): asserts this is T {}",
       R"("parameterName":{"type":"TSThisType","range":[22,26]})"},
      {"function f(): asserts this is T {}", R"("asserts":true)"},
  };
  for (const auto& c : cases)
    EXPECT_NE(dump_of(c.source).find(c.fragment), std::string::npos) << c.source << "\n"
                                                                     << dump_of(c.source);
}

TEST(TsParser, KeepsParenthesesAsNodesUnlessTheDumpDropsThem) {
  std::string kept = dump_of("let x = ((a)) + b;");
  EXPECT_NE(
      kept.find(
          R"("type":"ParenthesizedExpression","range":[8,13],"expression":{"type":"ParenthesizedExpression","range":[9,12])"),
      std::string::npos);
  std::string dropped = dump_of("let x = ((a)) + b;", false, true);
  EXPECT_EQ(dropped.find("ParenthesizedExpression"), std::string::npos);
  EXPECT_NE(dropped.find(R"("left":{"type":"Identifier","range":[10,11])"), std::string::npos);
}

TEST(TsParser, ParenthesesOptionOffBuildsNoParenthesizedNodes) {
  Arena arena;
  ParseOptions opts;
  opts.keep_parentheses = false;
  ParseResult r = parse_typescript("let x = ((a)) + b;", ts_source(false), arena, opts);
  ASSERT_FALSE(r.gave_up);
  std::string out;
  dump_json(r.program, out);
  EXPECT_EQ(out.find("ParenthesizedExpression"), std::string::npos);
  EXPECT_NE(out.find(R"("type":"BinaryExpression","range":[8,17])"), std::string::npos);
}

TEST(TsParser, TopLevelAwaitIsAnOperatorOnlyInModules) {
  struct Case {
    const char* source;
    const char* fragment;
  } cases[] = {
      {"await (x);",
       R"("type":"CallExpression","range":[0,9],"callee":{"type":"Identifier","range":[0,5],"name":"await")"},
      {"export {}; await (x);", R"("type":"AwaitExpression","range":[11,20])"},
      {"import 'm'; await [1];", R"("type":"AwaitExpression","range":[12,21])"},
  };
  for (const auto& c : cases)
    EXPECT_NE(dump_of(c.source).find(c.fragment), std::string::npos) << c.source;
}

TEST(TsParser, ReturnOutsideAFunctionIsADiagnosticNotAGiveUp) {
  Arena arena;
  ParseResult r = parse_typescript("return 1;", ts_source(false), arena);
  EXPECT_FALSE(r.gave_up);
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.program->body.size(), 1u);
  ParseResult inside = parse_typescript("function f() { return 1; }", ts_source(false), arena);
  EXPECT_TRUE(inside.diagnostics.empty());
}

TEST(TsParser, JsxOnlyWhenTheSourceTypeSaysSo) {
  Arena arena;
  EXPECT_TRUE(parse_typescript("let x = <div />;", ts_source(false), arena).gave_up);
  EXPECT_FALSE(parse_typescript("let x = <div />;", ts_source(true), arena).gave_up);
  // A type assertion in .ts is JSX in .tsx.
  EXPECT_FALSE(parse_typescript("let x = <T>y;", ts_source(false), arena).gave_up);
  EXPECT_TRUE(parse_typescript("let x = <T>y;", ts_source(true), arena).gave_up);
}

using testing::LOOP_STACK;
using testing::on_stack;
using testing::repeat;
using testing::SMALL_STACK;

struct Parsed {
  bool gave_up = true;
  std::string message;
  std::size_t depth = 0;  // of the tree
};

Parsed parse_on(std::size_t stack, const std::string& src, bool jsx) {
  Parsed out;
  on_stack(stack, [&] {
    Arena arena;
    ParseResult r = parse_typescript(src, ts_source(jsx), arena);
    out.gave_up = r.gave_up;
    if (!r.diagnostics.empty()) out.message = r.diagnostics.front().message;
    out.depth = tree_depth(r.program);
  });
  return out;
}

// A file that nests one construct `n` deep.
struct NestCase {
  const char* what;
  std::string (*file)(int n);
  bool jsx = false;
  bool in_tree = true;  // false: the tree keeps no node for the level (parenthesized types)
};

const NestCase kNestCases[] = {
    {"parentheses", [](int n) { return "let x = " + repeat("(", n) + "x" + repeat(")", n) + ";"; }},
    {"array literal", [](int n) { return "let x = " + repeat("[", n) + repeat("]", n) + ";"; }},
    {"object literal",
     [](int n) { return "let x = " + repeat("{a:", n) + "1" + repeat("}", n) + ";"; }},
    {"call argument", [](int n) { return "f(" + repeat("f(", n) + repeat(")", n) + ");"; }},
    {"index", [](int n) { return "a" + repeat("[a", n) + repeat("]", n) + ";"; }},
    {"new", [](int n) { return "let x = " + repeat("new ", n) + "A;"; }},
    {"unary", [](int n) { return "let x = " + repeat("!", n) + "a;"; }},
    {"type assertion", [](int n) { return "let x = " + repeat("<T>", n) + "a;"; }},
    {"arrow", [](int n) { return "let x = " + repeat("a => ", n) + "a;"; }},
    {"arrow with a block",
     [](int n) { return "let x = " + repeat("() => { return ", n) + "1" + repeat("}", n) + ";"; }},
    {"consequent", [](int n) { return "let x = " + repeat("a ? ", n) + "a" + repeat(" : a", n); }},
    {"template", [](int n) { return "let x = " + repeat("`${", n) + "1" + repeat("}`", n) + ";"; }},
    {"decorators",
     [](int n) { return "let x = " + repeat("@", n) + "d" + repeat(" class {}", n) + ";"; }},
    {"class in a method", [](int n) { return repeat("class C { m() { ", n) + repeat("} }", n); }},
    {"block", [](int n) { return repeat("{", n) + repeat("}", n); }},
    {"if", [](int n) { return repeat("if (a) ", n) + ";"; }},
    {"if with a block", [](int n) { return repeat("if (a) {", n) + repeat("}", n); }},
    {"else block", [](int n) { return repeat("if (a) {} else {", n) + repeat("}", n); }},
    {"labels", [](int n) { return repeat("a: ", n) + ";"; }},
    {"function", [](int n) { return repeat("function f() {", n) + repeat("}", n); }},
    {"namespace", [](int n) { return repeat("namespace N {", n) + repeat("}", n); }},
    {"object pattern",
     [](int n) { return "let " + repeat("{a:", n) + "b" + repeat("}", n) + " = c;"; }},
    {"array parameter",
     [](int n) { return "function f(" + repeat("[", n) + "a" + repeat("]", n) + ") {}"; }},
    {"arrow parameter",
     [](int n) { return "let x = (" + repeat("[", n) + "a" + repeat("]", n) + ") => 1;"; }},
    {"type arguments",
     [](int n) { return "let x: " + repeat("A<", n) + "B" + repeat(">", n) + ";"; }},
    {"parenthesized type",
     [](int n) { return "let x: " + repeat("(", n) + "A" + repeat(")", n) + ";"; }, false, false},
    {"object type",
     [](int n) { return "let x: " + repeat("{ a: ", n) + "1" + repeat(" }", n) + ";"; }},
    {"tuple type", [](int n) { return "let x: " + repeat("[", n) + "A" + repeat("]", n) + ";"; }},
    {"function type", [](int n) { return "let x: " + repeat("() => ", n) + "A;"; }},
    {"keyof", [](int n) { return "let x: " + repeat("keyof ", n) + "A;"; }},
    {"JSDoc non-null type", [](int n) { return "let x: " + repeat("!", n) + "A;"; }},
    {"check type",
     [](int n) {
       return "let x: " + repeat("(", n) + "A" + repeat(" extends B ? C : D)", n) + ";";
     }},
    {"JSX element", [](int n) { return "let x = " + repeat("<a>", n) + repeat("</a>", n) + ";"; },
     true},
    {"JSX expression",
     [](int n) { return "let x = " + repeat("<a>{", n) + "1" + repeat("}</a>", n) + ";"; }, true},
};

// Every construct nests 1,000 deep, on a stack far too small to hold that without moving to
// fresh ones, and the tree keeps the whole nest.
TEST(TsParser, AcceptsAThousandLevelsOfEveryConstructOnAnyStack) {
  for (const NestCase& c : kNestCases) {
    Parsed p = parse_on(SMALL_STACK, c.file(1000), c.jsx);
    EXPECT_FALSE(p.gave_up) << c.what << ": " << p.message;
    if (c.in_tree) {
      EXPECT_GT(p.depth, 1000u) << c.what;
    }
  }
}

// Beyond the limit the parse gives up for the depth, without overflowing a small stack: a
// syntax error, not a crash. (`new new ...`, `@@...` and the JSDoc `!!...T` used to recurse
// without any limit and crashed on large inputs.)
TEST(TsParser, GivesUpBeyondTheNestingLimitOnAnyStack) {
  for (const NestCase& c : kNestCases) {
    Parsed p = parse_on(SMALL_STACK, c.file(100000), c.jsx);
    EXPECT_TRUE(p.gave_up) << c.what;
    EXPECT_EQ(p.message, "Nesting is too deep.") << c.what;
  }
}

// A statement and its initialiser take two levels, each parenthesis one more.
TEST(TsParser, NestingLimitCountsLevels) {
  auto parens = [](int n) { return "let x = " + repeat("(", n) + "x" + repeat(")", n) + ";"; };
  EXPECT_FALSE(parse_on(SMALL_STACK, parens(kMaxDepth - 2), false).gave_up);
  EXPECT_TRUE(parse_on(SMALL_STACK, parens(kMaxDepth - 1), false).gave_up);
}

// Chains nest in the tree but not in the source: read in loops, they have no limit and need no
// stack. `n` links each; on LOOP_STACK, recursing once per link overflows long before
// kChainLinks.
constexpr int kChainLinks = 20000;
struct ChainCase {
  const char* what;
  std::string (*file)(int n);
  bool jsx = false;
};

const ChainCase kChainCases[] = {
    {"+", [](int n) { return "let x = a" + repeat(" + a", n) + ";"; }},
    {"string concatenation", [](int n) { return "let x = 'a'" + repeat(" + 'a'", n) + ";"; }},
    {"&&", [](int n) { return "let x = a" + repeat(" && a", n) + ";"; }},
    {"??", [](int n) { return "let x = a" + repeat(" ?? a", n) + ";"; }},
    {"mixed precedence", [](int n) { return "let x = a" + repeat(" + a * a - a", n) + ";"; }},
    {"**", [](int n) { return "let x = a" + repeat(" ** a", n) + ";"; }},
    {"as", [](int n) { return "let x = a" + repeat(" as T", n) + ";"; }},
    {"member", [](int n) { return "let x = a" + repeat(".b", n) + ";"; }},
    {"method call", [](int n) { return "let x = a" + repeat(".b()", n) + ";"; }},
    {"optional chain", [](int n) { return "let x = a" + repeat("?.b", n) + ";"; }},
    {"index", [](int n) { return "let x = a" + repeat("[0]", n) + ";"; }},
    {"call", [](int n) { return "let x = f" + repeat("()", n) + ";"; }},
    {"non-null", [](int n) { return "let x = a" + repeat("!", n) + ";"; }},
    {"tagged template", [](int n) { return "let x = a" + repeat("`b`", n) + ";"; }},
    {"conditional", [](int n) { return "let x = " + repeat("a ? a : ", n) + "a;"; }},
    {"assignment", [](int n) { return repeat("a = ", n) + "a;"; }},
    {"else if", [](int n) { return "if (a) {}" + repeat(" else if (a) {}", n); }},
    {"array type", [](int n) { return "let x: A" + repeat("[]", n) + ";"; }},
    {"indexed access type", [](int n) { return "let x: A" + repeat("[K]", n) + ";"; }},
    {"qualified name", [](int n) { return "let x: A" + repeat(".B", n) + ";"; }},
    {"conditional type", [](int n) { return "let x: " + repeat("A extends B ? C : ", n) + "D;"; }},
    {"namespace name", [](int n) { return "namespace A" + repeat(".B", n) + " {}"; }},
    {"JSX member name", [](int n) { return "let x = <a" + repeat(".b", n) + " />;"; }, true},
};

TEST(TsParser, ChainsOfAnyLengthAreReadInLoops) {
  for (const ChainCase& c : kChainCases) {
    Parsed p = parse_on(LOOP_STACK, c.file(kChainLinks), c.jsx);
    EXPECT_FALSE(p.gave_up) << c.what << ": " << p.message;
    EXPECT_GT(p.depth, std::size_t{kChainLinks}) << c.what;
  }
}

// Each of these makes a speculative parse look at the whole rest of the nest; looking at it
// again on every level took time exponential (or worse than quadratic) in the nesting, which a
// test runner only sees as a hang.
TEST(TsParser, SpeculativeParsesDoNotRepeatThemselvesPerLevel) {
  struct Case {
    std::string source;
    bool accepted;
  };
  const Case cases[] = {
      {"let x = " + repeat("async(", 200) + "a;", false},
      {"let x = " + repeat("async(", 200) + "a" + repeat(")", 200) + ";", true},
      {"type A<T> = " + repeat("T extends (infer U extends (", 60) + "B;", false},
      {"let x = " + repeat("F<(_=", 60) + "a;", false},
      {"let x = " + repeat("F<((?(_?=", 60) + "a;", false},
      {"let x = " + repeat("F<G<(", 60) + "a" + repeat(")", 60) + ";", true},
  };
  for (const Case& c : cases) {
    Arena arena;
    EXPECT_EQ(!parse_typescript(c.source, ts_source(false), arena).gave_up, c.accepted)
        << c.source.substr(0, 40);
  }
}

TEST(TsParser, SourceTypeFromFileName) {
  struct Case {
    const char* path;
    bool known;
    Language language;
    ModuleKind module;
    bool jsx;
  } cases[] = {
      {"a/b.ts", true, Language::TypeScript, ModuleKind::Unambiguous, false},
      {"b.tsx", true, Language::TypeScript, ModuleKind::Unambiguous, true},
      {"b.mts", true, Language::TypeScript, ModuleKind::Module, false},
      {"b.cts", true, Language::TypeScript, ModuleKind::CommonJS, false},
      {"lib.dom.d.ts", true, Language::Declaration, ModuleKind::Unambiguous, false},
      {"x.d.mts", true, Language::Declaration, ModuleKind::Module, false},
      {"styles.d.css.ts", true, Language::Declaration, ModuleKind::Unambiguous, false},
      {"dir.d/x.ts", true, Language::TypeScript, ModuleKind::Unambiguous, false},
      {"b.js", false, {}, {}, false},
      {"b", false, {}, {}, false},
      {"", false, {}, {}, false},
      {".ts", false, {}, {}, false},
  };
  for (const auto& c : cases) {
    auto st = source_type_from_path(c.path);
    ASSERT_EQ(st.has_value(), c.known) << c.path;
    if (!st) continue;
    EXPECT_EQ(st->language, c.language) << c.path;
    EXPECT_EQ(st->module, c.module) << c.path;
    EXPECT_EQ(st->jsx, c.jsx) << c.path;
  }
}

TEST(TsParser, ProgramSourceTypeFollowsTopLevelModuleSyntax) {
  struct Case {
    const char* source;
    const char* type;
  } cases[] = {
      {"let x = 1;", "script"},
      {"import x from 'm';", "module"},
      {"export {};", "module"},
      {"declare module 'm' { export const x: number; }", "script"},
      {"let u = import.meta.url;", "module"},
      {"import x = require('m');", "module"},
      {"import x = A.B;", "script"},
  };
  for (const auto& c : cases) {
    Arena arena;
    ParseResult r = parse_typescript(c.source, ts_source(false), arena);
    ASSERT_FALSE(r.gave_up) << c.source;
    EXPECT_EQ(r.program->sourceType, c.type) << c.source;
  }
}

}  // namespace
}  // namespace ts_canon

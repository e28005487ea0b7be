// The analysis of function definitions: accepted shapes, placeholder numbering per text,
// Type-3 lines and the statement stream.
#include "ts_canon/analyze.h"

#include <gtest/gtest.h>

#include "ts_test_util.h"

namespace ts_canon {
namespace {

using Stream = std::vector<std::pair<std::string, uint16_t>>;

// Flattens the statement stream into (text, depth) pairs so that a whole stream can be compared
// with one EXPECT_EQ.
Stream stream_of(const CanonBundle& b) {
  Stream out;
  for (const auto& item : b.stmt_stream) out.emplace_back(item.text, item.depth);
  return out;
}

// The stream items after the header, as (text, depth).
Stream body_stream(std::string_view fn_body) {
  // The body is wrapped in function f() { … }. An unaccepted source gives an empty stream.
  auto b = analyze_ts_function("function f() {" + std::string(fn_body) + "}");
  if (!b) return {};
  Stream s = stream_of(*b);
  // The first stream item is the Func header at depth 0, as the tests below show. Erasing it
  // leaves the body statements, whose depths start at 1.
  s.erase(s.begin());
  return s;
}

// Accepted: function declarations, named or anonymous default exports, and a var, let, const or
// using statement whose first declarator is initialized directly with an arrow or function
// expression. Refused: a parenthesized or cast arrow, a first declarator that is not a function,
// export const, classes, overload and declare signatures, method syntax, comment-only text and
// unparsable text.
TEST(TsAnalyze, AcceptedShapes) {
  const std::string_view accepted[] = {
      "function f() {}",           "export function e() {}",  "export default function () {}",
      "const h = (a) => a + 1;",   "let g = function () {};", "using u = () => {};",
      "const n = () => 1, m = 2;",
  };
  for (std::string_view t : accepted) EXPECT_TRUE(analyze_ts_function(t).has_value()) << t;
  const std::string_view refused[] = {
      "const h = (() => 1);",
      "const k = (() => 1) as F;",
      "const n = 1, m = () => {};",
      "export class C {}",
      "export const f = () => {};",
      "class C {}",
      "function f(): void;",
      "declare function f(): void;",
      "render() { go(); }",
      "static load() { go(); }",
      "get size() { return 1; }",
      "// nothing",
      "function (",
  };
  for (std::string_view t : refused) EXPECT_FALSE(analyze_ts_function(t).has_value()) << t;
}

TEST(TsAnalyze, EmptyAndAsyncFunctions) {
  auto f = analyze_ts_function("function f() {}");
  ASSERT_TRUE(f);
  // An empty function has no Type-3 lines, and its stream holds only the header, which omits the
  // body and the gen flag and quotes the async flag.
  EXPECT_TRUE(f->type3_lines.empty());
  EXPECT_EQ(stream_of(*f), (Stream{{"Func('_fn', Params(), 'async=false')", 0}}));
  EXPECT_EQ(f->normalized_text, "Func('_fn', Params(), Block(), async=false gen=false)");
  EXPECT_EQ(f->plain_text, "Func('f', Params(), Block(), async=false gen=false)");
  // 3 is the number of constructors Func, Params and Block in the text.
  EXPECT_EQ(f->size, 3u);

  // The 'use strict' directive produces neither a stream item nor a Type-3 line. Only the return
  // statement appears, at depth 1.
  auto g = analyze_ts_function("async function g() { 'use strict'; return 1; }");
  ASSERT_TRUE(g);
  EXPECT_EQ(stream_of(*g),
            (Stream{{"Func('_fn', Params(), 'async=true')", 0}, {"Return(Num(1))", 1}}));
  EXPECT_EQ(g->type3_lines, std::vector<std::string>{"Return(Num(1))"});
}

TEST(TsAnalyze, ExpressionArrowAndOwnName) {
  auto h = analyze_ts_function("const h = (a) => a + 1;");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->type3_lines, std::vector<std::string>{"Expr(Bin(Id('_v0'), 'Addition', Num(1)))"});
  EXPECT_EQ(stream_of(*h), (Stream{{"Func('_fn', Params(Param(Bind('_v0'), )), 'async=false')", 0},
                                   {"Expr(Bin(Id('_v0'), 'Addition', Num(1)))", 1}}));
  // An expression arrow prints its body as Block(Expr(…)) with expr=true. The declared name h
  // becomes Bind('_fn') inside the Var, while the stream header still reads Func('_fn', …).
  EXPECT_EQ(h->normalized_text,
            "Var('const', [Decl(Bind('_fn'), Arrow(Params(Param(Bind('_v0'), )), "
            "Block(Expr(Bin(Id('_v0'), 'Addition', Num(1)))), async=false gen=false "
            "expr=true))])");
  EXPECT_EQ(h->plain_text,
            "Var('const', [Decl(Bind('h'), Arrow(Params(Param(Bind('a'), )), "
            "Block(Expr(Bin(Id('a'), 'Addition', Num(1)))), async=false gen=false expr=true))])");
  // A named export keeps its name; the recursion keeps the name in Type-3 lines.
  auto e = analyze_ts_function("export function e(n) { return e(n - 1); }");
  ASSERT_TRUE(e);
  // rfind with position 0 is a prefix test: the exported function's normalized text begins with
  // its own name e rather than _fn.
  EXPECT_EQ(e->normalized_text.rfind("Func('e', ", 0), 0u);
  EXPECT_EQ(e->type3_lines,
            std::vector<std::string>{"Return(Call(Id('e'), '', [Bin(Id('_v0'), 'Subtraction', "
                                     "Num(1))]))"});
}

// Stream items share the numbering of the normalized text, where b is _v1, but each Type-3 line
// numbers by its own first appearance. In return b + a, b is met first and becomes _v0.
TEST(TsAnalyze, EachTextNumbersItsOwnPlaceholders) {
  auto f = analyze_ts_function("function f(a, b) { return b + a; }");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->normalized_text,
            "Func('_fn', Params(Param(Bind('_v0'), ), Param(Bind('_v1'), )), "
            "Block(Return(Bin(Id('_v1'), 'Addition', Id('_v0')))), async=false gen=false)");
  EXPECT_EQ(f->type3_lines,
            std::vector<std::string>{"Return(Bin(Id('_v0'), 'Addition', Id('_v1')))"});
  EXPECT_EQ(stream_of(*f)[1].first, "Return(Bin(Id('_v1'), 'Addition', Id('_v0')))");

  // One numbering across all lines; names bound only inside nested functions are not locals.
  auto g =
      analyze_ts_function("function g(xs) { const y = 1; use(y); return xs.map(x => x * y); }");
  ASSERT_TRUE(g);
  // y becomes _v0 in the first line and keeps that number in later lines. xs is first met in the
  // third line and becomes _v1. The x bound by the nested arrow stays x, and use and map are not
  // locals.
  EXPECT_EQ(
      g->type3_lines,
      (std::vector<std::string>{
          "Var('const', [Decl(Bind('_v0'), Num(1))])", "Expr(Call(Id('use'), '', [Id('_v0')]))",
          "Return(Call(Member(Id('_v1'), 'map', ''), '', [Arrow(Params(Param(Bind('x'), "
          ")), Block(Expr(Bin(Id('x'), 'Multiplication', Id('_v0')))), async=false "
          "gen=false expr=true)]))"}));
}

// Names declared by var, by let in a nested block, by the for-of const, by catch, and by nested
// function and class declarations are all locals. Numbered across the lines, x, y, z, e, g and K
// take _v0 to _v5, and the parameter q, first met in the return, takes _v6. The nested parameter p
// and the free name zs keep their names.
TEST(TsAnalyze, ScopeSetCollectsDeclaredNamesThroughStatements) {
  auto b = analyze_ts_function(
      "function f(q) { var x = 1; { let y = 2; } for (const z of zs) {} try {} catch (e) {} "
      "function g(p) {} class K {} return [q, x, y, z, e, g, K, p, zs]; }");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->type3_lines.back(),
            "Return(Arr(Id('_v6'), Id('_v0'), Id('_v1'), Id('_v2'), Id('_v3'), Id('_v4'), "
            "Id('_v5'), Id('p'), Id('zs')))");
}

// A compound statement emits a header at the parent depth and its body one level deeper. An
// else-if emits Else() and then the next If at the same depth instead of nesting. Case headers sit
// one level below Switch, and their statements one level below that. A label leaves no item, a
// bare block emits Block(), and do-while puts its condition in the header ahead of the body.
TEST(TsAnalyze, StreamHeadersAndDepths) {
  EXPECT_EQ(body_stream("if (a) x(); else if (b) y(); else z();"),
            (Stream{{"If(Id('a'))", 1},
                    {"Expr(Call(Id('x'), '', []))", 2},
                    {"Else()", 1},
                    {"If(Id('b'))", 1},
                    {"Expr(Call(Id('y'), '', []))", 2},
                    {"Else()", 1},
                    {"Expr(Call(Id('z'), '', []))", 2}}));
  EXPECT_EQ(body_stream("switch (v) { case 1: f(); break; default: g(); }"),
            (Stream{{"Switch(Id('v'))", 1},
                    {"Case(Num(1))", 2},
                    {"Expr(Call(Id('f'), '', []))", 3},
                    {"Break()", 3},
                    {"Case()", 2},
                    {"Expr(Call(Id('g'), '', []))", 3}}));
  EXPECT_EQ(body_stream("try { a(); } catch { b(); } finally { c(); }"),
            (Stream{{"Try()", 1},
                    {"Expr(Call(Id('a'), '', []))", 2},
                    {"Catch()", 1},
                    {"Expr(Call(Id('b'), '', []))", 2},
                    {"Finally()", 1},
                    {"Expr(Call(Id('c'), '', []))", 2}}));
  EXPECT_EQ(body_stream("outer: for (const x of xs) { go(x); } { inner(); }"),
            (Stream{{"ForOf(Var('const', [Decl(Bind('_v0'), )]), Id('xs'))", 1},
                    {"Expr(Call(Id('go'), '', [Id('_v0')]))", 2},
                    {"Block()", 1},
                    {"Expr(Call(Id('inner'), '', []))", 2}}));
  EXPECT_EQ(body_stream("for (;;) ; while (a) b(); do c(); while (d); for (k in o) e();"),
            (Stream{{"For(, , )", 1},
                    {"Empty()", 2},
                    {"While(Id('a'))", 1},
                    {"Expr(Call(Id('b'), '', []))", 2},
                    {"DoWhile(Id('d'))", 1},
                    {"Expr(Call(Id('c'), '', []))", 2},
                    {"ForIn(Id('k'), Id('o'))", 1},
                    {"Expr(Call(Id('e'), '', []))", 2}}));
  // An empty catch body leaves only the Catch header. The destructured binding m is numbered _v0,
  // like any other local.
  EXPECT_EQ(body_stream("try {} catch ({ m }) {}"),
            (Stream{{"Try()", 1}, {"Catch(BindObj(BindProp('m', Bind('_v0'))))", 1}}));
}

// An else-if ladder as long as a generated file makes it: one depth for every link, and the
// names declared at its far end are still local. Walked on a stack that holds no recursion per
// link.
TEST(TsAnalyze, LongElseIfLaddersStayAtOneDepth) {
  const int n = testing::CHAIN_LINKS;
  Stream s;
  testing::on_stack(testing::LOOP_STACK, [&] {
    s = body_stream("if (a) x();" + testing::repeat(" else if (a) x();", n) +
                    " else { let y = 1; }");
  });
  // The first if and each of the n else-if links give n + 1 triples of If, Expr and Else, and the
  // final else adds one Var item. For n = 2 that is 3·3 + 1 = 10 items.
  ASSERT_EQ(s.size(), 3u * (n + 1) + 1);
  // The bound i + 1 < s.size() stops before the final Var item, so each step checks one whole If,
  // Expr, Else triple.
  for (size_t i = 0; i + 1 < s.size(); i += 3) {
    EXPECT_EQ(s[i], (std::pair<std::string, uint16_t>{"If(Id('a'))", 1})) << i;
    EXPECT_EQ(s[i + 1], (std::pair<std::string, uint16_t>{"Expr(Call(Id('x'), '', []))", 2}));
    EXPECT_EQ(s[i + 2], (std::pair<std::string, uint16_t>{"Else()", 1})) << i;
  }
  // y, declared at the far end of the ladder, is still a local. As the only local it becomes _v0,
  // at depth 2 under the last Else.
  EXPECT_EQ(s.back(),
            (std::pair<std::string, uint16_t>{"Var('let', [Decl(Bind('_v0'), Num(1))])", 2}));
}

}  // namespace
}  // namespace ts_canon

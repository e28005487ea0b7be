// The analysis of Rust functions: scope sets, Type-3 lines and the statement stream.
#include "rs_canon/analysis.h"

#include <gtest/gtest.h>

#include "rs_test_util.h"

namespace rs_canon {
namespace {

using testing::bundle_of;
using testing::first_fn;
using testing::parse_ok;

// Each stream entry is one statement or header with its depth: the signature at 0, then the body
// statements at 1. A compound statement emits a header without its body, such as If, Else, For,
// Match, Arm, Loop or Block, and its contents sit one level deeper. An else-if becomes Else()
// followed by an If at the same depth. Numbering is shared across the whole function, so t is
// still _v1 inside the match.
TEST(RsAnalysis, StatementStreamDepthsHeadersAndSharedNumbering) {
  CanonBundle b = bundle_of(R"(fn f(xs: Vec<u8>) -> u8 {
    let mut t = 0;
    for x in xs { if x > 1 { t += x; } else if x == 0 { continue; } else { t -= 1; } }
    match t { 0 => 1, n if n > 2 => { n } _ => loop { break 2; } }
})");
  std::vector<std::pair<std::string, int>> want = {
      {"Func('_fn', Params(Param(Bind('_v0'), Ty('Vec', Ty('u8', )))), Ty('u8', ), "
       "'async=0 unsafe=0 const=0', )",
       0},
      {"Let(Bind('_v1'), Int('0'))", 1},
      {"For(Bind('_v2'), Path('_v0'))", 1},
      {"If(Bin(Path('_v2'), '>', Int('1')))", 2},
      {"ExprStmt(Bin(Path('_v1'), '+=', Path('_v2')))", 3},
      {"Else()", 2},
      {"If(Bin(Path('_v2'), '==', Int('0')))", 2},
      {"ExprStmt(Continue())", 3},
      {"Else()", 2},
      {"ExprStmt(Bin(Path('_v1'), '-=', Int('1')))", 3},
      {"Match(Path('_v1'))", 1},
      {"Arm(Int('0'), )", 2},
      {"Int('1')", 3},
      {"Arm(Bind('_v3'), Bin(Path('_v3'), '>', Int('2')))", 2},
      {"Block()", 3},
      {"Tail(Path('_v3'))", 4},
      {"Arm(Wild(), )", 2},
      {"Loop()", 3},
      {"ExprStmt(Break(Int('2')))", 4},
  };
  ASSERT_EQ(b.stmt_stream.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(b.stmt_stream[i].text, want[i].first) << i;
    EXPECT_EQ(b.stmt_stream[i].depth, want[i].second) << i;
  }
}

// A let whose initialiser is an if stays one entry instead of being split. An unsafe block gets an
// Unsafe() header, and its call sits at depth 2.
TEST(RsAnalysis, StreamKeepsLetWithCompoundInitialiserWhole) {
  CanonBundle b = bundle_of("fn f() { let v = if c { 1 } else { 2 }; unsafe { g(); } }");
  ASSERT_EQ(b.stmt_stream.size(), 4u);
  EXPECT_EQ(b.stmt_stream[1].text,
            "Let(Bind('_v0'), If(Path('c'), Block(Tail(Int('1'))), "
            "BlockExpr(Block(Tail(Int('2'))))))");
  EXPECT_EQ(b.stmt_stream[2].text, "Unsafe()");
  EXPECT_EQ(b.stmt_stream[3].text, "ExprStmt(Call(Path('g'), ))");
  EXPECT_EQ(b.stmt_stream[3].depth, 2);
}

// &self gets no placeholder, so x is _v0 and the receiver stays Path('self'). A missing return
// type leaves an empty slot between commas, and a loop followed by a semicolon is still split into
// Loop() and its break.
TEST(RsAnalysis, ReceiverIsNoBindingAndLoopWithSemicolonDecomposes) {
  CanonBundle b = bundle_of("impl S { fn m(&self, x: u32) { self.f(x); loop { break; }; } }");
  EXPECT_EQ(b.normalized_text,
            "Func('_fn', Params(Param(Bind('_v0'), Ty('u32', ))), , 'async=0 unsafe=0 const=0', "
            "Block(ExprStmt(Method(Path('self'), 'f', Path('_v0'))), "
            "ExprStmt(Loop(Block(ExprStmt(Break()))))))");
  ASSERT_EQ(b.stmt_stream.size(), 4u);
  EXPECT_EQ(b.stmt_stream[0].text,
            "Func('_fn', Params(Param(Bind('_v0'), Ty('u32', ))), , 'async=0 unsafe=0 const=0', )");
  EXPECT_EQ(b.stmt_stream[2].text, "Loop()");
  EXPECT_EQ(b.stmt_stream[3].text, "ExprStmt(Break())");
  EXPECT_EQ(b.stmt_stream[3].depth, 2);
}

// Numbering restarts on each line and follows first appearance. In "let b = a", b is _v0 and a is
// _v1, and in "g(b, a)" they are _v0 and _v1 again. A nested struct becomes NestedItem(), and a
// macro keeps its name.
TEST(RsAnalysis, TypeThreeLinesNumberPlaceholdersAfreshPerLine) {
  CanonBundle b = bundle_of("fn f(a: u8) { let b = a; g(b, a); struct S; m!(); }");
  ASSERT_EQ(b.type3_lines.size(), 4u);
  EXPECT_EQ(b.type3_lines[0], "Let(Bind('_v0'), Path('_v1'))");
  EXPECT_EQ(b.type3_lines[1], "ExprStmt(Call(Path('g'), Path('_v0'), Path('_v1')))");
  EXPECT_EQ(b.type3_lines[2], "NestedItem()");
  EXPECT_EQ(b.type3_lines[3], "MacroStmt('m')");
}

// Names bound by patterns join the set: parameters, let-else (including the let inside its else
// block), if let, while let, nested blocks, async blocks, struct and @ patterns. Closure
// parameters and closure-body lets (l, m), names that are only used (o, h, x, p, v), the field
// name r and the variant Some stay out.
TEST(RsAnalysis, ScopeSetTakesBindingsOfNestedBlocksButNotOfClosures) {
  auto tree = parse_ok(R"(fn f((a, b): (u8, u8), &c: &u8, mut d: u8) {
    let Some(e) = o else { let f = 1; return; };
    if let Some(g) = h { let i = { let j = 1; j }; }
    while let [k, ..] = s { }
    x.map(|l| { let m = l; m });
    let n = async { let o2 = 1; o2 };
    let P { q, r: (s1, _), .. } = p;
    let t @ Some(u) = v;
})");
  ASSERT_NE(tree, nullptr);
  const ast::ItemFn* fn = first_fn(*tree);
  quorvel::core::ScopeSet set = collect_rs_fn_scope(fn->sig, *fn->body);
  for (const char* name :
       {"a", "b", "c", "d", "e", "f", "g", "i", "j", "k", "n", "o2", "q", "s1", "t", "u"}) {
    EXPECT_TRUE(set.contains(name)) << name;
  }
  for (const char* name : {"l", "m", "o", "h", "x", "p", "r", "v", "Some"}) {
    EXPECT_FALSE(set.contains(name)) << name;
  }
}

// None is a bare identifier pattern, so it is treated as a binding and numbered _v1 after the
// parameter o, which is _v0.
TEST(RsAnalysis, BareIdentifierPatternsBindEvenWhenTheyNameVariants) {
  CanonBundle b = bundle_of("fn f(o: Option<u8>) -> u8 { match o { None => 0, Some(x) => x } }");
  EXPECT_NE(b.normalized_text.find("Arm(Bind('_v1'), , Int('0'))"), std::string::npos)
      << b.normalized_text;
}

// A trait method declared without a body yields no bundle. One with a body is analysed, and its
// stream starts with empty Params because &self is not a binding.
TEST(RsAnalysis, TraitFunctionWithoutBodyHasNoBundle) {
  auto tree = parse_ok("trait T { fn f(&self); fn g(&self) { h() } }");
  ASSERT_NE(tree, nullptr);
  const auto& trait = tree->crate.items.front()->as<ast::ItemTrait>();
  EXPECT_FALSE(analyze_rs_trait_method(trait.items[0]->as<ast::ItemFn>()).has_value());
  auto g = analyze_rs_trait_method(trait.items[1]->as<ast::ItemFn>());
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->stmt_stream.front().text, "Func('_fn', Params(), , 'async=0 unsafe=0 const=0', )");
}

TEST(RsAnalysis, LongOperatorAndMethodChainsDoNotExhaustTheStack) {
  // Chains far longer than any nesting limit: printed in a loop, so this runs on the test's
  // ordinary stack.
  std::string src = "fn f(a: u64) -> u64 { a";
  for (int i = 0; i < 200000; ++i) src += " + a";
  src += " }";
  auto tree = parse_file(src);
  // The parser may refuse input this long, so the analysis checks run only when a tree comes back.
  if (tree) {
    const ast::ItemFn* fn = first_fn(*tree);
    CanonBundle b = analyze_rs_fn(*fn);
    EXPECT_EQ(b.size, 400009u);  // 8 nodes around 200000 Bin and 200001 Path nodes
  }
  std::string chain = "fn g(v: V) { v";
  for (int i = 0; i < 200000; ++i) chain += ".m()";
  chain += "; }";
  auto tree2 = parse_file(chain);
  if (tree2) {
    CanonBundle b = analyze_rs_fn(*first_fn(*tree2));
    // The whole call chain is one expression statement, so it yields exactly one Type-3 line.
    EXPECT_EQ(b.type3_lines.size(), 1u);
  }
}

}  // namespace
}  // namespace rs_canon

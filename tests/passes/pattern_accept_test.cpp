#include <gtest/gtest.h>

#include "passes/pattern/accept.h"

namespace quorvel::passes::pattern {
namespace {

// Canonical notation in which a bare "?" leaf stands for a hole.
TemplateNode with_holes(TemplateNode v) {
  if (v.is_leaf() && v.text == "?") return TemplateNode::hole();
  for (TemplateNode& c : v.children) c = with_holes(std::move(c));
  return v;
}

TemplateNode tmpl(std::string_view text) {
  CanonReader r(text);
  return with_holes(r.read_node());
}

TemplateStats stats_of(std::string_view text) {
  TemplateStats s;
  template_stats(python_dialect(), tmpl(text), ChildRole::Expr, s);
  return s;
}

TEST(PatternAccept, AcceptsWithinTheLimits) {
  const PatternConfig config;
  struct Case {
    std::string_view text;
    bool accepted;
  };
  const Case cases[] = {
      {"F(a, b, c, d, e, ?, ?, ?, ?, ?, ?)", true},               // 6 fixed, 6 params: ratio 0.5
      {"F(a, b, c, d, e, ?, ?, ?, ?, ?, ?, ?)", false},           // 7 params
      {"F(a, b, c, d)", false},                                   // 5 fixed
      {"F(a, a, a, a, a, a)", false},                             // one distinct name
      {"If(Name('c'), [Expr(Name('a')), ?])", false},             // a hole in a statement block
      {"Expr(Attribute(Name('x'), ?), Name('y'), z, w)", false},  // a member name hole
      {"Call(Name('f'), [keyword(?, Name('v'))], a, b)", false},  // a keyword name hole
      {"Expr(Attribute(Name('x'), 'y'), Name('z'), w)", true},
      {"[F(a, b, c, d, e, f)]", false},  // a list root
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accept_template(python_dialect(), tmpl(c.text), config).has_value(), c.accepted)
        << c.text;
  }
  EXPECT_FALSE(accept_template(python_dialect(), TemplateNode::hole(), config));

  const auto ok = accept_template(python_dialect(), tmpl("Call(Name('f'), [Name('a'), ?], [])"),
                                  PatternConfig{.min_nodes = 1});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->signature, "Call(Name('f'), [Name('a'), ?], [])");
  EXPECT_EQ(ok->helper_text, "f(a, ?)");
  EXPECT_EQ(ok->params, 1u);
}

TEST(PatternAccept, CountsNamesByTheirText) {
  const TemplateStats s = stats_of("F(x, 'x', \"x\", '_v0', _v3, 42, '', +, '_v', _v1a)");
  EXPECT_EQ(s.names, (std::set<std::string>{"x", "_v", "_v1a"}));
  EXPECT_EQ(s.fixed_nodes, 11u);
  EXPECT_EQ(s.params, 0u);
}

TEST(PatternAccept, OpaquePositionsHideNamesButCountHoles) {
  // The defined name and the return annotation are opaque; the argument list is not.
  const TemplateStats s = stats_of(
      "FunctionDef('name', arguments(arg('a', Name('T'))), [Pass], [], "
      "Subscript(Name('List'), ?))");
  EXPECT_EQ(s.names, (std::set<std::string>{"a", "Pass"}));
  EXPECT_EQ(s.params, 1u);
  EXPECT_EQ(s.block_holes, 0u);
  // Under an opaque position even a hole that the table would call a block is a parameter.
  const TemplateStats t = stats_of("FunctionDef(If(Name('c'), ?))");
  EXPECT_EQ(t.params, 1u);
  EXPECT_EQ(t.block_holes, 0u);
}

TEST(PatternAccept, StatementWrapper) {
  const TemplateStats s = stats_of("__stmts__([Expr(Name('a')), ?], ?)");
  EXPECT_EQ(s.block_holes, 1u);  // the hole standing for a whole statement
  EXPECT_EQ(s.params, 1u);       // later children of the wrapper are expressions
  EXPECT_EQ(s.fixed_nodes, 4u);  // the wrapper, Expr, Name and 'a'

  struct Case {
    std::string_view text;
    std::string_view helper;
  };
  const Case cases[] = {
      {"__stmts__([])", "pass"},
      {"__stmts__(?)", "?"},
      {"__stmts__()", "?"},
      {"__stmts__([Expr(Name('a')), Return(Name('b')), Pass])", "a; return b; pass"},
      {"__stmts__(Name('a'))", "a"},
      {"Name('a')", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_template_text(python_dialect(), tmpl(c.text)), c.helper) << c.text;
  }
}

TEST(PatternAccept, HelperTextStopsWhenTheBudgetIsSpent) {
  std::string big = "Expr(Call(Name('f'), [";
  for (int i = 0; i < 100; ++i) big += (i ? ", " : "") + std::string("Name('a')");
  big += "], []))";
  const std::string text = "__stmts__([" + big + ", " + big + ", Pass])";
  const std::string helper = render_template_text(python_dialect(), tmpl(text));
  EXPECT_TRUE(helper.ends_with("…); …")) << helper;
  EXPECT_EQ(std::count(helper.begin(), helper.end(), ';'), 1);
}

TEST(PatternAccept, SignatureBudget) {
  EXPECT_EQ(template_signature(tmpl("Call(Name('x'), [], ?)")), "Call(Name('x'), [], ?)");
  struct Case {
    uint64_t budget;
    std::string_view out;
  };
  const Case cases[] = {{3, "F(a, b)"}, {2, "F(a, …)"}, {1, "F(…)"}, {0, "…"}};
  for (const Case& c : cases) {
    std::string out;
    uint64_t budget = c.budget;
    write_signature(tmpl("F(a, b)"), out, budget);
    EXPECT_EQ(out, c.out) << c.budget;
  }
  std::string wide = "F(";
  for (int i = 0; i < 500; ++i) wide += (i ? ", x" : "x");
  const std::string sig = template_signature(tmpl(wide + ")"));
  EXPECT_TRUE(sig.ends_with(", …)")) << sig;
  EXPECT_EQ(std::count(sig.begin(), sig.end(), 'x'), 399);
}

}  // namespace
}  // namespace quorvel::passes::pattern

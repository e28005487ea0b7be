/*
 * Checks the pattern dialects for Python, Rust and TypeScript against expected results.
 * `child_role` should give the listed role for each node name and child index. `function_body`
 * should pull the statement list out of a function dump, or give nothing when the text is not a
 * well-formed function. For Python, `body_item_shapes` must agree with `function_body`, both on
 * fixed malformed bodies and on seeded random token soups. Each statement's recorded range, read
 * again with `CanonReader`, must yield exactly that statement.
 */
#include <gtest/gtest.h>

#include <random>

#include "passes/pattern/dialect.h"
#include "passes/pattern/sub_block.h"

namespace quorvel::passes::pattern {
namespace {

// One table row: a node name, a child index, and the role the dialect is expected to give that
// child.
struct RoleCase {
  std::string_view name;
  size_t index;
  ChildRole role;
};

void expect_roles(const PatternDialect& d, std::span<const RoleCase> cases) {
  for (const RoleCase& c : cases) {
    // The name and index are streamed into the failure message so a failing row can be told apart
    // in the table.
    EXPECT_EQ(d.child_role(c.name, c.index), c.role) << c.name << " " << c.index;
  }
}

TEST(PatternDialect, ChildRoles) {
  using enum ChildRole;
  // Roles depend on the index. For example, `FunctionDef` child 1 is `Expr`, 2 is `Block` and 4 is
  // `Opaque`. `AsyncFor` behaves like `For`, while a bare "Async" and an unknown name both expect
  // `Expr`.
  const RoleCase py[] = {
      {"AsyncFor", 2, Block},     {"For", 2, Block},
      {"For", 3, Expr},           {"While", 2, Expr},
      {"If", 2, Block},           {"Try", 4, Expr},
      {"Try", 3, Block},          {"AsyncFunctionDef", 0, Opaque},
      {"FunctionDef", 4, Opaque}, {"FunctionDef", 1, Expr},
      {"FunctionDef", 2, Block},  {"keyword", 1, Expr},
      {"keyword", 0, Name},       {"Attribute", 0, Expr},
      {"Attribute", 1, Name},     {"arg", 0, Expr},
      {"arg", 1, Opaque},         {"AsyncWith", 1, Block},
      {"Async", 0, Expr},         {"Unknown", 0, Expr},
  };
  expect_roles(python_dialect(), py);
  // Roles are per dialect: `AsyncFor` child 2 is `Block` in Python but `Expr` in Rust.
  const RoleCase rs[] = {
      {"Block", 9, Block}, {"Func", 1, Expr},   {"Func", 4, Expr},
      {"Func", 0, Opaque}, {"Func", 3, Opaque}, {"Field", 0, Expr},
      {"Field", 1, Name},  {"Method", 1, Name}, {"AsyncFor", 2, Expr},
  };
  expect_roles(rust_dialect(), rs);
  const RoleCase ts[] = {
      {"Arrow", 1, Expr},  {"Arrow", 2, Opaque}, {"Func", 2, Expr},   {"Func", 0, Opaque},
      {"Prop", 1, Expr},   {"Prop", 0, Name},    {"TSAs", 0, Expr},   {"TSAs", 1, Opaque},
      {"Block", 0, Block}, {"For", 3, Block},    {"Member", 1, Name}, {"DoWhile", 0, Block},
  };
  expect_roles(typescript_dialect(), ts);
}

std::vector<std::string> body_texts(const PatternDialect& d, std::string_view text) {
  std::vector<std::string> out;
  // Each statement is rendered with `debug_text`, so comparisons are plain strings. As the
  // expectations show, the `Load()` context is not kept in that rendering.
  for (const TemplateNode& s : d.function_body(text)) out.push_back(debug_text(s));
  return out;
}

using Body = std::vector<std::string>;

TEST(PatternDialect, PythonFunctionBody) {
  const std::string_view dump =
      "FunctionDef('_fn', arguments([], [arg('_v0')], None, [], [], None, []), "
      "[Expr(Constant('a, ]')), Return(Name('_v0', Load()))], [])";
  // The constant 'a, ]' holds a comma and a bracket, so the body split must skip over quoted text.
  const Body expected = {"Expr(Constant('a, ]'))", "Return(Name('_v0'))"};
  EXPECT_EQ(body_texts(python_dialect(), dump), expected);
  // Leading blanks and an "Async" prefix on the dump must give the same statements.
  EXPECT_EQ(body_texts(python_dialect(), std::string("   ") + std::string(dump)), expected);
  EXPECT_EQ(body_texts(python_dialect(), "Async" + std::string(dump)), expected);
  // Each text must give an empty body: a longer node name, a blank before the parenthesis, a
  // class, a body that is not a list, truncated text, and an empty string.
  const std::string_view empty[] = {
      "FunctionDefs('_fn', arguments(), [Pass()])",
      "FunctionDef ('_fn', arguments(), [Pass()])",
      "ClassDef('_fn', [], [], [Pass()])",
      "FunctionDef('_fn', arguments(), Pass())",
      "FunctionDef('_fn', argu",
      "",
  };
  for (std::string_view t : empty) EXPECT_TRUE(python_dialect().function_body(t).empty()) << t;
}

// The statements' places and shapes against the statement trees: the same count and shapes,
// and each statement read again from its begin to the same tree and end.
void expect_body_shapes_match(const std::string& text) {
  const auto items = python_dialect().body_item_shapes(text);
  ASSERT_TRUE(items.has_value());
  const std::vector<TemplateNode> body = python_dialect().function_body(text);
  ASSERT_EQ(items->size(), body.size()) << text;
  for (size_t i = 0; i < body.size(); ++i) {
    EXPECT_EQ((*items)[i].shape, statement_shape(body[i])) << text;
    // A range with begin equal to end marks an absent statement.
    if ((*items)[i].begin == (*items)[i].end) {  // an absent statement: nothing to read again
      EXPECT_TRUE(body[i].is_absent()) << text;
      continue;
    }
    // A fresh reader started at the recorded begin must rebuild the same tree and stop exactly at
    // the recorded end. This shows each range holds one whole statement.
    CanonReader again(text);
    again.set_pos((*items)[i].begin);
    EXPECT_EQ(again.read_node(), body[i]) << text;
    EXPECT_EQ(again.pos(), (*items)[i].end) << text;
  }
}

TEST(PatternDialect, PythonBodyShapesAgreeWithTrees) {
  // Positional dumps as the pass makes them, and bodies that take the general walk: keys,
  // stray bytes, open quotes, missing closers.
  const std::string_view bodies[] = {
      "Expr(Call(Name('f', Load()), [], [])), Return(None)]",
      "AsyncWith([], []), AsyncFor(x), Async(), Asyn(Load())]",
      "Load(), Store(x), Del(Load()), Loader(), [Load(), Store()]]",
      "A(Load(), Store()), B(Load(), x), C()]",
      "x, 'q\\'s', \"d\\\"q\", b'xy', -1, 1.5e-3, ]",
      "Assign(targets=[Name(id='x', ctx=Store())], value=Constant(value=1))]",
      "[a,,b], A(]), ), ,]",
      "Foo(1, 2",
      "'unterminated",
      "\tx, A( ) , [ ] ]",
      "]",
  };
  for (std::string_view b : bodies) {
    // The body is not closed by this prefix, so bodies that end early, or carry stray closers,
    // meet the trailing ", [])" as more input.
    expect_body_shapes_match("FunctionDef('_fn', arguments(), [" + std::string(b) + ", [])");
  }
  const std::string_view tokens[] = {"A(", "Load(", "Store()", "AsyncX(", "[",   "]", ")",  "(",
                                     ", ", ",",     " ",       "k=",      "'a'", "'", "\"", "\\",
                                     "x",  "12",    "b'q'",    "Del(",    "=",   "-"};
  // A fixed seed keeps the 3000 generated texts the same on every run. Each text has up to 23
  // tokens and is usually unbalanced.
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text = "FunctionDef('_fn', arguments(), [";
    const int count = int(rng() % 24);
    for (int k = 0; k < count; ++k) text += tokens[rng() % std::size(tokens)];
    expect_body_shapes_match(text);
  }
  // Deep nesting, below and past the reader's depth limit.
  for (size_t depth : {size_t{50}, MAX_TREE_DEPTH + 3}) {
    // `depth` copies of "A(" wrap `x`. With `MAX_TREE_DEPTH` + 3, the walk goes past the reader's
    // limit before the following `B(Load())` statement.
    std::string text = "FunctionDef('_fn', arguments(), [";
    for (size_t i = 0; i < depth; ++i) text += "A(";
    text += "x";
    for (size_t i = 0; i < depth; ++i) text += ")";
    text += ", B(Load())])";
    expect_body_shapes_match(text);
  }
}

TEST(PatternDialect, RustFunctionBody) {
  // A Rust body is the children of the `Block` child that follows the params, return type and
  // qualifier string.
  EXPECT_EQ(body_texts(rust_dialect(),
                       "Func('_fn', Params(Param(Bind('_v0'), Ty('u32'))), Ty('u32'), 'pub', "
                       "Block(Let(Bind('_v1'), Path('_v0')), Tail(Path('_v1'))))"),
            (Body{"Let(Bind('_v1'), Path('_v0'))", "Tail(Path('_v1'))"}));
  // No return type: the empty child is stepped over like any other.
  EXPECT_EQ(body_texts(rust_dialect(),
                       "Func('_fn', Params(), , 'async=0 unsafe=0 const=0', "
                       "Block(Let(Bind('_v0'), ), Tail(Call(Path('f'), ))))"),
            (Body{"Let(Bind('_v0'), )", "Tail(Call(Path('f'), ))"}));
  // Empty cases: an empty child in the block's place, `Fn` instead of `Func`, a body that is not a
  // `Block`, and too few children.
  const std::string_view empty[] = {
      "Func('_fn', Params(), , 'async=0 unsafe=0 const=0', )",
      "Fn('_fn', Params(), Ty('u32'), '', Block(Tail(Path('x'))))",
      "Func('_fn', Params(), Ty('u32'), '', Tail(Path('x')))",
      "Func('_fn', Params())",
  };
  for (std::string_view t : empty) EXPECT_TRUE(rust_dialect().function_body(t).empty()) << t;
}

TEST(PatternDialect, TypeScriptFunctionBody) {
  // A TypeScript body comes from a `Func` whose third child is a `Block`, or from a `const`
  // declaration bound to an `Arrow` with a `Block`.
  EXPECT_EQ(body_texts(typescript_dialect(),
                       "Func('_fn', Params(Param(Bind('_v0'))), Block(Return(Id('_v0'))))"),
            (Body{"Return(Id('_v0'))"}));
  EXPECT_EQ(body_texts(typescript_dialect(),
                       "Var('const', [Decl(Bind('_fn'), Arrow(Params(), Block(Expr(Id('a')), "
                       "Expr(Id('b')))))])"),
            (Body{"Expr(Id('a'))", "Expr(Id('b'))"}));
  // A type fallback, or an empty child, in a statement leaves the statements after it alone.
  EXPECT_EQ(
      body_texts(typescript_dialect(),
                 "Func('_fn', Params(Param(Bind('_v0'), )), Block(TSTypeAlias('W', "
                 "TS_Discriminant(17)()), For(, , , Block()), Return(Id('_v0'))), "
                 "async=false gen=false)"),
      (Body{"TSTypeAlias('W', TS_Discriminant(17))", "For(, , , Block())", "Return(Id('_v0'))"}));
  // Empty cases: a declaration with no initializer or an empty one, an arrow or function whose
  // body is not a `Block`, and an empty declaration list.
  const std::string_view empty[] = {
      "Var('const', [Decl(Bind('_fn'))])",
      "Var('const', [Decl(Bind('_fn'), )])",
      "Var('const', [Decl(Bind('_fn'), Arrow(Params(), Id('x')))])",
      "Func('_fn', Params(), Return(Id('x')))",
      "Var('const', [])",
  };
  for (std::string_view t : empty) {
    EXPECT_TRUE(typescript_dialect().function_body(t).empty()) << t;
  }
}

}  // namespace
}  // namespace quorvel::passes::pattern

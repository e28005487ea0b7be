#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "passes/pattern/anti_unify.h"
#include "passes/pattern/py_fields.h"

namespace quorvel::passes::pattern {
namespace {

TemplateNode tree(std::string_view text) {
  CanonReader r(text);
  return r.read_node();
}

std::string au(std::string_view a, std::string_view b) {
  return debug_text(anti_unify(tree(a), tree(b)));
}

TEST(AntiUnify, Generalises) {
  struct Case {
    std::string_view a, b, result;
  };
  const Case cases[] = {
      {"Call(Name('f'), [x, 'y'], 1)", "Call(Name('f'), [x, 'y'], 1)",
       "Call(Name('f'), [x, 'y'], 1)"},
      {"AsyncFor(a, b)", "For(a, b)", "For(a, b)"},
      {"For(a, b)", "AsyncFor(a, b)", "For(a, b)"},
      {"AsyncFor(a)", "AsyncFor(a)", "AsyncFor(a)"},
      // Children one node has beyond the other: one hole, whichever is longer.
      {"F(a, b, c)", "F(a, b, c, d, e)", "F(a, b, c, ?)"},
      {"F(a, b, c, d)", "F(a, x)", "F(a, ?, ?)"},
      {"Return()", "Return(Id('x'))", "Return(?)"},
      // An absent child equals only an absent child.
      {"If(c, B(), )", "If(c, B(), )", "If(c, B(), )"},
      {"If(c, B(), )", "If(c, B(), Block())", "If(c, B(), ?)"},
      {"For(, , , B())", "For(x, , , B())", "For(?, , , B())"},
      {"Yield(x, )", "Yield(x, *)", "Yield(x, ?)"},
      {"[x]", "F(x)", "?"},
      {"x", "[x]", "?"},
      {"'x'", "'y'", "?"},
      {"F(x)", "G(x)", "?"},
      {"[x, y, z]", "[x, z]", "[x, ?, z]"},
      {"[x]", "[y, x, z]", "[?, x, ?]"},
      {"[p, q]", "[q, p]", "[?, ?]"},        // equal lengths pair by position
      {"[p, q]", "[q, p, r]", "[?, q, ?]"},  // a tie skips the template's item
      {"[q, p]", "[p, q, r]", "[?, p, ?]"},
      {"[x, y]", "[u, v, w]", "[?]"},
      {"[]", "[u, v]", "[?]"},
      {"[A(1), B(2)]", "[A(3), C(4), B(2)]", "[A(?), ?, B(2)]"},
      {"[[a], b]", "[[c, d], e, b]", "[[?], ?, b]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(au(c.a, c.b), c.result) << c.a << " vs " << c.b;
    // The in-place form builds the same tree.
    TemplateNode in_place = tree(c.a);
    anti_unify_into(in_place, tree(c.b));
    EXPECT_EQ(in_place, anti_unify(tree(c.a), tree(c.b))) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(anti_unify(TemplateNode::hole(), tree("F(x)")), TemplateNode::hole());
  EXPECT_EQ(anti_unify(tree("F(x)"), TemplateNode::hole()), TemplateNode::hole());
  TemplateNode in_place = tree("F(x)");
  anti_unify_into(in_place, TemplateNode::hole());
  EXPECT_EQ(in_place, TemplateNode::hole());
}

std::string numbered_list(size_t n, size_t offset = 0) {
  std::string s = "[";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) s += ", ";
    s += "n" + std::to_string(i + offset);
  }
  return s + "]";
}

TEST(AntiUnify, LongListsPairByPositionAboveTheTableLimit) {
  // 64 x 65 = 4160 cells: paired by position, one trailing hole.
  TemplateNode r = anti_unify(tree(numbered_list(64)), tree(numbered_list(65)));
  ASSERT_EQ(r.children.size(), 65u);
  EXPECT_EQ(r.children[63], TemplateNode::leaf("n63"));
  EXPECT_TRUE(r.children[64].is_hole());
  // Shifted by one: position pairing finds no equal leaf at all.
  r = anti_unify(tree(numbered_list(64, 1)), tree(numbered_list(65)));
  EXPECT_TRUE(r.children[0].is_hole());

  // 63 x 65 = 4095 cells: aligned, so the shifted copy lines up with one hole in front.
  r = anti_unify(tree(numbered_list(63, 1)), tree(numbered_list(65)));
  ASSERT_EQ(r.children.size(), 65u);
  EXPECT_TRUE(r.children[0].is_hole());
  EXPECT_EQ(r.children[1], TemplateNode::leaf("n1"));
  EXPECT_TRUE(r.children[64].is_hole());

  // 1 x 4096 cells: still aligned.
  r = anti_unify(tree("[n4000]"), tree(numbered_list(4096)));
  EXPECT_EQ(debug_text(r), "[?, n4000, ?]");

  // Equal lengths never need the table, however long.
  r = anti_unify(tree(numbered_list(5000)), tree(numbered_list(5000)));
  ASSERT_EQ(r.children.size(), 5000u);
  for (const auto& c : r.children) ASSERT_TRUE(c.is_leaf());
}

// Walking the second text gives the template that reading it into a tree gives, for each
// further text in turn, and from a place inside a text as from its start.
void expect_text_walk_matches(std::string_view first, std::span<const std::string> rest,
                              size_t pos = 0, bool regular = false) {
  TemplateNode by_tree = tree(first);
  TemplateNode by_text = by_tree;
  for (const std::string& next : rest) {
    CanonReader r(next);
    r.set_pos(pos);
    anti_unify_into(by_tree, r.read_node());
    anti_unify_into_text(by_text, next, pos, regular);
    ASSERT_EQ(by_text, by_tree) << first << " / " << next;
  }
}

TEST(AntiUnify, TextWalkAgreesWithTrees) {
  const std::string_view first =
      "FunctionDef('f', arguments([], [arg('x', None)], None, [], [], None, []), "
      "[Assign([Name('y', Store())], Call(Name('g', Load()), [Name('x', Load())], [])), "
      "Return(Name('y', Load()))], [], None, None, [])";
  const std::vector<std::string> rest = {
      "FunctionDef('h', arguments([], [arg('z', None)], None, [], [], None, []), "
      "[Assign([Name('y', Store())], Call(Name('g', Load()), [Name('z', Load())], [])), "
      "Return(Name('y', Load()))], [], None, None, [])",
      "AsyncFunctionDef('f', arguments([], [], None, [], [], None, []), "
      "[Expr(Await(Name('x', Load()))), Pass(), Return(None)], [], None, None, [])",
      "FunctionDef(name='f', args=arguments(), body=[Pass()])",
      "FunctionDef('f', Load(), [Store(x), k=Del()], b'q', 'unterminated",
      "[1, 2]",
      "",
  };
  expect_text_walk_matches(first, rest);
  expect_text_walk_matches(rest[1], rest);
  expect_text_walk_matches("[A(x), [B(), C(Load(), y)], 'q']", rest, 0);
  // Lists inside lists, each level agreeing or not in length with the template's: a list's
  // count, once walked, serves the lists inside it too.
  const std::vector<std::string> nested = {"[[a, [b, c]], [d, [e]], [[f, g], h]]",
                                           "[[a, [b, c, x]], [d, [e]], [[f], h]]",
                                           "[[a, [b, c]], [d, [e], y], [[f, g], h], [z]]",
                                           "[[a, [b]], [[e], d], [[f, g, [q]], h]]", "[]"};
  expect_text_walk_matches(nested[0], nested);
  expect_text_walk_matches(nested[3], nested);
  // Labelled trees: absent children, children in two groups, children counts that differ.
  const std::vector<std::string> labelled = {
      "Func('_fn', Params(), Block(For(, , , Block()), TSTypeAlias('W', TS_Discriminant(17)()), "
      "Return(Id('x'))), async=false gen=false)",
      "Func('_fn', Params(), Block(For(Id('i'), , , Block()), TSTypeAlias('W', "
      "TS_Discriminant(17)(a)), Return()), async=false gen=false)",
      "Func('_fn', Params(), Block(For(, , , Block()), TSTypeAlias('W', TS_Discriminant(29)()), "
      "Return(Id('x')), Expr(Id('y'))), async=false gen=false)",
      "Func('_fn', Params(), , async=true gen=false)",
  };
  expect_text_walk_matches(labelled[0], labelled);
  expect_text_walk_matches(labelled[2], labelled);
}

TEST(AntiUnify, TextWalkAgreesOnRandomText) {
  const std::string_view tokens[] = {"A(", "Load(", "Store()", "AsyncA(", "[",    "]",    ")",
                                     "(",  ", ",    ",",       " ",       "k=",   "'a'",  "'",
                                     "\"", "\\",    "x",       "12",      "b'q'", "Del(", "=",
                                     "B(", ")(",    ", )",     "x.y",     ",,"};
  std::mt19937 rng(11);
  auto soup = [&] {
    std::string text;
    const int count = int(rng() % 20);
    for (int k = 0; k < count; ++k) text += tokens[rng() % std::size(tokens)];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string first = soup();
    const std::vector<std::string> rest = {soup(), soup(), first, soup()};
    expect_text_walk_matches(first, rest);
    expect_text_walk_matches(first, rest, size_t(rng() % 4));
  }
}

// Random trees written as the Python front end writes them (fields keyed after an absent one,
// literals with commas, brackets and escaped quotes inside), made positional: the dumps that
// come out regular are walked by counting brackets, and must give the trees' templates.
TEST(AntiUnify, RegularDumpWalkAgreesWithTrees) {
  std::mt19937 rng(13);
  const std::string_view leaves[] = {"'a'",   "'b, c]'", "'it\\'s ('", "x",     "12",
                                     "b'q('", "None",    "-1.5e-3",    "\"d[\""};
  const std::string_view names[] = {"Name",     "Call", "Assign",  "If",   "Expr",
                                    "AsyncFor", "For",  "Unknown", "Load", "Store"};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    const unsigned pick = rng() % 8;
    if (depth > 4 || pick < 3) return std::string(leaves[rng() % std::size(leaves)]);
    const bool list = pick == 3;
    std::string out = list ? "[" : std::string(names[rng() % std::size(names)]) + "(";
    const int items = int(rng() % 4);
    for (int i = 0; i < items; ++i) {
      if (i > 0) out += ", ";
      if (!list && i > 0 && rng() % 4 == 0) out += "body=";  // a keyed field
      out += value(depth + 1);
    }
    return out + (list ? "]" : ")");
  };
  size_t regular_seen = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> dumps;
    std::vector<uint8_t> regular;
    for (int k = 0; k < 5; ++k) {
      bool r = false;
      dumps.push_back(python_positional_dump(
          "FunctionDef('f', [" + value(0) + ", " + value(1) + "], " + value(0) + ")", r));
      if (!r) dumps.pop_back();
    }
    if (dumps.size() < 2) continue;
    regular_seen += dumps.size();
    expect_text_walk_matches(dumps[0], dumps, 0, true);
    // From the start of a statement of the body, as the sub-block search walks them.
    const size_t pos = dumps[0].find('[') + 1;
    if (dumps[0][pos] != ']') {
      std::vector<std::string> same_place;
      for (const std::string& d : dumps) {
        if (d.size() > pos && d.compare(0, pos, dumps[0], 0, pos) == 0) same_place.push_back(d);
      }
      TemplateNode by_tree = CanonReader(dumps[0], pos, 0).read_node();
      TemplateNode by_text = by_tree;
      for (const std::string& d : same_place) {
        anti_unify_into(by_tree, CanonReader(d, pos, 0).read_node());
        anti_unify_into_text(by_text, d, pos, true);
        ASSERT_EQ(by_text, by_tree) << dumps[0] << " / " << d;
      }
    }
  }
  EXPECT_GT(regular_seen, 3000u);  // the walk by brackets was taken often
}

TEST(AntiUnify, TextWalkTellsItsWatchOfEachHoleItMakes) {
  // Each hole with the nodes around it and the child taken in each; a watch that says stop
  // ends the walk there.
  struct Record final : HoleWatch {
    std::vector<std::string> seen;
    size_t stop_at = SIZE_MAX;
    bool hole_made(std::span<const std::pair<std::string_view, size_t>> path) override {
      std::string where;
      for (const auto& [name, child] : path) where += std::string(name) + std::to_string(child);
      seen.push_back(where);
      return seen.size() < stop_at;
    }
  };
  const std::string first = "F(a, [G(b, Load()), c, H(d)], e)";
  const std::string next = "F(a, [G(x, Load()), c, K(d)], y)";
  for (const bool regular : {false, true}) {
    Record all;
    TemplateNode a = tree(first);
    EXPECT_TRUE(anti_unify_into_text(a, next, 0, regular, all));
    TemplateNode by_tree = tree(first);
    anti_unify_into(by_tree, tree(next));
    EXPECT_EQ(a, by_tree);
    EXPECT_EQ(all.seen, (std::vector<std::string>{"F1G0", "F1", "F2"})) << regular;
    Record stop;
    stop.stop_at = 2;
    TemplateNode b = tree(first);
    EXPECT_FALSE(anti_unify_into_text(b, next, 0, regular, stop));
    EXPECT_EQ(stop.seen.size(), 2u);
  }
  // Children one node has beyond the other: one hole, told as the node's child where the
  // shorter one ends.
  Record counts;
  TemplateNode c = tree("F(a, Block(G(b), H(c)), e)");
  EXPECT_TRUE(anti_unify_into_text(c, "F(a, Block(G(b)), e)", 0, false, counts));
  EXPECT_EQ(debug_text(c), "F(a, Block(G(b), ?), e)");
  EXPECT_EQ(counts.seen, (std::vector<std::string>{"F1Block1"}));
}

TEST(AntiUnify, TextWalkKeepsTheDepthLimit) {
  for (std::string_view open : {"[", "A(", "Load("}) {
    std::string deep;
    for (size_t i = 0; i < MAX_TREE_DEPTH + 2; ++i) deep += open;
    deep += "x";
    for (size_t i = 0; i < MAX_TREE_DEPTH + 2; ++i) deep += open == "[" ? "]" : ")";
    std::string other = deep;
    other[other.size() / 2] = 'y';
    const std::vector<std::string> rest = {deep, other};
    expect_text_walk_matches(deep, rest);
  }
}

}  // namespace
}  // namespace quorvel::passes::pattern

#include <gtest/gtest.h>

#include <random>

#include "passes/pattern/sub_block.h"
#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {
namespace {

using Kind = TemplateNode::Kind;

std::string read_text(std::string_view text) {
  CanonReader r(text);
  return debug_text(r.read_node());
}

TEST(PatternReader, ReadsValuesAsWritten) {
  struct Case {
    std::string_view input;
    std::string_view tree;  // debug notation: leaves as written, nodes with (), lists with []
  };
  const Case cases[] = {
      {"Name('x', Load())", "Name('x')"},
      {"Load()", "Load()"},
      {"Func('_fn', async=False)", "Func('_fn', False)"},
      {"[a b,c]", "[a, b, c]"},
      {"'a\\'b'", "'a\\'b'"},
      {"'unterminated", "'unterminated"},
      {"[b'xy']", "[b'xy']"},  // a prefixed literal is one leaf
      {"-1", "-1"},
      {"1.5e-3", "1.5e-3"},
      {"0x1F", "0x1F"},
      {"Foo(1, 2", "Foo(1, 2)"},
      {")", ")"},
      {"[a,,b]", "[a, , b]"},  // an empty item is absent
      {"A() B()", "A()"},
      {"\tx", "\tx"},
      {"Call(func=Name(id='f', ctx=Load()), args=[], keywords=[])", "Call(Name('f'), [], [])"},
      {"x \"q'q\" y", "x"},
      {"[\"a'b\", 'c\"d']", "[\"a'b\", 'c\"d']"},
      {"Foo(])", "Foo(])"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text(c.input), c.tree) << c.input;
  CanonReader bytes("Constant(b'x y')");
  EXPECT_EQ(bytes.read_node(), TemplateNode::node("Constant", {TemplateNode::leaf("b'x y'")}));
}

// The labelled trees of the TypeScript and Rust front ends read back into the tree that was
// printed: every child in its place, an empty one absent, a node whose children come in two
// groups (the type fallback) one node, a bare qualified name one leaf.
TEST(PatternReader, ReadsLabelledTreesWhole) {
  struct Case {
    std::string_view input;
    std::string_view tree;
    std::vector<size_t> absent;  // the absent children of the root
    size_t children;
  };
  const Case cases[] = {
      {"For(, , , Block())", "For(, , , Block())", {0, 1, 2}, 4},
      {"Catch(, Block(Expr(Id('b'))))", "Catch(, Block(Expr(Id('b'))))", {0}, 2},
      {"Class('<anon>', , [])", "Class('<anon>', , [])", {1}, 3},
      {"If(Id('a'), Return(), )", "If(Id('a'), Return(), )", {2}, 3},
      {"Yield(, )", "Yield(, )", {0, 1}, 2},
      {"Return()", "Return()", {}, 0},
      {"[a, ]", "[a, ]", {1}, 2},
      {"Func('_fn', Params(), , async=false gen=false)",
       "Func('_fn', Params(), , false, false)",
       {2},
       5},
      {"Block(TSTypeAlias('W', TS_Discriminant(17)()), Return(Id('x')))",
       "Block(TSTypeAlias('W', TS_Discriminant(17)), Return(Id('x')))",
       {},
       2},
      {"TS_Discriminant(34)()", "TS_Discriminant(34)", {}, 1},
      {"A(x)(y, z)", "A(x, y, z)", {}, 3},
      {"TSAs(Id('x'), React.ReactNode)", "TSAs(Id('x'), React.ReactNode)", {}, 2},
      {"TSUnion(ns.A, $B, C$d, 'e')", "TSUnion(ns.A, $B, C$d, 'e')", {}, 4},
      // Rust: an empty return type, initialiser, argument list, guard or struct base.
      {"Func('_fn', Params(), , 'async=0 unsafe=0 const=0', Block(Let(Bind('_v0'), )))",
       "Func('_fn', Params(), , 'async=0 unsafe=0 const=0', Block(Let(Bind('_v0'), )))",
       {2},
       5},
      {"Call(Path('f'), )", "Call(Path('f'), )", {1}, 2},
      {"Arm(Wild(), , Tail(Path('x')))", "Arm(Wild(), , Tail(Path('x')))", {1}, 3},
      {"StructLit('S', , )", "StructLit('S', , )", {1, 2}, 3},
      {"Closure(, Path('x'))", "Closure(, Path('x'))", {0}, 2},
  };
  for (const Case& c : cases) {
    CanonReader r(c.input);
    const TemplateNode v = r.read_node();
    EXPECT_TRUE(r.at_end()) << c.input;
    EXPECT_EQ(debug_text(v), c.tree) << c.input;
    ASSERT_EQ(v.children.size(), c.children) << c.input;
    for (size_t i = 0; i < v.children.size(); ++i) {
      const bool absent = std::find(c.absent.begin(), c.absent.end(), i) != c.absent.end();
      EXPECT_EQ(v.children[i].is_absent(), absent) << c.input << " child " << i;
    }
  }
  // An absent child is a value of its own: not a hole, and no leaf that is written.
  EXPECT_EQ(TemplateNode::absent(), TemplateNode::leaf(""));
  EXPECT_NE(TemplateNode::absent(), TemplateNode::hole());
  EXPECT_NE(TemplateNode::absent(), TemplateNode::leaf(","));
}

TEST(PatternReader, DistinguishesNodesLeavesAndEmptyInput) {
  struct Case {
    std::string_view input;
    Kind kind;
    std::string_view text;
    size_t children;
  };
  const Case cases[] = {
      {"", Kind::Leaf, "", 0},           {"   ", Kind::Leaf, "", 0},
      {"Name()", Kind::Node, "Name", 0}, {"Name", Kind::Leaf, "Name", 0},
      {"key=", Kind::Leaf, "", 0},       {"[]", Kind::List, "", 0},
      {"'x'", Kind::Leaf, "'x'", 0},
  };
  for (const Case& c : cases) {
    CanonReader r(c.input);
    const TemplateNode v = r.read_node();
    EXPECT_EQ(v.kind, c.kind) << c.input;
    EXPECT_EQ(v.text, c.text) << c.input;
    EXPECT_EQ(v.children.size(), c.children) << c.input;
    EXPECT_TRUE(r.at_end()) << c.input;
  }
  // Reading at the end keeps yielding empty leaves without moving.
  CanonReader r("x");
  r.read_node();
  EXPECT_EQ(r.read_node(), TemplateNode::leaf(""));
  EXPECT_EQ(r.pos(), 1u);
}

TEST(PatternReader, StopsBeforeTheNextValue) {
  CanonReader r("A() B()");
  EXPECT_EQ(r.read_node(), TemplateNode::node("A"));
  EXPECT_EQ(r.pos(), 3u);
  EXPECT_EQ(r.read_node(), TemplateNode::node("B"));
}

TEST(PatternReader, SkipValueStopsAfterCommaOrBeforeCloser) {
  struct Case {
    std::string_view input;
    size_t start;
    size_t end;
  };
  const Case cases[] = {
      {"F('a,b', G(x, [y, z]), w)", 2, 8},    // quoted comma ignored
      {"F('a,b', G(x, [y, z]), w)", 8, 22},   // nested brackets, spaces skipped first
      {"F('a,b', G(x, [y, z]), w)", 22, 24},  // last value: stops at the closer
      {"abc", 0, 3},                          // runs to the end
      {"'open, x", 0, 8},                     // an unterminated quote runs to the end
  };
  for (const Case& c : cases) {
    CanonReader r(c.input);
    r.set_pos(c.start);
    r.skip_value();
    EXPECT_EQ(r.pos(), c.end) << c.input << " from " << c.start;
  }
}

TEST(PatternReader, RegularListItemsStartWhereTheReaderReadsThem) {
  // The items of a node's child list, found by stepping from its start over each value.
  struct Case {
    std::string_view text;
    size_t index;
    bool found;
    std::vector<size_t> starts;
  };
  const Case cases[] = {
      {"F(a, [x, G(1, [2, 3]), 'p, ]q'], b)", 1, true, {6, 9, 23}},  // nesting, quoted stops
      {"F(a, [], b)", 1, true, {}},                                  // an empty list
      {"F([x], [y])", 0, true, {3}},                                 // the first child
      {"F(G(a, b), [y])", 1, true, {12}},                            // a node stepped over
      {"F(a, b)", 1, false, {}},                                     // no list there
      {"F(a)", 1, false, {}},                                        // no such child
      {"F(Load(), [y])", 1, false, {}},  // a marker would shift the children read
      {"'F'(a, [x])", 1, false, {}},     // no node
  };
  for (const Case& c : cases) {
    const size_t from = regular_child_list_start(c.text, c.index);
    EXPECT_EQ(from != std::string_view::npos, c.found) << c.text;
    if (!c.found) continue;
    std::vector<size_t> starts;
    for (size_t p = from; c.text[p] != ']';) {
      starts.push_back(p);
      p = regular_value_end(c.text, p);
      if (c.text[p] == ',') p += 2;
    }
    EXPECT_EQ(starts, c.starts) << c.text;
    // Each start is where a reader at depth 0 reads that item of the child.
    CanonReader whole(c.text);
    const TemplateNode tree = whole.read_node();
    ASSERT_GT(tree.children.size(), c.index) << c.text;
    const TemplateNode& list = tree.children[c.index];
    ASSERT_EQ(list.children.size(), starts.size()) << c.text;
    for (size_t k = 0; k < starts.size(); ++k) {
      CanonReader at(c.text, starts[k], 0);
      EXPECT_EQ(at.read_node(), list.children[k]) << c.text << " item " << k;
    }
  }
  // A value runs to the end of a text that ends first.
  EXPECT_EQ(regular_value_end("F(a, [x", 0), 7u);
  EXPECT_EQ(regular_value_end("'a, b", 0), 5u);
}

TEST(PatternReader, KeepsTooDeepNestingAsOneLeaf) {
  auto nested = [](size_t levels) {
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += "BinOp(";
    text += "x";
    for (size_t i = 0; i < levels; ++i) text += ")";
    return text;
  };
  const std::string text = "[" + nested(MAX_TREE_DEPTH + 500) + ", y]";
  CanonReader r(text);
  const TemplateNode tree = r.read_node();
  ASSERT_TRUE(tree.is_list());
  ASSERT_EQ(tree.children.size(), 2u);  // the reader resumes after the raw value
  EXPECT_EQ(tree.children[1], TemplateNode::leaf("y"));
  size_t depth = 1;  // the list
  const TemplateNode* v = &tree.children[0];
  for (; v->is_node(); v = &v->children[0]) ++depth;
  EXPECT_EQ(depth, MAX_TREE_DEPTH);
  EXPECT_EQ(v->text, nested(501));
  EXPECT_TRUE(r.at_end());
}

TEST(PatternReader, CloneNodesCopiesARun) {
  CanonReader r("[A(x), B(y), C(z)]");
  const TemplateNode list = r.read_node();
  const auto copy = clone_nodes(std::span(list.children).subspan(1, 2));
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(debug_text(copy[0]), "B(y)");
  EXPECT_EQ(debug_text(copy[1]), "C(z)");
}

TEST(PatternReader, NodeKindNames) {
  struct Case {
    std::string_view input;
    std::vector<std::string_view> names;
  };
  const std::vector<Case> cases = {
      {"FunctionDef(name='f', args=arguments(), body=[Return(value=Name(id='x', ctx=Load()))])",
       {"FunctionDef", "Return", "Name"}},
      {"Load() Store() Del() Loader() StoreAll()", {"Loader", "StoreAll"}},
      {"'Call(' \"a\\\"Call(\" Real(", {"Real"}},
      {"Name (x) name(y) 1Call(z)", {"Call"}},
      {"A(B(C", {"A", "B"}},  // an identifier at the end stops the scan
      {"A('open B(", {"A"}},  // an open string stops it too
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(node_kind_names(c.input), c.names) << c.input;
}

// The byte-by-byte scan the constructor names were first read with: what the scan that jumps
// from "(" to "(" must agree with.
std::vector<std::string_view> names_byte_by_byte(std::string_view text) {
  auto ident_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::vector<std::string_view> out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == '\\') {
          i += 2;
        } else if (text[i++] == c) {
          closed = true;
          break;
        }
      }
      if (!closed) break;
    } else if (ident_char(c) && !(c >= '0' && c <= '9')) {
      const size_t start = i;
      while (i < n && ident_char(text[i])) ++i;
      if (i >= n) break;
      const std::string_view ident = text.substr(start, i - start);
      if (c >= 'A' && c <= 'Z' && text[i] == '(' && ident != "Load" && ident != "Store" &&
          ident != "Del") {
        out.push_back(ident);
      }
    } else {
      ++i;
    }
  }
  return out;
}

TEST(PatternReader, NodeKindNamesAgreeOnRandomText) {
  const std::string_view tokens[] = {
      "A(",  "Load(", "Loader(", "x", "9", "_B(",  "1C(",
      "'",   "\"",    "\\",      "(", " ", "Name", "a1Z(",
      "'q'", ", ",    "[",       "]", ")", "Del(", "ZZZZZZZZZZZZZZZZZZ("};
  std::mt19937 rng(3);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int count = int(rng() % 40);
    for (int k = 0; k < count; ++k) text += tokens[rng() % std::size(tokens)];
    EXPECT_EQ(node_kind_names(text), names_byte_by_byte(text)) << text;
    const size_t limit = rng() % 5;
    EXPECT_EQ(count_node_kind_names(text, limit), std::min(limit, names_byte_by_byte(text).size()))
        << text;
  }
}

TEST(PatternReader, ScansStopWhereByteByByteScansStop) {
  // Every byte value, at every offset of blocks longer than one vector.
  std::mt19937 rng(9);
  const std::string_view alphabet = "aZz_09AY@[`{/:\x80\xff\xc1'\"(\\ ,";
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const size_t size = rng() % 40;
    for (size_t i = 0; i < size; ++i) {
      text += round % 2 == 0 ? alphabet[rng() % alphabet.size()] : char(rng() % 256);
    }
    for (size_t from = 0; from <= text.size(); ++from) {
      size_t ident = from;
      while (ident < text.size() && (detail::kNameScanClass[uint8_t(text[ident])] & 1) != 0)
        ++ident;
      ASSERT_EQ(detail::ident_end(text.data(), text.size(), from), ident) << text;
      size_t stop = from;
      while (stop < text.size() && text[stop] != '(' && text[stop] != '\'' && text[stop] != '"')
        ++stop;
      ASSERT_EQ(detail::find_paren_or_quote(text.data(), text.size(), from), stop) << text;
    }
  }
}

// list_item_shapes against the trees: the same items, the same shapes, and each item read
// again from its begin to the same tree and end.
void expect_shapes_match_trees(std::string_view text, size_t pos, char close) {
  CanonReader r(text);
  r.set_pos(pos);
  const std::vector<TemplateNode> trees = r.read_list(close);
  const std::vector<ItemShape> items = list_item_shapes(text, pos, close);
  ASSERT_EQ(items.size(), trees.size()) << text;
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].shape, statement_shape(trees[i])) << text;
    if (items[i].begin == items[i].end) {  // an absent item: nothing to read again
      EXPECT_TRUE(trees[i].is_absent()) << text;
      continue;
    }
    CanonReader again(text);
    again.set_pos(items[i].begin);
    EXPECT_EQ(again.read_node(), trees[i]) << text;
    EXPECT_EQ(again.pos(), items[i].end) << text;
  }
}

TEST(PatternReader, ItemShapesAgreeWithTrees) {
  const std::string_view cases[] = {
      "Expr(Call(Name('f', Load()), [], [])), Return(None)]",
      "Assign(targets=[Name(id='x', ctx=Store())], value=Constant(value=1))]",
      "AsyncWith([], []), AsyncFor(x), Async(), Asyn(Load())]",
      "Load(), Store(x), Del(Load()), Loader(), [Load(), Store()]]",
      "A(Load(), Store()), B(Load(), x), C()]",
      "x, 'q\\'s', b'xy', -1, 1.5e-3, ]",
      "[a,,b], A(]), ), ,]",
      "Foo(1, 2",
      "'unterminated",
      "A(B(C",
      "k=v, k2=Node(a=1, b=[c=2]), =x]",
      "\tx, A( ) , [ ] ]",
      "",
      "]",
  };
  for (std::string_view c : cases) expect_shapes_match_trees(c, 0, ']');
  expect_shapes_match_trees("f(a, Name('x', Load()), [b])", 2, ')');
}

TEST(PatternReader, ItemShapesAgreeOnRandomText) {
  // Token soups: unbalanced brackets, keys, quotes and escapes anywhere.
  const std::string_view tokens[] = {"A(", "Load(", "Store()", "AsyncX(", "[",    "]",    ")",
                                     "(",  ", ",    ",",       " ",       "k=",   "'a'",  "'",
                                     "\"", "\\",    "x",       "12",      "b'q'", "Del(", "=",
                                     "-",  ")(",    ", )",     "x.y",     "$",    ",,"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = int(rng() % 24);
    for (int k = 0; k < count; ++k) text += tokens[rng() % std::size(tokens)];
    expect_shapes_match_trees(text, 0, ']');
    expect_shapes_match_trees(text, 0, ')');
  }
}

TEST(PatternReader, ItemShapesKeepTheDepthLimit) {
  // Past the limit a value is one leaf, whether a list or a node opens it.
  for (std::string_view open : {"[", "A(", "Load("}) {
    std::string text;
    for (size_t i = 0; i < MAX_TREE_DEPTH + 3; ++i) text += open;
    text += "x";
    for (size_t i = 0; i < MAX_TREE_DEPTH + 3; ++i) text += open == "[" ? "]" : ")";
    text += ", B(Load())]";
    expect_shapes_match_trees(text, 0, ']');
  }
}

}  // namespace
}  // namespace quorvel::passes::pattern

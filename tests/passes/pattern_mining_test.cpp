#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_map>

#include "passes/pattern/equal_texts.h"
#include "passes/pattern/sub_block.h"
#include "passes/pattern/whole_fn.h"
#include "pattern_fixtures.h"

namespace quorvel::passes::pattern {
namespace {

// A small repeatable source of random numbers for the generated cases.
struct XorShift {
  uint64_t state;
  uint64_t operator()() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

using testing::fn_with;
using testing::log_stmt;
using testing::lookup_fn;
using testing::other_stmt;
using Families = std::vector<std::vector<size_t>>;

Adjacency adjacency_of(size_t n, std::vector<std::pair<size_t, size_t>> edges) {
  Adjacency adj(n);
  for (auto [a, b] : edges) {
    adj[a].push_back(b);
    adj[b].push_back(a);
  }
  for (auto& nb : adj) std::sort(nb.begin(), nb.end());
  return adj;
}

TEST(PatternWholeFn, FoldCliques) {
  struct Case {
    std::string_view what;
    size_t n;
    std::vector<std::pair<size_t, size_t>> edges;
    std::vector<size_t> component;
    Families families;
  };
  const Case cases[] = {
      {"pair", 2, {{0, 1}}, {0, 1}, {{0, 1}}},
      {"path a-b-c", 3, {{0, 1}, {1, 2}}, {0, 1, 2}, {{0, 1}}},
      {"triangle and pendant", 4, {{0, 1}, {0, 2}, {1, 2}, {2, 3}}, {0, 1, 2, 3}, {{0, 1, 2}}},
      // Equal degrees: 0 seeds and takes 1, the lower of its neighbours; 3 is not adjacent to 1.
      {"square", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {0, 1, 2, 3}, {{0, 1}, {2, 3}}},
      {"two triangles sharing a node",
       5,
       {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {3, 4}},
       {0, 1, 2, 3, 4},
       {{0, 1, 2}, {3, 4}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_cliques(c.component, adjacency_of(c.n, c.edges)), c.families) << c.what;
  }
}

TEST(PatternWholeFn, CopyGraphComponentsMatchAPlainSearch) {
  // Many vectors joined from every thread at once, in chains and stars that make deep trees;
  // the components must be those of a breadth-first search over the functions, in its order.
  XorShift next{0x2545F4914F6CDD1Dull};
  for (size_t d : {size_t{1}, size_t{7}, size_t{5000}, size_t{40000}}) {
    CopyGraph g;
    g.copies.resize(d);
    g.links.resize(d);
    g.self_linked.assign(d, 0);
    for (size_t u = 0; u < d; ++u) {
      const size_t k = 1 + next() % 3;
      for (size_t c = 0; c < k; ++c) {
        g.copies[u].push_back(g.row_of.size());
        g.row_of.push_back(u);
      }
      g.self_linked[u] = next() % 4 == 0;
    }
    // Functions of a vector are numbered together: shuffle which functions each vector owns.
    std::vector<size_t> order(g.row_of.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[next() % i]);
    for (auto& list : g.copies) {
      for (size_t& f : list) f = order[f];
      std::sort(list.begin(), list.end());
    }
    for (size_t u = 0; u < d; ++u) {
      for (size_t f : g.copies[u]) g.row_of[f] = u;
    }
    for (size_t e = 0; e < d / 2 + d / 3; ++e) {
      const size_t u = next() % d;
      const size_t v = e % 3 == 0 ? (u + 1) % d : next() % d;  // chains as well as random links
      if (u == v) continue;
      g.links[u].push_back(v);
      g.links[v].push_back(u);
    }
    for (auto& nb : g.links) {
      std::sort(nb.begin(), nb.end());
      nb.erase(std::unique(nb.begin(), nb.end()), nb.end());
    }
    Families expected;
    std::vector<uint8_t> seen(d, 0);
    std::vector<size_t> comp_of_row(d, SIZE_MAX);
    for (size_t f = 0; f < g.row_of.size(); ++f) {
      const size_t u = g.row_of[f];
      if (g.links[u].empty() && !(g.self_linked[u] && g.copies[u].size() >= 2)) continue;
      if (!seen[u]) {
        std::vector<size_t> queue{u};
        seen[u] = 1;
        for (size_t q = 0; q < queue.size(); ++q) {
          comp_of_row[queue[q]] = expected.size();
          for (size_t v : g.links[queue[q]]) {
            if (!seen[v]) {
              seen[v] = 1;
              queue.push_back(v);
            }
          }
        }
        expected.emplace_back();
      }
      expected[comp_of_row[u]].push_back(f);
    }
    EXPECT_EQ(copy_graph_components(g), expected) << d << " vectors";
  }
}

TEST(PatternWholeFn, GramsAndVectors) {
  const std::vector<std::string_view> names = {"A", "B", "A", "C"};
  const std::unordered_map<std::string_view, uint32_t> ids = {{"A", 0}, {"B", 1}, {"C", 2}};
  const uint64_t bi = uint64_t{1} << 60, tri = uint64_t{2} << 60;
  EXPECT_EQ(node_kind_grams(names, ids),
            (std::vector<uint64_t>{bi + 1, bi + (1ull << 20), bi + 2, tri + (1ull << 20),
                                   tri + (1ull << 40) + 2}));
  EXPECT_TRUE(node_kind_grams(std::span(names).first(1), ids).empty());

  const std::vector<uint32_t> grams = {0, 0, 2};
  const std::vector<double> idf = {1.5, 9.0, 2.0};
  const auto [row, norm] = gram_vector(grams, idf);
  EXPECT_EQ(row, (kelvane::SparseDoc{{0, 3.0}, {2, 2.0}}));
  EXPECT_DOUBLE_EQ(norm, std::sqrt(13.0));
}

TEST(PatternWholeFn, SortsGramIdsAsAComparisonSortWould) {
  // Short lists, long ones with many repeats, and ids filling each width up to the top bit.
  std::vector<uint32_t> scratch;
  XorShift next{0x9E3779B97F4A7C15ull};
  for (unsigned bits : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 24u, 32u}) {
    for (size_t size : {0, 3, 255, 256, 257, 5000}) {
      std::vector<uint32_t> ids(size);
      const uint64_t bound = uint64_t{1} << bits;
      for (uint32_t& id : ids)
        id = uint32_t(next() % (size % 2 ? std::min<uint64_t>(7, bound) : bound));
      std::vector<uint32_t> expected = ids;
      std::sort(expected.begin(), expected.end());
      sort_gram_ids(ids, bits, scratch);
      EXPECT_EQ(ids, expected) << "bits " << bits << ", size " << size;
    }
  }
}

TEST(PatternWholeFn, FamilyTemplateGeneralisesAndTakesTheLeastCosine) {
  const std::vector<std::string> texts = {"F(a, B(x))", "F(a, B(y))", "F(a, C())"};
  const std::vector<kelvane::SparseDoc> vectors = {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 2.0}}};
  const std::vector<double> norms = {1.0, std::sqrt(2.0), 0.0};
  auto t = family_template(std::vector<size_t>{1, 0}, vectors, norms, texts);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->members, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(debug_text(t->tmpl), "F(a, B(?))");
  EXPECT_DOUBLE_EQ(t->similarity, 1.0 / std::sqrt(2.0));
  // A zero norm makes the pair's cosine 0.
  t = family_template(std::vector<size_t>{0, 1, 2}, vectors, norms, texts);
  EXPECT_EQ(t->similarity, 0.0);
  EXPECT_EQ(debug_text(t->tmpl), "F(a, ?)");
  EXPECT_FALSE(family_template(std::vector<size_t>{0}, vectors, norms, texts));
}

TEST(PatternWholeFn, MinesOneFamilyOfSameShapedFunctions) {
  const std::vector<std::string> texts = {lookup_fn("a"), lookup_fn("b"), fn_with(log_stmt("x")),
                                          lookup_fn("c")};
  const auto found =
      mine_whole_fn_families(python_dialect(), texts, 0.85, PatternConfig{}, core::GpuMode::Off);
  ASSERT_EQ(found.size(), 1u);
  const PatternCandidate& c = found[0];
  EXPECT_EQ(c.members, (std::vector<uint64_t>{0, 1, 3}));
  EXPECT_EQ(c.granularity, "whole-fn");
  EXPECT_EQ(c.support, 3u);
  EXPECT_EQ(c.params, 1u);
  EXPECT_NEAR(c.similarity, 1.0, 1e-12);
  EXPECT_LE(c.similarity, 1.0);
  EXPECT_EQ(c.template_,
            "def _fn(_v0): _v1 = _v0.get(?); if _v1 is None: raise ValueError('missing'); "
            "return _v1");
  EXPECT_TRUE(c.signature.starts_with("FunctionDef('_fn', arguments([], [arg('_v0')]"))
      << c.signature;
}

TEST(PatternWholeFn, LinksOnlyPairsAtTheThreshold) {
  // The third function passes a larger expression where the others pass a constant: it shares
  // most grams with them but has many of its own, so its cosine stays below the threshold.
  std::string third = lookup_fn("c");
  third.replace(third.find("Constant('c')"), 13,
                "Call(Name('compute', Load()), [BinOp(Name('_v0', Load()), Mult(), Constant(2)), "
                "Subscript(Name('_v0', Load()), Constant(1), Load()), ListComp(Name('_v2', "
                "Load()), [comprehension(Name('_v2', Store()), Name('_v0', Load()), [], 0)])], "
                "[])");
  const std::vector<std::string> texts = {lookup_fn("a"), lookup_fn("b"), third};
  const auto found =
      mine_whole_fn_families(python_dialect(), texts, 0.85, PatternConfig{}, core::GpuMode::Off);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].members, (std::vector<uint64_t>{0, 1}));
  // A low enough threshold takes it in; the family then reports the least pairwise cosine.
  const auto loose =
      mine_whole_fn_families(python_dialect(), texts, 0.1, PatternConfig{}, core::GpuMode::Off);
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(loose[0].members, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_LT(loose[0].similarity, 0.85);
  EXPECT_GE(loose[0].similarity, 0.1);
  EXPECT_EQ(loose[0].template_.substr(0, 27), "def _fn(_v0): _v1 = _v0.get");
}

TEST(PatternWholeFn, IdenticalCopiesJoinedOnceGiveTheSameCandidates) {
  // Copies of linked texts, copies of a text linked to nothing else, and single texts, in
  // mixed order; the fold must see every copy as a function of its own.
  std::string far = lookup_fn("c");
  far.replace(far.find("Constant('c')"), 13,
              "Call(Name('compute', Load()), [BinOp(Name('_v0', Load()), Mult(), Constant(2)), "
              "Subscript(Name('_v0', Load()), Constant(1), Load())], [])");
  const std::string a = lookup_fn("a"), b = lookup_fn("b"), x = fn_with(log_stmt("x"));
  const std::vector<std::string> texts = {a, far, x, b, a, far, x, lookup_fn("c"), a, x, far, b};
  for (double theta : {0.85, 0.5, 0.1}) {
    const auto plain = mine_whole_fn_families(python_dialect(), texts, theta, PatternConfig{},
                                              core::GpuMode::Off, false);
    const auto joined = mine_whole_fn_families(python_dialect(), texts, theta, PatternConfig{},
                                               core::GpuMode::Off, true);
    ASSERT_EQ(joined.size(), plain.size()) << theta;
    ASSERT_FALSE(plain.empty()) << theta;
    for (size_t k = 0; k < plain.size(); ++k) {
      EXPECT_EQ(joined[k].members, plain[k].members) << theta;
      EXPECT_EQ(joined[k].template_, plain[k].template_) << theta;
      EXPECT_EQ(joined[k].signature, plain[k].signature) << theta;
      EXPECT_EQ(joined[k].params, plain[k].params) << theta;
      EXPECT_EQ(joined[k].similarity, plain[k].similarity) << theta;
    }
  }
}

TEST(PatternWholeFn, GroupsEqualItemsByFirstItemWhateverTheHashes) {
  // Groups are numbered by their first item; with every hash equal, or with unequal items
  // sharing a hash, the grouping is still by equality.
  const std::vector<std::string> items = {"b", "a", "b", "c", "a", "a", "d", "c"};
  const std::vector<size_t> want_group = {0, 1, 0, 2, 1, 1, 3, 2};
  const std::vector<size_t> want_first = {0, 1, 3, 6};
  auto equal = [&](size_t x, size_t y) { return items[x] == items[y]; };
  const std::vector<std::vector<uint64_t>> hash_sets = {
      {7, 3, 7, 9, 3, 3, 11, 9},  // one hash per text
      {5, 5, 5, 5, 5, 5, 5, 5},   // one hash for all
      {1, 2, 1, 1, 2, 2, 2, 1},   // "b" with "c", "a" with "d"
  };
  for (const auto& hashes : hash_sets) {
    std::vector<size_t> group_of, first_of;
    group_equal(hashes, equal, group_of, first_of);
    EXPECT_EQ(group_of, want_group) << hashes[0];
    EXPECT_EQ(first_of, want_first) << hashes[0];
  }
}

TEST(PatternEqualTexts, FirstPositionOfEachTextAtEverySize) {
  // Below, between and above the sizes at which the positions are dealt into piles: each
  // position gets the first one with its text, as a plain scan finds it.
  for (const size_t total : {size_t{0}, size_t{1}, size_t{300}, size_t{5000}, size_t{70000}}) {
    XorShift rng{0x9E3779B97F4A7C15ull + total};
    std::vector<std::string> texts(total);
    for (std::string& t : texts) t = "t" + std::to_string(rng() % (total / 3 + 1));
    const std::vector<uint32_t> first =
        first_equal_text(total, [&](size_t i) { return std::string_view(texts[i]); });
    std::unordered_map<std::string, uint32_t> seen;
    for (size_t i = 0; i < total; ++i) {
      const uint32_t want = seen.emplace(texts[i], uint32_t(i)).first->second;
      ASSERT_EQ(first[i], want) << total << " " << i;
    }
  }
}

TEST(PatternWholeFn, RejectsFamiliesWithoutAnAcceptableTemplate) {
  // Same shapes, but the varying leaf is a member name: a name hole.
  auto attr_fn = [](const std::string& attr) {
    return fn_with("Return(Call(Attribute(Name('_v0', Load()), '" + attr +
                   "', Load()), [Constant(1)], []))");
  };
  const std::vector<std::string> texts = {attr_fn("get"), attr_fn("pop")};
  EXPECT_TRUE(
      mine_whole_fn_families(python_dialect(), texts, 0.85, PatternConfig{}, core::GpuMode::Off)
          .empty());
  EXPECT_TRUE(mine_whole_fn_families(python_dialect(), std::vector<std::string>{lookup_fn("a")},
                                     0.85, PatternConfig{}, core::GpuMode::Off)
                  .empty());
}

TEST(PatternWholeFn, FamiliesSettledEarlyGiveTheSameCandidates) {
  // Joined by copies and marked regular, families whose bodies differ in length or in a
  // statement's name are turned down without a template, and the last member's walk stops at
  // a hole past its role's limit; the plain search makes every template in full. The
  // candidates must be the same under limits that each of those trips or not.
  const std::vector<std::string> stmts = {
      log_stmt("x"),
      log_stmt("y"),
      other_stmt("_v1"),
      other_stmt("_v2"),
      "Return(Name('_v0', Load()))",
      "Return(Attribute(Name('_v0', Load()), 'size', Load()))",
      "Return(Attribute(Name('_v0', Load()), 'name', Load()))",
      "AsyncFor(Name('_v3', Store()), Name('_v0', Load()), [" + log_stmt("z") + "], [], None)",
      "For(Name('_v3', Store()), Name('_v0', Load()), [" + log_stmt("z") + "], [], None)"};
  std::vector<PatternConfig> configs(5);
  configs[1].max_block_holes = 1;
  configs[2].max_name_holes = 1;
  configs[3].max_params = 1;
  configs[4].max_params = 20;
  for (PatternConfig& config : configs) config.min_distinct_names = 1;
  // Pairs that differ in one member name or one constant, at each limit's edge, then random
  // sets of texts.
  std::vector<std::vector<std::string>> sets = {
      {fn_with(log_stmt("x") + ", " + stmts[5]), fn_with(log_stmt("x") + ", " + stmts[6])},
      {fn_with(log_stmt("x") + ", " + stmts[2]), fn_with(log_stmt("y") + ", " + stmts[2])},
  };
  XorShift rng{0x2545F4914F6CDD1Dull};
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string>& texts = sets.emplace_back();
    const std::string base = stmts[rng() % stmts.size()] + ", " + stmts[rng() % stmts.size()];
    for (int k = 0; k < 8; ++k) {
      std::string body = base;
      const uint64_t change = rng() % 8;
      if (change == 1) body += ", " + stmts[rng() % stmts.size()];        // one longer
      if (change == 2) body = stmts[rng() % stmts.size()] + ", " + body;  // another head
      texts.push_back((rng() % 5 == 0 ? "Async" : "") + fn_with(body));
    }
  }
  size_t found = 0;
  for (size_t s = 0; s < sets.size(); ++s) {
    const std::vector<std::string>& texts = sets[s];
    const std::vector<uint8_t> regular(texts.size(), 1);
    for (size_t c = 0; c < configs.size(); ++c) {
      const auto early = mine_whole_fn_families(python_dialect(), texts, 0.3, configs[c],
                                                core::GpuMode::Off, true, regular);
      const auto full = mine_whole_fn_families(python_dialect(), texts, 0.3, configs[c],
                                               core::GpuMode::Off, false);
      ASSERT_EQ(early.size(), full.size()) << s << " " << c;
      found += full.size();
      for (size_t k = 0; k < early.size(); ++k) {
        EXPECT_EQ(early[k].members, full[k].members);
        EXPECT_EQ(early[k].signature, full[k].signature);
        EXPECT_EQ(early[k].params, full[k].params);
        EXPECT_EQ(early[k].similarity, full[k].similarity);
      }
    }
  }
  EXPECT_GT(found, 40u);
}

std::vector<std::string> shapes_of_body(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& s : python_dialect().function_body(text)) out.push_back(statement_shape(s));
  return out;
}

TEST(PatternSubBlock, StatementShape) {
  CanonReader r("AsyncFor(Name('x'), [a, Hole()], [], T())");
  EXPECT_EQ(statement_shape(r.read_node()), "For(Name(?),[?,Hole],[],T)");
  EXPECT_EQ(statement_shape(TemplateNode::hole()), "?");
}

TEST(PatternSubBlock, OverlappingOccurrencesAllCount) {
  // Function 0: A, A, A; function 1: A, A. The window A, A occurs three times in two functions.
  const std::vector<std::string> texts = {
      fn_with(log_stmt("a") + ", " + log_stmt("b") + ", " + log_stmt("c")),
      fn_with(log_stmt("d") + ", " + log_stmt("e"))};
  const auto found = mine_sub_blocks(python_dialect(), texts, 2, PatternConfig{});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].members, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(found[0].support, 2u);
  EXPECT_EQ(found[0].similarity, 1.0);
  EXPECT_EQ(found[0].granularity, "sub-block");
  EXPECT_EQ(found[0].template_, "log.info(?); log.info(?)");
  EXPECT_EQ(found[0].params, 2u);
  // The default support of 3 is out of reach for two functions.
  EXPECT_TRUE(mine_sub_blocks(python_dialect(), texts, 3, PatternConfig{}).empty());
}

TEST(PatternSubBlock, RepeatedTextsAreFunctionsOfTheirOwn) {
  // One text read once still stands for each of its functions, wherever they are in the bucket.
  const std::string a = fn_with(log_stmt("a") + ", " + log_stmt("b"));
  const std::string b = fn_with(log_stmt("c") + ", " + other_stmt("_v1"));
  const std::vector<std::string> texts = {a, b, fn_with(log_stmt("c") + ", " + log_stmt("d")), a};
  const auto found = mine_sub_blocks(python_dialect(), texts, 3, PatternConfig{});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].members, (std::vector<uint64_t>{0, 2, 3}));
  EXPECT_EQ(found[0].support, 3u);
  EXPECT_EQ(found[0].template_, "log.info(?); log.info(?)");
}

TEST(PatternSubBlock, LongerWindowsClaimFirst) {
  // L, L, O recurs in three functions; the pair L, L also occurs alone in a fourth function.
  const std::string run = log_stmt("a") + ", " + log_stmt("b") + ", " + other_stmt("_v2");
  const std::vector<std::string> texts = {fn_with(run), fn_with(run), fn_with(run),
                                          fn_with(log_stmt("p") + ", " + log_stmt("q"))};
  const auto found = mine_sub_blocks(python_dialect(), texts, 3, PatternConfig{});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].members, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(found[0].template_, "log.info('a'); log.info('b'); _v2 = _v0 * 2");
  // With support 1 the leftover pair of the fourth function stands on its own.
  const auto single = mine_sub_blocks(python_dialect(), texts, 1, PatternConfig{});
  ASSERT_EQ(single.size(), 2u);
  EXPECT_EQ(single[1].members, (std::vector<uint64_t>{3}));
  EXPECT_EQ(single[1].support, 1u);
  EXPECT_EQ(single[1].template_, "log.info('p'); log.info('q')");
}

TEST(PatternSubBlock, EqualWindowsTakeTurnsByShapeText) {
  // [L, A] and [A, R] both recur in three functions and overlap in the first two; the window
  // whose joined shape text is smaller ("Assign..." before "Expr...") claims first.
  const std::string l = log_stmt("m"), a = other_stmt("total"),
                    r = "Return(Name('result', Load()))";
  const std::vector<std::string> texts = {
      fn_with(l + ", " + a + ", " + r), fn_with(l + ", " + a + ", " + r),
      fn_with(l + ", " + a + ", Pass()"), fn_with("Pass(), " + a + ", " + r)};
  const auto found = mine_sub_blocks(python_dialect(), texts, 3, PatternConfig{});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].members, (std::vector<uint64_t>{0, 1, 3}));
  EXPECT_EQ(found[0].template_, "total = _v0 * 2; return result");
}

TEST(PatternSubBlock, JoinedShapeTextsCompareWithTheirBars) {
  // [F, G] and [G, E] recur in three functions each and overlap in the first. F's shape "Foo"
  // is a prefix of G's "Foo(Name(?),Name(?))", but the joined texts compare "Foo|" with
  // "Foo(": the window that starts with G claims first.
  const std::string f = "Foo()", g = "Foo(Name('a', Load()), Name('c', Load()))",
                    e = "Expr(Name('d', Load()))";
  const std::vector<std::string> texts = {fn_with(f + ", " + g + ", " + e), fn_with(f + ", " + g),
                                          fn_with(f + ", " + g), fn_with(g + ", " + e),
                                          fn_with(g + ", " + e)};
  const auto found = mine_sub_blocks(python_dialect(), texts, 3, PatternConfig{});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].members, (std::vector<uint64_t>{0, 3, 4}));
}

TEST(PatternSubBlock, RejectedWindowsStillClaim) {
  // The triple's template has a name hole (its third statement assigns different members of
  // a), so it is rejected; the pairs inside it then find their positions taken.
  auto third = [](const std::string& attr) {
    return "Expr(Attribute(Name('a', Load()), '" + attr + "', Load()))";
  };
  std::vector<std::string> texts;
  for (const char* attr : {"x", "y", "z"}) {
    texts.push_back(fn_with(log_stmt("m") + ", " + log_stmt("n") + ", " + third(attr)));
  }
  EXPECT_TRUE(mine_sub_blocks(python_dialect(), texts, 3, PatternConfig{}).empty());
  EXPECT_EQ(shapes_of_body(texts[0]).size(), 3u);
}

TEST(PatternSubBlock, NothingWithoutTwoStatements) {
  const std::vector<std::string> texts = {fn_with(log_stmt("a")), fn_with(log_stmt("b")),
                                          "ClassDef('C', [], [], [Pass()])"};
  EXPECT_TRUE(mine_sub_blocks(python_dialect(), texts, 1, PatternConfig{}).empty());
}

TEST(PatternSubBlock, UnclaimedOccurrencesAndDistinctCount) {
  const std::vector<WindowOccurrence> occ = {{0, 0, 2}, {0, 1, 3}, {1, 0, 2}, {2, 4, 6}};
  EXPECT_EQ(distinct_function_count(occ), 3u);
  const ClaimedSet claimed = {{0, 2}, {2, 5}};
  const auto free = unclaimed_occurrences(occ, claimed);
  ASSERT_EQ(free.size(), 2u);
  EXPECT_EQ(free[0].start, 0u);
  EXPECT_EQ(free[1].function, 1u);
}

}  // namespace
}  // namespace quorvel::passes::pattern

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "converge_fixture.h"
#include "passes/converge/fork.h"

namespace quorvel::passes::converge {
namespace {

using testing::prepare;

std::vector<StmtToken> tokens(std::string_view text, bool dialect = false) {
  std::vector<StmtToken> out;
  tokenize_statement(text, dialect, out);
  return out;
}

ConvergeWeights named_weights() {
  ConvergeWeights w;
  w.name_weights = {1.5, 2.5, 0.75};
  w.name_index = {{"foo", 0}, {"bar", 1}, {"k", 2}};
  w.unseen_name_weight = 4.0;
  return w;
}

TEST(ConvergeFork, NameOverlapMeasure) {
  const ConvergeWeights w = named_weights();
  const std::string a = "x = foo(a)", b = "x = bar(a)";
  const ForkMeasure m = name_overlap_measure(tokens(a), tokens(b), w);
  EXPECT_EQ(m.matched, 14u);
  EXPECT_EQ(m.len_a, 8u);
  EXPECT_EQ(m.len_b, 8u);
  EXPECT_EQ(m.fork_weight, 2.5);
  // A literal alone never weighs.
  const std::string one = "f(1)", two = "f(2)";
  EXPECT_EQ(name_overlap_measure(tokens(one), tokens(two), w).fork_weight, 0.0);
  // Unknown names take the unseen weight.
  const std::string q = "q(a)";
  EXPECT_EQ(name_overlap_measure(tokens(q), tokens(one), w).fork_weight, 4.0);
}

// The walk over a full table of suffix lengths, filled cell by cell.
std::vector<std::pair<bool, size_t>> table_walk(const std::vector<StmtToken>& a,
                                                const std::vector<StmtToken>& b) {
  const size_t n = a.size(), m = b.size(), w = m + 1;
  std::vector<uint32_t> cell((n + 1) * w, 0);
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      cell[i * w + j] = a[i] == b[j] ? cell[(i + 1) * w + j + 1] + 1
                                     : std::max(cell[(i + 1) * w + j], cell[i * w + j + 1]);
    }
  }
  std::vector<std::pair<bool, size_t>> out;
  size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (a[i] == b[j]) {
      ++i;
      ++j;
    } else if (cell[(i + 1) * w + j] >= cell[i * w + j + 1]) {
      out.emplace_back(true, i++);
    } else {
      out.emplace_back(false, j++);
    }
  }
  for (; i < n; ++i) out.emplace_back(true, i);
  for (; j < m; ++j) out.emplace_back(false, j);
  return out;
}

TEST(ConvergeFork, WalkMatchesTheFullTable) {
  // Few distinct tokens, so ties are common; lengths across one, two and three 64-bit words and
  // short ones; `xy` and `xz` alike in kind, length and first byte.
  // Every other round the names carry their ids, as a profile's tokens do: the measure may then
  // settle the weight by counting the heaviest names, two of which weigh the same.
  const std::vector<StmtToken> alphabet = {
      {StmtTokenKind::Name, "x"},  {StmtTokenKind::Keyword, "x"}, {StmtTokenKind::Other, "("},
      {StmtTokenKind::Name, "xy"}, {StmtTokenKind::Name, "xz"},   {StmtTokenKind::Literal, "1"},
      {StmtTokenKind::Name, "z"}};
  ConvergeWeights w;
  w.name_weights = {1.0, 2.0, 2.0, 2.0};
  w.name_index = {{"x", 0}, {"xy", 1}, {"z", 2}, {"xz", 3}};
  auto weight_of = [&](const StmtToken& t) { return t.text == "x" ? 1.0 : 2.0; };
  uint64_t seed = 12345;
  auto next = [&](uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % bound;
  };
  for (int round = 0; round < 800; ++round) {
    const size_t symbols = 1 + next(alphabet.size());
    auto draw = [&] {
      std::vector<StmtToken> t(next(round % 4 < 2 ? 160 : round % 4 == 2 ? 40 : 12));
      for (StmtToken& x : t) {
        x = alphabet[next(symbols)];
        if (round % 2 == 1 && x.kind == StmtTokenKind::Name) x.name_id = w.name_index.at(x.text);
      }
      return t;
    };
    const std::vector<StmtToken> a = draw(), b = draw();
    const auto walked = table_walk(a, b);
    ASSERT_EQ(lcs_unpaired_positions(a, b), walked) << "round " << round;
    // The measure reads only which tokens go unpaired; it may pair a shared tail up front.
    ForkMeasure want;
    want.matched = a.size() + b.size() - walked.size();
    for (const auto& [from_a, at] : walked) {
      const StmtToken& t = from_a ? a[at] : b[at];
      if (t.kind == StmtTokenKind::Name)
        want.fork_weight = std::max(want.fork_weight, weight_of(t));
    }
    const ForkMeasure got = name_overlap_measure(a, b, w);
    ASSERT_EQ(got.matched, want.matched) << "round " << round;
    ASSERT_EQ(got.fork_weight, want.fork_weight) << "round " << round;
    ASSERT_EQ(name_overlap_weight(a, b, w), want.fork_weight) << "round " << round;
  }
}

TEST(ConvergeFork, PositionalUpTo160TokensThenNameSets) {
  const ConvergeWeights w = named_weights();
  // `k` at both ends of A against a lone `k`: the walk leaves one occurrence unpaired, while the
  // name sets are equal.
  auto long_side = [](size_t n) {
    std::vector<StmtToken> t(n, StmtToken{StmtTokenKind::Other, " "});
    t.front() = t.back() = StmtToken{StmtTokenKind::Name, "k"};
    return t;
  };
  const std::vector<StmtToken> lone = {{StmtTokenKind::Name, "k"}};
  const ForkMeasure positional = name_overlap_measure(long_side(160), lone, w);
  EXPECT_EQ(positional.matched, 2u);
  EXPECT_EQ(positional.fork_weight, 0.75);
  const ForkMeasure sets = name_overlap_measure(long_side(161), lone, w);
  EXPECT_EQ(sets.matched, 2u);
  EXPECT_EQ(sets.len_a, 161u);
  EXPECT_EQ(sets.len_b, 1u);
  EXPECT_EQ(sets.fork_weight, 0.0);
}

TEST(ConvergeFork, NamesThatDiffer) {
  struct Case {
    std::string a, b;
    std::vector<std::string> only_a, only_b;
  };
  const std::vector<Case> cases = {
      {"a(b, c)", "c(b, a)", {"a", "c"}, {"a", "c"}},
      {"x = foo(a); y", "x = bar(a)", {"foo", "y"}, {"bar"}},
      {"", "g(h, h)", {}, {"g", "h"}},
      {"same(1)", "same(2)", {}, {}},
  };
  for (const Case& c : cases) {
    const NameDifference d = names_that_differ(c.a, c.b, false);
    EXPECT_EQ(d.only_a, c.only_a) << c.a;
    EXPECT_EQ(d.only_b, c.only_b) << c.a;
  }
}

TEST(ConvergeFork, MeasureAndSummary) {
  auto p = prepare({{"a", {"p(a)", "q(a)", "x = foo(a)"}},
                    {"b", {"p(a)", "q(a)", "x = bar(a)"}},
                    {"c", {"p(a)", "q(a)", "x = foo(1)"}},
                    {"d", {"p(a)", "q(a)", "x = foo(2)"}}});
  const uint32_t ca = p->sc.class_of_key[0], cb = p->sc.class_of_key[1];
  const uint32_t cc = p->sc.class_of_key[2], cd = p->sc.class_of_key[3];
  const ClassAnchor ab{ca, cb, 0, 0, 2, 1, 1, 0};
  const auto m = measure_fork(ab, p->profiles, p->weights);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->matched, 14u);
  // foo occurs in three definitions, bar in one: bar is the heavier.
  EXPECT_EQ(m->fork_weight, term_weight(p->weights, "bar"));
  const ForkSummary s = fork_summary(ab, m, p->profiles);
  EXPECT_EQ(s.status, 1u);
  EXPECT_EQ(p->vocab.name_texts[s.best_name], "q");  // ties go to the later statement
  EXPECT_DOUBLE_EQ(s.similarity, 30.0 / 32.0);

  // Only a literal differs: nothing to weigh, not measured.
  const ClassAnchor lit{cc, cd, 0, 0, 2, 1, 1, 0};
  EXPECT_FALSE(measure_fork(lit, p->profiles, p->weights));
  EXPECT_EQ(fork_summary(lit, std::nullopt, p->profiles).status, 2u);
  // An agreed run reaching the end of both streams leaves nothing to measure.
  const ClassAnchor whole{ca, ca, 0, 0, 3, 1, 1, 0};
  EXPECT_FALSE(measure_fork(whole, p->profiles, p->weights));
}

TEST(ConvergeFork, KeysOfEqualStretchesMatch) {
  auto p =
      prepare({{"a", {"p()", "x()", "y()"}}, {"b", {"p()", "z()", "w()"}}, {"c", {"r()", "x()"}}});
  const uint32_t ca = p->sc.class_of_key[0], cb = p->sc.class_of_key[1], cc = p->sc.class_of_key[2];
  const ForkKey k1 = fork_key(ClassAnchor{ca, cb, 0, 0, 1, 2, 1, 0}, 0, p->profiles);
  const ForkKey k2 = fork_key(ClassAnchor{cc, cb, 0, 0, 1, 1, 1, 0}, 1, p->profiles);
  EXPECT_EQ(k1.ids_a[1], p->profile_of_def(0).text_ids[2]);
  EXPECT_EQ(k1.ids_a[2], kNoId);
  EXPECT_EQ(k2.ids_a[1], kNoId);
  EXPECT_FALSE(same_fork(k1, k2));
  const ForkKey k3 = fork_key(ClassAnchor{ca, cb, 0, 0, 1, 1, 1, 0}, 2, p->profiles);
  EXPECT_TRUE(same_fork(k2, k3));  // x() against z() in both, under one dialect
  EXPECT_TRUE(fork_key_less(k2, k3));
}

TEST(ConvergeFork, ShapePairs) {
  auto p = prepare({{"f", {"x = foo(a)", "y = 1"}}, {"g", {"x = bar(a)", "z = 2", "y = 1"}}});
  const ClassProfile& f = p->profile_of_def(0);
  const ClassProfile& g = p->profile_of_def(1);
  const auto pairs = shape_pairs(f, g);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(p->vocab.stmt_texts.strings[pairs[0].text_g], "x = bar(a)");
  EXPECT_EQ(p->vocab.stmt_texts.strings[pairs[1].text_f], "y = 1");
  EXPECT_EQ(p->vocab.stmt_texts.strings[pairs[1].text_g], "z = 2");  // the first of that shape
  std::vector<ShapePair> sorted = pairs;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> weights;
  for (const ShapePair& sp : sorted)
    weights.push_back(shape_pair_weight(sp, p->vocab.stmt_texts.strings, p->weights));
  const double expected = std::max({term_weight(p->weights, "foo"), term_weight(p->weights, "bar"),
                                    term_weight(p->weights, "y"), term_weight(p->weights, "z")});
  EXPECT_EQ(shape_fork_weight(f, g, sorted, weights), expected);
  EXPECT_EQ(shape_fork_weight(f, f, sorted, weights), 0.0);  // equal texts add nothing
}

}  // namespace
}  // namespace quorvel::passes::converge

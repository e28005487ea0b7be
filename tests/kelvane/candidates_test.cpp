/*
 * Tests candidate pair collection. Histograms are built per sequence, items are taken in length
 * order, and collect_candidates keeps each pair whose length bound and histogram bound both reach
 * t. The brute-force test restates that rule directly and also requires the parallel form to match
 * the sequential one exactly. order_best_first sorts by bound, then by ids.
 */
#include "kelvane/candidates.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "test_util.h"

namespace kelvane {
namespace {

using testing_util::code_points;

// collect_candidates needs the length order and the histograms of the same seqs.
std::vector<IdPair> candidates_of(const Sequences& seqs, double t) {
  const auto hists = build_histograms_sequential(seqs);
  return collect_candidates(length_order(seqs), seqs, t, hists);
}

std::set<IdPair> as_set(const std::vector<IdPair>& v) {
  return {v.begin(), v.end()};
}

TEST(Candidates, BoundsAdmitExactlyThePairsTheyShould) {
  struct Case {
    const char* name;
    Sequences seqs;
    double t;
    std::set<IdPair> want;
  };
  const Sequence ten(10, 'a'), thirty(30, 'a');
  // Two empty sequences pass even at 1.0, an empty beside a non-empty one only at 0.0, and nothing
  // passes above 1.0. "abc" and "cab" pass at 1.0 because neither bound looks at symbol order.
  const Case cases[] = {
      {"two empty", {{}, {}}, 1.0, {{0, 1}}},
      {"empty and non-empty", {{}, code_points("ab")}, 0.01, {}},
      {"empty and non-empty at 0", {{}, code_points("ab")}, 0.0, {{0, 1}}},
      {"above 1.0", {code_points("ab"), code_points("ab")}, 1.01, {}},
      {"zero admits every pair",
       {code_points("ab"), code_points("xy"), code_points("q")},
       0.0,
       {{0, 1}, {0, 2}, {1, 2}}},
      {"lengths 10 and 30", {thirty, ten}, 0.6, {}},
      {"abc and cab", {code_points("abc"), code_points("cab")}, 1.0, {{0, 1}}},
      {"disjoint symbols", {code_points("abc"), code_points("xyz")}, 0.1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(as_set(candidates_of(c.seqs, c.t)), c.want) << c.name;
}

TEST(Candidates, LengthOrderIsStable) {
  const Sequences seqs = {
      code_points("abc"), code_points("a"), code_points("xyz"), {}, code_points("q")};
  // Lengths are 3, 1, 3, 0, 1: the empty item 3 leads, then the length-1 items 1 and 4, then 0 and
  // 2, ties kept in input order.
  EXPECT_EQ(length_order(seqs), (std::vector<size_t>{3, 1, 4, 0, 2}));
}

TEST(Candidates, MatchBruteForceAndParallelForm) {
  std::mt19937_64 rng(9);
  const Sequences seqs = testing_util::random_families(rng, 6, 15, 30, 12, {1, 2, 3, 4, 5, 6});
  const auto hists = build_histograms_sequential(seqs);
  const auto order = length_order(seqs);
  for (double t : {0.0, 0.5, 0.8, 0.95}) {
    const auto seq = collect_candidates(order, seqs, t, hists);
    // The parallel form must return the very same vector, order included.
    EXPECT_EQ(candidates_parallel(order, seqs, t, hists), seq);
    std::set<IdPair> want;
    for (uint32_t i = 0; i < seqs.size(); ++i) {
      for (uint32_t j = i + 1; j < seqs.size(); ++j) {
        const size_t la = seqs[i].size(), lb = seqs[j].size();
        if (t <= length_bound(la, lb) && t <= histogram_bound(hists[i], hists[j], la, lb)) {
          want.insert({i, j});
        }
      }
    }
    EXPECT_EQ(as_set(seq), want) << t;
    // The set comparison hides repeats, so the sizes are compared too.
    EXPECT_EQ(seq.size(), want.size()) << "a pair listed twice";
  }
}

TEST(Candidates, BestFirstOrdersByBoundThenIds) {
  // Items 1..5 share all symbols pairwise except item 0, which shares half.
  const Sequences seqs = {code_points("abxy"), code_points("abcd"), code_points("abcd"),
                          code_points("abcd"), code_points("abcd"), code_points("abcd")};
  std::vector<IdPair> pairs = {{2, 4}, {0, 1}, {2, 3}, {1, 5}};
  order_best_first(pairs, build_histograms_sequential(seqs), seqs);
  // The three pairs among items 1 to 5 share every symbol and so have the highest bound, ordered
  // among themselves by ids. {0, 1} shares only half and comes last.
  EXPECT_EQ(pairs, (std::vector<IdPair>{{1, 5}, {2, 3}, {2, 4}, {0, 1}}));
}

}  // namespace
}  // namespace kelvane

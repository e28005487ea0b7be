/*
 * Tests the converge ranking helpers on their own. They turn family and pair strengths into
 * candidate scores, find the k-th best score per kind, keep candidates at or above that cut, sort
 * ranked findings, cap them per kind, and convert facet values into counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "passes/converge/findings.h"
#include "passes/converge/ranking.h"

namespace quorvel::passes::converge {
namespace {

TEST(ConvergeRanking, CandidateScores) {
  std::vector<WeightedFamily> families(1);
  families[0].weighted_score = 400;
  // The score is 1 - exp(-400 / 400) = 1 - e⁻¹.
  EXPECT_EQ(family_candidate_weight(families, 0).score, 0.6321205588285577);
  std::vector<PairScore> scores(2);
  scores[0].strength = 400;
  scores[1].strength = 1200;
  // Each BestPair holds the run's definition count, then a score index. The score is 1 -
  // exp(-strength / n / 400): 400/2/400 = 0.5 gives 0.393, and 1200/3/400 = 1 gives 0.632.
  const std::vector<BestPair> best = {{2, 0}, {3, 1}, {1, 0}};
  EXPECT_EQ(pair_candidate_weight(best, 0, scores).score, 0.3934693402873666);
  EXPECT_EQ(pair_candidate_weight(best, 1, scores).score, 0.6321205588285577);
  EXPECT_EQ(pair_candidate_weight(best, 2, scores).score,
            0.3934693402873666);  // n below 2 counts 2
  // The single family candidate comes first, then the three pair candidates in best-pair order.
  const auto all = ranking_candidates(families, best, scores);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].kind, CandidateKind::Family);
  EXPECT_EQ(all[3].index, 2u);
}

// Builds one pair candidate per score, indexed by its position in the list.
std::vector<ConvergeCandidate> pairs_scored(std::vector<double> scores) {
  std::vector<ConvergeCandidate> out;
  for (size_t i = 0; i < scores.size(); ++i)
    out.push_back({CandidateKind::Pair, uint32_t(i), scores[i]});
  return out;
}

TEST(ConvergeRanking, CutKeepsTiesAtTheCut) {
  // The 2nd-best pair score among 0.9, 0.7, 0.7, 0.5 is 0.7. A kind with no more than k candidates
  // gets no cut.
  auto cands = pairs_scored({0.9, 0.7, 0.7, 0.5});
  cands.push_back({CandidateKind::Family, 0, 0.1});
  EXPECT_EQ(kth_best_score(cands, 2, CandidateKind::Pair), 0.7);
  EXPECT_FALSE(kth_best_score(cands, 2, CandidateKind::Family));  // few enough: no cut
  EXPECT_FALSE(kth_best_score(cands, 4, CandidateKind::Pair));
  // The pair cut of 0.7 keeps 0.9 and both 0.7 ties and drops 0.5; with no family cut, the 0.1
  // family stays.
  const auto kept = keep_above_cut(cands, 0.7, std::nullopt);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[2].index, 2u);
  EXPECT_EQ(kept[3].kind, CandidateKind::Family);
  // A NaN score never becomes the cut.
  const auto with_nan = pairs_scored({std::nan(""), 0.4, 0.2});
  EXPECT_EQ(kth_best_score(with_nan, 2, CandidateKind::Pair), 0.2);
}

RankedFinding ranked(double thickness, std::string name, std::vector<std::string> files,
                     bool family, uint32_t index) {
  RankedFinding r;
  r.finding.thickness = thickness;
  r.finding.name = std::move(name);
  for (auto& f : files) r.finding.members.push_back({f, 1, 0});
  r.family_present = family;
  r.pair_present = !family;
  r.pair_score = index;
  r.family = index;
  return r;
}

TEST(ConvergeRanking, OrderAndCap) {
  std::vector<RankedFinding> v = {
      ranked(0.5, "abc", {"a"}, false, 0),      ranked(0.5, "ab", {"a"}, false, 1),
      ranked(0.9, "zz", {"a"}, false, 2),       ranked(0.5, "Zeta", {"a"}, false, 3),
      ranked(0.5, "abc", {"a", "b"}, false, 4), ranked(0.5, "abc", {"a"}, false, 5),
      ranked(0.7, "fam", {"a"}, true, 0),       ranked(std::nan(""), "nan", {"a"}, false, 6),
      ranked(0.6, "fam2", {"a"}, true, 1),
  };
  // Expected order: thickness descending with NaN last, then names in byte order ("Zeta" before
  // "ab", and "ab" before "abc"). The two one-file "abc" entries keep their index order ahead of
  // the two-file one.
  sort_converge_findings(v);
  std::vector<std::string> order;
  for (const auto& r : v) order.push_back(r.finding.name + "#" + std::to_string(r.pair_score));
  EXPECT_EQ(order, (std::vector<std::string>{"zz#2", "fam#0", "fam2#1", "Zeta#3", "ab#1", "abc#0",
                                             "abc#5", "abc#4", "nan#6"}));
  // At most two per kind: pairs zz and Zeta stay, both families stay, and the sorted order is
  // kept.
  cap_findings_per_kind(v, 2);
  order.clear();
  for (const auto& r : v) order.push_back(r.finding.name);
  EXPECT_EQ(order, (std::vector<std::string>{"zz", "fam", "fam2", "Zeta"}));
}

TEST(ConvergeRanking, FacetCounts) {
  const double inf = std::numeric_limits<double>::infinity();
  // Values truncate toward zero, negatives and NaN give 0, large values and infinity saturate at
  // UINT64_MAX, and the largest double below 2⁶⁴ converts exactly.
  const std::vector<std::pair<double, uint64_t>> cases = {
      {12.9, 12},
      {-3.5, 0},
      {std::nan(""), 0},
      {0.0, 0},
      {1e30, UINT64_MAX},
      {inf, UINT64_MAX},
      {18446744073709549568.0, 18446744073709549568ull}};
  for (const auto& [v, n] : cases) EXPECT_EQ(facet_count(v), n) << v;
}

}  // namespace
}  // namespace quorvel::passes::converge

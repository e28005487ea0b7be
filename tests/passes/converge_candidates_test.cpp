#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "converge_fixture.h"
#include "passes/converge/fork.h"
#include "passes/converge/ordered_concat.h"
#include "passes/converge/pair_candidates.h"
#include "passes/converge/shape_pair_walk.h"

namespace quorvel::passes::converge {
namespace {

using testing::prepare;

TEST(ConvergeCandidates, BestAnchorOfPair) {
  const std::vector<Anchor> anchors = {
      {0, 1, 3, 5, 2, 1, 1, 0},  // the first of two equal agreed lengths
      {0, 1, 5, 3, 4, 1, 1, 0},  // the same start pair, seen already
      {0, 1, 1, 1, 6, 1, 1, 0},  // not measured
      {0, 1, 0, 0, 2, 0, 1, 1},
  };
  const std::vector<uint32_t> class_anchor_of = {0, 0, 1, 0};
  const std::vector<ForkSummary> summaries = {{1, 7, 0.5, 2.0}, {2, 0, 0, 0}};
  const std::vector<uint32_t> run = {0, 1, 2, 3};
  const auto r = best_anchor_of_pair(run, anchors, class_anchor_of, summaries);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lo, 0u);
  EXPECT_EQ(r->hi, 1u);
  EXPECT_EQ(r->anchor.start_lo, 3u);
  EXPECT_EQ(r->anchor.start_hi, 5u);
  EXPECT_EQ(r->anchor.agreed, 2u);
  EXPECT_EQ(r->anchor.fork_tag, 1u);
  EXPECT_EQ(r->anchor.name_id, 7u);
  EXPECT_EQ(r->anchor.ratio, 0.5);
  const std::vector<uint32_t> unmeasured = {2};
  EXPECT_FALSE(best_anchor_of_pair(unmeasured, anchors, class_anchor_of, summaries));
}

TEST(ConvergeCandidates, SubjectPairsOncePerPairUnderTheHeaviestSubject) {
  // Audiences: p.q 2, z 3, p 4 (above the cap of 3); one definition reaches nothing.
  auto p = prepare({{"k0", {"a()", "b()"}, {}, {"p.q", "z"}},
                    {"k1", {"c()", "d()"}, {}, {"p.q", "z"}},
                    {"k2", {"e()", "f()"}, {}, {"p", "z"}},
                    {"k3", {"g()", "h()"}, {}, {"p"}},
                    {"k4", {"i()", "j()"}}});
  const CandidateInputs in{p->profiles, p->weights, p->vocab, p->subjects, 3};
  const auto pairs = subject_pairs(in);
  std::vector<std::string> got;
  for (const SubjectPair& s : pairs) {
    got.push_back(p->subjects.texts[s.subject] + ":" + std::to_string(s.lo) + "-" +
                  std::to_string(s.hi) + "/" + std::to_string(s.audience));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"p.q:0-1/2", "z:0-2/3", "z:1-2/3"}));
}

TEST(ConvergeCandidates, MergeRoutes) {
  std::vector<AnchorPairRecord> anchors(2);
  anchors[0].lo = 0;
  anchors[0].hi = 1;
  anchors[0].anchor.fork_tag = 1;
  anchors[1].lo = 1;
  anchors[1].hi = 2;
  anchors[1].anchor.fork_tag = 0;
  const std::vector<SubjectRouteRecord> subjects = {{0, 1, {1.5, 4, 2}}, {0, 2, {2.5, 5, 3}}};
  const auto c = merge_routes(anchors, subjects);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_TRUE(c[0].has_subject && c[0].has_anchor());
  EXPECT_EQ(c[0].subject.fork, 1.5);
  EXPECT_TRUE(c[1].has_subject && !c[1].has_anchor());
  EXPECT_EQ(c[1].hi, 2u);
  EXPECT_TRUE(!c[2].has_subject && c[2].has_anchor());
  EXPECT_EQ(c[2].lo, 1u);
  EXPECT_TRUE(merge_routes(std::span<const AnchorPairRecord>(), {}).empty());
  EXPECT_TRUE(merge_routes(AnchorRows{}, {}).empty());
  // Subjects of keys past the last anchor row.
  const std::vector<SubjectRouteRecord> later = {{0, 1, {1.5, 4, 2}}, {3, 4, {2.5, 5, 3}}};
  const auto tail = merge_routes(std::span<const AnchorPairRecord>(anchors).first(1), later);
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_TRUE(tail[0].has_subject && tail[0].has_anchor());
  EXPECT_EQ(std::pair(tail[1].lo, tail[1].hi), std::pair(3u, 4u));
}

TEST(ConvergeCandidates, MergeRoutesOverManySlices) {
  // Pairs (lo, hi) drawn so that the two lists share some, and runs of one lo cross the places
  // where the merge cuts its work.
  uint64_t seed = 99;
  auto next = [&](uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % bound;
  };
  std::vector<AnchorPairRecord> anchors;
  std::vector<SubjectRouteRecord> subjects;
  for (uint32_t lo = 0; lo < 3000; ++lo) {
    for (uint32_t hi = lo + 1; hi < lo + 40; ++hi) {
      const uint64_t roll = next(8);
      if (roll < 4) {
        AnchorPairRecord r;
        r.lo = lo;
        r.hi = hi;
        r.anchor.fork_tag = 1;
        r.anchor.agreed = uint16_t(hi);
        anchors.push_back(r);
      }
      if (roll >= 3 && roll < 6) subjects.push_back({lo, hi, {double(lo), hi, 2}});
    }
  }
  std::vector<std::tuple<uint32_t, uint32_t, bool, bool>> want;
  size_t i = 0, j = 0;
  while (i < anchors.size() || j < subjects.size()) {
    const auto a =
        i < anchors.size() ? std::pair(anchors[i].lo, anchors[i].hi) : std::pair(~0u, ~0u);
    const auto b =
        j < subjects.size() ? std::pair(subjects[j].lo, subjects[j].hi) : std::pair(~0u, ~0u);
    want.emplace_back(std::min(a, b).first, std::min(a, b).second, a <= b, b <= a);
    i += a <= b;
    j += b <= a;
  }
  std::vector<std::tuple<uint32_t, uint32_t, bool, bool>> got;
  for (const PairCandidate& c : merge_routes(anchors, subjects)) {
    got.emplace_back(c.lo, c.hi, c.has_anchor(), c.has_subject);
  }
  EXPECT_GT(anchors.size(), 40000u);
  EXPECT_EQ(got, want);
}

TEST(ConvergeCandidates, CountingSortKeepsTheOrderOfEqualKeys) {
  std::vector<std::pair<uint32_t, int>> v = {{3, 0}, {1, 1}, {3, 2}, {0, 3}, {1, 4}, {3, 5}};
  counting_sort_stable(v, 4, [](const std::pair<uint32_t, int>& p) { return p.first; });
  EXPECT_EQ(
      v, (std::vector<std::pair<uint32_t, int>>{{0, 3}, {1, 1}, {1, 4}, {3, 0}, {3, 2}, {3, 5}}));
  std::vector<std::vector<int>> parts = {{1, 2}, {}, {3}, {4, 5, 6}};
  EXPECT_EQ(concat_in_order(parts), (FilledVector<int>{1, 2, 3, 4, 5, 6}));
}

// The anchor route taken literally: every anchor of every definition pair, each measured on its
// own, and the best of each pair's run.
std::vector<AnchorPairRecord> anchor_route_per_key(const testing::Prepared& p, uint64_t cap) {
  const PostingLists lists = build_posting_lists(p.profiles, p.vocab.normalized_texts.size());
  std::vector<Anchor> anchors;
  for (size_t t = 0; t < p.vocab.normalized_texts.size(); ++t) {
    for (const Anchor& a : anchor_pairs_for_posting(lists, p.profiles, cap, p.subjects.entries, t))
      anchors.push_back(a);
  }
  std::vector<ForkSummary> summaries;
  std::vector<uint32_t> own(anchors.size());
  for (size_t i = 0; i < anchors.size(); ++i) {
    const ClassAnchor x = to_class_anchor(anchors[i], p.subjects.entries);
    summaries.push_back(fork_summary(x, measure_fork(x, p.profiles, p.weights), p.profiles));
    own[i] = uint32_t(i);
  }
  std::vector<uint32_t> order = own;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    return std::pair(anchors[x].key_a, anchors[x].key_b) <
           std::pair(anchors[y].key_a, anchors[y].key_b);
  });
  std::vector<AnchorPairRecord> out;
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j < order.size() && anchors[order[j]].key_a == anchors[order[i]].key_a &&
           anchors[order[j]].key_b == anchors[order[i]].key_b)
      ++j;
    const std::vector<uint32_t> run(order.begin() + i, order.begin() + j);
    if (auto r = best_anchor_of_pair(run, anchors, own, summaries)) out.push_back(*r);
    i = j;
  }
  return out;
}

std::string describe(const AnchorPairRecord& r) {
  const AnchorPart& a = r.anchor;
  uint64_t ratio = 0, fork = 0;
  std::memcpy(&ratio, &a.ratio, sizeof ratio);
  std::memcpy(&fork, &a.fork_weight, sizeof fork);
  return std::to_string(r.lo) + "-" + std::to_string(r.hi) + " tag " + std::to_string(a.fork_tag) +
         " name " + std::to_string(a.name_id) + " ratio " + std::to_string(ratio) + " fork " +
         std::to_string(fork) + " at " + std::to_string(a.start_lo) + "," +
         std::to_string(a.start_hi) + " agreed " + std::to_string(a.agreed) + " parted " +
         std::to_string(a.parted_lo) + "," + std::to_string(a.parted_hi) + " again " +
         std::to_string(a.again) + " swapped " + std::to_string(a.swapped);
}

// Each distinct shape pair is weighed once, from its terms' tokens where both texts stand under
// the first class's dialect and from the texts otherwise; every subject pair must get what the
// plain reading gives: the heaviest weight among its classes' shape pairs, kept when above 0.
// Python and Rust definitions share subjects here, so shape pairs cross the dialects both ways.
TEST(ConvergeCandidates, SubjectRouteMatchesThePlainReading) {
  const std::vector<std::string> reach = {"svc.load"};
  auto p = prepare({{"k0", {"x = load(alpha)", "y = f(x)", "return y"}, {}, reach},
                    {"k1", {"x = load(beta)", "y = g(x)", "return y"}, {}, reach},
                    {"k2", {"x = load(alpha)", "y = f(x)", "return x"}, {}, reach, true},
                    {"k3", {"x = load(gamma)", "y = g(x)", "return y"}, {}, reach, true},
                    {"k4", {"x = load(beta)", "z = f(x)", "return z"}, {}, reach},
                    {"k5", {"x = load(alpha)", "y = f(x)", "return y"}, {}, reach}});
  const CandidateInputs in{p->profiles, p->weights, p->vocab, p->subjects, 60};
  std::vector<std::string> got, want;
  for (const SubjectRouteRecord& r : subject_route(in)) {
    got.push_back(std::to_string(r.lo) + "-" + std::to_string(r.hi) + " " +
                  std::to_string(r.part.fork));
  }
  bool crossed = false;
  for (const SubjectPair& s : subject_pairs(in)) {
    const ClassProfile& f = p->profiles[p->subjects.entries[s.lo].class_id];
    const ClassProfile& g = p->profiles[p->subjects.entries[s.hi].class_id];
    crossed = crossed || f.dialect != g.dialect;
    double best = 0.0;
    for (const ShapePair& sp : shape_pairs(f, g)) {
      best = std::max(best, shape_pair_weight(sp, p->vocab.stmt_texts.strings, p->weights));
    }
    if (best > 0)
      want.push_back(std::to_string(s.lo) + "-" + std::to_string(s.hi) + " " +
                     std::to_string(best));
  }
  EXPECT_TRUE(crossed);
  EXPECT_GE(want.size(), 5u);
  EXPECT_EQ(got, want);
}

// The walk keeps the first class's tables from one pair to the next: every pair, in a row that
// comes back to an earlier first class and pairs a class with itself, must give the shape pairs
// placed_shape_pairs gives, repeated statements and shapes the second class lacks included.
TEST(ConvergeCandidates, ShapePairWalkGivesThePlacedShapePairs) {
  auto p = prepare({{"a", {"x = foo(a)", "y = 1", "x = foo(a)", "x = baz(c)", "return y"}},
                    {"b", {"x = bar(a)", "z = 2", "y = 1"}},
                    {"c", {"return q", "w = 3", "v = qux(d)"}},
                    {"d", {"if t:", "pass"}}});
  const std::vector<std::pair<uint32_t, uint32_t>> runs = {{0, 1}, {0, 2}, {0, 3}, {0, 0}, {1, 0},
                                                           {1, 2}, {0, 1}, {3, 0}, {2, 0}};
  ShapePairWalk walk;
  size_t nonempty = 0;
  for (const auto& [x, y] : runs) {
    const ClassProfile& f = p->profile_of_def(x);
    const ClassProfile& g = p->profile_of_def(y);
    std::vector<ShapePair> got;
    walk.each(f, g, [&](const ShapePair& sp) { got.push_back(sp); });
    std::vector<ShapePair> want = shape_pairs(f, g);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << x << "-" << y;
    nonempty += !want.empty();
  }
  EXPECT_GE(nonempty, 4u);
}

// The route works per class pair and hands each result to the pairs of their members; it must
// give what the per-definition reading gives, with copies whose keys interleave, statements
// repeated inside a stream, pairs whose longest anchor parts without a differing name, and long
// runs of placeholders renamed consistently or not.
TEST(ConvergeCandidates, AnchorRouteMatchesThePerDefinitionReading) {
  const std::vector<std::string> a = {"x = load(a)", "y = f(x)", "z = g(y)", "return z"};
  const std::vector<std::string> b = {"x = load(b)", "y = f(x)", "w = h(y)", "return w"};
  auto p = prepare({{"k0", a},
                    {"k1", b},
                    {"k2", {"y = f(x)", "x = load(a)", "z = g(y)", "q = 1", "return z"}},
                    {"k3", a},
                    {"k4", {"y = f(x)", "y = f(x)", "return z"}},
                    {"k5", b},
                    {"k6", {"x = load(a)", "y = f(x)", "z = g(2)", "return z", "w = h(y)"}},
                    {"k7", {"x = load(a)", "y = f(x)", "z = g(3)", "return z", "w = k(y)"}},
                    {"k8", a},
                    {"k9", {"_v1 = f()", "g(_v1)", "h(_v1)", "k()", "m(_v2)", "n(_v2)"}},
                    {"k10", {"_v5 = f()", "g(_v6)", "h(_v6)", "k()", "m(_v7)", "n(_v8)"}},
                    {"k11", {"_v1 = f()", "g(_v1)", "h(_v1)", "k()", "m(_v2)", "n(_v3)"}},
                    {"k12", {"_v1 + _v1", "g(_v1)", "h(_v2)", "k()", "m(_v2)", "n(_v2)"}}});
  for (uint64_t cap : {uint64_t{60}, uint64_t{4}, uint64_t{2}}) {
    const CandidateInputs in{p->profiles, p->weights, p->vocab, p->subjects, cap};
    std::vector<std::string> got, want;
    for (const AnchorPairRecord& r : anchor_route(in)) got.push_back(describe(r));
    for (const AnchorPairRecord& r : anchor_route_per_key(*p, cap)) want.push_back(describe(r));
    EXPECT_EQ(got, want) << "cap " << cap;
    if (cap == 60) {
      EXPECT_GE(want.size(), 20u);
    }
  }
}

}  // namespace
}  // namespace quorvel::passes::converge

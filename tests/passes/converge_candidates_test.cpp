#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converge_fixture.h"
#include "passes/converge/pair_candidates.h"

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
  EXPECT_TRUE(merge_routes({}, {}).empty());
}

}  // namespace
}  // namespace quorvel::passes::converge

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "converge_fixture.h"
#include "passes/converge/class_profiles.h"
#include "passes/converge/families.h"
#include "passes/converge/pair_scoring.h"

namespace quorvel::passes::converge {
namespace {

using testing::prepare;

TEST(ConvergeWeights, OccurrencesTimesMultiplicity) {
  // A: three identical definitions of [t, u]; B: one definition of [t, t]; only `a1` reaches m.
  auto p = prepare({{"a1", {"t()", "u()"}, {}, {"m"}},
                    {"a2", {"t()", "u()"}},
                    {"a3", {"t()", "u()"}},
                    {"b", {"t()", "t()"}}});
  const auto& w = p->weights;
  // Normalized ids and names follow byte order: t() 0, u() 1.
  EXPECT_DOUBLE_EQ(w.text_weights[0], std::log(8.0 / 5.0));
  EXPECT_DOUBLE_EQ(w.text_weights[1], std::log(8.0 / 3.0));
  EXPECT_DOUBLE_EQ(term_weight(w, "u"), std::log(8.0 / 3.0));
  EXPECT_DOUBLE_EQ(term_weight(w, "unseen"), std::log(8.0));
  EXPECT_DOUBLE_EQ(w.subject_weights[0], std::log(4.0));  // definitions, not classes
  const ClassProfile& a = p->profile_of_def(0);
  EXPECT_EQ(a.members.size(), 3u);
  EXPECT_EQ(a.stmt_weights, (std::vector<double>{w.text_weights[0], w.text_weights[1]}));
  EXPECT_EQ(a.has_names, (std::vector<uint8_t>{1, 1}));
  const ClassProfile& b = p->profile_of_def(3);
  EXPECT_EQ(b.distinct_shape_ids.size(), 1u);
  EXPECT_EQ(b.shape_counts, (std::vector<uint32_t>{2}));
  EXPECT_EQ(b.shape_positions, (std::vector<uint16_t>{0}));
  EXPECT_EQ(b.stmt_shape_index, (std::vector<uint16_t>{0, 0}));
}

TEST(ConvergeWeights, NoNamesWeighNothing) {
  auto p = prepare({{"r", {"a()", "b()"}, {}, {}, true}, {"s", {"a()", "c()"}, {}, {}, true}});
  EXPECT_TRUE(p->weights.name_weights.empty());
  EXPECT_EQ(term_weight(p->weights, "a"), 0.0);
}

// A profile from normalized and shape ids alone, completed against `w`.
ClassProfile profile(std::vector<uint32_t> normalized, std::vector<uint32_t> shapes,
                     const ConvergeWeights& w) {
  ClassProfile p;
  p.texts.assign(normalized.size(), "s");
  p.normalized_ids = std::move(normalized);
  p.shape_ids = std::move(shapes);
  p.name_offsets.assign(p.texts.size() + 1, 0);
  p.members = {0};
  complete_profile(p, w);
  return p;
}

TEST(ConvergeWeights, BestNameTiesGoLater) {
  ConvergeWeights w;
  w.text_weights = {1.0};
  w.name_weights = {0.5, 0.9, 0.9};
  ClassProfile p;
  p.texts = {"s"};
  p.normalized_ids = {0};
  p.shape_ids = {0};
  p.name_offsets = {0, 3};
  p.name_ids = {0, 1, 2};
  complete_profile(p, w);
  ASSERT_TRUE(p.best_names[0].present);
  EXPECT_EQ(p.best_names[0].name_id, 2u);
  EXPECT_EQ(p.best_names[0].weight, 0.9);
}

TEST(ConvergeScoring, ShapeOverlapAndJaccard) {
  ConvergeWeights w;
  w.text_weights.assign(5, 1.0);
  w.shape_weights = {0.5, 2.0};
  const ClassProfile a = profile({0, 1}, {0, 0}, w);
  const ClassProfile b = profile({2, 3, 4}, {0, 0, 0}, w);
  const ClassPairOverlap o = shape_overlap_and_text_jaccard(a, b, w);
  const double t = (std::log(2.0) + 1) * 0.5 + (std::log(3.0) + 1) * 0.5;
  const double s = 0.5 * 2 * (std::log(2.0) + 1);
  EXPECT_DOUBLE_EQ(o.shape, s * (s / t));
  EXPECT_EQ(o.jaccard, 0.0);
  // Same normalized texts: no shape left over, full overlap.
  const ClassProfile c = profile({0, 1}, {0, 1}, w);
  const ClassPairOverlap same = shape_overlap_and_text_jaccard(c, c, w);
  EXPECT_EQ(same.shape, 0.0);
  EXPECT_EQ(same.jaccard, 1.0);
  EXPECT_EQ(class_term_counts(c, c.distinct_normalized_ids), (std::vector<uint32_t>{0, 0}));
  // Symmetric.
  const ClassPairOverlap ba = shape_overlap_and_text_jaccard(b, a, w);
  EXPECT_DOUBLE_EQ(ba.shape, o.shape);
}

TEST(ConvergeScoring, PairOverlapsInRunsMatchOnePairAtATime) {
  // Texts repeated within a class, ids on both sides of a 64-bit word, classes sharing nothing,
  // a class paired with itself, and first classes that come back after others.
  ConvergeWeights w;
  w.text_weights.assign(200, 1.0);
  w.shape_weights = {0.5, 2.0, 1.5, 0.25};
  const std::vector<ClassProfile> profiles = {
      profile({0, 1, 1, 70}, {0, 1, 1, 2}, w), profile({1, 70, 70, 130, 5}, {1, 2, 3, 0, 0}, w),
      profile({150, 151}, {3, 3}, w),          profile({5, 0, 199, 1}, {0, 0, 2, 1}, w),
      profile({64, 63, 128}, {2, 2, 2}, w),
  };
  std::vector<uint64_t> pairs;
  for (uint64_t a = 0; a < profiles.size(); ++a) {
    for (uint64_t b = 0; b < profiles.size(); ++b) pairs.push_back(a << 32 | b);
  }
  pairs.push_back(uint64_t{3} << 32 | 1);
  pairs.push_back(uint64_t{0} << 32 | 3);
  const auto got = class_pair_overlaps(pairs, profiles, w);
  ASSERT_EQ(got.size(), pairs.size());
  // Profiles without their own shape weights read them from the table: the same bits.
  std::vector<ClassProfile> bare = profiles;
  for (ClassProfile& p : bare) p.shape_weights.clear();
  const auto got_bare = class_pair_overlaps(pairs, bare, w);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const ClassPairOverlap want =
        shape_overlap_and_text_jaccard(profiles[pairs[i] >> 32], profiles[uint32_t(pairs[i])], w);
    EXPECT_EQ(got[i].shape, want.shape) << i;
    EXPECT_EQ(got[i].jaccard, want.jaccard) << i;
    EXPECT_EQ(got_bare[i].shape, want.shape) << i;
  }
}

PairCandidate anchored(uint32_t lo, uint32_t hi, uint32_t tag, uint16_t agreed, uint16_t again) {
  PairCandidate c;
  c.lo = lo;
  c.hi = hi;
  c.anchor.fork_tag = tag;
  c.anchor.name_id = 7;
  c.anchor.ratio = 0.5;
  c.anchor.fork_weight = 3.0;
  c.anchor.agreed = agreed;
  c.anchor.again = again;
  return c;
}

TEST(ConvergeScoring, ScorePair) {
  const uint64_t names = 100;
  PairCandidate subject_only;
  subject_only.has_subject = true;
  subject_only.subject.fork = 2.0;
  struct Case {
    std::string label;
    PairCandidate c;
    PairComponents parts;
    size_t position;
    std::optional<double> strength;
    uint64_t group_key;
  };
  const std::vector<Case> cases = {
      {"named anchor, agreed again", anchored(1, 2, 1, 3, 1), {2, 1, 1, 1.0}, 0, 4 * 3.0 * 0.5, 7},
      {"unnamed anchor, no again",
       anchored(1, 2, 0, 3, 0),
       {2, 1, 1, 0.25},
       0,
       4 * 3.0 * 0.5 * 0.75,
       names + 3},
      {"near-copy that never agrees again",
       anchored(1, 2, 0, 3, 0),
       {2, 0, 0, 1.0},
       0,
       0.0,
       names + 3},
      {"subject only", subject_only, {0, 1, 0.5, 0.5}, 9, 1.5 * 2.0 * 0.5, names + 65536 + 9},
      {"nothing agreed", anchored(1, 2, 1, 3, 1), {0, 0, 0, 0}, 0, std::nullopt, 0},
      {"no fork", PairCandidate{true, {0.0, 0, 0}, {}, 1, 2}, {1, 1, 1, 0}, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto s = score_pair(c.position, c.c, c.parts, names);
    ASSERT_EQ(s.has_value(), c.strength.has_value()) << c.label;
    if (!s) continue;
    EXPECT_DOUBLE_EQ(s->strength, *c.strength) << c.label;
    EXPECT_EQ(s->group_key, c.group_key) << c.label;
  }
  // Both parts: the larger fork wins, and a NaN side yields the other.
  PairCandidate both = anchored(1, 2, 1, 3, 1);
  both.has_subject = true;
  both.subject.fork = 5.0;
  EXPECT_EQ(score_pair(0, both, {1, 0, 0, 0}, names)->fork, 5.0);
  both.anchor.fork_weight = std::nan("");
  EXPECT_EQ(score_pair(0, both, {1, 0, 0, 0}, names)->fork, 5.0);
}

TEST(ConvergeScoring, PairComponents) {
  ConvergeWeights w;
  w.text_weights = {1.0, 2.0, 4.0, 8.0, 16.0};
  ClassProfile a;
  a.texts.assign(5, "s");
  a.normalized_ids = {0, 1, 2, 3, 4};
  a.shape_ids = {0, 0, 0, 0, 0};
  a.name_offsets = {0, 1, 1, 2, 3, 4};  // statement 1 has no names
  a.name_ids = {0, 0, 0, 0};
  w.name_weights = {1.0};
  complete_profile(a, w);
  PairCandidate c = anchored(0, 1, 1, 2, 2);
  c.anchor.start_lo = 0;
  c.anchor.parted_lo = 1;  // agreed [0, 2), parted 2, agreed again [3, 5)
  const std::vector<uint32_t> lo_subjects = {0, 2, 3}, hi_subjects = {1, 2, 3};
  const std::vector<double> subject_weights = {9.0, 9.0, 0.5, 1.5};
  const PairComponents r =
      pair_components(a, lo_subjects, hi_subjects, subject_weights, c, {0.25, 0.5});
  EXPECT_EQ(r.text, 1.0 + 8.0 + 16.0);
  EXPECT_EQ(r.subject, 1.5);
  EXPECT_EQ(r.shape, 0.25);
  EXPECT_EQ(r.penalty, 0.5);
  c.anchor.start_lo = 4;  // a run past the end is cut at the stream's end
  c.anchor.agreed = 5;
  EXPECT_EQ(pair_components(a, {}, {}, subject_weights, c, {}).text, 16.0);
  EXPECT_EQ(pair_components(a, {}, {}, subject_weights, PairCandidate{}, {}).text, 0.0);
}

TEST(ConvergeScoring, BestPairOfARun) {
  std::vector<PairScore> scores(4);
  auto set = [&](size_t i, uint32_t lo, uint32_t hi, double strength) {
    scores[i].lo = lo;
    scores[i].hi = hi;
    scores[i].strength = strength;
  };
  set(0, 2, 4, 1.0);
  set(1, 1, 4, 1.0);
  set(2, 1, 4, 1.0);
  set(3, 3, 5, 0.5);
  const std::vector<uint32_t> run = {0, 1, 2};
  const BestPair b = best_pair_per_run(run, scores);
  EXPECT_EQ(b.index, 1u);  // equal strength: smaller (lo, hi), the earlier on equal pairs
  EXPECT_EQ(b.n, 3u);
  const std::vector<uint32_t> with_stronger = {0, 3};
  scores[3].strength = 2.0;
  EXPECT_EQ(best_pair_per_run(with_stronger, scores).index, 3u);
  EXPECT_EQ(best_pair_per_run(with_stronger, scores).n, 4u);
  // A run of one pair: its two definitions.
  const std::vector<uint32_t> single = {3};
  EXPECT_EQ(best_pair_per_run(single, scores).index, 3u);
  EXPECT_EQ(best_pair_per_run(single, scores).n, 2u);
  // A long run counts its definitions in a bit table: the count a sort gives.
  std::vector<PairScore> many(300);
  std::vector<uint32_t> long_run;
  for (uint32_t i = 0; i < many.size(); ++i) {
    many[i].lo = i % 37;
    many[i].hi = 100 + i % 91;
    many[i].strength = i == 123 ? 2.0 : 1.0;
    long_run.push_back(i);
  }
  EXPECT_EQ(best_pair_per_run(long_run, many).n, 37u + 91u);
  EXPECT_EQ(best_pair_per_run(long_run, many).index, 123u);
  EXPECT_EQ(best_pair_per_run(std::span<const uint32_t>(long_run).first(2), many).n, 4u);
}

TEST(ConvergeFamilies, CliqueCover) {
  // Five definitions reaching `net`, each with one statement shape in common.
  std::vector<testing::StreamSpec> specs;
  for (int i = 0; i < 5; ++i) {
    specs.push_back({"f" + std::to_string(i),
                     {"_v0 = get(_v1)", "use" + std::to_string(i) + "(_v0)"},
                     {},
                     {"net"}});
  }
  specs.push_back({"other", {"x = 1", "y = 2"}});
  auto p = prepare(specs);
  const FamilyInputs in{p->profiles, p->weights, p->subjects, 60};
  auto run_over = [&](std::vector<SubjectEdge> edges) {
    std::sort(edges.begin(), edges.end());
    return families_for_subject(in, SubjectRun{0, 0, edges.size()}, edges);
  };
  // A path 0-1-2: the middle seeds and takes one neighbour; too small for a family.
  EXPECT_TRUE(run_over({{0, 0, 1}, {0, 1, 2}}).empty());
  // A triangle with a tail: the triangle is the family.
  const auto fams = run_over({{0, 0, 1}, {0, 0, 2}, {0, 1, 2}, {0, 2, 3}});
  ASSERT_EQ(fams.size(), 1u);
  EXPECT_EQ(fams[0].members, (std::vector<uint32_t>{0, 1, 2}));
  // Common shapes `_ = _(_)` and `_(_)`, equal weights, so byte order decides.
  ASSERT_EQ(fams[0].shape_ids.size(), 2u);
  EXPECT_EQ(p->vocab.shape_texts[fams[0].shape_ids[0]], "_ = _(_)");
  // Every member shares all its shapes: strength = k b^2 / (k b) = b.
  const FamilyShape shape = family_shape(in, fams[0].members);
  double b = 0;
  for (uint32_t s : fams[0].shape_ids) b += p->weights.shape_weights[s];
  EXPECT_DOUBLE_EQ(shape.strength, b);
  // A subject with an audience above the cap has no families.
  const FamilyInputs capped{p->profiles, p->weights, p->subjects, 4};
  std::vector<SubjectEdge> tri = {{0, 0, 1}, {0, 0, 2}, {0, 1, 2}};
  EXPECT_TRUE(families_for_subject(capped, SubjectRun{0, 0, 3}, tri).empty());
  const FamilyInputs at_cap{p->profiles, p->weights, p->subjects, 5};
  EXPECT_EQ(families_for_subject(at_cap, SubjectRun{0, 0, 3}, tri).size(), 1u);
}

TEST(ConvergeFamilies, RefineDropsTheMemberThatDilutes) {
  std::vector<testing::StreamSpec> specs;
  for (int i = 0; i < 3; ++i) {
    specs.push_back({"f" + std::to_string(i), {"_v0 = get(_v1)", "use(_v0)"}, {}, {"net"}});
  }
  specs.push_back(
      {"odd", {"_v0 = get(_v1)", "for _v2 in _v0:", "pass", "return"}, {1, 1, 2, 1}, {"net"}});
  specs.push_back({"other", {"x = 1", "y = 2"}});
  auto p = prepare(specs);
  const FamilyInputs in{p->profiles, p->weights, p->subjects, 60};
  const auto f = refine_family(in, {3, 1, 0, 2});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->members, (std::vector<uint32_t>{0, 1, 2}));
  // No shape in common: no family.
  EXPECT_FALSE(refine_family(in, {0, 4, 1}));
}

TEST(ConvergeFamilies, StrengthsWithoutEachMatchTheShorterLists) {
  // Members that dilute the common shapes first, in the middle and last by key position, and
  // members that share more than the rest.
  std::vector<testing::StreamSpec> specs = {
      {"odd0", {"_v0 = get(_v1)", "for _v2 in _v0:", "pass", "return"}, {1, 1, 2, 1}, {"net"}},
      {"f1", {"_v0 = get(_v1)", "use(_v0)", "x = 1"}, {}, {"net"}},
      {"f2", {"_v0 = get(_v1)", "use(_v0)", "use(_v0)"}, {}, {"net"}},
      {"odd3",
       {"_v0 = get(_v1)", "use(_v0)", "if _v0:", "pass", "raise"},
       {1, 1, 1, 2, 1},
       {"net"}},
      {"f4", {"_v0 = get(_v1)", "use(_v0)", "x = 1"}, {}, {"net"}},
      {"f5", {"_v0 = get(_v1)", "use(_v0)"}, {}, {"net"}},
      {"odd6",
       {"_v0 = get(_v1)", "with _v0:", "pass", "del _v0", "yield"},
       {1, 1, 2, 1, 1},
       {"net"}},
  };
  auto p = prepare(specs);
  const FamilyInputs in{p->profiles, p->weights, p->subjects, 60};
  // Lists of three to seven members; the last holds only the diluting ones.
  const std::vector<std::vector<uint32_t>> lists = {
      {0, 1, 2, 3, 4, 5, 6}, {3, 4, 5, 6}, {0, 1, 2, 5}, {1, 2, 4}, {0, 3, 6}};
  std::vector<double> got;
  for (const auto& members : lists) {
    strengths_without_each(in, members, got);
    ASSERT_EQ(got.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      std::vector<uint32_t> rest = members;
      rest.erase(rest.begin() + i);
      EXPECT_EQ(got[i], family_shape(in, rest).strength) << members.size() << " without " << i;
    }
  }
  // Leaving the diluting members out is what refining does.
  const auto f = refine_family(in, lists[0]);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->members, (std::vector<uint32_t>{1, 2, 5}));
}

}  // namespace
}  // namespace quorvel::passes::converge

/*
 * Tests how the converge pass aligns the statements of two definitions. statements_equivalent
 * compares token lists under a PlaceholderRenaming that it extends. align_around_anchor grows a
 * run from one matching statement pair and reports what agreed, what parted and what agreed again.
 * align_on_diagonal, which shares a DiagonalRun along a diagonal, and lone_anchor, which reads one
 * side of each definition, must both give what align_around_anchor gives alone. Posting lists
 * index each statement's classes by normalized id and pair definitions that share a statement, up
 * to a cap.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converge_fixture.h"
#include "passes/converge/anchors.h"

namespace quorvel::passes::converge {
namespace {

using testing::prepare;
using testing::StreamSpec;

// Tokenizes one statement into a fresh list, for the equivalence checks below.
std::vector<StmtToken> tokens(std::string_view text) {
  std::vector<StmtToken> out;
  tokenize_statement(text, false, out);
  return out;
}

TEST(ConvergeAlign, PlaceholderRenaming) {
  PlaceholderRenaming r;
  const std::string s1 = "_v1 = f(_v2)", s2 = "_v7 = f(_v8)";
  ASSERT_TRUE(statements_equivalent(r, tokens(s1), tokens(s2)));
  const std::string g1 = "g(_v1)", g8 = "g(_v8)", g7 = "g(_v7)";
  // Fails because _v1 is already paired with _v7, not _v8.
  EXPECT_FALSE(statements_equivalent(r, tokens(g1), tokens(g8)));
  EXPECT_EQ(r.forward.size(), 2u);  // a failed check leaves the renaming as it was
  EXPECT_TRUE(statements_equivalent(r, tokens(g1), tokens(g7)));
  // `_vx` and `_v` are names, compared as text.
  PlaceholderRenaming fresh;
  const std::string vx = "_vx + _v", vy = "_vy + _v";
  // _vx and _vy are compared as text and differ, so no renaming is recorded.
  EXPECT_FALSE(statements_equivalent(fresh, tokens(vx), tokens(vy)));
  EXPECT_TRUE(statements_equivalent(fresh, tokens(vx), tokens(vx)));
  EXPECT_TRUE(fresh.forward.empty());
  // One statement is checked against the renaming as it stood before it.
  PlaceholderRenaming same;
  const std::string twice = "_v1 + _v1", split = "_v2 + _v3";
  // Both occurrences of _v1 are checked against the empty renaming, so the statements agree; only
  // one entry is kept, pairing it with _v3, the later of the two.
  EXPECT_TRUE(statements_equivalent(same, tokens(twice), tokens(split)));
  ASSERT_EQ(same.forward.size(), 1u);
  EXPECT_EQ(same.forward[0].second, "_v3");
}

struct AlignCase {
  std::string label;
  std::vector<std::string> a, b;
  std::vector<uint16_t> depths_a, depths_b;
  size_t i, j;
  Alignment expected;
};

TEST(ConvergeAlign, AlignAroundAnchor) {
  // For example, in "skip on A" the anchor at 0,0 agrees on s1 (1), parts over x on A only (1 and
  // 0), then agrees again on s2 and s3 (2). The last two skip cases show that three skipped
  // statements on one side realign, while four do not.
  const std::vector<AlignCase> cases = {
      {"skip on A",
       {"s1()", "x()", "s2()", "s3()"},
       {"s1()", "s2()", "s3()"},
       {},
       {},
       0,
       0,
       {1, 0, 0, 1, 1, 0, 2}},
      {"backward then forward",
       {"p()", "q()", "r()"},
       {"p()", "q()", "r()"},
       {},
       {},
       1,
       1,
       {1, 0, 0, 3, 1, 1, 0}},
      {"renamed placeholders agree",
       {"_v1 = f()", "g(_v1)", "h()"},
       {"_v5 = f()", "g(_v5)", "k()"},
       {},
       {},
       0,
       0,
       {1, 0, 0, 2, 1, 1, 0}},
      {"renaming must stay consistent",
       {"_v1 = f()", "g(_v1)"},
       {"_v5 = f()", "g(_v6)"},
       {},
       {},
       0,
       0,
       {1, 0, 0, 1, 1, 1, 0}},
      {"a leading zero names another placeholder",
       {"_v01 = f(_v1)", "g(_v01)"},
       {"_v1 = f(_v2)", "g(_v1)"},
       {},
       {},
       0,
       0,
       {1, 0, 0, 2, 1, 1, 0}},
      {"a renaming broken in the realigned run stays broken",
       {"a()", "x()", "_v1 = f()", "g(_v1)", "h(_v2)"},
       {"a()", "_v3 = f()", "g(_v3)", "h(_v3)"},
       {},
       {},
       0,
       0,
       {1, 0, 0, 1, 1, 0, 2}},
      {"depth offset ends the run",
       {"p()", "q()"},
       {"p()", "q()"},
       {1, 1},
       {1, 2},
       0,
       0,
       {1, 0, 0, 1, 1, 1, 0}},
      {"both sides part",
       {"a()", "b()", "c()", "z()"},
       {"a()", "d()", "e()", "z()"},
       {},
       {},
       0,
       0,
       {1, 0, 0, 1, 2, 2, 1}},
      {"four skipped never realign",
       {"a()", "z()"},
       {"a()", "b()", "c()", "d()", "e()", "z()"},
       {},
       {},
       0,
       0,
       {1, 0, 0, 1, 1, 1, 0}},
      {"three skipped realign",
       {"a()", "z()", "y()"},
       {"a()", "b()", "c()", "d()", "z()", "y()"},
       {},
       {},
       0,
       0,
       {1, 0, 0, 1, 0, 3, 2}},
      {"not equivalent", {"a()", "b()"}, {"c()", "b()"}, {}, {}, 0, 0, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const AlignCase& c : cases) {
    auto p = prepare({{"a", c.a, c.depths_a}, {"b", c.b, c.depths_b}});
    // Definition 0 is stream a and definition 1 is stream b; c.i and c.j are the anchor positions
    // in each.
    const Alignment got = align_around_anchor(p->profile_of_def(0), p->profile_of_def(1), c.i, c.j);
    const Alignment& e = c.expected;
    EXPECT_EQ(got.found, e.found) << c.label;
    // When nothing is found, the other fields are not compared.
    if (e.found != 1) continue;
    EXPECT_EQ(std::vector<int>(
                  {got.start_a, got.start_b, got.agreed, got.parted_a, got.parted_b, got.again}),
              std::vector<int>({e.start_a, e.start_b, e.agreed, e.parted_a, e.parted_b, e.again}))
        << c.label;
  }
}

// Anchors taken along each diagonal in increasing order, keeping one run per diagonal, get what
// each gets aligned alone, and so do lone anchors read from their two sides: over long agreeing
// runs, runs whose renaming contradicts itself across statements or inside one, placeholders
// the numbering cannot read, depth changes, and streams that meet again.
TEST(ConvergeAlign, AlignOnDiagonalMatchesEachAnchorAlone) {
  const std::vector<std::string> same = {"a()", "_v1 = f()", "g(_v1)", "h(_v2, _v1)",
                                         "k()", "m(_v2)",    "n()",    "return _v1"};
  const std::vector<StreamSpec> cases[] = {
      {{"a", same}, {"b", same}},
      {{"a", same},
       {"b", {"a()", "_v5 = f()", "g(_v5)", "h(_v6, _v5)", "k()", "m(_v6)", "x()", "return _v5"}}},
      {{"a", {"_v1 = f()", "g(_v1)", "h(_v1)", "k()", "m(_v2)", "n(_v2)", "p(_v2)"}},
       {"b", {"_v5 = f()", "g(_v6)", "h(_v6)", "k()", "m(_v7)", "n(_v8)", "p(_v7)"}}},
      {{"a", {"s()", "_v1 + _v1", "q(_v1)", "r(_v2)", "_v2 + _v2", "t()"}},
       {"b", {"s()", "_v2 + _v3", "q(_v3)", "r(_v2)", "_v4 + _v5", "t()"}}},
      {{"a", {"a()", "_v01 = f(_v1)", "g(_v01)", "h(_v1)", "k()"}},
       {"b", {"a()", "_v1 = f(_v2)", "g(_v1)", "h(_v2)", "k()"}}},
      {{"a",
        {"log(_v1)", "a1()", "a2()", "a3()", "a4()", "log(_v1)", "a5()", "a6()", "a7()", "a8()",
         "log(_v1)"}},
       {"b",
        {"log(_v1)", "b1()", "b2()", "b3()", "b4()", "log(_v2)", "b5()", "b6()", "b7()", "b8()",
         "log(_v01)"}}},
      {{"a", {"p()", "q()", "r()", "p()", "q()", "r()"}, {0, 1, 1, 0, 1, 1}},
       {"b", {"p()", "q()", "r()", "p()", "q()", "r()"}, {0, 1, 2, 0, 1, 1}}},
  };
  size_t reused = 0, lone_anchors = 0, case_number = 0;
  for (const auto& streams : cases) {
    ++case_number;
    auto p = prepare(streams);
    const ClassProfile& a = p->profile_of_def(0);
    const ClassProfile& b = p->profile_of_def(1);
    // skeleton_windows fills one 64-bit value per statement of each definition; align_on_diagonal
    // and anchor_side read them.
    std::vector<uint64_t> wa(a.count()), wb(b.count());
    skeleton_windows(a, wa);
    skeleton_windows(b, wb);
    const SkeletonWindows windows{wa, wb};
    // A diagonal is i - j, from -|b| to |a|. Each diagonal gets a fresh DiagonalRun, visited in
    // increasing i, so earlier anchors can leave a run for later ones.
    for (int diagonal = -int(b.count()); diagonal <= int(a.count()); ++diagonal) {
      DiagonalRun run;
      for (int i = std::max(0, diagonal); i < int(a.count()) && i - diagonal < int(b.count());
           ++i) {
        const size_t j = size_t(i - diagonal);
        const uint32_t computed_at = run.anchor;
        const Alignment got = align_on_diagonal(a, b, windows, size_t(i), j, run);
        const Alignment want = align_around_anchor(a, b, size_t(i), j);
        const std::string at = "case " + std::to_string(case_number) + " at " + std::to_string(i) +
                               "," + std::to_string(j);
        // lone_anchor answers only for some anchors, from the two sides alone; when it answers,
        // its result must equal align_around_anchor in every field.
        if (const auto lone =
                lone_anchor(anchor_side(a, wa, size_t(i)), anchor_side(b, wb, j), size_t(i), j)) {
          ++lone_anchors;
          EXPECT_EQ(std::vector<int>({lone->found, lone->start_a, lone->start_b, lone->agreed,
                                      lone->parted_a, lone->parted_b, lone->again}),
                    std::vector<int>({want.found, want.start_a, want.start_b, want.agreed,
                                      want.parted_a, want.parted_b, want.again}))
              << at << " alone";
        }
        reused += run.anchor == computed_at && run.anchor != uint32_t(i) && got.found == 1;
        EXPECT_EQ(got.found, want.found) << at;
        if (want.found != 1) continue;
        EXPECT_EQ(std::vector<int>({got.start_a, got.start_b, got.agreed, got.parted_a,
                                    got.parted_b, got.again}),
                  std::vector<int>({want.start_a, want.start_b, want.agreed, want.parted_a,
                                    want.parted_b, want.again}))
            << at;
      }
    }
  }
  // The shared and the lone paths are taken, not only the aligning one.
  EXPECT_GE(reused, 10u);
  EXPECT_GE(lone_anchors, 5u);
}

// Anchors between every pair of definitions sharing the first statement, for a given cap.
std::vector<Anchor> anchors_of_first(const testing::Prepared& p, uint64_t cap) {
  // One posting list per normalized statement id, sized by the vocabulary.
  const PostingLists lists = build_posting_lists(p.profiles, p.vocab.normalized_texts.size());
  // The normalized id of the first statement of key 0, reached through its class.
  const uint32_t t = p.profiles[p.sc.class_of_key[0]].normalized_ids[0];
  return anchor_pairs_for_posting(lists, p.profiles, cap, p.subjects.entries, t);
}

TEST(ConvergeAlign, PostingCap) {
  const StreamSpec a{"a", {"load()", "x()"}}, b{"b", {"load()", "y()"}}, c{"c", {"load()", "z()"}};
  auto three = prepare({a, b, c});
  EXPECT_EQ(anchors_of_first(*three, 3).size(), 3u);  // g = cap: aligned pair by pair
  EXPECT_TRUE(anchors_of_first(*three, 2).empty());   // one more than the cap: nothing
  auto lone = prepare({a, {"q", {"other()", "y()"}}});
  EXPECT_TRUE(anchors_of_first(*lone, 60).empty());  // a statement nobody shares
  auto repeated = prepare({{"r", {"load()", "load()"}}, {"q", {"other()", "y()"}}});
  // Two entries for the same class are not paired with each other.
  EXPECT_TRUE(anchors_of_first(*repeated, 60).empty());  // never paired with itself
}

TEST(ConvergeAlign, IdenticalMembersShareAClass) {
  const StreamSpec a{"a", {"load()", "x()"}};
  auto p = prepare({a, a});
  // The two equal definitions collapse into a single class.
  ASSERT_EQ(p->profiles.size(), 1u);
  const auto anchors = anchors_of_first(*p, 60);
  ASSERT_EQ(anchors.size(), 1u);
  const Anchor& x = anchors[0];
  // The anchor still pairs the distinct keys 0 and 1, and to_class_anchor maps both to class 0.
  EXPECT_EQ(std::vector<int>({int(x.key_a), int(x.key_b), x.start_a, x.start_b, x.agreed,
                              x.parted_a, x.parted_b, x.again}),
            std::vector<int>({0, 1, 0, 0, 2, 1, 1, 0}));
  const ClassAnchor ca = to_class_anchor(x, p->subjects.entries);
  EXPECT_EQ(ca.class_a, 0u);
  EXPECT_EQ(ca.class_b, 0u);
}

TEST(ConvergeAlign, PostingLists) {
  auto p = prepare({{"a", {"x()", "y()", "x()"}}, {"b", {"y()", "z()"}}});
  const PostingLists lists = build_posting_lists(p->profiles, p->vocab.normalized_texts.size());
  // Normalized ids follow byte order: x() 0, y() 1, z() 2.
  EXPECT_EQ(lists.offsets, (std::vector<uint32_t>{0, 2, 4, 5}));
  const uint32_t ca = p->sc.class_of_key[0];
  EXPECT_EQ(lists.entries[0].class_id, ca);
  EXPECT_EQ(lists.entries[0].pos, 0u);
  EXPECT_EQ(lists.entries[1].pos, 2u);
  // Given a base per class, every statement learns the entry that stands for it.
  std::vector<uint64_t> base{0};
  for (const ClassProfile& c : p->profiles) base.push_back(base.back() + c.count());
  std::vector<uint32_t> places(base.back(), ~0u);
  const PostingLists placed =
      build_posting_lists(p->profiles, p->vocab.normalized_texts.size(), base, places);
  // Recording places must not change the layout of the lists.
  EXPECT_EQ(placed.offsets, lists.offsets);
  for (size_t c = 0; c < p->profiles.size(); ++c) {
    for (size_t s = 0; s < p->profiles[c].count(); ++s) {
      ASSERT_LT(places[base[c] + s], placed.entries.size());
      const PostingEntry& e = placed.entries[places[base[c] + s]];
      EXPECT_EQ(e.class_id, c);
      EXPECT_EQ(e.pos, s);
    }
  }
}

}  // namespace
}  // namespace quorvel::passes::converge

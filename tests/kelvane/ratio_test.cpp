/*
 * Checks the ratio functions against the brute-force matcher. needed_total turns a threshold into
 * a minimum matched total. ratio_at_least, ratio_single_pair and exact_ratio_if_lower must agree
 * with plain::matched_total and plain::ratio over random pairs, chosen edge cases and a decimal
 * boundary.
 */
#include "kelvane/ratio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "plain_ratio.h"
#include "test_util.h"

namespace kelvane {
namespace {

using testing_util::code_points;

TEST(NeededTotal, FollowsTheDoubleProduct) {
  // (7 + 8) * 0.8 is 12, which asks for 6 matched symbols.
  EXPECT_EQ(needed_total(7, 8, 0.8), 6u);
  // 25 * 0.56 is 14.000000000000002 in doubles, so 8 and not 7.
  EXPECT_EQ(needed_total(10, 15, 0.56), 8u);
  // A zero, negative or NaN threshold asks for nothing.
  EXPECT_EQ(needed_total(10, 10, 0.0), 0u);
  EXPECT_EQ(needed_total(10, 10, -3.0), 0u);
  EXPECT_EQ(needed_total(10, 10, std::nan("")), 0u);
  // A huge threshold saturates at UINT64_MAX instead of wrapping around.
  EXPECT_EQ(needed_total(10, 10, 1e300), UINT64_MAX);
}

TEST(RatioTests, AgreeWithPlainRecursionOnRandomPairs) {
  std::mt19937_64 rng(3);
  const std::vector<std::vector<uint32_t>> alphabets = {
      {1, 2}, {1, 2, 3, 4}, {97, 98, 99}, {5, 300, 70000}};
  const double thresholds[] = {0.0, 0.3, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1};
  size_t compared = 0;
  for (const auto& alphabet : alphabets) {
    for (int round = 0; round < 150; ++round) {
      // Every tenth round uses a length from 200 to 599; the other rounds stay below 50.
      const size_t len = round % 10 == 0 ? 200 + rng() % 400 : rng() % 50;
      const Sequence a = testing_util::random_sequence(rng, alphabet, len);
      // In two rounds of three, b is a copy of a with up to 14 edits, which keeps ratios near the
      // thresholds; otherwise b is unrelated to a.
      const Sequence b = round % 3 ? testing_util::mutate(rng, a, alphabet, rng() % 15)
                                   : testing_util::random_sequence(rng, alphabet, rng() % 50);
      const MatcherIndex ix = prepare_matcher(b);
      const uint64_t m = plain::matched_total(a, b);
      const double ratio = plain::ratio(a, b);
      for (double t : thresholds) {
        // The expected answer comes from the integer bound, not from ratio >= t, so that decimal
        // rounding follows needed_total.
        const bool want = m >= needed_total(a.size(), b.size(), t);
        ASSERT_EQ(ratio_at_least(a, b, ix, t), want) << "t=" << t << " len=" << len;
        const SingleRatio single = ratio_single_pair(a, b, ix, t);
        ASSERT_EQ(single.accepted, want);
        if (want) {
          // The ratio must equal the plain one exactly, as a double; with one side empty it must
          // be 0.0.
          ASSERT_EQ(single.ratio,
                    a.empty() || b.empty() ? (a.empty() && b.empty() ? 1.0 : 0.0) : ratio);
        }
        ++compared;
      }
      if (!a.empty() && !b.empty()) {
        for (uint64_t bound : {uint64_t{1}, m / 2 + 1, m, m + 1, m + 7}) {
          // m can be 0, which makes the bound m 0; that bound is skipped.
          if (bound == 0) continue;
          const double got = exact_ratio_if_lower(a, ix, b, bound);
          ASSERT_EQ(got, m >= bound ? 2.0 : ratio) << "bound " << bound << " m " << m;
        }
      }
    }
  }
  EXPECT_GT(compared, 5000u);
}

TEST(RatioTests, EdgeCases) {
  const Sequence empty;
  const Sequence xyzw = code_points("xyzw"), wxyz = code_points("wxyz");
  const MatcherIndex ix_empty = prepare_matcher(empty);
  const MatcherIndex ix_wxyz = prepare_matcher(wxyz);
  const MatcherIndex ix_xyzw = prepare_matcher(xyzw);

  // Two empty sequences pass any threshold with ratio 1.0.
  EXPECT_TRUE(ratio_at_least(empty, empty, ix_empty, 5.0));
  EXPECT_EQ(ratio_single_pair(empty, empty, ix_empty, 0.9).ratio, 1.0);
  // One empty side passes only when nothing is needed.
  EXPECT_FALSE(ratio_at_least(xyzw, empty, ix_empty, 0.01));
  EXPECT_TRUE(ratio_at_least(xyzw, empty, ix_empty, 0.0));
  EXPECT_FALSE(ratio_at_least(empty, xyzw, ix_xyzw, 0.01));
  EXPECT_FALSE(ratio_single_pair(xyzw, empty, ix_empty, 0.5).accepted);
  const SingleRatio zero = ratio_single_pair(xyzw, empty, ix_empty, 0.0);
  EXPECT_TRUE(zero.accepted);
  EXPECT_EQ(zero.ratio, 0.0);
  // Identical sequences pass up to 1.0.
  EXPECT_TRUE(ratio_at_least(xyzw, xyzw, ix_xyzw, 1.0));
  // Just above 1.0, the threshold asks for more than the 4 symbols that exist.
  EXPECT_FALSE(ratio_at_least(xyzw, xyzw, ix_xyzw, 1.0000001));
  // x y z w against w x y z: the block x y z leaves w unmatched, ratio 0.75.
  const SingleRatio r = ratio_single_pair(xyzw, wxyz, ix_wxyz, 0.75);
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.ratio, 0.75);
  // 8 * 0.76 = 6.08 asks for 4 matched symbols, but only 3 match.
  EXPECT_FALSE(ratio_at_least(xyzw, wxyz, ix_wxyz, 0.76));
  // x y against y x: one block of one symbol.
  EXPECT_EQ(ratio_single_pair(code_points("xy"), code_points("yx"),
                              prepare_matcher(code_points("yx")), 0.0)
                .ratio,
            0.5);
  // exact_ratio_if_lower answers 2.0 whenever the total reaches the bound.
  EXPECT_EQ(exact_ratio_if_lower(xyzw, ix_wxyz, wxyz, 3), 2.0);
  // A bound of 4 is above M = 3, so the exact ratio comes back.
  EXPECT_EQ(exact_ratio_if_lower(xyzw, ix_wxyz, wxyz, 4), 0.75);
}

TEST(RatioTests, DecimalBoundaryFollowsTheIntegerBound) {
  // la + lb = 25 with M = 7: ratio 0.56 in decimals, yet 25 * 0.56 needs 8.
  const Sequence a = code_points("abcdefgXXXXXXXXXX");  // 17
  const Sequence b = code_points("abcdefgY");           // 8
  const MatcherIndex ix = prepare_matcher(b);
  ASSERT_EQ(plain::matched_total(a, b), 7u);
  EXPECT_FALSE(ratio_at_least(a, b, ix, 0.56));
  EXPECT_TRUE(ratio_at_least(a, b, ix, 0.55));
}

}  // namespace
}  // namespace kelvane

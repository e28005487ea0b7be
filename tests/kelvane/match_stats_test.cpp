/*
 * Checks the matching-statistics routines and the windowed longest-block search against brute
 * force. For each position i, lens[i] must be the longest suffix of a[0..i] that occurs in b, and
 * that length must fall inside the range of the state it names. longest_match_in_window must
 * return the same block, ties included, as plain::longest_match on random windows, across a whole
 * difflib-style recursion sharing one caps vector, on long runs of one symbol, and on hand-picked
 * edge cases. The helpers occurs, stats_of and window supply the brute-force check and the
 * one-window setup.
 */
#include "kelvane/match_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "plain_ratio.h"
#include "test_util.h"

namespace kelvane {
namespace {

using testing_util::code_points;

// True when the len symbols of a that end at index end occur contiguously in b; the caller keeps
// len <= end + 1, so the start index cannot fall below zero.
bool occurs(const Sequence& b, const Sequence& a, size_t end, size_t len) {
  auto first = a.begin() + (end + 1 - len);
  return std::search(b.begin(), b.end(), first, a.begin() + end + 1) != b.end();
}

// Per-position outputs of matching_statistics: the state reached and the match length.
struct Stats {
  std::vector<uint32_t> states, lens;
};

Stats stats_of(const Sequence& a, const MatcherIndex& ix) {
  Stats s;
  matching_statistics(a, ix, s.states, s.lens);
  return s;
}

// Builds a fresh index for b and caps of all ones, which cap nothing, so one call answers one
// window independently of any other.
Block window(const Sequence& a, const Sequence& b, uint64_t alo, uint64_t ahi, uint64_t blo,
             uint64_t bhi) {
  const MatcherIndex ix = prepare_matcher(b);
  Stats s = stats_of(a, ix);
  std::vector<uint32_t> caps(a.size(), 0xFFFFFFFFu);
  return longest_match_in_window(a, b, ix, s.states, s.lens, caps, alo, ahi, blo, bhi);
}

TEST(MatchingStatistics, LengthsAreTheLongestSuffixFoundInB) {
  std::mt19937_64 rng(11);
  const std::vector<std::vector<uint32_t>> alphabets = {{1, 2}, {3, 4, 5, 6}, {5, 300, 70000}};
  for (const auto& alphabet : alphabets) {
    for (int round = 0; round < 20; ++round) {
      const Sequence b = testing_util::random_sequence(rng, alphabet, rng() % 40);
      const Sequence a = round % 2 ? testing_util::mutate(rng, b, alphabet, rng() % 6)
                                   : testing_util::random_sequence(rng, alphabet, rng() % 40);
      const MatcherIndex ix = prepare_matcher(b);
      const Stats s = stats_of(a, ix);
      for (size_t i = 0; i < a.size(); ++i) {
        size_t best = 0;
        // A suffix that occurs in b means all its shorter suffixes occur too, so the last length
        // that passes is the longest. Example: b = "abc", a = "xbc", i = 2: "c" and "bc" occur but
        // "xbc" does not, so best = 2.
        for (size_t len = 1; len <= i + 1; ++len) {
          if (occurs(b, a, i, len)) best = len;
        }
        ASSERT_EQ(s.lens[i], best) << "position " << i;
        // The matched length must lie in (link_len, len], the lengths that the reached state
        // stands for; with no match, the state must be 0.
        const StateOccurrences& r = ix.state_occurrences[s.states[i]];
        if (best > 0) {
          EXPECT_GT(best, r.link_len);
          EXPECT_LE(best, r.len);
        } else {
          EXPECT_EQ(s.states[i], 0u);
        }
      }
    }
  }
}

TEST(MatchingStatistics, WideFirstSymbolSkipsThePrefixWalkButNotTheResult) {
  const Sequence b = {300, 1, 2, 3, 300, 1};
  const Sequence a = {300, 1, 2, 9, 300, 1, 2};
  const MatcherIndex ix = prepare_matcher(b);
  Stats s;
  s.states.resize(a.size());
  s.lens.resize(a.size());
  // With 300 as the first symbol, match_prefix returns 0, yet the full pass still finds each
  // length. Trace: 300 → 1, 300 1 → 2, 300 1 2 → 3, 9 absent → 0, then 300 1 2 again → 1, 2, 3.
  EXPECT_EQ(match_prefix(a, ix, s.states, s.lens), 0u);
  const Stats full = stats_of(a, ix);
  EXPECT_EQ(full.lens, (std::vector<uint32_t>{1, 2, 3, 0, 1, 2, 3}));
  // Same text below 128: the prefix walk takes the common prefix at once.
  const Sequence a2 = {100, 1, 2, 9};
  const Sequence b2 = {100, 1, 2, 3};
  // a2 and b2 share 100 1 2, so the prefix walk returns 3.
  EXPECT_EQ(match_prefix(a2, prepare_matcher(b2), s.states, s.lens), 3u);
}

TEST(MatchingStatistics, UntilStopsAtTheCap) {
  const Sequence b = code_points("abcdefgh");
  const MatcherIndex ix = prepare_matcher(b);
  Stats s;
  // Returns true once some match length reaches the cap. In "xxcdefq" the longest block in b is
  // "cdef", of length 4, so a cap of 4 is reached and a cap of 5 is not. A cap of 0 is reached
  // even when there is no common symbol.
  EXPECT_TRUE(matching_statistics_until(code_points("zzz"), ix, s.states, s.lens, 0));
  EXPECT_TRUE(matching_statistics_until(code_points("xxcdefq"), ix, s.states, s.lens, 4));
  EXPECT_FALSE(matching_statistics_until(code_points("xxcdefq"), ix, s.states, s.lens, 5));
}

TEST(LongestMatchInWindow, AgreesWithPlainSearchOnRandomWindows) {
  std::mt19937_64 rng(5);
  const std::vector<std::vector<uint32_t>> alphabets = {
      {1, 2}, {1, 2, 3}, {97, 98, 99, 100}, {5, 300}};
  size_t compared = 0;
  for (const auto& alphabet : alphabets) {
    for (int round = 0; round < 40; ++round) {
      // Every eighth round uses a long b of 300 to 599 symbols; the others use up to 59.
      const size_t len = round % 8 == 0 ? 300 + rng() % 300 : rng() % 60;
      const Sequence b = testing_util::random_sequence(rng, alphabet, len);
      const Sequence a = testing_util::mutate(rng, b, alphabet, rng() % 12);
      const MatcherIndex ix = prepare_matcher(b);
      const Stats s = stats_of(a, ix);
      for (int w = 0; w < 30; ++w) {
        // Bounds are drawn so that lo <= hi <= size; empty windows on either side are included.
        const uint64_t alo = rng() % (a.size() + 1), ahi = alo + rng() % (a.size() - alo + 1);
        const uint64_t blo = rng() % (b.size() + 1), bhi = blo + rng() % (b.size() - blo + 1);
        std::vector<uint32_t> caps(a.size(), 0xFFFFFFFFu);
        const Block got =
            longest_match_in_window(a, b, ix, s.states, s.lens, caps, alo, ahi, blo, bhi);
        const plain::PlainBlock want = plain::longest_match(a, b, alo, ahi, blo, bhi);
        ASSERT_EQ(got, (Block{want.i, want.j, want.k}))
            << "window " << alo << ".." << ahi << " x " << blo << ".." << bhi;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 4000u);
}

// Near copies and periodic texts: long common blocks that the search grows by comparing symbols,
// with many ties of length. Every window of the whole recursion, sharing one caps vector as the
// ratio searches do, must give the plain search's block.
TEST(LongestMatchInWindow, ContinuingMatchesThroughTheWholeRecursion) {
  std::mt19937_64 rng(17);
  const std::vector<std::vector<uint32_t>> alphabets = {{1, 2}, {1, 2, 3, 4}, {97, 300}};
  size_t windows = 0;
  for (const auto& alphabet : alphabets) {
    for (int round = 0; round < 60; ++round) {
      Sequence b;
      // A third of the rounds repeat a short motif, with up to two edits, until b reaches a random
      // length of 150 or more.
      if (round % 3 == 0) {
        // A short motif repeated, with a few edits: every block has many equal-length rivals.
        const Sequence motif = testing_util::random_sequence(rng, alphabet, 1 + rng() % 5);
        while (b.size() < 150 + rng() % 200) b.insert(b.end(), motif.begin(), motif.end());
        b = testing_util::mutate(rng, b, alphabet, rng() % 3);
      } else {
        b = testing_util::random_sequence(rng, alphabet, 20 + rng() % 300);
      }
      const Sequence a = testing_util::mutate(rng, b, alphabet, rng() % 4);
      const MatcherIndex ix = prepare_matcher(b);
      // The caps on their own, and the lengths lowered in place as their own caps.
      for (const bool in_place : {false, true}) {
        Stats s = stats_of(a, ix);
        std::vector<uint32_t> own_caps(a.size(), 0xFFFFFFFFu);
        // In the in-place pass, s.lens doubles as the caps vector, so the search may lower the
        // lengths it later reads.
        std::vector<uint32_t>& caps = in_place ? s.lens : own_caps;
        struct Span {
          uint64_t alo, ahi, blo, bhi;
        };
        // Simulates difflib's recursion: each found block splits its window into a left and a
        // right part, and a zero-length block ends that branch.
        std::vector<Span> stack{{0, a.size(), 0, b.size()}};
        while (!stack.empty()) {
          const Span w = stack.back();
          stack.pop_back();
          const Block got =
              longest_match_in_window(a, b, ix, s.states, s.lens, caps, w.alo, w.ahi, w.blo, w.bhi);
          const plain::PlainBlock want = plain::longest_match(a, b, w.alo, w.ahi, w.blo, w.bhi);
          ASSERT_EQ(got, (Block{want.i, want.j, want.k}))
              << "window " << w.alo << ".." << w.ahi << " x " << w.blo << ".." << w.bhi
              << (in_place ? " (in place)" : "");
          ++windows;
          if (want.k == 0) continue;
          stack.push_back({w.alo, want.i, w.blo, want.j});
          // The right part starts just past the block in both sequences: i + k in a and j + k in
          // b.
          stack.push_back({want.i + want.k, w.ahi, want.j + want.k, w.bhi});
        }
      }
    }
  }
  EXPECT_GT(windows, 800u);
}

// A long run of one symbol nests a large range in every state: past the sorted-copy budget
// the ranges are scanned, the copies stay linear in the length (they were quadratic, gigabytes
// for a file of a few thousand repeated tokens) and the answers do not change.
TEST(LongestMatchInWindow, RunOfOneSymbolPastTheSortedCopyBudget) {
  std::mt19937_64 rng(7);
  // b is all 'x'; a differs only by one 'y' at 700, so the longest blocks stop at that spot or at
  // a window edge.
  const Sequence b(3000, 'x');
  Sequence a(2000, 'x');
  a[700] = 'y';
  const MatcherIndex ix = prepare_matcher(b);
  // Checks that the sorted copies grow at most linearly in b's length.
  EXPECT_LE(ix.sorted_end_positions.size(), kSortedCopyBudgetPerSymbol * b.size());
  const Stats s = stats_of(a, ix);
  for (int w = 0; w < 20; ++w) {
    const uint64_t alo = rng() % (a.size() + 1), ahi = alo + rng() % (a.size() - alo + 1);
    const uint64_t blo = rng() % (b.size() + 1), bhi = blo + rng() % (b.size() - blo + 1);
    std::vector<uint32_t> caps(a.size(), 0xFFFFFFFFu);
    const Block got = longest_match_in_window(a, b, ix, s.states, s.lens, caps, alo, ahi, blo, bhi);
    const plain::PlainBlock want = plain::longest_match(a, b, alo, ahi, blo, bhi);
    ASSERT_EQ(got, (Block{want.i, want.j, want.k}))
        << "window " << alo << ".." << ahi << " x " << blo << ".." << bhi;
  }
}

TEST(LongestMatchInWindow, EdgeCases) {
  struct Case {
    const char* name;
    Sequence a, b;
    uint64_t alo, ahi, blo, bhi;
    Block want;
  };
  // Traces: an empty a-window and the no-common-symbol case both give {0, 0, 0}. For "xy" against
  // "yx", both length-1 blocks tie, and the earliest in a wins: a[0] = 'x' at b[1], giving {0, 1,
  // 1}. In "cut at blo", b[5] is 'd' = a[3], and the run goes to b[11], so k = 7.
  const Case cases[] = {
      {"window empty in a", code_points("abcabc"), code_points("abcabc"), 3, 3, 0, 6, {0, 0, 0}},
      {"no common symbol",
       code_points("aaaa"),
       code_points("bbbbbbbbbbbb"),
       0,
       4,
       0,
       12,
       {0, 0, 0}},
      // Equal blocks "ab" twice in a and twice in b: first in a, then first in b.
      {"narrow tie", code_points("xabyab"), code_points("abzab"), 0, 6, 0, 5, {1, 0, 2}},
      {"wide tie", code_points("xabyab"), code_points("abzabqqqqqq"), 0, 6, 0, 11, {1, 0, 2}},
      // The only occurrence of "abcdefghij" in b starts before blo: cut at blo.
      {"cut at blo",
       code_points("abcdefghij"),
       code_points("zzabcdefghijzzzz"),
       0,
       10,
       5,
       16,
       {3, 5, 7}},
      {"xy against yx", code_points("xy"), code_points("yx"), 0, 2, 0, 2, {0, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window(c.a, c.b, c.alo, c.ahi, c.blo, c.bhi), c.want) << c.name;
  }
}

}  // namespace
}  // namespace kelvane

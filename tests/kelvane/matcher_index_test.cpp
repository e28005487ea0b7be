/*
 * Tests the index that prepare_matcher builds over one sequence. Each state has occurrence data
 * (lengths, link, first and last end, a slice of end_positions, an optional sorted-copy slot) and
 * step data (hint and alt slots, or a group in the shared transitions array). Alongside these sit
 * a 128-entry root table and one prefix state per position. check_index derives every property
 * again by brute force over all substrings of the sequence. The named tests pin down single cases:
 * empty input, a run of one symbol, a split state, symbols of 128 and above, the sorted-copy
 * threshold, sorted copies filled by many threads at once, and repeated builds on one thread
 * giving byte-equal indexes.
 */
#include "kelvane/matcher_index.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "test_util.h"

namespace kelvane {
namespace {

using testing_util::code_points;

// Copies the state's slice of end_positions, from occ_begin for occ_count entries, and sorts it.
// The slice is not assumed to be in order, and brute_ends yields ends in ascending order.
std::vector<uint32_t> state_ends(const MatcherIndex& ix, uint32_t s) {
  const StateOccurrences& r = ix.state_occurrences[s];
  std::vector<uint32_t> ends(ix.end_positions.begin() + r.occ_begin,
                             ix.end_positions.begin() + r.occ_begin + r.occ_count);
  std::sort(ends.begin(), ends.end());
  return ends;
}

// Every transition of state s as (symbol, target), by symbol: its group when it has one, else
// its hint and alt.
std::vector<std::pair<uint32_t, uint32_t>> transitions_of(const MatcherIndex& ix, uint32_t s) {
  const StateStep& st = ix.state_steps[s];
  std::vector<std::pair<uint32_t, uint32_t>> out;
  if (st.has_group()) {
    for (uint32_t k = st.group_begin(); k < st.group_end(); ++k) {
      const uint32_t sym = static_cast<uint32_t>(ix.transitions[k] >> 32);
      if (k > st.group_begin()) {
        // Requiring strictly increasing symbols also rules out two transitions on the same symbol.
        EXPECT_LT(out.back().first, sym) << "group not sorted by symbol";
      }
      out.emplace_back(sym, static_cast<uint32_t>(ix.transitions[k]));
    }
    // The root may hold a group of any size, even an empty one; any other state uses a group only
    // when it has at least three transitions, since up to two fit in the hint and alt slots.
    EXPECT_GE(out.size(), s == 0 ? 0u : 3u) << "a group for a state with fewer than three";
    return out;
  }
  // kNoSymbol marks an unused slot; sorting afterwards makes this form compare the same way as the
  // group form.
  if (st.hint_symbol != kNoSymbol) out.emplace_back(st.hint_symbol, st.hint_target);
  if (st.alt_symbol != kNoSymbol) out.emplace_back(st.alt_symbol, st.alt_target);
  std::sort(out.begin(), out.end());
  return out;
}

// End positions of every occurrence of b[e0-len+1..e0] in b.
std::vector<uint32_t> brute_ends(const Sequence& b, uint32_t e0, uint32_t len) {
  std::vector<uint32_t> out;
  // Only ends from len - 1 onward leave room for len symbols. For example, with b = a b a b, e0 =
  // 1 and len = 2, the window "ab" is compared at ends 1, 2 and 3, giving {1, 3}.
  for (size_t e = len - 1; e < b.size(); ++e) {
    if (std::equal(b.begin() + e0 + 1 - len, b.begin() + e0 + 1, b.begin() + e + 1 - len)) {
      out.push_back(static_cast<uint32_t>(e));
    }
  }
  return out;
}

// Checks every documented invariant of the index against brute force.
void check_index(const Sequence& b) {
  SCOPED_TRACE(::testing::Message() << "|b| = " << b.size());
  const MatcherIndex ix = prepare_matcher(b);
  const size_t states = ix.state_occurrences.size();
  ASSERT_EQ(ix.state_steps.size(), states);
  ASSERT_EQ(ix.root_next.size(), 128u);
  ASSERT_EQ(ix.prefix_state.size(), b.size());
  ASSERT_EQ(ix.end_positions.size(), b.size());
  if (b.size() >= 2) {
    // The state count is capped at 2n - 1; for example, n = 3 allows at most five states, root
    // included.
    ASSERT_LE(states, 2 * b.size() - 1);
  }

  const std::set<uint32_t> alphabet(b.begin(), b.end());
  std::set<std::vector<uint32_t>> substrings;
  for (size_t i = 0; i < b.size(); ++i) {
    for (size_t j = i + 1; j <= b.size(); ++j) substrings.emplace(b.begin() + i, b.begin() + j);
  }
  size_t represented = 0;
  for (uint32_t s = 0; s < states; ++s) {
    const StateOccurrences& r = ix.state_occurrences[s];
    const StateStep& st = ix.state_steps[s];
    EXPECT_EQ(st.link, r.link);
    EXPECT_EQ(st.link_length(), r.link_len);
    EXPECT_EQ(st.has_group(), s == 0 || transitions_of(ix, s).size() >= 3) << "state " << s;
    if (s == 0) {
      EXPECT_EQ(r.len, 0u);
      EXPECT_EQ(r.occ_count, b.size());
      EXPECT_EQ(r.occ_begin, 0u);
      continue;
    }
    // A non-root state covers the lengths link_len + 1 through len, so the sum over states must
    // equal the number of distinct substrings. For "aa", the states for "a" (0 to 1) and "aa" (1
    // to 2) add up to 2, matching {a, aa}.
    represented += r.len - r.link_len;
    EXPECT_EQ(ix.state_occurrences[r.link].len, r.link_len);
    ASSERT_LT(r.link_len, r.len);
    ASSERT_GE(r.first_end + 1, r.len);
    // The longest and the shortest string of the state end at the same places.
    const std::vector<uint32_t> ends = state_ends(ix, s);
    EXPECT_EQ(ends, brute_ends(b, r.first_end, r.len)) << "state " << s;
    EXPECT_EQ(ends, brute_ends(b, r.first_end, r.link_len + 1)) << "state " << s;
    EXPECT_EQ(r.first_end, ends.front());
    EXPECT_EQ(r.last_end, ends.back());
    // The range nests inside the link's range.
    const StateOccurrences& l = ix.state_occurrences[r.link];
    EXPECT_GE(r.occ_begin, l.occ_begin);
    EXPECT_LE(r.occ_begin + r.occ_count, l.occ_begin + l.occ_count);
    // A slot is given only above kSortedCopyThreshold; the copy returned by get must equal the
    // sorted ends exactly.
    if (r.sorted_slot >= 0) {
      EXPECT_GT(r.occ_count, kSortedCopyThreshold);
      const std::span<const uint32_t> copy = ix.sorted_end_positions.get(ix.end_positions, r);
      EXPECT_TRUE(std::equal(ends.begin(), ends.end(), copy.begin(), copy.end()));
    } else {
      EXPECT_EQ(r.sorted_slot, -1);
    }
  }
  EXPECT_EQ(represented, substrings.size());

  for (uint32_t s = 0; s < states; ++s) {
    const StateStep& st = ix.state_steps[s];
    const StateOccurrences& r = ix.state_occurrences[s];
    const auto trans = transitions_of(ix, s);
    // None is missing: every symbol that extends the state's longest string has one.
    size_t extending = 0;
    for (uint32_t sym : alphabet) {
      std::vector<uint32_t> str(b.begin() + r.first_end + 1 - r.len, b.begin() + r.first_end + 1);
      str.push_back(sym);
      extending += substrings.count(str);
    }
    // The state's count of transitions must equal the number of alphabet symbols whose extension
    // occurs in b, so no transition is missing and none is extra.
    EXPECT_EQ(trans.size(), extending) << "state " << s;
    for (const auto& [sym, tgt] : trans) {
      // Longest string of s extended by sym lands in tgt.
      std::vector<uint32_t> str(b.begin() + r.first_end + 1 - r.len, b.begin() + r.first_end + 1);
      str.push_back(sym);
      EXPECT_TRUE(substrings.count(str));
      const StateOccurrences& rt = ix.state_occurrences[tgt];
      // The extended string's length must fall inside the target's window (link_len, len], which
      // is what landing in that state means.
      EXPECT_GT(str.size(), rt.link_len);
      EXPECT_LE(str.size(), rt.len);
      // root_next mirrors the root's transitions only for symbols below 128, stored as int32_t.
      if (s == 0 && sym < 128) {
        EXPECT_EQ(ix.root_next[sym], static_cast<int32_t>(tgt));
      }
    }
    // The last prefix state is skipped because no symbol follows it; LastPrefixStateHasNoHint
    // covers that case.
    if (s != 0 && ix.state_occurrences[s].len == r.first_end + 1 && r.first_end + 1 < b.size()) {
      // A prefix state's hint follows b itself.
      EXPECT_EQ(st.hint_symbol, b[r.first_end + 1]);
    }
    // With no group, two transitions must fill both slots with different symbols.
    if (!st.has_group() && trans.size() >= 2) {
      EXPECT_NE(st.alt_symbol, kNoSymbol);
      EXPECT_NE(st.alt_symbol, st.hint_symbol);
    }
  }
  for (uint32_t sym = 0; sym < 128; ++sym) {
    if (ix.root_next[sym] < 0) {
      EXPECT_EQ(std::count(b.begin(), b.end(), sym), 0);
    }
  }
  for (size_t i = 0; i < b.size(); ++i) {
    // prefix_state[i] must name the state whose longest string is exactly b[0..i].
    const StateOccurrences& r = ix.state_occurrences[ix.prefix_state[i]];
    EXPECT_EQ(r.len, i + 1);
    EXPECT_EQ(r.first_end, i);
  }
}

TEST(MatcherIndex, InvariantsHoldOnVariedSequences) {
  // A fixed seed keeps the sequences the same on every run. The alphabets include values on both
  // sides of the 128 cutoff of root_next and one close to the top of the 32-bit range.
  std::mt19937_64 rng(7);
  const std::vector<std::vector<uint32_t>> alphabets = {{1, 2},
                                                        {97, 98, 99},
                                                        {5, 300, 70000},
                                                        {0, 127, 128, 0xFFFFFFFEu},
                                                        {10, 11, 12, 13, 14, 15, 16}};
  for (const auto& alphabet : alphabets) {
    // Lengths 0 and 1 reach the cases where the 2n - 1 cap is skipped.
    for (size_t len : {0, 1, 2, 3, 7, 20, 60}) {
      check_index(testing_util::random_sequence(rng, alphabet, len));
    }
  }
  check_index(code_points("abracadabra"));
  check_index(code_points("mississippi"));
  // One symbol with more than four distinct successors: overflow lists and a
  // group large enough for binary search.
  Sequence fan;
  // Builds 200, 1000, 200, 1001, and so on, which gives the state for 200 twelve different
  // successors.
  for (uint32_t k = 0; k < 12; ++k) {
    fan.push_back(200);
    fan.push_back(1000 + k);
  }
  check_index(fan);
}

TEST(MatcherIndex, EmptySequenceHasOnlyTheRoot) {
  const MatcherIndex ix = prepare_matcher(Sequence{});
  // Only the root exists, and every root_next entry is -1.
  EXPECT_EQ(ix.state_occurrences.size(), 1u);
  EXPECT_TRUE(ix.transitions.empty());
  EXPECT_TRUE(ix.prefix_state.empty());
  EXPECT_TRUE(ix.end_positions.empty());
  EXPECT_TRUE(
      std::all_of(ix.root_next.begin(), ix.root_next.end(), [](int32_t v) { return v == -1; }));
  EXPECT_EQ(ix.state_occurrences[0].occ_count, 0u);
}

TEST(MatcherIndex, RunOfOneSymbolBuildsNoClone) {
  const Sequence b = {'x', 'x', 'x', 'x'};
  const MatcherIndex ix = prepare_matcher(b);
  // For x x x x, each prefix is its own state, so there are four states plus the root. The state
  // for "x" ends at every position.
  EXPECT_EQ(ix.state_occurrences.size(), 5u);
  const uint32_t x = static_cast<uint32_t>(ix.root_next['x']);
  EXPECT_EQ(state_ends(ix, x), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(ix.state_occurrences[x].first_end, 0u);
  EXPECT_EQ(ix.state_occurrences[x].last_end, 3u);
}

TEST(MatcherIndex, CloneInheritsFirstEndAndTakesTheRootTransition) {
  const Sequence b = {'x', 'y', 'y'};
  const MatcherIndex ix = prepare_matcher(b);
  const uint32_t y = static_cast<uint32_t>(ix.root_next['y']);
  const StateOccurrences& r = ix.state_occurrences[y];
  EXPECT_EQ(r.len, 1u);
  // prefix_state[1] is the state for "xy", with length 2. The root's transition on y must reach a
  // different state, of length 1, ending at 1 and 2.
  EXPECT_NE(ix.prefix_state[1], y) << "the root's transition on y must lead to the clone";
  EXPECT_EQ(state_ends(ix, y), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(r.first_end, 1u);
}

TEST(MatcherIndex, WideSymbolsLiveOnlyInTheTransitionList) {
  const Sequence b = {300, 'a', 300};
  // 300 is not below 128, so it appears only in the root's group, after 'a'. root_next keeps
  // exactly one entry, the one for 'a'.
  const MatcherIndex ix = prepare_matcher(b);
  const StateStep& root = ix.state_steps[0];
  ASSERT_TRUE(root.has_group());
  EXPECT_EQ(root.group_end() - root.group_begin(), 2u);
  EXPECT_EQ(ix.transitions[root.group_end() - 1] >> 32, 300u);
  EXPECT_EQ(
      std::count_if(ix.root_next.begin(), ix.root_next.end(), [](int32_t v) { return v >= 0; }), 1);
}

TEST(MatcherIndex, SortedCopyStartsAbove256EndPositions) {
  // For n copies of x, the state for "x" holds n ends. Only 257 gets a slot, which places the
  // threshold at 256 with a strict comparison.
  for (size_t n : {256u, 257u}) {
    const Sequence b(n, 'x');
    const MatcherIndex ix = prepare_matcher(b);
    const StateOccurrences& r = ix.state_occurrences[static_cast<uint32_t>(ix.root_next['x'])];
    EXPECT_EQ(r.occ_count, n);
    EXPECT_EQ(r.sorted_slot >= 0, n == 257) << n;
  }
}

TEST(MatcherIndex, SortedCopiesFilledByManyThreadsAtOnce) {
  // Copies are filled on first use, possibly by several threads at once: each caller gets the
  // sorted range, or nothing while another thread is filling it, never a partial copy.
  std::mt19937_64 rng(8);
  const Sequence b = testing_util::random_sequence(rng, {97, 98, 99}, 4000);
  const MatcherIndex ix = prepare_matcher(b);
  std::vector<uint32_t> large;
  for (uint32_t s = 0; s < ix.state_occurrences.size(); ++s) {
    if (ix.state_occurrences[s].sorted_slot >= 0) large.push_back(s);
  }
  // Many large states let threads request different slots, and the same slot, at the same time.
  ASSERT_GT(large.size(), 10u);
  std::vector<std::vector<uint32_t>> want;
  for (uint32_t s : large) want.push_back(state_ends(ix, s));
  std::atomic<size_t> wrong{0}, served{0};
  tbb::task_arena(8).execute([&] {
    // Sixteen requests per large state, spread over the eight-thread arena.
    tbb::parallel_for(size_t{0}, large.size() * 16, [&](size_t k) {
      const size_t x = k % large.size();
      const auto copy =
          ix.sorted_end_positions.get(ix.end_positions, ix.state_occurrences[large[x]]);
      // An empty span means another thread was filling that copy; it is neither counted nor
      // compared.
      if (copy.empty()) return;
      ++served;
      if (!std::equal(copy.begin(), copy.end(), want[x].begin(), want[x].end())) ++wrong;
    });
  });
  EXPECT_EQ(wrong.load(), 0u);
  // In total, at least as many requests as there are large states must be served.
  EXPECT_GE(served.load(), large.size());
}

TEST(MatcherIndex, LastPrefixStateHasNoHint) {
  // In "abcab", no symbol follows the last prefix, so its hint is empty and hint_target stays 0.
  const Sequence b = code_points("abcab");
  const MatcherIndex ix = prepare_matcher(b);
  const StateStep& st = ix.state_steps[ix.prefix_state.back()];
  EXPECT_EQ(st.hint_symbol, kNoSymbol);
  EXPECT_EQ(st.hint_target, 0u);
}

// Every array of two indexes, entry by entry.
void expect_same_index(const MatcherIndex& a, const MatcherIndex& b) {
  // Elements are compared with memcmp, so the two builds must agree byte for byte, not only by
  // value.
  auto same = [](const auto& x, const auto& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
      return std::memcmp(&p, &q, sizeof(p)) == 0;
    });
  };
  EXPECT_TRUE(same(a.transitions, b.transitions));
  EXPECT_TRUE(same(a.root_next, b.root_next));
  EXPECT_TRUE(same(a.state_steps, b.state_steps));
  EXPECT_TRUE(same(a.prefix_state, b.prefix_state));
  EXPECT_TRUE(same(a.end_positions, b.end_positions));
  EXPECT_TRUE(same(a.state_occurrences, b.state_occurrences));
}

TEST(MatcherIndex, SameIndexWhateverTheThreadBuiltBefore) {
  // A thread's builder is kept between builds, and given back after a long sequence: what a
  // build leaves behind, grown or given back, must not show in the next index. Seven symbols
  // give states with overflow lists.
  std::mt19937_64 rng(9);
  const std::vector<uint32_t> alphabet = {10, 11, 12, 13, 14, 15, 16};
  const Sequence small = testing_util::random_sequence(rng, alphabet, 300);
  const Sequence large = testing_util::random_sequence(rng, alphabet, 40000);
  std::vector<MatcherIndex> made;
  // An arena of one runs all five builds one after another on a single thread, small and large
  // alternating.
  tbb::task_arena(1).execute([&] {
    for (const Sequence* b : {&small, &large, &small, &large, &small})
      made.push_back(prepare_matcher(*b));
  });
  // Small builds made after a large one must equal the first small build, and the two large builds
  // must equal each other.
  expect_same_index(made[0], made[2]);
  expect_same_index(made[0], made[4]);
  expect_same_index(made[1], made[3]);
  // Confirms that the index built again is also correct, not merely stable.
  check_index(small);
}

}  // namespace
}  // namespace kelvane

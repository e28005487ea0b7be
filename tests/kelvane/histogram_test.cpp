/*
 * Tests token_histogram on narrow symbols, wide symbols and mixes of both. It checks that the
 * sequential, parallel and flag-filtered list builders give the same histograms. It checks that
 * MatcherCache builds a requested item once even when eight threads ask for it at the same moment,
 * and that prepare_items_parallel only adds missing items. Last, it checks that
 * run_in_order_on_pool runs each job exactly once inside arenas of 1, 3 and 8 threads.
 */
#include "kelvane/histogram.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <random>
#include <thread>

#include "kelvane/longest_first.h"
#include "kelvane/matcher_cache.h"
#include "test_util.h"

namespace kelvane {
namespace {

using testing_util::code_points;

TEST(TokenHistogram, CountsBothPaths) {
  struct Case {
    Sequence seq;
    TokenHistogram want;
  };
  // Histograms compare as lists of (symbol, count) pairs in ascending symbol order: "banana" gives
  // a:3, b:1, n:2, and mixed input must merge the narrow and wide counts.
  const Case cases[] = {
      {{}, {}},
      {code_points("banana"), {{97, 3}, {98, 1}, {110, 2}}},
      {{300, 5, 300, 7, 5, 300}, {{5, 2}, {7, 1}, {300, 3}}},
      // The only wide symbol comes last: the narrow counts are not lost.
      {{3, 1, 3, 200}, {{1, 1}, {3, 2}, {200, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(token_histogram(c.seq), c.want);
}

TEST(TokenHistogram, ListsAgreeSequentialParallelAndFlagged) {
  std::mt19937_64 rng(1);
  Sequences seqs;
  for (int k = 0; k < 200; ++k) {
    // Odd k draw from small symbols and even k from large ones (400, 4000), with lengths 0 to 29,
    // so both counting paths are used across the list.
    seqs.push_back(testing_util::random_sequence(
        rng, k % 2 ? std::vector<uint32_t>{1, 2, 90} : std::vector<uint32_t>{4, 400, 4000},
        rng() % 30));
  }
  const auto seq = build_histograms_sequential(seqs);
  EXPECT_EQ(build_histograms_parallel(seqs), seq);
  std::vector<uint8_t> flags(seqs.size());
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = i % 3 == 0;
  for (bool parallel : {false, true}) {
    const auto flagged = build_histograms_flagged(seqs, flags, parallel);
    for (size_t i = 0; i < seqs.size(); ++i) {
      // Items whose flag is zero must come back as empty histograms; flagged items must equal the
      // sequential result.
      EXPECT_EQ(flagged[i], flags[i] ? seq[i] : TokenHistogram{}) << i;
    }
  }
}

TEST(MatcherCache, BuildsEachItemOnceAcrossThreads) {
  std::mt19937_64 rng(2);
  Sequences seqs;
  for (int k = 0; k < 64; ++k) seqs.push_back(testing_util::random_sequence(rng, {1, 2, 3}, 2000));
  MatcherCache cache(seqs);
  // All eight threads request item 5 at once: they must get the same address, and the cache must
  // count one build.
  const MatcherIndex* seen[8] = {};
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    threads.emplace_back([&, k] { seen[k] = &cache.matcher_of(5); });
  }
  for (auto& th : threads) th.join();
  for (int k = 1; k < 8; ++k) EXPECT_EQ(seen[k], seen[0]);
  EXPECT_EQ(cache.built_count(), 1u);

  // An empty item list builds nothing; the list that follows holds 5, which is already built, so
  // only four builds are added, for a count of 5.
  prepare_items_parallel(cache, std::vector<uint32_t>{});
  EXPECT_EQ(cache.built_count(), 1u);
  std::vector<uint32_t> items = {0, 5, 9, 40, 63};
  prepare_items_parallel(cache, items);
  EXPECT_EQ(cache.built_count(), 5u);
  // Building more items must leave item 5's existing matcher at the same address.
  EXPECT_EQ(&cache.matcher_of(5), seen[0]);
  EXPECT_GT(cache.built_bytes(), 0u);
}

TEST(RunInOrderOnPool, RunsEveryJobOnce) {
  for (int threads : {1, 3, 8}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{1000}}) {
      std::vector<size_t> order(n);
      // The order runs from n-1 down to 0, so every index appears exactly once; each slot must be
      // hit once, and n = 0 must run nothing.
      for (size_t k = 0; k < n; ++k) order[k] = n - 1 - k;
      std::vector<std::atomic<int>> runs(n);
      tbb::task_arena arena(threads);
      arena.execute([&] { run_in_order_on_pool(order, [&](size_t k) { runs[k].fetch_add(1); }); });
      for (size_t k = 0; k < n; ++k)
        EXPECT_EQ(runs[k].load(), 1) << threads << " " << n << " " << k;
    }
  }
}

}  // namespace
}  // namespace kelvane

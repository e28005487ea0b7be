#include "kelvane/cluster.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstdlib>
#include <random>

#include "kelvane/ratio.h"
#include "test_util.h"

namespace kelvane {
namespace {

using testing_util::clusters_with_minimum;
using testing_util::code_points;

// Groups of identical sequences over disjoint symbols: a group of g items
// gives g(g-1)/2 candidates and no pair across groups is a candidate.
Sequences groups_of(std::initializer_list<size_t> sizes) {
  Sequences out;
  uint32_t symbol = 1000;
  for (size_t g : sizes) {
    const Sequence s = {symbol, symbol + 1, symbol + 2};
    symbol += 3;
    for (size_t k = 0; k < g; ++k) out.push_back(s);
  }
  return out;
}

// A budget of no index bytes at all: every call builds its indexes column by column.
constexpr ClusterLimits kByColumns{kDefaultPairBlock, 0};

std::string progress_of(const Sequences& seqs, double t, const ClusterLimits& limits = {}) {
  setenv("KELVANE_PROGRESS", "", 1);
  ::testing::internal::CaptureStderr();
  const auto clusters = cluster_by_ratio(seqs, t, limits);
  std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("KELVANE_PROGRESS");
  EXPECT_EQ(clusters, cluster_by_ratio(seqs, t)) << "progress changed the result";
  return err;
}

TEST(ClusterByRatio, SmallCases) {
  const Sequence a10(10, 'a'), b10(10, 'b');
  const Sequence ab = code_points("aaaaabbbbb");
  struct Case {
    const char* name;
    Sequences seqs;
    double t;
    std::vector<RoCluster> want;
  };
  const Case cases[] = {
      {"fewer than two", {a10}, 0.0, {}},
      {"no candidate", {a10, b10}, 0.5, {}},
      {"single candidate keeps its exact ratio",
       {code_points("abc"), code_points("abd")},
       0.6,
       {{{0, 1}, 2.0 * 2 / 6}}},
      {"single candidate rejected", {code_points("abc"), code_points("cab")}, 0.7, {}},
      {"two empty", {{}, {}}, 1.0, {{{0, 1}, 1.0}}},
      {"identical", {ab, ab}, 1.0, {{{0, 1}, 1.0}}},
      {"above one", {ab, ab}, 1.01, {}},
      {"chain falls below t", {a10, ab, b10}, 0.5, {{{0, 1, 2}, 0.0}}},
      {"zero joins everything", {a10, {}, b10, ab}, 0.0, {{{0, 1, 2, 3}, 0.0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(cluster_by_ratio(c.seqs, c.t), c.want) << c.name;
}

TEST(ClusterByRatio, MatchesBruteForceOnRandomFamilies) {
  std::mt19937_64 rng(12);
  size_t clusters = 0;
  for (int round = 0; round < 12; ++round) {
    const std::vector<uint32_t> alphabet =
        round % 3 == 0 ? std::vector<uint32_t>{1, 2} : std::vector<uint32_t>{97, 98, 99, 100, 400};
    const Sequences seqs =
        testing_util::random_families(rng, 1 + round % 4, 4 + round, 20 + 5 * round, 10, alphabet);
    for (double t : {0.5, 0.7, 0.9}) {
      const auto want = testing_util::brute_clusters(seqs, t);
      EXPECT_EQ(cluster_by_ratio(seqs, t), want) << "round " << round << " t " << t;
      EXPECT_EQ(cluster_by_ratio(seqs, t, build_histograms_sequential(seqs)), want)
          << "histograms handed in, round " << round << " t " << t;
      clusters += want.size();
    }
  }
  EXPECT_GT(clusters, 20u);
}

TEST(ClusterByRatio, StreamedBlocksGiveTheSameClusters) {
  // Blocks far smaller than the candidate list and the missing pairs force both streamed
  // paths: candidates a few positions at a time and missing pairs row by row.
  std::mt19937_64 rng(33);
  for (int round = 0; round < 6; ++round) {
    const Sequences seqs = testing_util::random_families(rng, 1 + round % 3, 30 + 10 * round, 40,
                                                         12, {97, 98, 99, 100, 400});
    for (double t : {0.0, 0.6, 0.8}) {
      const auto want = testing_util::brute_clusters(seqs, t);
      for (size_t block : {size_t{1}, size_t{7}, size_t{300}}) {
        EXPECT_EQ(cluster_by_ratio(seqs, t, block), want)
            << "round " << round << " t " << t << " block " << block;
      }
    }
  }
}

TEST(ClusterByRatio, ProgressLines) {
  // 31 candidates: one by one, no line.
  EXPECT_EQ(progress_of(groups_of({8, 3}), 0.9), "");
  // 32 candidates: one batch, one line.
  EXPECT_EQ(progress_of(groups_of({8, 3, 2}), 0.9),
            "    [kelvane] edges: 32/32 candidates (100%), 32 tested, 32 edges\n");
  // 600 candidates: batches of 37, 74, ...; the later ones are all joined
  // already, so they print nothing.
  const std::string lines = progress_of(groups_of({35, 3, 2, 2}), 0.9);
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
            "    [kelvane] edges: 37/600 candidates (6%), 37 tested, 37 edges\n");
}

TEST(ClusterByRatio, ColumnsGiveTheSameClusters) {
  // From a few candidates (tested in one go) to hundreds, whole or streamed in blocks, on one
  // thread (one column at a time) and on many.
  std::mt19937_64 rng(41);
  tbb::task_arena one(1), many(8);
  for (int round = 0; round < 6; ++round) {
    const Sequences seqs = testing_util::random_families(rng, 1 + round % 3, 5 + 8 * round, 40, 12,
                                                         {97, 98, 99, 100, 400});
    for (double t : {0.0, 0.6, 0.8}) {
      const auto want = testing_util::brute_clusters(seqs, t);
      for (size_t block : {kDefaultPairBlock, size_t{7}}) {
        const ClusterLimits limits{block, 0};
        EXPECT_EQ(one.execute([&] { return cluster_by_ratio(seqs, t, limits); }), want)
            << "round " << round << " t " << t << " block " << block;
        EXPECT_EQ(many.execute([&] { return cluster_by_ratio(seqs, t, limits); }), want)
            << "round " << round << " t " << t << " block " << block;
      }
    }
  }
}

TEST(ClusterByRatio, ColumnsKeepTheProgressLines) {
  // The lines count every pair of a batch, whichever way its indexes are held.
  std::mt19937_64 rng(8);
  const Sequences families =
      testing_util::random_families(rng, 3, 40, 60, 10, {97, 98, 99, 100, 400});
  for (const Sequences& seqs : {groups_of({8, 3, 2}), groups_of({35, 3, 2, 2}), families}) {
    for (double t : {0.6, 0.9}) {
      const std::string want = progress_of(seqs, t);
      EXPECT_EQ(progress_of(seqs, t, kByColumns), want) << t;
    }
  }
}

TEST(ClusterByRatio, ProgressPercentRoundsTiesToEven) {
  EXPECT_EQ(progress_line(1, 8, 1, 0),
            "    [kelvane] edges: 1/8 candidates (12%), 1 tested, 0 edges\n");
  EXPECT_EQ(progress_line(3, 8, 1, 0),
            "    [kelvane] edges: 3/8 candidates (38%), 1 tested, 0 edges\n");
}

TEST(ClusterByRatio, SameResultWithOneThreadAndMany) {
  std::mt19937_64 rng(21);
  // Enough items and candidates for parallel histograms, batches and tasks.
  const Sequences seqs = testing_util::random_families(rng, 8, 40, 120, 30, {1, 2, 3, 4, 5, 6, 7});
  tbb::task_arena one(1), many(8);
  for (double t : {0.0, 0.6, 0.8}) {
    const auto a = one.execute([&] { return cluster_by_ratio(seqs, t); });
    const auto b = many.execute([&] { return cluster_by_ratio(seqs, t); });
    EXPECT_EQ(a, b) << t;
    EXPECT_FALSE(a.empty());
  }
}

// The components and minima by brute force over all pairs, each exact ratio taken through the
// index (the plain recursion is too slow for sequences this long).
std::vector<RoCluster> indexed_brute_clusters(const Sequences& seqs, double t) {
  const size_t n = seqs.size();
  std::vector<size_t> root(n);
  for (size_t i = 0; i < n; ++i) root[i] = i;
  auto find = [&](size_t x) {
    while (root[x] != x) x = root[x];
    return x;
  };
  std::vector<std::vector<double>> ratio(n, std::vector<double>(n, 1.0));
  for (size_t j = 1; j < n; ++j) {
    const MatcherIndex ix = prepare_matcher(seqs[j]);
    for (size_t i = 0; i < j; ++i) {
      ratio[i][j] = ratio_single_pair(seqs[i], seqs[j], ix, 0.0).ratio;
      if (ratio_at_least(seqs[i], seqs[j], ix, t)) root[find(i)] = find(j);
    }
  }
  std::vector<size_t> component(n);
  for (size_t i = 0; i < n; ++i) component[i] = find(i);
  return clusters_with_minimum(component, ratio);
}

TEST(ClusterByRatio, FewLongSequencesGoToThePool) {
  // Fewer than 32 candidates and missing pairs, but long enough that their indexes are built
  // and their minima computed side by side: the result must not show it.
  std::mt19937_64 rng(5);
  const Sequences seqs = testing_util::random_families(rng, 2, 5, 9000, 400, {97, 98, 99, 100});
  tbb::task_arena one(1), many(8);
  for (double t : {0.0, 0.9, 0.985}) {
    const auto want = indexed_brute_clusters(seqs, t);
    EXPECT_EQ(one.execute([&] { return cluster_by_ratio(seqs, t); }), want) << t;
    EXPECT_EQ(many.execute([&] { return cluster_by_ratio(seqs, t); }), want) << t;
    EXPECT_EQ(many.execute([&] { return cluster_by_ratio(seqs, t, kByColumns); }), want) << t;
    EXPECT_FALSE(want.empty());
  }
}

}  // namespace
}  // namespace kelvane

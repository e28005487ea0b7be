#include "kelvane/cosine_join.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <map>
#include <random>

namespace kelvane {
namespace {

// Cosine of every pair by brute force; pairs at or above t.
std::map<std::pair<uint64_t, uint64_t>, double> brute_join(const std::vector<SparseDoc>& rows,
                                                           double t) {
  std::vector<std::map<uint32_t, double>> dense(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    for (auto [f, w] : rows[r]) dense[r][f] += w;
  }
  std::map<std::pair<uint64_t, uint64_t>, double> out;
  for (size_t q = 0; q < rows.size(); ++q) {
    for (size_t c = 0; c < q; ++c) {
      double dot = 0, nc = 0, nq = 0;
      for (auto [f, w] : dense[c]) nc += w * w;
      for (auto [f, w] : dense[q]) {
        nq += w * w;
        auto it = dense[c].find(f);
        if (it != dense[c].end()) dot += w * it->second;
      }
      if (nc == 0 || nq == 0 || dot == 0) continue;
      const double sim = dot / std::sqrt(nc * nq);
      if (sim >= t) out[{c, q}] = sim;
    }
  }
  return out;
}

std::vector<SparseDoc> random_rows(std::mt19937_64& rng, size_t n, uint32_t features,
                                   size_t max_len) {
  std::vector<SparseDoc> rows(n);
  std::uniform_real_distribution<double> weight(0.0, 3.0);
  for (auto& row : rows) {
    const size_t len = rng() % (max_len + 1);
    for (size_t k = 0; k < len; ++k)
      row.emplace_back(static_cast<uint32_t>(rng() % features), weight(rng));
  }
  return rows;
}

TEST(CosineJoin, FindsExactlyThePairsAboveTheThreshold) {
  std::mt19937_64 rng(17);
  for (size_t max_len : {3u, 30u}) {  // short rows and rows past the 24-entry bound
    const auto rows = random_rows(rng, 400, 40, max_len);
    const CosineIndex ix = cosine_join_build(rows);
    for (double t : {0.3, 0.6, 0.9}) {
      const auto want = brute_join(rows, t);
      const auto got = cosine_join(ix, t);
      std::map<std::pair<uint64_t, uint64_t>, double> got_map;
      uint64_t last_q = 0;
      for (const SimPair& p : got) {
        EXPECT_LT(p.c, p.q);
        EXPECT_GE(p.q, last_q) << "pairs must come in q order";
        last_q = p.q;
        got_map[{p.c, p.q}] = p.sim;
      }
      // Pairs right at the threshold may fall either way by rounding.
      for (const auto& [key, sim] : want) {
        if (sim - t > 1e-12) {
          EXPECT_TRUE(got_map.count(key)) << key.first << "," << key.second;
        }
      }
      for (const auto& [key, sim] : got_map) {
        const auto it = want.find(key);
        if (it != want.end()) {
          EXPECT_NEAR(sim, it->second, 1e-12);
        } else {
          EXPECT_LT(t - sim, 1e-12);
        }
      }
    }
  }
}

TEST(CosineJoin, ScalingAndSplittingRowsChangeNothing) {
  const std::vector<SparseDoc> rows = {{{1, 1.0}, {2, 2.0}},
                                       {{2, 4.0}, {1, 2.0}},            // same direction, scaled
                                       {{1, 0.5}, {2, 2.0}, {1, 0.5}},  // feature 1 split in two
                                       {{3, 1.0}},
                                       {{9, 0.0}}};  // all-zero row: empty
  const CosineIndex ix = cosine_join_build(rows);
  EXPECT_EQ(ix.row_count, 5u);
  EXPECT_EQ(ix.row_offsets[5] - ix.row_offsets[4], 0u);
  const auto got = cosine_join(ix, 0.999);
  ASSERT_EQ(got.size(), 3u);
  for (const SimPair& p : got) EXPECT_NEAR(p.sim, 1.0, 1e-12);
  EXPECT_EQ(got[0].c, 0u);
  EXPECT_EQ(got[0].q, 1u);
}

TEST(CosineJoin, EdgeCases) {
  EXPECT_TRUE(cosine_join(cosine_join_build(std::vector<SparseDoc>{}), 0.5).empty());
  EXPECT_TRUE(cosine_join(cosine_join_build(std::vector<SparseDoc>{{{1, 1.0}}}), 0.0).empty());
  // With t <= 0 only rows that share a feature pair up.
  const std::vector<SparseDoc> rows = {{{1, 1.0}}, {{2, 1.0}}, {{1, 1.0}, {2, 1.0}}};
  const auto got = run_cosine_join(cosine_join_build(rows), 0.0, quorvel::core::GpuMode::On);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ((std::pair{got[0].c, got[0].q}), (std::pair<uint64_t, uint64_t>{0, 2}));
  EXPECT_EQ((std::pair{got[1].c, got[1].q}), (std::pair<uint64_t, uint64_t>{1, 2}));
}

TEST(CosineJoin, SameOutputWithOneThreadAndMany) {
  std::mt19937_64 rng(23);
  const auto rows = random_rows(rng, 3000, 60, 12);
  const CosineIndex ix = cosine_join_build(rows);
  tbb::task_arena one(1), many(8);
  const auto a = one.execute([&] { return cosine_join(ix, 0.7); });
  const auto b = many.execute([&] { return cosine_join(ix, 0.7); });
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.empty());
}

TEST(CosineJoinDeathTest, RefusesWeightsThatBreakTheSentinel) {
  for (double bad : {-1.0, std::nan(""), static_cast<double>(INFINITY)}) {
    const std::vector<SparseDoc> rows = {{{1, 1.0}}, {{1, bad}}};
    EXPECT_DEATH(cosine_join_build(rows), "finite and non-negative") << bad;
  }
}

}  // namespace
}  // namespace kelvane

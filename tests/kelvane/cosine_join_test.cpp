#include "kelvane/cosine_join.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <tuple>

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

// The join's result straight from its definition, over the built index: every pair c < q that
// a plain prefix-filtered scan meets (they share a feature from c's first indexed one on, the
// first feature at which c's running sum of weight times the feature's largest weight reaches
// t) and whose dot product, added in ascending feature order, reaches t; ordered by q, then by
// that first shared feature, then by c.
std::vector<SimPair> reference_join(const CosineIndex& ix, double t) {
  const uint64_t n = ix.row_count;
  std::vector<uint64_t> from(n, UINT64_MAX);
  for (uint64_t r = 0; r < n; ++r) {
    double s = 0.0;
    for (uint64_t k = ix.row_offsets[r]; k < ix.row_offsets[r + 1]; ++k) {
      s += ix.weights[k] * ix.max_weight[ix.features[k]];
      if (s >= t) {
        from[r] = ix.features[k];
        break;
      }
    }
  }
  std::vector<SimPair> out;
  for (uint64_t q = 0; q < n; ++q) {
    std::vector<std::tuple<uint64_t, uint64_t, double>> row;  // (first met, c, sim)
    for (uint64_t c = 0; c < q; ++c) {
      uint64_t x = ix.row_offsets[q], y = ix.row_offsets[c];
      const uint64_t xe = ix.row_offsets[q + 1], ye = ix.row_offsets[c + 1];
      double sim = 0.0;
      uint64_t met = UINT64_MAX;
      while (x < xe && y < ye) {
        const uint32_t fx = ix.features[x], fy = ix.features[y];
        if (fx == fy) {
          sim += ix.weights[x] * ix.weights[y];
          if (met == UINT64_MAX && fy >= from[c]) met = fy;
        }
        if (fx <= fy) ++x;
        if (fx >= fy) ++y;
      }
      if (met != UINT64_MAX && sim >= t) row.emplace_back(met, c, sim);
    }
    std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) {
      return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    for (const auto& [met, c, sim] : row) out.push_back(SimPair{c, q, sim});
  }
  return out;
}

// Rows with a skewed feature use (a few features in most rows, many in few), near-copies of
// earlier rows, and zero weights.
std::vector<SparseDoc> skewed_rows(std::mt19937_64& rng, size_t n, uint32_t features,
                                   size_t max_len) {
  std::vector<SparseDoc> rows;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (size_t r = 0; r < n; ++r) {
    if (!rows.empty() && rng() % 3 == 0) {
      SparseDoc copy = rows[rng() % rows.size()];
      if (!copy.empty() && rng() % 2 == 0) copy[rng() % copy.size()].second *= 1.0 + unit(rng);
      if (rng() % 2 == 0) copy.emplace_back(static_cast<uint32_t>(rng() % features), unit(rng));
      rows.push_back(std::move(copy));
      continue;
    }
    SparseDoc row;
    const size_t len = 1 + rng() % max_len;
    for (size_t k = 0; k < len; ++k) {
      const double u = unit(rng);
      const auto f = static_cast<uint32_t>(u * u * u * features);  // low ids far more common
      row.emplace_back(f, rng() % 16 == 0 ? 0.0 : 0.1 + 3.0 * unit(rng));
    }
    rows.push_back(std::move(row));
  }
  return rows;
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

TEST(CosineJoin, SamePairsOrderAndBitsAsThePlainScan) {
  for (uint64_t seed = 1; seed <= 9; ++seed) {
    std::mt19937_64 rng(seed);
    // The later seeds have rows enough for the index to be built in several blocks of rows; the
    // last spreads long rows over thousands of features, so that sorting a row's entries spans
    // several words of the sort's word index.
    const size_t n = seed <= 6 ? 500 : 1200;
    const auto rows = seed == 9  ? skewed_rows(rng, n, 12000, 40)
                      : seed % 2 ? skewed_rows(rng, n, 60, 40)
                                 : random_rows(rng, n, 30, 8);
    const CosineIndex ix = cosine_join_build(rows);
    std::vector<double> ts = {0.0, 1e-10, 0.2, 0.5, 0.7, 0.85, 0.95, 1.0};
    // Thresholds equal to sims that occur: pairs right at t must stay in.
    const auto low = reference_join(ix, 0.6);
    for (size_t k = 0; k < low.size(); k += low.size() / 5 + 1) ts.push_back(low[k].sim);
    for (double t : ts) {
      const auto want = reference_join(ix, t);
      // The vector code where the processor has it, and the plain loops.
      for (const auto& got : {cosine_join(ix, t), detail::cosine_join_plain(ix, t)}) {
        ASSERT_EQ(got.size(), want.size()) << "seed " << seed << " t " << t;
        for (size_t k = 0; k < got.size(); ++k) {
          ASSERT_EQ(got[k].c, want[k].c) << "seed " << seed << " t " << t << " at " << k;
          ASSERT_EQ(got[k].q, want[k].q) << "seed " << seed << " t " << t << " at " << k;
          ASSERT_EQ(std::bit_cast<uint64_t>(got[k].sim), std::bit_cast<uint64_t>(want[k].sim));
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

TEST(CosineJoin, NumberingDependsOnlyOnTheOrderOfFeatureIds) {
  // Ids far apart take another path to their numbering than small dense ones.
  std::mt19937_64 rng(5);
  const auto rows = skewed_rows(rng, 300, 50, 12);
  auto spread = rows;
  for (auto& row : spread) {
    for (auto& e : row) e.first = e.first * 80000000u + 7u;
  }
  const CosineIndex a = cosine_join_build(rows), b = cosine_join_build(spread);
  EXPECT_EQ(a.row_offsets, b.row_offsets);
  EXPECT_EQ(a.features, b.features);
  EXPECT_EQ(a.weights, b.weights);
  EXPECT_EQ(a.max_weight, b.max_weight);
  EXPECT_EQ(a.feature_count, b.feature_count);
  EXPECT_TRUE(std::is_sorted(a.max_weight.begin(), a.max_weight.end()));
}

TEST(CosineJoin, BuildKeepsEachRowsEntriesInOrderWithTheirScaledWeights) {
  // Long rows over few features, given in feature order (read in place) and shuffled with
  // repeats (merged into a copy); each row's entries must come out ascending in the join's
  // numbering, one numbering for all rows, each with its weight over the row's norm.
  // Few features, and features enough that a row's entries span several words of the sort's
  // word index.
  for (uint32_t features : {70u, 12000u}) {
    std::mt19937_64 rng(11);
    auto rows = random_rows(rng, 400, features, 60);
    for (size_t r = 0; r < rows.size(); r += 2) {
      std::map<uint32_t, double> merged;
      for (const auto& [f, w] : rows[r]) merged[f] += w;
      rows[r].assign(merged.begin(), merged.end());
    }
    const CosineIndex ix = cosine_join_build(rows);
    std::map<uint32_t, uint32_t> input_of;  // the join's feature -> input id
    for (size_t r = 0; r < rows.size(); ++r) {
      std::map<uint32_t, double> merged;
      for (const auto& [f, w] : rows[r]) merged[f] += w;
      double s = 0.0;
      for (const auto& [f, w] : merged) s += w * w;
      const uint64_t b = ix.row_offsets[r], e = ix.row_offsets[r + 1];
      if (s == 0.0) {
        EXPECT_EQ(b, e);
        continue;
      }
      ASSERT_EQ(e - b, merged.size()) << "row " << r;
      for (uint64_t k = b; k < e; ++k) {
        if (k > b) {
          EXPECT_LT(ix.features[k - 1], ix.features[k]) << "row " << r;
        }
        // The weight names its input feature: the first row holding it fixes the mapping.
        auto it = input_of.find(ix.features[k]);
        if (it == input_of.end()) {
          for (const auto& [f, w] : merged) {
            if (w / std::sqrt(s) == ix.weights[k] &&
                std::none_of(input_of.begin(), input_of.end(),
                             [&](const auto& m) { return m.second == f; })) {
              it = input_of.emplace(ix.features[k], f).first;
              break;
            }
          }
          ASSERT_NE(it, input_of.end()) << "row " << r;
        }
        ASSERT_EQ(merged.count(it->second), 1u) << "row " << r;
        EXPECT_EQ(ix.weights[k], merged[it->second] / std::sqrt(s)) << "row " << r;
      }
    }
  }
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

// Many more features than rows hold, as the type-3 pass's line vectors have: the counting
// passes then split the rows by the number of workers, and the features are too many for a
// one-thread sort. Index and pairs must still come out the same.
TEST(CosineJoin, SameIndexAndPairsWithOneThreadAndManyOverSparseFeatures) {
  std::mt19937_64 rng(41);
  // Few weight values: many features share their largest scaled weight, so ties are common.
  std::vector<SparseDoc> rows(24000);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r % 3 == 1) {
      rows[r] = rows[rng() % r];  // pairs to find
      continue;
    }
    for (size_t k = 0; k < 1 + rng() % 4; ++k) {
      rows[r].emplace_back(static_cast<uint32_t>(rng() % 120000),
                           static_cast<double>(1 + rng() % 3));
    }
  }
  tbb::task_arena one(1), many(8);
  const CosineIndex a = one.execute([&] { return cosine_join_build(rows); });
  const CosineIndex b = many.execute([&] { return cosine_join_build(rows); });
  ASSERT_GT(a.feature_count, 16384u);
  EXPECT_EQ(a.row_offsets, b.row_offsets);
  EXPECT_TRUE(std::ranges::equal(a.features, b.features));
  EXPECT_TRUE(std::ranges::equal(a.weights, b.weights));
  EXPECT_EQ(a.max_weight, b.max_weight);
  // Features ascend by largest weight, ties by input id: equal maxima must keep that order.
  for (size_t k = 1; k < a.max_weight.size(); ++k) ASSERT_LE(a.max_weight[k - 1], a.max_weight[k]);
  const auto pairs_one = one.execute([&] { return cosine_join(a, 0.8); });
  const auto pairs_many = many.execute([&] { return cosine_join(a, 0.8); });
  EXPECT_EQ(pairs_one, pairs_many);
  EXPECT_GT(pairs_one.size(), 1000u);
}

// The streamed join, run on eight threads, with what its sink collected put in the join's order
// by (q, c): within one q the join orders by first touch, so the pairs are compared as sets.
std::vector<SimPair> streamed(const CosineIndex& ix, double t, const PairWanted& wanted) {
  std::vector<SimPair> got;
  std::mutex lock;
  tbb::task_arena many(8);
  many.execute([&] {
    cosine_join_each(
        ix, t,
        [&](const SimPair& p) {
          std::lock_guard<std::mutex> hold(lock);
          got.push_back(p);
        },
        wanted);
  });
  std::sort(got.begin(), got.end(), [](const SimPair& a, const SimPair& b) {
    return std::tie(a.q, a.c) < std::tie(b.q, b.c);
  });
  return got;
}

std::vector<SimPair> by_q_then_c(std::vector<SimPair> pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const SimPair& a, const SimPair& b) {
    return std::tie(a.q, a.c) < std::tie(b.q, b.c);
  });
  return pairs;
}

void expect_same_bits(const std::vector<SimPair>& got, const std::vector<SimPair>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k].c, want[k].c) << k;
    ASSERT_EQ(got[k].q, want[k].q) << k;
    ASSERT_EQ(std::bit_cast<uint64_t>(got[k].sim), std::bit_cast<uint64_t>(want[k].sim)) << k;
  }
}

TEST(CosineJoinEach, HandsOnThePairsOfTheJoin) {
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    std::mt19937_64 rng(seed);
    const auto rows = seed % 2 ? skewed_rows(rng, 1500, 60, 40) : random_rows(rng, 1500, 30, 8);
    const CosineIndex ix = cosine_join_build(rows);
    for (double t : {0.0, 0.5, 0.85, 1.0}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " t " << t);
      const std::vector<SimPair> all = by_q_then_c(cosine_join(ix, t));
      expect_same_bits(streamed(ix, t, nullptr), all);
      // A fixed refusal leaves out exactly the refused pairs.
      auto wanted = [](uint64_t c, uint64_t q) { return (c + q) % 3 != 0; };
      std::vector<SimPair> kept;
      std::copy_if(all.begin(), all.end(), std::back_inserter(kept),
                   [&](const SimPair& p) { return wanted(p.c, p.q); });
      expect_same_bits(streamed(ix, t, wanted), kept);
    }
  }
}

// A caller that wants one pair per query row and says no once it has it: the join asks again
// before each dot product, so it hands on one pair for every row that has any, and no more.
TEST(CosineJoinEach, AsksAgainBeforeEachDotProduct) {
  std::mt19937_64 rng(7);
  const auto rows = skewed_rows(rng, 2000, 40, 12);
  const CosineIndex ix = cosine_join_build(rows);
  const std::vector<SimPair> all = cosine_join(ix, 0.6);
  std::vector<std::atomic<bool>> has(rows.size());
  std::vector<SimPair> got;
  std::mutex lock;
  tbb::task_arena many(8);
  many.execute([&] {
    cosine_join_each(
        ix, 0.6,
        [&](const SimPair& p) {
          has[p.q] = true;
          std::lock_guard<std::mutex> hold(lock);
          got.push_back(p);
        },
        [&](uint64_t, uint64_t q) { return !has[q].load(); });
  });
  std::map<uint64_t, size_t> per_row;
  for (const SimPair& p : got) {
    ++per_row[p.q];
    EXPECT_TRUE(std::find(all.begin(), all.end(), p) != all.end()) << p.c << "," << p.q;
  }
  std::map<uint64_t, size_t> rows_with_pairs;
  for (const SimPair& p : all) rows_with_pairs[p.q] = 1;
  EXPECT_EQ(per_row, rows_with_pairs);
  EXPECT_GT(per_row.size(), 100u);
}

TEST(CosineJoinDeathTest, RefusesWeightsThatBreakTheSentinel) {
  for (double bad : {-1.0, std::nan(""), static_cast<double>(INFINITY)}) {
    const std::vector<SparseDoc> rows = {{{1, 1.0}}, {{1, bad}}};
    EXPECT_DEATH(cosine_join_build(rows), "finite and non-negative") << bad;
  }
}

}  // namespace
}  // namespace kelvane

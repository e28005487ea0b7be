// The cosine join on two synthetic shapes of input: short rows over a large vocabulary with
// a few very common features (statement lines of functions, threshold 0.7), and longer rows
// over a small skewed vocabulary with families of near-copies (node-kind grams, 0.85).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kelvane/cosine_join.h"

namespace {

using kelvane::SparseDoc;

// Zipf-like feature ids: low ids are far more common.
uint32_t skewed_feature(std::mt19937_64& rng, uint32_t features, double power) {
  const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  return std::min(features - 1, static_cast<uint32_t>(std::pow(u, power) * features));
}

std::vector<SparseDoc> make_rows(size_t n, uint32_t features, size_t mean_len, double power,
                                 uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::geometric_distribution<size_t> extra(1.0 / static_cast<double>(mean_len));
  std::uniform_real_distribution<double> weight(0.5, 4.0);
  std::vector<SparseDoc> rows;
  rows.reserve(n);
  for (size_t r = 0; r < n; ++r) {
    // A third of the rows are edited copies of an earlier one.
    if (!rows.empty() && rng() % 3 == 0) {
      SparseDoc copy = rows[rng() % rows.size()];
      for (auto& e : copy) {
        if (rng() % 8 == 0) e.second *= weight(rng);
      }
      copy.emplace_back(skewed_feature(rng, features, power), weight(rng));
      rows.push_back(std::move(copy));
      continue;
    }
    SparseDoc row;
    const size_t len = 2 + extra(rng);
    for (size_t k = 0; k < len; ++k)
      row.emplace_back(skewed_feature(rng, features, power), weight(rng));
    rows.push_back(std::move(row));
  }
  return rows;
}

// One join over rows of the given shape: (features, entries per row, skew, seed) and threshold.
void run_join(benchmark::State& state, uint32_t features, size_t per_row, double power,
              uint64_t seed, double t) {
  const auto rows = make_rows(static_cast<size_t>(state.range(0)), features, per_row, power, seed);
  const kelvane::CosineIndex index = kelvane::cosine_join_build(rows);
  size_t pairs = 0;
  for (auto _ : state) {
    pairs = kelvane::cosine_join(index, t).size();
    benchmark::DoNotOptimize(pairs);
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}

// Statement lines of functions: a large vocabulary, few lines per row.
void BM_CosineJoinLines(benchmark::State& state) {
  run_join(state, 200000, 8, 4.0, 1, 0.7);
}
BENCHMARK(BM_CosineJoinLines)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Shape grams: a small vocabulary, many grams per row.
void BM_CosineJoinGrams(benchmark::State& state) {
  run_join(state, 10000, 40, 2.0, 2, 0.85);
}
BENCHMARK(BM_CosineJoinGrams)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_CosineJoinBuild(benchmark::State& state) {
  const auto rows = make_rows(static_cast<size_t>(state.range(0)), 200000, 8, 4.0, 3);
  for (auto _ : state) benchmark::DoNotOptimize(kelvane::cosine_join_build(rows).row_count);
}
BENCHMARK(BM_CosineJoinBuild)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

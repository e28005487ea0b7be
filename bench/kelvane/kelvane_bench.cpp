// Throughput of the pair verification against a plain O(n*m)
// Ratcliff-Obershelp matcher on the same pairs, and the memory the matcher
// cache takes for one large name group.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <random>
#include <vector>

#include "kelvane/cluster.h"
#include "kelvane/matcher_cache.h"
#include "kelvane/ratio.h"
#include "plain_ratio.h"

namespace {

using kelvane::Sequence;
using kelvane::Sequences;

// Text-like symbols: a skewed distribution over 64 code points.
Sequence text_like(std::mt19937_64& rng, size_t n) {
  std::geometric_distribution<uint32_t> pick(0.08);
  Sequence out(n);
  for (auto& x : out) x = 32 + std::min<uint32_t>(pick(rng), 63);
  return out;
}

// A copy with about one edit per hundred symbols.
Sequence edited(std::mt19937_64& rng, const Sequence& base) {
  Sequence out = base;
  const size_t edits = std::max<size_t>(1, base.size() / 100);
  for (size_t e = 0; e < edits; ++e) {
    const size_t pos = rng() % out.size();
    switch (rng() % 3) {
      case 0:
        out.insert(out.begin() + pos, 32 + rng() % 64);
        break;
      case 1:
        out.erase(out.begin() + pos);
        break;
      default:
        out[pos] = 32 + rng() % 64;
    }
  }
  return out;
}

struct PairSet {
  std::vector<Sequence> a, b;
};

const PairSet& pairs_of(size_t n) {
  static std::map<size_t, PairSet> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::mt19937_64 rng(n);
  PairSet set;
  for (int k = 0; k < 8; ++k) {
    set.a.push_back(text_like(rng, n));
    set.b.push_back(edited(rng, set.a.back()));
  }
  return cache.emplace(n, std::move(set)).first->second;
}

// The driver's verification of one candidate: build the second item's index,
// then the bounded test at t = 0.8.
void BM_VerifyIndexed(benchmark::State& state) {
  const PairSet& set = pairs_of(state.range(0));
  size_t k = 0, accepted = 0;
  for (auto _ : state) {
    const kelvane::MatcherIndex ix = kelvane::prepare_matcher(set.b[k]);
    accepted += kelvane::ratio_at_least(set.a[k], set.b[k], ix, 0.8);
    k = (k + 1) % set.a.size();
  }
  benchmark::DoNotOptimize(accepted);
  state.counters["pairs/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// The bounded test alone, with the index built ahead (as a cached item's is).
void BM_VerifyPrepared(benchmark::State& state) {
  const PairSet& set = pairs_of(state.range(0));
  std::vector<kelvane::MatcherIndex> indexes;
  for (const auto& b : set.b) indexes.push_back(kelvane::prepare_matcher(b));
  size_t k = 0, accepted = 0;
  for (auto _ : state) {
    accepted += kelvane::ratio_at_least(set.a[k], set.b[k], indexes[k], 0.8);
    k = (k + 1) % set.a.size();
  }
  benchmark::DoNotOptimize(accepted);
  state.counters["pairs/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// The exact ratio through the index (what a cluster minimum needs).
void BM_ExactRatioIndexed(benchmark::State& state) {
  const PairSet& set = pairs_of(state.range(0));
  size_t k = 0;
  double sum = 0;
  for (auto _ : state) {
    const kelvane::MatcherIndex ix = kelvane::prepare_matcher(set.b[k]);
    sum += kelvane::ratio_single_pair(set.a[k], set.b[k], ix, 0.0).ratio;
    k = (k + 1) % set.a.size();
  }
  benchmark::DoNotOptimize(sum);
  state.counters["pairs/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// The same pairs through the plain O(n*m) recursion.
void BM_ExactRatioPlain(benchmark::State& state) {
  const PairSet& set = pairs_of(state.range(0));
  size_t k = 0;
  double sum = 0;
  for (auto _ : state) {
    sum += kelvane::plain::ratio(set.a[k], set.b[k]);
    k = (k + 1) % set.a.size();
  }
  benchmark::DoNotOptimize(sum);
  state.counters["pairs/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_VerifyIndexed)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyPrepared)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactRatioIndexed)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactRatioPlain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactRatioPlain)->Arg(50000)->Iterations(2)->Unit(benchmark::kMillisecond);

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// One large name group: families of edited copies, every index built.
Sequences large_group(size_t items, size_t length) {
  std::mt19937_64 rng(99);
  Sequences out;
  while (out.size() < items) {
    const Sequence base = text_like(rng, length);
    for (int k = 0; k < 10 && out.size() < items; ++k) out.push_back(edited(rng, base));
  }
  return out;
}

void BM_MatcherCacheMemory(benchmark::State& state) {
  const Sequences group = large_group(state.range(0), state.range(1));
  size_t symbols = 0;
  for (const auto& s : group) symbols += s.size();
  std::vector<uint32_t> all(group.size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  size_t bytes = 0;
  const long rss_before = peak_rss_kib();
  for (auto _ : state) {
    kelvane::MatcherCache cache(group);
    kelvane::prepare_items_parallel(cache, all);
    bytes = cache.built_bytes();
  }
  state.counters["cache_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["bytes/symbol"] = static_cast<double>(bytes) / static_cast<double>(symbols);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - rss_before) / 1024.0;
}
BENCHMARK(BM_MatcherCacheMemory)->Args({512, 2000})->Iterations(1)->Unit(benchmark::kMillisecond);

// A whole clustering call on that group, at the name pass's default threshold.
void BM_ClusterLargeGroup(benchmark::State& state) {
  const Sequences group = large_group(state.range(0), state.range(1));
  size_t clusters = 0;
  for (auto _ : state) clusters = kelvane::cluster_by_ratio(group, 0.5).size();
  state.counters["clusters"] = static_cast<double>(clusters);
}
BENCHMARK(BM_ClusterLargeGroup)->Args({512, 2000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

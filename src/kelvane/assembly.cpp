#include "kelvane/assembly.h"

#include <tbb/parallel_for_each.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "kelvane/histogram.h"
#include "kelvane/ratio.h"

namespace kelvane {
namespace {

constexpr size_t kParallelMin = 32;
constexpr uint64_t kNoCluster = ~uint64_t{0};

uint64_t find_root(std::vector<uint64_t>& parent, uint64_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

struct KnownRatio {
  size_t i;
  size_t j;
  double ratio;
};

void run_tasks(const ClusterMinContext& ctx, const std::vector<MissingPairTask>& tasks,
               bool parallel) {
  if (parallel) {
    tbb::parallel_for_each(tasks.begin(), tasks.end(),
                           [&](const MissingPairTask& task) { update_cluster_min(ctx, task); });
  } else {
    for (const MissingPairTask& task : tasks) update_cluster_min(ctx, task);
  }
}

}  // namespace

void update_cluster_min(const ClusterMinContext& ctx, const MissingPairTask& task) {
  std::atomic<uint64_t>& slot = ctx.minima[task.cluster];
  // A snapshot: slots only decrease, so a stale value only costs extra work.
  const double m = std::bit_cast<double>(slot.load(std::memory_order_relaxed));
  const Sequence& a = ctx.sequences[task.a];
  const Sequence& b = ctx.sequences[task.b];
  const uint64_t la = a.size(), lb = b.size();
  const MatcherIndex& b_index = ctx.cache.matcher_of(task.b);
  double h;
  if (la + lb == 0) {
    h = 1.0;
  } else if (la == 0 || lb == 0) {
    h = 0.0;
  } else {
    const uint64_t l = saturating_u64(std::floor(m * static_cast<double>(la + lb) * 0.5)) + 1;
    const uint64_t shorter = std::min(la, lb);
    const uint64_t p = common_prefix(a, b);
    const uint64_t s = p < shorter ? common_suffix(a, b, shorter - p) : 0;
    if (std::max(p, s) >= l) {
      h = 2.0;  // one common block alone lifts the ratio above m
    } else {
      h = exact_ratio_if_lower(a, b_index, b, l);
    }
  }
  const uint64_t hb = std::bit_cast<uint64_t>(h);
  uint64_t old = slot.load(std::memory_order_relaxed);
  while (!slot.compare_exchange_weak(old, std::min(old, hb), std::memory_order_relaxed)) {
  }
}

std::vector<RoCluster> assemble_clusters(size_t n, std::vector<RatioEdge>&& edges_in,
                                         const Sequences& sequences, const MatcherCache& cache) {
  std::vector<RatioEdge> edges = std::move(edges_in);

  // Components.
  std::vector<uint64_t> parent(n);
  std::iota(parent.begin(), parent.end(), uint64_t{0});
  for (const RatioEdge& e : edges) {
    const uint64_t ri = find_root(parent, e.i), rj = find_root(parent, e.j);
    if (ri != rj) parent[ri] = rj;
  }
  std::vector<uint64_t> roots(n);
  for (size_t i = 0; i < n; ++i) roots[i] = find_root(parent, i);
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return roots[x] != roots[y] ? roots[x] < roots[y] : x < y; });
  std::vector<uint64_t> cluster_of(n, kNoCluster);
  std::vector<std::vector<size_t>> clusters;
  for (size_t k = 0; k < n;) {
    size_t e = k + 1;
    while (e < n && roots[order[e]] == roots[order[k]]) ++e;
    if (e - k >= 2) {
      for (size_t x = k; x < e; ++x) cluster_of[order[x]] = clusters.size();
      clusters.emplace_back(order.begin() + k, order.begin() + e);
    }
    k = e;
  }
  if (clusters.empty()) return {};

  // Seed the minima from the ratios already known.
  std::vector<std::vector<KnownRatio>> known(clusters.size());
  for (const RatioEdge& e : edges) {
    if (e.ratio) known[cluster_of[e.i]].push_back(KnownRatio{e.i, e.j, *e.ratio});
  }
  edges.clear();
  edges.shrink_to_fit();
  std::vector<std::atomic<uint64_t>> minima(clusters.size());
  for (size_t c = 0; c < clusters.size(); ++c) {
    auto& list = known[c];
    std::sort(list.begin(), list.end(), [](const KnownRatio& x, const KnownRatio& y) {
      return x.i != y.i ? x.i < y.i : x.j < y.j;
    });
    double m = 1.0;
    for (const KnownRatio& kr : list) m = std::min(m, kr.ratio);
    minima[c].store(std::bit_cast<uint64_t>(m), std::memory_order_relaxed);
  }

  // Pairs of members whose ratio is not known yet.
  struct MissingPair {
    uint32_t cluster;
    uint32_t a;
    uint32_t b;
  };
  std::vector<MissingPair> missing;
  for (size_t c = 0; c < clusters.size(); ++c) {
    const auto& members = clusters[c];
    const size_t k = members.size();
    const auto& list = known[c];
    if (list.size() == k * (k - 1) / 2) continue;
    size_t cursor = 0;
    for (size_t x = 0; x < k; ++x) {
      for (size_t y = x + 1; y < k; ++y) {
        if (cursor < list.size() && list[cursor].i == members[x] && list[cursor].j == members[y]) {
          ++cursor;
          continue;
        }
        missing.push_back(MissingPair{static_cast<uint32_t>(c), static_cast<uint32_t>(members[x]),
                                      static_cast<uint32_t>(members[y])});
      }
    }
  }

  if (!missing.empty()) {
    std::vector<uint8_t> used(n, 0);
    for (const MissingPair& mp : missing) used[mp.a] = used[mp.b] = 1;
    const bool parallel = missing.size() >= kParallelMin;
    const std::vector<TokenHistogram> hists = build_histograms_flagged(sequences, used, parallel);

    std::vector<MissingPairTask> tasks;
    tasks.reserve(missing.size());
    for (const MissingPair& mp : missing) {
      const uint64_t la = sequences[mp.a].size(), lb = sequences[mp.b].size();
      double qr;
      if (la + lb == 0) {
        qr = 1.0;
      } else if (hists[mp.a].empty() || hists[mp.b].empty()) {
        qr = 0.0;
      } else {
        qr = 2.0 * static_cast<double>(shared_token_count(hists[mp.a], hists[mp.b])) /
             static_cast<double>(la + lb);
      }
      tasks.push_back(MissingPairTask{qr, mp.cluster, mp.a, mp.b});
    }
    missing.clear();
    missing.shrink_to_fit();
    std::sort(tasks.begin(), tasks.end(), [](const MissingPairTask& x, const MissingPairTask& y) {
      if (x.cluster != y.cluster) return x.cluster < y.cluster;
      const uint64_t qx = std::bit_cast<uint64_t>(x.quick_ratio);
      const uint64_t qy = std::bit_cast<uint64_t>(y.quick_ratio);
      if (qx != qy) return qx < qy;
      if (x.a != y.a) return x.a < y.a;
      return x.b < y.b;
    });

    // Each cluster's likeliest-lowest pair runs first, so the others meet a
    // tight bound.
    std::vector<MissingPairTask> first, rest;
    for (size_t k = 0; k < tasks.size(); ++k) {
      if (k == 0 || tasks[k].cluster != tasks[k - 1].cluster) {
        first.push_back(tasks[k]);
      } else {
        rest.push_back(tasks[k]);
      }
    }
    const ClusterMinContext ctx{minima, sequences, cache};
    if (tasks.size() >= kParallelMin) {
      std::vector<uint32_t> items;
      items.reserve(rest.size());
      for (const MissingPairTask& task : rest) items.push_back(task.b);
      std::sort(items.begin(), items.end());
      items.erase(std::unique(items.begin(), items.end()), items.end());
      prepare_items_parallel(cache, items);
      run_tasks(ctx, first, true);
      run_tasks(ctx, rest, true);
    } else {
      run_tasks(ctx, first, false);
      run_tasks(ctx, rest, false);
    }
  }

  std::vector<RoCluster> out;
  out.reserve(clusters.size());
  for (size_t c = 0; c < clusters.size(); ++c) {
    out.push_back(RoCluster{std::move(clusters[c]),
                            std::bit_cast<double>(minima[c].load(std::memory_order_relaxed))});
  }
  std::sort(out.begin(), out.end(), [](const RoCluster& x, const RoCluster& y) {
    return x.members.front() < y.members.front();
  });
  return out;
}

}  // namespace kelvane

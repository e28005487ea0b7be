#include "kelvane/assembly.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>

#include "kelvane/histogram.h"
#include "kelvane/longest_first.h"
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

std::vector<RoCluster> collect_clusters(std::vector<std::vector<size_t>>&& clusters,
                                        const std::vector<std::atomic<uint64_t>>& minima) {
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

bool task_before(const MissingPairTask& x, const MissingPairTask& y) {
  const uint64_t qx = std::bit_cast<uint64_t>(x.quick_ratio);
  const uint64_t qy = std::bit_cast<uint64_t>(y.quick_ratio);
  if (qx != qy) return qx < qy;
  if (x.a != y.a) return x.a < y.a;
  return x.b < y.b;
}

double quick_ratio(const Sequences& sequences, const std::vector<TokenHistogram>& hists, size_t a,
                   size_t b) {
  const uint64_t la = sequences[a].size(), lb = sequences[b].size();
  if (la + lb == 0) return 1.0;
  if (hists[a].empty() || hists[b].empty()) return 0.0;
  return 2.0 * static_cast<double>(shared_token_count(hists[a], hists[b])) /
         static_cast<double>(la + lb);
}

bool is_known(const std::vector<KnownRatio>& list, size_t i, size_t j) {
  const auto it = std::lower_bound(list.begin(), list.end(), std::pair{i, j},
                                   [](const KnownRatio& k, std::pair<size_t, size_t> v) {
                                     return k.i != v.first ? k.i < v.first : k.j < v.second;
                                   });
  return it != list.end() && it->i == i && it->j == j;
}

// One row of a cluster's pairs: member x with every later member.
struct Row {
  uint32_t cluster;
  uint32_t x;
};

constexpr uint32_t kNone = ~uint32_t{0};

// The member rows of every cluster that has a pair whose ratio is not known yet, in cluster
// order; `used` flags the members of those clusters.
std::vector<Row> rows_with_missing_pairs(const std::vector<std::vector<size_t>>& clusters,
                                         const std::vector<std::vector<KnownRatio>>& known,
                                         std::vector<uint8_t>& used) {
  std::vector<Row> rows;
  for (size_t c = 0; c < clusters.size(); ++c) {
    const size_t k = clusters[c].size();
    if (known[c].size() == k * (k - 1) / 2) continue;
    for (size_t x = 0; x + 1 < k; ++x)
      rows.push_back(Row{static_cast<uint32_t>(c), static_cast<uint32_t>(x)});
    for (size_t m : clusters[c]) used[m] = 1;
  }
  return rows;
}

// Every cluster's missing pair of lowest quick ratio (then lowest a, then b), found by one walk
// over its rows; one task per cluster that has missing pairs, in cluster order.
std::vector<MissingPairTask> lowest_tasks(const std::vector<Row>& rows,
                                          const std::vector<std::vector<size_t>>& clusters,
                                          const std::vector<std::vector<KnownRatio>>& known,
                                          const Sequences& sequences,
                                          const std::vector<TokenHistogram>& hists) {
  std::vector<MissingPairTask> row_first(rows.size(), MissingPairTask{0.0, kNone, 0, 0});
  tbb::parallel_for(size_t{0}, rows.size(), [&](size_t r) {
    const auto [c, x] = rows[r];
    const auto& members = clusters[c];
    MissingPairTask best{0.0, kNone, 0, 0};
    for (size_t y = x + 1; y < members.size(); ++y) {
      if (!known[c].empty() && is_known(known[c], members[x], members[y])) continue;
      const MissingPairTask task{quick_ratio(sequences, hists, members[x], members[y]), c,
                                 static_cast<uint32_t>(members[x]),
                                 static_cast<uint32_t>(members[y])};
      if (best.cluster == kNone || task_before(task, best)) best = task;
    }
    row_first[r] = best;
  });
  std::vector<MissingPairTask> first;
  for (const MissingPairTask& task : row_first) {
    if (task.cluster == kNone) continue;
    if (first.empty() || first.back().cluster != task.cluster) {
      first.push_back(task);
    } else if (task_before(task, first.back())) {
      first.back() = task;
    }
  }
  return first;
}

// Too many missing pairs to list: every cluster first computes its pair of lowest quick ratio,
// found by one walk over its pairs, and then every other pair, a member row per task. The order
// of the second walk is free, as the minima are exact whatever the order.
void run_missing_pairs_streamed(const std::vector<std::vector<size_t>>& clusters,
                                const std::vector<std::vector<KnownRatio>>& known,
                                const ClusterMinContext& ctx, size_t n,
                                const std::vector<TokenHistogram>* given) {
  const Sequences& sequences = ctx.sequences;
  std::vector<uint8_t> used(n, 0);
  const std::vector<Row> rows = rows_with_missing_pairs(clusters, known, used);
  if (rows.empty()) return;
  std::vector<TokenHistogram> own;
  if (given == nullptr) own = build_histograms_flagged(sequences, used, true);
  const std::vector<TokenHistogram>& hists = given ? *given : own;
  used = {};
  const std::vector<MissingPairTask> first = lowest_tasks(rows, clusters, known, sequences, hists);

  std::vector<uint32_t> items;
  for (const MissingPairTask& task : first) {
    const auto& members = clusters[task.cluster];
    for (size_t y = 1; y < members.size(); ++y) items.push_back(static_cast<uint32_t>(members[y]));
  }
  std::sort(items.begin(), items.end());
  prepare_items_parallel(ctx.cache, items);
  items = {};

  run_tasks(ctx, first, true);
  std::vector<MissingPairTask> first_of(clusters.size(), MissingPairTask{0.0, kNone, 0, 0});
  for (const MissingPairTask& task : first) first_of[task.cluster] = task;
  tbb::parallel_for(size_t{0}, rows.size(), [&](size_t r) {
    const auto [c, x] = rows[r];
    const auto& members = clusters[c];
    const MissingPairTask& skip = first_of[c];
    for (size_t y = x + 1; y < members.size(); ++y) {
      const auto a = static_cast<uint32_t>(members[x]), b = static_cast<uint32_t>(members[y]);
      if (a == skip.a && b == skip.b) continue;
      if (!known[c].empty() && is_known(known[c], a, b)) continue;
      update_cluster_min(ctx, MissingPairTask{0.0, c, a, b});
    }
  });
}

// The value of a pair that needs no index: 1.0 for two empty sequences, 0.0 for one, and 2.0
// when a common prefix or suffix alone lifts the ratio above the minimum m, so that the pair
// cannot lower it. Otherwise nothing, and `bound` is the matched total from which the exact
// search may stop.
std::optional<double> value_unindexed(const Sequence& a, const Sequence& b, double m,
                                      uint64_t& bound) {
  const uint64_t la = a.size(), lb = b.size();
  if (la + lb == 0) return 1.0;
  if (la == 0 || lb == 0) return 0.0;
  bound = saturating_u64(std::floor(m * static_cast<double>(la + lb) * 0.5)) + 1;
  const uint64_t shorter = std::min(la, lb);
  const uint64_t p = common_prefix(a, b);
  const uint64_t s = p < shorter ? common_suffix(a, b, shorter - p) : 0;
  if (std::max(p, s) >= bound) return 2.0;  // one common block alone lifts the ratio above m
  return std::nullopt;
}

// Lowers a cluster's minimum to h; 2.0 never changes it, as it always holds 1.0 or less.
void lower_minimum(std::atomic<uint64_t>& slot, double h) {
  const uint64_t hb = std::bit_cast<uint64_t>(h);
  uint64_t old = slot.load(std::memory_order_relaxed);
  while (!slot.compare_exchange_weak(old, std::min(old, hb), std::memory_order_relaxed)) {
  }
}

// Whether the pair (a, b) of a cluster whose minimum stands at m can be settled without b's
// index; if so its value has lowered the minimum already.
bool settle_unindexed(const ClusterMinContext& ctx, uint32_t cluster, uint32_t a, uint32_t b) {
  std::atomic<uint64_t>& slot = ctx.minima[cluster];
  const double m = std::bit_cast<double>(slot.load(std::memory_order_relaxed));
  uint64_t bound = 0;
  const std::optional<double> h = value_unindexed(ctx.sequences[a], ctx.sequences[b], m, bound);
  if (h) lower_minimum(slot, *h);
  return h.has_value();
}

// The missing pairs of clusters whose indexes do not all fit the call's budget. The pairs are
// taken a column at a time: a member b with every earlier member a of its cluster, all of them
// read through b's index, which is built for the column and released after it. At most `slots`
// columns (and so indexes) are held at once. Each cluster's pair of lowest quick ratio comes
// first, with the rest of its column, so that the other columns meet a tight bound; every other
// column follows, those of most pairs first.
void run_missing_pairs_by_columns(const std::vector<std::vector<size_t>>& clusters,
                                  const std::vector<std::vector<KnownRatio>>& known,
                                  const ClusterMinContext& ctx, size_t n,
                                  const std::vector<TokenHistogram>* given, size_t slots,
                                  std::optional<HeldIndex>& held) {
  const Sequences& sequences = ctx.sequences;
  std::vector<uint8_t> used(n, 0);
  std::vector<Row> rows = rows_with_missing_pairs(clusters, known, used);
  if (rows.empty()) return;
  std::vector<MissingPairTask> first_of(clusters.size(), MissingPairTask{0.0, kNone, 0, 0});
  {
    std::vector<TokenHistogram> own;
    if (given == nullptr) own = build_histograms_flagged(sequences, used, true);
    const std::vector<TokenHistogram>& hists = given ? *given : own;
    for (const MissingPairTask& task : lowest_tasks(rows, clusters, known, sequences, hists)) {
      first_of[task.cluster] = task;
    }
  }
  used = {};
  rows = {};

  // (cluster, position of b among its members); the columns of the lowest pairs come first.
  std::vector<std::pair<uint32_t, uint32_t>> columns;
  for (const MissingPairTask& task : first_of) {
    if (task.cluster == kNone) continue;
    const auto& members = clusters[task.cluster];
    const auto y =
        std::lower_bound(members.begin(), members.end(), size_t{task.b}) - members.begin();
    columns.emplace_back(task.cluster, static_cast<uint32_t>(y));
  }
  const size_t leading = columns.size();
  for (size_t k = 0; k < leading; ++k) {
    const auto [c, y_first] = columns[k];
    for (uint32_t y = 1; y < clusters[c].size(); ++y) {
      if (y != y_first) columns.emplace_back(c, y);
    }
  }
  std::vector<size_t> lead(leading), rest(columns.size() - leading);
  std::iota(lead.begin(), lead.end(), size_t{0});
  std::iota(rest.begin(), rest.end(), leading);
  // The held index goes with its column, first of all when that is not a leading one; with no
  // column of its own it is released now.
  const uint32_t held_item = held ? held->item : kNone;
  auto b_of = [&](size_t k) { return clusters[columns[k].first][columns[k].second]; };
  std::stable_sort(rest.begin(), rest.end(), [&](size_t p, size_t q) {
    if ((b_of(p) == held_item) != (b_of(q) == held_item)) return b_of(p) == held_item;
    return columns[p].second > columns[q].second;
  });
  if (held && std::none_of(columns.begin(), columns.end(), [&](const auto& col) {
        return clusters[col.first][col.second] == held_item;
      })) {
    held.reset();
  }

  auto column = [&](size_t k) {
    const auto [c, y] = columns[k];
    const auto& members = clusters[c];
    const auto b = static_cast<uint32_t>(members[y]);
    const MissingPairTask& lowest = first_of[c];
    const bool leads = lowest.b == b;
    const bool lowest_open = leads && !settle_unindexed(ctx, c, lowest.a, b);
    std::vector<uint32_t> open;
    size_t symbols = 0;
    for (uint32_t x = 0; x < y; ++x) {
      const auto a = static_cast<uint32_t>(members[x]);
      if (leads && a == lowest.a) continue;
      if (!known[c].empty() && is_known(known[c], a, b)) continue;
      if (settle_unindexed(ctx, c, a, b)) continue;
      open.push_back(a);
      symbols += sequences[a].size() + sequences[b].size();
    }
    // Only the job of the held item's column touches the held index.
    std::optional<HeldIndex> own;
    if (b == held_item) own.swap(held);
    if (!lowest_open && open.empty()) return;
    const MatcherIndex index = own ? std::move(own->index) : prepare_matcher(sequences[b]);
    own.reset();
    if (lowest_open) update_cluster_min(ctx, lowest, index);
    if (open.size() >= 2 && symbols >= kParallelSymbols) {
      tbb::parallel_for(size_t{0}, open.size(), [&](size_t x) {
        update_cluster_min(ctx, MissingPairTask{0.0, c, open[x], b}, index);
      });
    } else {
      for (uint32_t a : open) update_cluster_min(ctx, MissingPairTask{0.0, c, a, b}, index);
    }
  };
  run_in_order_on_pool(lead, column, slots);
  run_in_order_on_pool(rest, column, slots);
}

}  // namespace

void update_cluster_min(const ClusterMinContext& ctx, const MissingPairTask& task) {
  update_cluster_min(ctx, task, ctx.cache.matcher_of(task.b));
}

void update_cluster_min(const ClusterMinContext& ctx, const MissingPairTask& task,
                        const MatcherIndex& b_index) {
  std::atomic<uint64_t>& slot = ctx.minima[task.cluster];
  // A snapshot: slots only decrease, so a stale value only costs extra work.
  const double m = std::bit_cast<double>(slot.load(std::memory_order_relaxed));
  const Sequence& a = ctx.sequences[task.a];
  const Sequence& b = ctx.sequences[task.b];
  uint64_t bound = 0;
  const std::optional<double> settled = value_unindexed(a, b, m, bound);
  lower_minimum(slot, settled ? *settled : exact_ratio_if_lower(a, b_index, b, bound));
}

std::vector<RoCluster> assemble_clusters(size_t n, std::vector<RatioEdge>&& edges_in,
                                         const Sequences& sequences, const MatcherCache& cache,
                                         size_t pair_block,
                                         const std::vector<TokenHistogram>* histograms,
                                         size_t column_slots, std::optional<HeldIndex> held) {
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

  size_t missing_count = 0;
  for (size_t c = 0; c < clusters.size(); ++c) {
    const size_t k = clusters[c].size();
    missing_count += k * (k - 1) / 2 - known[c].size();
  }
  if (column_slots > 0 && missing_count > 0) {
    run_missing_pairs_by_columns(clusters, known, ClusterMinContext{minima, sequences, cache}, n,
                                 histograms, column_slots, held);
    return collect_clusters(std::move(clusters), minima);
  }
  if (missing_count > pair_block) {
    run_missing_pairs_streamed(clusters, known, ClusterMinContext{minima, sequences, cache}, n,
                               histograms);
    return collect_clusters(std::move(clusters), minima);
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
    std::vector<TokenHistogram> own;
    if (histograms == nullptr) {
      std::vector<uint8_t> used(n, 0);
      for (const MissingPair& mp : missing) used[mp.a] = used[mp.b] = 1;
      own = build_histograms_flagged(sequences, used, missing.size() >= kParallelMin);
    }
    const std::vector<TokenHistogram>& hists = histograms ? *histograms : own;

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
    size_t symbols = 0;
    for (const MissingPairTask& task : rest) {
      symbols += sequences[task.a].size() + sequences[task.b].size();
    }
    if (tasks.size() >= kParallelMin || (rest.size() >= 2 && symbols >= kParallelSymbols)) {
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

  return collect_clusters(std::move(clusters), minima);
}

}  // namespace kelvane

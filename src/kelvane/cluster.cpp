#include "kelvane/cluster.h"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <span>

#include "kelvane/concurrent_sets.h"
#include "kelvane/fatal.h"
#include "kelvane/histogram.h"
#include "kelvane/longest_first.h"
#include "kelvane/matcher_index.h"
#include "kelvane/ratio.h"

namespace kelvane {
namespace {

constexpr size_t kParallelMin = 32;
constexpr size_t kPrepareAllBelow = size_t{1} << 16;

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Hangs the root of i's set under the root of j's set.
void join(std::vector<uint32_t>& parent, uint32_t i, uint32_t j) {
  const uint32_t ri = find_root(parent, i), rj = find_root(parent, j);
  if (ri != rj) parent[ri] = rj;
}

void single_candidate(const Sequences& seqs, const MatcherCache& cache, double t,
                      const IdPair& pair, std::vector<RatioEdge>& edges) {
  const auto [i, j] = pair;
  const MatcherIndex& index = cache.matcher_of(j);
  const Sequence& a = seqs[i];
  const Sequence& b = seqs[j];
  if (a.empty() && b.empty()) {
    edges.push_back(RatioEdge{i, j, 1.0});
  } else if (a.empty() || b.empty()) {
    if (needed_total(a.size(), b.size(), t) == 0) edges.push_back(RatioEdge{i, j, 0.0});
  } else {
    const SingleRatio r = ratio_single_pair(a, b, index, t);
    if (r.accepted) edges.push_back(RatioEdge{i, j, r.ratio});
  }
}

// A few candidates between long sequences (the copies of one large class, say) would build
// their indexes one after another on this thread while the pool idles. Build them side by side
// first. Nearly all of them are needed anyway: a second item is either tested or already joined
// to its partner, and then its cluster's minimum needs its index.
void prepare_long_seconds(const Sequences& seqs, const MatcherCache& cache,
                          std::span<const IdPair> candidates) {
  std::vector<uint32_t> seconds;
  for (const IdPair& p : candidates) seconds.push_back(p.second);
  std::sort(seconds.begin(), seconds.end());
  seconds.erase(std::unique(seconds.begin(), seconds.end()), seconds.end());
  size_t symbols = 0;
  for (uint32_t j : seconds) symbols += seqs[j].size();
  if (seconds.size() >= 2 && symbols >= kParallelSymbols) prepare_items_parallel(cache, seconds);
}

// The symbols of both items of every pair: the scale of the work of verifying them.
size_t pair_symbols(const Sequences& seqs, std::span<const IdPair> pairs) {
  size_t symbols = 0;
  for (const IdPair& p : pairs) symbols += seqs[p.first].size() + seqs[p.second].size();
  return symbols;
}

// The pairs of a batch that `test` accepts, tested on the pool in pieces of up to 8 pairs,
// fewer where the pairs are long, so that a few long pairs never share one task; the pieces
// with the most symbols start first, as one long pair can take as long as many short ones. The
// accepted pairs keep the batch's order whatever the pieces.
template <class Test>
std::vector<IdPair> verify_in_pieces(const Sequences& seqs, const std::vector<IdPair>& batch,
                                     Test&& test) {
  constexpr size_t kPiecePairs = 8;
  constexpr size_t kPieceSymbols = size_t{1} << 12;
  std::vector<size_t> starts;
  std::vector<size_t> piece_symbols;
  size_t in_piece = 0, symbols = 0;
  for (size_t x = 0; x < batch.size(); ++x) {
    if (x == 0 || in_piece == kPiecePairs || symbols >= kPieceSymbols) {
      if (x != 0) piece_symbols.push_back(symbols);
      starts.push_back(x);
      in_piece = 0;
      symbols = 0;
    }
    ++in_piece;
    symbols += seqs[batch[x].first].size() + seqs[batch[x].second].size();
  }
  piece_symbols.push_back(symbols);
  starts.push_back(batch.size());
  const size_t pieces = starts.size() - 1;
  std::vector<size_t> order(pieces);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return piece_symbols[x] > piece_symbols[y]; });
  std::vector<std::vector<IdPair>> parts(pieces);
  run_in_order_on_pool(order, [&](size_t k) {
    for (size_t x = starts[k]; x < starts[k + 1]; ++x) {
      if (test(x)) parts[k].push_back(batch[x]);
    }
  });
  std::vector<IdPair> accepted;
  for (const auto& part : parts) accepted.insert(accepted.end(), part.begin(), part.end());
  return accepted;
}

// The sets that a batch's accepted pairs join, seen from every worker at once: each pair's items
// stand for the sets they were in when the batch began, and an accepted pair unites them at
// once. A pair whose items are in one set already can join nothing, whatever its ratio, so the
// clusters come out the same whether or not it is tested.
class BatchJoins {
 public:
  BatchJoins(const std::vector<IdPair>& batch, std::vector<uint32_t>& parent)
      : ends_(sets_of(batch, parent)), sets_(2 * batch.size()) {}
  // Whether pair k's items are in one set by now. False may be stale (the test then only costs
  // time); true never is, as sets only ever merge.
  bool joined(size_t k) { return sets_.same(ends_[2 * k], ends_[2 * k + 1]); }
  void join(size_t k) { sets_.join(ends_[2 * k], ends_[2 * k + 1]); }

 private:
  // Per pair, the numbers of the sets of its two items, among the sets the batch touches.
  static std::vector<uint32_t> sets_of(const std::vector<IdPair>& batch,
                                       std::vector<uint32_t>& parent) {
    std::vector<uint32_t> ends;
    ends.reserve(2 * batch.size());
    for (const IdPair& p : batch) {
      ends.push_back(find_root(parent, p.first));
      ends.push_back(find_root(parent, p.second));
    }
    std::vector<uint32_t> roots = ends;
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    for (uint32_t& e : ends) {
      e = static_cast<uint32_t>(std::lower_bound(roots.begin(), roots.end(), e) - roots.begin());
    }
    return ends;
  }
  std::vector<uint32_t> ends_;
  ConcurrentSets sets_;
};

// The pairs grouped by second item: each run of one second item is a column, whose pairs all
// read that item's index.
struct Columns {
  std::vector<IdPair> pairs;  // by second id, then first id
  std::vector<size_t> start;  // column k is pairs [start[k], start[k + 1])
};

Columns columns_of(std::vector<IdPair> pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const IdPair& x, const IdPair& y) {
    return x.second != y.second ? x.second < y.second : x.first < y.first;
  });
  Columns out{std::move(pairs), {}};
  for (size_t k = 0; k < out.pairs.size(); ++k) {
    if (k == 0 || out.pairs[k].second != out.pairs[k - 1].second) out.start.push_back(k);
  }
  out.start.push_back(out.pairs.size());
  return out;
}

// Tests the pairs of one column that `open` keeps, through the index of the column's second
// item, built here only when some pair needs it and released on return, or moved to `keep` when
// that is given. `accept(k)` records pair k when it passes.
template <class Open, class Accept>
void verify_column(const Sequences& seqs, double t, const Columns& cols, size_t k, Open&& open,
                   Accept&& accept, std::optional<HeldIndex>* keep = nullptr) {
  const uint32_t j = cols.pairs[cols.start[k]].second;
  std::vector<size_t> pending;
  size_t symbols = 0;
  for (size_t x = cols.start[k]; x < cols.start[k + 1]; ++x) {
    if (!open(x)) continue;
    const auto [i, jj] = cols.pairs[x];
    if (const std::optional<bool> settled = ratio_at_least_unindexed(seqs[i], seqs[j], t)) {
      if (*settled) accept(x);
    } else {
      pending.push_back(x);
      symbols += seqs[i].size() + seqs[j].size();
    }
  }
  if (pending.empty()) return;
  MatcherIndex index = prepare_matcher(seqs[j]);
  auto test = [&](size_t x) {
    if (open(x) && ratio_at_least(seqs[cols.pairs[x].first], seqs[j], index, t)) accept(x);
  };
  if (pending.size() >= 2 && symbols >= kParallelSymbols) {
    tbb::parallel_for(size_t{0}, pending.size(), [&](size_t p) { test(pending[p]); });
  } else {
    for (size_t x : pending) test(x);
  }
  if (keep != nullptr) keep->emplace(HeldIndex{j, std::move(index)});
}

// Verification when the indexes of the call do not all fit its budget: the candidates are taken
// a column at a time, at most `slots` columns (and indexes) at once, the columns of most pairs
// first. A pair whose items are joined by the time its turn comes is not tested: within a column
// and across the columns held together, an accepted pair joins its items at once. The order
// differs from the best-first batches, but a pair inside one component never changes the
// components, so the clusters come out the same; as every index is built once, the columns
// that join the most items early spare the builds of the others.
// When the first column pairs its item with every other item of the candidates (as among
// near-identical copies, whose last item is a candidate with all others), it goes alone: should
// its pairs pass, it joins them all and no other column needs an index. Its index is then
// returned for cluster assembly, where the same item heads the column of most pairs.
std::optional<HeldIndex> verify_by_columns(const Sequences& seqs, double t,
                                           std::vector<IdPair> candidates, size_t slots,
                                           std::vector<uint32_t>& parent,
                                           std::vector<RatioEdge>& edges) {
  std::vector<uint8_t> seen(parent.size(), 0);
  size_t items = 0;
  for (const auto& [i, j] : candidates) {
    items += !seen[i] + !seen[j];
    seen[i] = seen[j] = 1;
  }
  seen = {};
  const Columns cols = columns_of(std::move(candidates));
  const size_t count = cols.start.size() - 1;
  auto pairs_of = [&](size_t k) { return cols.start[k + 1] - cols.start[k]; };
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return pairs_of(x) != pairs_of(y) ? pairs_of(x) > pairs_of(y) : x > y;
  });
  ConcurrentSets sets(parent.size());
  for (size_t x = 0; x < parent.size(); ++x) {
    const uint32_t r = find_root(parent, static_cast<uint32_t>(x));
    if (r != x) sets.join(x, r);
  }
  std::vector<std::atomic<uint8_t>> accepted(cols.pairs.size());
  auto open = [&](size_t x) { return !sets.same(cols.pairs[x].first, cols.pairs[x].second); };
  auto accept = [&](size_t x) {
    sets.join(cols.pairs[x].first, cols.pairs[x].second);
    accepted[x].store(1, std::memory_order_relaxed);
  };
  std::optional<HeldIndex> held;
  std::span<const size_t> rest(order);
  if (count > 0 && pairs_of(order.front()) + 1 == items) {
    verify_column(seqs, t, cols, order.front(), open, accept, &held);
    rest = rest.subspan(1);
  }
  run_in_order_on_pool(
      rest, [&](size_t k) { verify_column(seqs, t, cols, k, open, accept); }, slots);
  for (size_t x = 0; x < cols.pairs.size(); ++x) {
    if (!accepted[x].load(std::memory_order_relaxed)) continue;
    join(parent, cols.pairs[x].first, cols.pairs[x].second);
    edges.push_back(RatioEdge{cols.pairs[x].first, cols.pairs[x].second, std::nullopt});
  }
  return held;
}

// Every pair of a batch (already sorted by second id) that passes, in batch order, with at most
// `slots` indexes held at once: the progress lines count them all.
std::vector<IdPair> verify_batch_by_columns(const Sequences& seqs, double t,
                                            const std::vector<IdPair>& batch, size_t slots) {
  const Columns cols = columns_of(batch);
  std::vector<size_t> order(cols.start.size() - 1);
  std::iota(order.begin(), order.end(), size_t{0});
  std::vector<std::atomic<uint8_t>> accepted(cols.pairs.size());
  run_in_order_on_pool(
      order,
      [&](size_t k) {
        verify_column(
            seqs, t, cols, k, [](size_t) { return true; },
            [&](size_t x) { accepted[x].store(1, std::memory_order_relaxed); });
      },
      slots);
  std::vector<IdPair> out;
  for (size_t x = 0; x < cols.pairs.size(); ++x) {
    if (accepted[x].load(std::memory_order_relaxed)) out.push_back(cols.pairs[x]);
  }
  return out;
}

// The pairs of a batch (sorted by second id) that pass, their indexes built in the cache first.
// With the progress lines every pair is tested; otherwise a pair that the batch's earlier pairs
// have joined already is skipped.
std::vector<IdPair> verify_batch_cached(const Sequences& seqs, const MatcherCache& cache, double t,
                                        const std::vector<IdPair>& batch,
                                        std::vector<uint32_t>& parent, bool progress) {
  std::vector<IdPair> accepted;
  // A few long pairs are worth the pool as much as many short ones.
  const bool sequential = batch.size() < kParallelMin &&
                          (batch.size() < 2 || pair_symbols(seqs, batch) < kParallelSymbols);
  if (sequential) {
    prepare_long_seconds(seqs, cache, batch);
  } else {
    std::vector<uint32_t> seconds;
    for (const IdPair& p : batch) {
      if (seconds.empty() || seconds.back() != p.second) seconds.push_back(p.second);
    }
    prepare_items_parallel(cache, seconds);
  }
  if (progress) {
    // The progress lines count every pair of the batch that passes the test.
    return sequential ? verify_batch_sequential(seqs, cache, t, batch)
                      : verify_batch_parallel(seqs, cache, t, batch);
  }
  // Near-identical copies make batches of many pairs within one future cluster: most of
  // them would only join items that the batch's earlier pairs have joined already.
  BatchJoins joins(batch, parent);
  auto test = [&](size_t x) {
    if (joins.joined(x) || !verify_pair(seqs, cache, t, batch[x])) return false;
    joins.join(x);
    return true;
  };
  if (!sequential) return verify_in_pieces(seqs, batch, test);
  for (size_t x = 0; x < batch.size(); ++x) {
    if (test(x)) accepted.push_back(batch[x]);
  }
  return accepted;
}

// With `slots` set, every batch is tested column by column with at most that many indexes held
// at once, and the cache is left alone.
void verify_in_batches(const Sequences& seqs, const MatcherCache& cache, double t,
                       const std::vector<IdPair>& candidates, std::vector<uint32_t>& parent,
                       std::vector<RatioEdge>& edges, size_t slots) {
  const size_t c = candidates.size();
  size_t size = std::max<size_t>(32, std::min<size_t>(c / 16, 256));
  size_t done = 0;
  const bool progress = std::getenv("KELVANE_PROGRESS") != nullptr;
  std::vector<IdPair> batch;
  while (done < c) {
    const size_t end = std::min(done + size, c);
    batch.clear();
    for (size_t k = done; k < end; ++k) {
      const auto [i, j] = candidates[k];
      if (find_root(parent, i) != find_root(parent, j)) batch.push_back(candidates[k]);
    }
    done = end;
    size = std::min<size_t>(2 * size, 2048);
    if (batch.empty()) continue;
    // Pairs sharing a second item become neighbours.
    std::sort(batch.begin(), batch.end(), [](const IdPair& x, const IdPair& y) {
      return x.second != y.second ? x.second < y.second : x.first < y.first;
    });
    // Past the index budget, every pair of the batch is tested column by column: only the
    // progress lines, which count them all, bring such a call here.
    const std::vector<IdPair> accepted =
        slots > 0 ? verify_batch_by_columns(seqs, t, batch, slots)
                  : verify_batch_cached(seqs, cache, t, batch, parent, progress);
    for (const IdPair& p : accepted) {
      join(parent, p.first, p.second);
      edges.push_back(RatioEdge{p.first, p.second, std::nullopt});
    }
    if (progress) {
      const std::string line = progress_line(done, c, batch.size(), edges.size());
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  }
}

void verify_one_by_one(const Sequences& seqs, const MatcherCache& cache, double t,
                       const std::vector<IdPair>& candidates, std::vector<uint32_t>& parent,
                       std::vector<RatioEdge>& edges) {
  const size_t workers = static_cast<size_t>(tbb::this_task_arena::max_concurrency());
  if (workers < 2 || candidates.size() < 2 || pair_symbols(seqs, candidates) < kParallelSymbols) {
    for (const IdPair& p : candidates) {
      if (find_root(parent, p.first) == find_root(parent, p.second)) continue;
      if (verify_pair(seqs, cache, t, p)) {
        join(parent, p.first, p.second);
        edges.push_back(RatioEdge{p.first, p.second, std::nullopt});
      }
    }
    return;
  }
  // Long pairs, one after another, would keep the pool waiting on this thread. They go in
  // waves of up to one pair per worker, verified side by side and then applied in order. A
  // wave ends before the first pair that its earlier pairs would join should they all be
  // accepted: the walk one by one might skip that pair, so it waits for the next wave. No pair
  // is then tested in vain, and the edges are those of the walk one by one.
  std::vector<IdPair> wave;
  std::vector<uint8_t> accepted;
  std::vector<uint32_t> wave_roots;   // the roots the wave's pairs touch, as they stand
  std::vector<uint32_t> wave_parent;  // their union should every pair of the wave be accepted
  auto wave_slot = [&](uint32_t root) {
    for (uint32_t k = 0; k < wave_roots.size(); ++k) {
      if (wave_roots[k] == root) return find_root(wave_parent, k);
    }
    wave_roots.push_back(root);
    wave_parent.push_back(static_cast<uint32_t>(wave_parent.size()));
    return wave_parent.back();
  };
  for (size_t next = 0; next < candidates.size();) {
    wave.clear();
    wave_roots.clear();
    wave_parent.clear();
    while (next < candidates.size() && wave.size() < workers) {
      const IdPair& p = candidates[next];
      const uint32_t ra = find_root(parent, p.first), rb = find_root(parent, p.second);
      if (ra != rb) {
        const uint32_t sa = wave_slot(ra), sb = wave_slot(rb);
        if (sa == sb) break;
        wave_parent[sa] = sb;
        wave.push_back(p);
      }
      ++next;
    }
    accepted.assign(wave.size(), 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, wave.size(), 1), [&](const auto& r) {
      for (size_t k = r.begin(); k != r.end(); ++k)
        accepted[k] = verify_pair(seqs, cache, t, wave[k]);
    });
    for (size_t k = 0; k < wave.size(); ++k) {
      if (!accepted[k]) continue;
      join(parent, wave[k].first, wave[k].second);
      edges.push_back(RatioEdge{wave[k].first, wave[k].second, std::nullopt});
    }
  }
}

// Verifies a list of candidates: best-first, in batches from 32 candidates on, with every index
// kept in the cache; or, with `slots` set (the indexes would not fit the call's budget), column
// by column, where an index may come back for cluster assembly (unless the progress lines ask
// for the batches: these are then tested column by column).
std::optional<HeldIndex> verify_candidates(const Sequences& seqs,
                                           const std::vector<TokenHistogram>& hists,
                                           const MatcherCache& cache, double t,
                                           std::vector<IdPair>&& candidates, size_t slots,
                                           std::vector<uint32_t>& parent,
                                           std::vector<RatioEdge>& edges) {
  if (slots > 0 &&
      (candidates.size() < kParallelMin || std::getenv("KELVANE_PROGRESS") == nullptr)) {
    return verify_by_columns(seqs, t, std::move(candidates), slots, parent, edges);
  }
  order_best_first(candidates, hists, seqs);
  if (candidates.size() < kParallelMin) {
    verify_one_by_one(seqs, cache, t, candidates, parent, edges);
  } else {
    verify_in_batches(seqs, cache, t, candidates, parent, edges, slots);
  }
  return std::nullopt;
}

// The candidates of a few positions of the length order at a time, about `block` pairs at
// most, leaving out pairs already joined; each block is verified like a whole list. The
// components come out the same as from the whole list: a pair inside one component can never
// change them.
void verify_streamed(const std::vector<size_t>& order, const Sequences& seqs,
                     const std::vector<TokenHistogram>& hists, const MatcherCache& cache, double t,
                     size_t block, size_t slots, std::vector<uint32_t>& parent,
                     std::vector<RatioEdge>& edges) {
  const size_t n = order.size();
  std::vector<uint32_t> roots(n);
  bool stale = true;
  for (size_t pos = 0; pos < n;) {
    size_t end = pos, potential = 0;
    while (end < n) {
      const size_t partners = length_stop(order, seqs, t, end) - end - 1;
      if (end > pos && potential + partners > block) break;
      potential += partners;
      ++end;
    }
    if (stale) {
      for (size_t x = 0; x < n; ++x) roots[x] = find_root(parent, static_cast<uint32_t>(x));
      stale = false;
    }
    std::vector<IdPair> candidates = candidates_across(order, seqs, t, hists, roots, pos, end);
    pos = end;
    if (candidates.empty()) continue;
    const size_t before = edges.size();
    verify_candidates(seqs, hists, cache, t, std::move(candidates), slots, parent, edges);
    stale = edges.size() != before;
  }
}

// Whether the indexes of the items that can need one (the items of the candidates, or every
// item when they are streamed) would together hold more than `budget`; and if so, the share of
// columns the call holds instead. Nothing when they fit, and the cache keeps each index built
// for the whole call.
std::optional<ColumnShare> column_share(const Sequences& seqs,
                                        const std::vector<IdPair>* candidates, size_t budget) {
  std::vector<uint8_t> needed(seqs.size(), candidates == nullptr ? 1 : 0);
  if (candidates != nullptr) {
    for (const auto& [i, j] : *candidates) needed[i] = needed[j] = 1;
  }
  size_t symbols = 0, longest = 0;
  for (size_t x = 0; x < seqs.size(); ++x) {
    if (!needed[x]) continue;
    symbols += seqs[x].size();
    longest = std::max(longest, seqs[x].size());
  }
  if (symbols <= budget / kIndexBytesPerSymbol) return std::nullopt;
  return std::optional<ColumnShare>(
      std::in_place, longest,
      static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency())));
}

}  // namespace

std::string progress_line(size_t done, size_t candidates, size_t tested, size_t edges) {
  // nearbyint rounds ties to even in the default rounding mode.
  const double pct =
      std::nearbyint(static_cast<double>(done) / static_cast<double>(candidates) * 100.0);
  return fmt::format("    [kelvane] edges: {}/{} candidates ({:.0f}%), {} tested, {} edges\n", done,
                     candidates, pct, tested, edges);
}

bool verify_pair(const Sequences& seqs, const MatcherCache& cache, double t, const IdPair& pair) {
  const MatcherIndex& index = cache.matcher_of(pair.second);
  return ratio_at_least(seqs[pair.first], seqs[pair.second], index, t);
}

std::vector<IdPair> verify_batch_sequential(const Sequences& seqs, const MatcherCache& cache,
                                            double t, const std::vector<IdPair>& batch) {
  std::vector<IdPair> accepted;
  for (const IdPair& p : batch) {
    if (verify_pair(seqs, cache, t, p)) accepted.push_back(p);
  }
  return accepted;
}

std::vector<IdPair> verify_batch_parallel(const Sequences& seqs, const MatcherCache& cache,
                                          double t, const std::vector<IdPair>& batch) {
  return verify_in_pieces(seqs, batch,
                          [&](size_t x) { return verify_pair(seqs, cache, t, batch[x]); });
}

namespace {

std::vector<RoCluster> cluster_with_histograms(const Sequences& seqs, double t,
                                               const ClusterLimits& limits,
                                               const std::vector<TokenHistogram>& hists) {
  const size_t n = seqs.size();
  const std::vector<size_t> order = length_order(seqs);
  std::optional<std::vector<IdPair>> whole =
      candidates_within(order, seqs, t, hists, limits.pair_block, n >= kParallelMin);
  const std::optional<ColumnShare> share =
      column_share(seqs, whole ? &*whole : nullptr, limits.index_bytes);
  const size_t slots = share ? share->slots() : 0;
  MatcherCache cache(seqs);
  std::vector<RatioEdge> edges;
  std::vector<uint32_t> parent(n);
  for (size_t i = 0; i < n; ++i) parent[i] = static_cast<uint32_t>(i);
  std::optional<HeldIndex> held;
  if (!whole) {
    verify_streamed(order, seqs, hists, cache, t, limits.pair_block, slots, parent, edges);
  } else if (whole->size() == 1) {
    single_candidate(seqs, cache, t, whole->front(), edges);
  } else {
    // The index of one long sequence can take as long to build as a whole batch of pairs takes
    // to verify: all of them start side by side before the first pair, rather than each with
    // the batch of its first pair. A long list is left to its batches.
    if (slots == 0 && whole->size() <= kPrepareAllBelow) prepare_long_seconds(seqs, cache, *whole);
    held = verify_candidates(seqs, hists, cache, t, std::move(*whole), slots, parent, edges);
  }
  whole.reset();
  parent = {};
  return assemble_clusters(n, std::move(edges), seqs, cache, limits.pair_block, &hists, slots,
                           std::move(held));
}

}  // namespace

std::vector<RoCluster> cluster_by_ratio(const Sequences& seqs, double t) {
  return cluster_by_ratio(seqs, t, kDefaultPairBlock);
}

std::vector<RoCluster> cluster_by_ratio(const Sequences& seqs, double t, size_t pair_block) {
  return cluster_by_ratio(seqs, t, ClusterLimits{pair_block, kHeldIndexBytes});
}

std::vector<RoCluster> cluster_by_ratio(const Sequences& seqs, double t,
                                        const ClusterLimits& limits) {
  const size_t n = seqs.size();
  if (n < 2) return {};
  if (n > 0xFFFFFFFFu) detail::fatal("kelvane: too many items for 32-bit ids");
  const std::vector<TokenHistogram> hists =
      n >= kParallelMin ? build_histograms_parallel(seqs) : build_histograms_sequential(seqs);
  return cluster_with_histograms(seqs, t, limits, hists);
}

std::vector<RoCluster> cluster_by_ratio(const Sequences& seqs, double t,
                                        const std::vector<TokenHistogram>& hists) {
  const size_t n = seqs.size();
  if (n < 2) return {};
  if (n > 0xFFFFFFFFu) detail::fatal("kelvane: too many items for 32-bit ids");
  if (hists.size() != n) detail::fatal("kelvane: one histogram per sequence");
  return cluster_with_histograms(seqs, t, ClusterLimits{}, hists);
}

}  // namespace kelvane

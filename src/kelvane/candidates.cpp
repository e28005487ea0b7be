/*
 * Builds the candidate pairs for a threshold t by walking items in length order: each position
 * scans its longer partners until the length bound drops below t, and keeps those whose histogram
 * bound also admits t. Every variant shares this scan, whether sequential, parallel, capped by a
 * limit or filtered by component roots. The parallel variants split positions into fixed pieces
 * and join the outputs in position order, so their lists match the sequential one. Pairs are
 * always stored smaller id first, and order_best_first then sorts them by descending histogram
 * bound.
 */
#include "kelvane/candidates.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <numeric>

namespace kelvane {

// The stable sort keeps items of equal length in id order, so the order, and every list built from
// it, is deterministic.
std::vector<size_t> length_order(const Sequences& sequences) {
  std::vector<size_t> order(sequences.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return sequences[x].size() < sequences[y].size(); });
  return order;
}

double length_bound(uint64_t la, uint64_t lb) {
  const uint64_t s = la + lb;
  // Two empty sequences count as identical, which also avoids dividing by zero; for la = 3 and lb
  // = 5 the bound is 6 / 8 = 0.75.
  if (s == 0) return 1.0;
  return 2.0 * static_cast<double>(std::min(la, lb)) / static_cast<double>(s);
}

void candidates_for_position(const std::vector<size_t>& order, const Sequences& sequences, double t,
                             const std::vector<TokenHistogram>& histograms, size_t pos,
                             std::vector<IdPair>& out) {
  const size_t p = order[pos];
  const uint64_t la = sequences[p].size();
  for (size_t k = pos + 1; k < order.size(); ++k) {
    const size_t q = order[k];
    const uint64_t lb = sequences[q].size();
    // Lengths never decrease along the order, so no later partner can pass.
    if (t > length_bound(la, lb)) break;
    // Written as "not greater" so that a bound exactly equal to t still keeps the pair.
    if (!(t > histogram_bound(histograms[p], histograms[q], la, lb))) {
      out.emplace_back(static_cast<uint32_t>(std::min(p, q)),
                       static_cast<uint32_t>(std::max(p, q)));
    }
  }
}

std::vector<IdPair> collect_candidates(const std::vector<size_t>& order, const Sequences& sequences,
                                       double t, const std::vector<TokenHistogram>& histograms) {
  std::vector<IdPair> out;
  for (size_t pos = 0; pos < order.size(); ++pos) {
    candidates_for_position(order, sequences, t, histograms, pos, out);
  }
  return out;
}

std::vector<IdPair> candidates_parallel(const std::vector<size_t>& order,
                                        const Sequences& sequences, double t,
                                        const std::vector<TokenHistogram>& histograms) {
  const size_t n = order.size();
  // Fixed pieces, joined in position order: the list does not depend on threads.
  const size_t piece = std::max<size_t>(1, n / 256);
  const size_t pieces = (n + piece - 1) / piece;
  std::vector<std::vector<IdPair>> parts(pieces);
  tbb::parallel_for(size_t{0}, pieces, [&](size_t k) {
    const size_t end = std::min(n, (k + 1) * piece);
    for (size_t pos = k * piece; pos < end; ++pos) {
      candidates_for_position(order, sequences, t, histograms, pos, parts[k]);
    }
  });
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  std::vector<IdPair> out;
  out.reserve(total);
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::optional<std::vector<IdPair>> candidates_within(const std::vector<size_t>& order,
                                                     const Sequences& sequences, double t,
                                                     const std::vector<TokenHistogram>& histograms,
                                                     size_t limit, bool parallel) {
  const size_t n = order.size();
  // Sequentially, one piece covers every position; the zero check below avoids dividing by a zero
  // piece size when n is 0.
  const size_t piece = parallel ? std::max<size_t>(1, n / 256) : n;
  const size_t pieces = n == 0 ? 0 : (n + piece - 1) / piece;
  std::vector<std::vector<IdPair>> parts(pieces);
  std::atomic<size_t> total{0};
  std::atomic<bool> over{false};
  auto scan_piece = [&](size_t k) {
    const size_t end = std::min(n, (k + 1) * piece);
    for (size_t pos = k * piece; pos < end; ++pos) {
      // Once any piece passes the limit, every piece stops before its next position, so the
      // overrun is bounded by the positions already in progress.
      if (over.load(std::memory_order_relaxed)) return;
      const size_t before = parts[k].size();
      candidates_for_position(order, sequences, t, histograms, pos, parts[k]);
      const size_t added = parts[k].size() - before;
      // fetch_add returns the total before this position's pairs, so a list of exactly `limit`
      // pairs still succeeds.
      if (total.fetch_add(added, std::memory_order_relaxed) + added > limit) {
        over.store(true, std::memory_order_relaxed);
      }
    }
  };
  if (parallel) {
    tbb::parallel_for(size_t{0}, pieces, scan_piece);
  } else {
    for (size_t k = 0; k < pieces; ++k) scan_piece(k);
  }
  // parallel_for has joined every task by now, so this load sees every store to `over`.
  if (over.load()) return std::nullopt;
  std::vector<IdPair> out;
  out.reserve(total.load());
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

size_t length_stop(const std::vector<size_t>& order, const Sequences& sequences, double t,
                   size_t pos) {
  const uint64_t la = sequences[order[pos]].size();
  // Along the order the partner grows no shorter, so the bound only falls.
  const auto it = std::partition_point(order.begin() + pos + 1, order.end(), [&](size_t q) {
    return !(t > length_bound(la, sequences[q].size()));
  });
  return static_cast<size_t>(it - order.begin());
}

std::vector<IdPair> candidates_across(const std::vector<size_t>& order, const Sequences& sequences,
                                      double t, const std::vector<TokenHistogram>& histograms,
                                      const std::vector<uint32_t>& roots, size_t begin,
                                      size_t end) {
  std::vector<std::vector<IdPair>> parts(end - begin);
  // Each position writes to its own part, so no locking is needed and the join below keeps
  // position order.
  tbb::parallel_for(begin, end, [&](size_t pos) {
    const size_t p = order[pos];
    const uint64_t la = sequences[p].size();
    std::vector<IdPair>& out = parts[pos - begin];
    for (size_t k = pos + 1; k < order.size(); ++k) {
      const size_t q = order[k];
      const uint64_t lb = sequences[q].size();
      if (t > length_bound(la, lb)) break;
      // Items already in one component are skipped, since a pair inside a component cannot change
      // it; the roots are a snapshot and may be stale.
      if (roots[p] == roots[q]) continue;
      if (!(t > histogram_bound(histograms[p], histograms[q], la, lb))) {
        out.emplace_back(static_cast<uint32_t>(std::min(p, q)),
                         static_cast<uint32_t>(std::max(p, q)));
      }
    }
  });
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  std::vector<IdPair> out;
  out.reserve(total);
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<QuickRatioKey> quick_ratio_keys(const std::vector<IdPair>& candidates,
                                            const std::vector<TokenHistogram>& histograms,
                                            const Sequences& sequences) {
  std::vector<QuickRatioKey> keys(candidates.size());
  for (size_t k = 0; k < candidates.size(); ++k) {
    const auto [i, j] = candidates[k];
    const double h =
        histogram_bound(histograms[i], histograms[j], sequences[i].size(), sequences[j].size());
    // Non-negative doubles order like their bit patterns, so the bitwise NOT turns an ascending
    // key sort into a descending bound sort.
    keys[k] = QuickRatioKey{~std::bit_cast<uint64_t>(h), i, j};
  }
  return keys;
}

void order_best_first(std::vector<IdPair>& candidates,
                      const std::vector<TokenHistogram>& histograms, const Sequences& sequences) {
  std::vector<QuickRatioKey> keys = quick_ratio_keys(candidates, histograms, sequences);
  // Ties on the bound fall back to the ids, so equal bounds always come out in the same order
  // whatever the input order.
  std::sort(keys.begin(), keys.end(), [](const QuickRatioKey& x, const QuickRatioKey& y) {
    if (x.key != y.key) return x.key < y.key;
    if (x.first != y.first) return x.first < y.first;
    return x.second < y.second;
  });
  // The sorted keys overwrite the candidates in place; the count is unchanged.
  for (size_t k = 0; k < keys.size(); ++k) candidates[k] = IdPair{keys[k].first, keys[k].second};
}

}  // namespace kelvane

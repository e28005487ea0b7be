/*
 * Builds each item's matcher index on first request and keeps it for the cache's lifetime. Each
 * cell's once flag makes a single caller build it while others wait, and a per-item atomic flag
 * set after the build lets built_bytes sum only finished indexes. prepare_items_parallel warms
 * many cells at once on the pool, ordering short lists longest sequence first.
 */
#include "kelvane/matcher_cache.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "kelvane/fatal.h"
#include "kelvane/longest_first.h"

namespace kelvane {

void prepare_matcher_once(MatcherCell& cell, const Sequences& sequences, uint32_t item) {
  if (item >= sequences.size()) detail::fatal("kelvane: matcher item out of range");
  cell.index = prepare_matcher(sequences[item]);
}

MatcherCache::MatcherCache(const Sequences& sequences)
    : sequences_(sequences),
      cells_(new MatcherCell[sequences.size()]),
      filled_(new std::atomic<bool>[sequences.size()]) {
  // Every flag starts false, so built_bytes skips cells whose index has not been built.
  for (size_t i = 0; i < sequences.size(); ++i) filled_[i].store(false, std::memory_order_relaxed);
}

const MatcherIndex& MatcherCache::matcher_of(uint32_t item) const {
  if (item >= sequences_.size()) detail::fatal("kelvane: matcher item out of range");
  MatcherCell& cell = cells_[item];
  std::call_once(cell.once, [&] {
    prepare_matcher_once(cell, sequences_, item);
    built_.fetch_add(1, std::memory_order_relaxed);
    // Set only after the index is written; this release pairs with the acquire in built_bytes.
    filled_[item].store(true, std::memory_order_release);
  });
  return cell.index;
}

size_t MatcherCache::built_bytes() const {
  size_t total = 0;
  for (size_t i = 0; i < sequences_.size(); ++i) {
    if (filled_[i].load(std::memory_order_acquire)) total += matcher_index_bytes(cells_[i].index);
  }
  return total;
}

void prepare_items_parallel(const MatcherCache& cache, std::span<const uint32_t> items) {
  // Among many items no single build stands out, and ordering them would cost a serial sort.
  constexpr size_t kOrderBelow = 4096;
  // Lists of 4096 or more items are split in plain ranges, unordered.
  if (items.size() >= kOrderBelow) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, items.size()),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t k = r.begin(); k < r.end(); ++k) cache.matcher_of(items[k]);
                      });
    return;
  }
  const Sequences& seqs = cache.sequences();
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The order holds positions into items, longest sequence first; the stable sort keeps list order
  // among equal lengths.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return seqs[items[x]].size() > seqs[items[y]].size();
  });
  run_in_order_on_pool(order, [&](size_t k) { cache.matcher_of(items[k]); });
}

}  // namespace kelvane

#pragma once

// One lazily built matcher index per item of a clustering call.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "kelvane/matcher_index.h"
#include "kelvane/sequences.h"

namespace kelvane {

struct MatcherCell {
  std::once_flag once;
  MatcherIndex index;
};

class MatcherCache {
 public:
  // The cache reads `sequences` and must not outlive them.
  explicit MatcherCache(const Sequences& sequences);

  const Sequences& sequences() const { return sequences_; }
  size_t size() const { return sequences_.size(); }

  // The index of `item`, built on first use; concurrent first uses of one
  // item wait for a single build.
  const MatcherIndex& matcher_of(uint32_t item) const;

  // How many indexes have been built, and the bytes they hold.
  size_t built_count() const { return built_.load(std::memory_order_relaxed); }
  size_t built_bytes() const;

 private:
  const Sequences& sequences_;
  std::unique_ptr<MatcherCell[]> cells_;
  mutable std::unique_ptr<std::atomic<bool>[]> filled_;
  mutable std::atomic<size_t> built_{0};
};

// The initialiser of a cell: builds the index of sequence `item`.
void prepare_matcher_once(MatcherCell& cell, const Sequences& sequences, uint32_t item);

// Fills the cells of the listed (distinct) items on the pool, the longest sequences first: the
// build of one long sequence can take as long as all the others together.
void prepare_items_parallel(const MatcherCache& cache, std::span<const uint32_t> items);

}  // namespace kelvane

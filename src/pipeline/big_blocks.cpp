/*
 * Hands out large blocks from one range under a single mutex. used_ keeps each block's size, so
 * give needs only the pointer. free_ keeps the gaps below top_, and everything above top_ is
 * unused.
 */
#include "pipeline/big_blocks.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace quorvel::pipeline {

void* BigBlocks::take(size_t bytes) {
  // The size is rounded up to whole granules: 100000 bytes take 131072, and 0 takes one granule.
  const size_t n = (std::max<size_t>(bytes, 1) + kGranule - 1) & ~(kGranule - 1);
  std::lock_guard lock(mutex_);
  // First fit by address keeps the blocks low, on pages already faulted in.
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < n) continue;
    const size_t at = it->first, room = it->second;
    free_.erase(it);
    if (room > n) free_.emplace(at + n, room - n);
    used_.emplace(at, n);
    return start_ + at;
  }
  // No gap fits, so the block comes from the top; nullptr once the range is exhausted.
  if (n > bytes_ - top_) return nullptr;
  const size_t at = top_;
  top_ += n;
  high_water_ = std::max(high_water_, top_);
  used_.emplace(at, n);
  return start_ + at;
}

void BigBlocks::give(void* block) {
  size_t at = static_cast<size_t>(static_cast<char*>(block) - start_);
  std::lock_guard lock(mutex_);
  const auto u = used_.find(at);
  size_t n = u->second;
  used_.erase(u);
  auto next = free_.lower_bound(at);
  // Merging with the following and then the preceding gap keeps free_ free of adjacent entries.
  if (next != free_.end() && next->first == at + n) {
    n += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    const auto before = std::prev(next);
    if (before->first + before->second == at) {
      at = before->first;
      n += before->second;
      free_.erase(before);
    }
  }
  // A gap that reaches the top is folded into it rather than kept in free_.
  if (at + n == top_) {
    top_ = at;  // the top comes down; its pages stay faulted in for the next block
    return;
  }
  free_.emplace(at, n);
}

namespace {
std::atomic<BigBlocks*> g_blocks{nullptr};
}  // namespace

BigBlocks* big_blocks() {
  return g_blocks.load(std::memory_order_relaxed);
}

void set_big_blocks(BigBlocks* blocks) {
  g_blocks.store(blocks, std::memory_order_relaxed);
}

}  // namespace quorvel::pipeline

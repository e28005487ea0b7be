#pragma once

// Large blocks shared by every thread of the run. The allocator gives each thread its own
// segments, so the scratch arrays that eight workers build side by side (matcher indexes,
// candidate lists) leave free space behind in eight places that only their own thread reuses:
// the next stage, whose arrays fall on other threads and have other sizes, faults in fresh
// pages instead. Blocks from one range, taken lowest address first and merged with their free
// neighbours when given back, are reused by whichever thread asks next.

#include <cstddef>
#include <map>
#include <mutex>

namespace quorvel::pipeline {

class BigBlocks {
 public:
  // Requests of this many bytes or more are served here.
  static constexpr size_t kSmallest = size_t{256} << 10;
  // Blocks start and end on this boundary, which is also the largest alignment served.
  static constexpr size_t kGranule = size_t{64} << 10;

  // Serves blocks from the `bytes` bytes at `start`, which the caller has mapped and keeps;
  // `start` lies on a kGranule boundary.
  BigBlocks(char* start, size_t bytes) : start_(start), bytes_(bytes) {}
  BigBlocks(const BigBlocks&) = delete;
  BigBlocks& operator=(const BigBlocks&) = delete;

  // A block of at least `bytes`, at the lowest free place that holds it; nullptr when the
  // range has no room left.
  void* take(size_t bytes);
  // Gives back a block `take` returned.
  void give(void* block);
  bool owns(const void* p) const {
    return static_cast<const char*>(p) >= start_ && static_cast<const char*>(p) < start_ + bytes_;
  }
  // The end of the highest block ever taken, counted from the start.
  size_t high_water() const { return high_water_; }
  // The free stretches below the top, for the tests.
  size_t free_stretches() const { return free_.size(); }

 private:
  char* const start_;
  const size_t bytes_;
  std::mutex mutex_;
  size_t top_ = 0;  // everything from here on is free
  size_t high_water_ = 0;
  std::map<size_t, size_t> free_;  // offset -> bytes, below the top, never adjacent
  std::map<size_t, size_t> used_;  // offset -> bytes
};

// The run's shared blocks: null until `configure_allocator` reserves their range, and then for
// the rest of the process.
BigBlocks* big_blocks();
void set_big_blocks(BigBlocks* blocks);

}  // namespace quorvel::pipeline

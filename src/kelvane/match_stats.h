#pragma once

// Matching statistics of a sequence a against b's index, and the longest
// common block of a and b inside a window of positions.

#include <cstdint>
#include <span>
#include <vector>

#include "kelvane/matcher_index.h"

namespace kelvane {

// a[i..i+k) == b[j..j+k); k == 0 means no block, and then i == j == 0.
struct Block {
  uint64_t i;
  uint64_t j;
  uint64_t k;
  friend bool operator==(const Block&, const Block&) = default;
};

inline constexpr uint32_t kNoStepLimit = 0xFFFFFFFFu;

// Follows the common prefix of a and b; returns how many positions it filled.
uint32_t match_prefix(std::span<const uint32_t> a, const MatcherIndex& index,
                      std::vector<uint32_t>& ms_states, std::vector<uint32_t>& ms_lens);

// Fills the statistics of every position of a (both vectors are resized to |a|).
void matching_statistics(std::span<const uint32_t> a, const MatcherIndex& index,
                         std::vector<uint32_t>& ms_states, std::vector<uint32_t>& ms_lens);

// Like matching_statistics, but returns true as soon as some position reaches
// a length of `cap` (the vectors are then only partly filled).
bool matching_statistics_until(std::span<const uint32_t> a, const MatcherIndex& index,
                               std::vector<uint32_t>& ms_states, std::vector<uint32_t>& ms_lens,
                               uint32_t cap);

// The longest common block inside a[alo..ahi) x b[blo..bhi): smallest i among
// the longest, then smallest j. May lower `caps`, which bound the blocks
// ending at each position of a within any window nested in this one. Only the
// smaller of a position's length and cap is read, so `caps` may be `ms_lens`
// itself, lowered in place.
Block longest_match_in_window(std::span<const uint32_t> a, std::span<const uint32_t> b,
                              const MatcherIndex& index, const std::vector<uint32_t>& ms_states,
                              const std::vector<uint32_t>& ms_lens, std::vector<uint32_t>& caps,
                              uint64_t alo, uint64_t ahi, uint64_t blo, uint64_t bhi,
                              uint32_t step_limit = kNoStepLimit);

}  // namespace kelvane

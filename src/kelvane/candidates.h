#pragma once

// Candidate pairs: the pairs whose length and histogram bounds both admit
// the threshold, ordered best-first by the histogram bound.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kelvane/histogram.h"
#include "kelvane/sequences.h"

namespace kelvane {

// (first id, second id), first < second.
using IdPair = std::pair<uint32_t, uint32_t>;

struct QuickRatioKey {
  uint64_t key;  // bitwise NOT of the bit pattern of the histogram bound
  uint32_t first;
  uint32_t second;
};

// Item ids sorted stably by sequence length.
std::vector<size_t> length_order(const Sequences& sequences);

// 1.0 for two empty sequences, else 2 min(la, lb) / (la + lb).
double length_bound(uint64_t la, uint64_t lb);

void candidates_for_position(const std::vector<size_t>& order, const Sequences& sequences, double t,
                             const std::vector<TokenHistogram>& histograms, size_t pos,
                             std::vector<IdPair>& out);

std::vector<IdPair> collect_candidates(const std::vector<size_t>& order, const Sequences& sequences,
                                       double t, const std::vector<TokenHistogram>& histograms);
std::vector<IdPair> candidates_parallel(const std::vector<size_t>& order,
                                        const Sequences& sequences, double t,
                                        const std::vector<TokenHistogram>& histograms);

std::vector<QuickRatioKey> quick_ratio_keys(const std::vector<IdPair>& candidates,
                                            const std::vector<TokenHistogram>& histograms,
                                            const Sequences& sequences);

// Histogram bound descending, then first id, then second id.
void order_best_first(std::vector<IdPair>& candidates,
                      const std::vector<TokenHistogram>& histograms, const Sequences& sequences);

}  // namespace kelvane

#pragma once

// Candidate pairs: the pairs whose length and histogram bounds both admit
// the threshold, ordered best-first by the histogram bound.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The candidate list when it holds at most `limit` pairs; nothing otherwise (the scan stops soon
// after the limit is passed, so a failed attempt costs about `limit` pairs of memory).
std::optional<std::vector<IdPair>> candidates_within(const std::vector<size_t>& order,
                                                     const Sequences& sequences, double t,
                                                     const std::vector<TokenHistogram>& histograms,
                                                     size_t limit, bool parallel);

// The position after the last partner whose length bound admits t for position `pos`.
size_t length_stop(const std::vector<size_t>& order, const Sequences& sequences, double t,
                   size_t pos);

// The candidates of positions [begin, end) of the order whose two items have different entries
// in `roots` (a snapshot of the components joined so far), in position order.
std::vector<IdPair> candidates_across(const std::vector<size_t>& order, const Sequences& sequences,
                                      double t, const std::vector<TokenHistogram>& histograms,
                                      const std::vector<uint32_t>& roots, size_t begin, size_t end);

std::vector<QuickRatioKey> quick_ratio_keys(const std::vector<IdPair>& candidates,
                                            const std::vector<TokenHistogram>& histograms,
                                            const Sequences& sequences);

// Histogram bound descending, then first id, then second id.
void order_best_first(std::vector<IdPair>& candidates,
                      const std::vector<TokenHistogram>& histograms, const Sequences& sequences);

}  // namespace kelvane

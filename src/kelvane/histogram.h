#pragma once

// Token histograms: the distinct symbols of a sequence with their counts.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kelvane/sequences.h"

namespace kelvane {

// (token, count) pairs, tokens ascending, each count >= 1.
using TokenHistogram = std::vector<std::pair<uint32_t, uint32_t>>;

TokenHistogram token_histogram(std::span<const uint32_t> sequence);

std::vector<TokenHistogram> build_histograms_sequential(const Sequences& sequences);
std::vector<TokenHistogram> build_histograms_parallel(const Sequences& sequences);

// Histograms only of the flagged items; the others get an empty list.
std::vector<TokenHistogram> build_histograms_flagged(const Sequences& sequences,
                                                     const std::vector<uint8_t>& flags,
                                                     bool parallel);

// Sum over common tokens of the smaller count (added up in 32 bits).
uint32_t shared_token_count(const TokenHistogram& x, const TokenHistogram& y);

// Upper bound of the ratio from the histograms: 1.0 for two empty sequences,
// 0.0 when either histogram is empty, else 2C / (la + lb).
double histogram_bound(const TokenHistogram& x, const TokenHistogram& y, uint64_t la, uint64_t lb);

}  // namespace kelvane

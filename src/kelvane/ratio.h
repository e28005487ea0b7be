#pragma once

// Ratcliff-Obershelp ratio tests of a pair (a, b) against b's index. The
// matched total M is the sum of the recursive longest-common-block
// decomposition; the ratio is 2M / (|a| + |b|), and 1.0 for two empty
// sequences. Every test gives the same answer as the plain recursion.

#include <cstdint>
#include <optional>
#include <span>

#include "kelvane/matcher_index.h"

namespace kelvane {

// The matched total a pair needs to reach threshold t:
// ceil((la + lb) * t * 0.5) in double precision, saturated to u64.
uint64_t needed_total(uint64_t la, uint64_t lb, double t);

// Saturating double -> u64 (negative and NaN give 0).
uint64_t saturating_u64(double v);

// The answer of ratio_at_least when its cheap checks settle it (an empty side, a need of 0, or a
// common prefix or suffix that reaches the need alone); nothing when it takes b's index.
std::optional<bool> ratio_at_least_unindexed(std::span<const uint32_t> a,
                                             std::span<const uint32_t> b, double t);

// Is M(a, b) >= needed_total(|a|, |b|, t)?
bool ratio_at_least(std::span<const uint32_t> a, std::span<const uint32_t> b,
                    const MatcherIndex& b_index, double t);

struct SingleRatio {
  bool accepted;
  double ratio;  // exact when accepted, meaningless otherwise
};

// Whether the pair reaches t, and its exact ratio when it does.
SingleRatio ratio_single_pair(std::span<const uint32_t> a, std::span<const uint32_t> b,
                              const MatcherIndex& b_index, double t);

// 2.0 when M(a, b) >= bound, else the exact ratio. Both sequences non-empty.
double exact_ratio_if_lower(std::span<const uint32_t> a, const MatcherIndex& b_index,
                            std::span<const uint32_t> b, uint64_t bound);

// Lengths of the common prefix, and of the common suffix within the rest.
uint64_t common_prefix(std::span<const uint32_t> a, std::span<const uint32_t> b);
uint64_t common_suffix(std::span<const uint32_t> a, std::span<const uint32_t> b, uint64_t limit);

}  // namespace kelvane

// One helper candidate turned into a reported finding.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "passes/pattern/records.h"

namespace quorvel::passes::pattern {

// Candidates at or above this similarity are warnings, the rest advisory.
inline constexpr double PATTERN_WARNING_SIM = 0.92;

std::vector<size_t> candidate_def_indices(std::span<const uint64_t> members,
                                          std::span<const size_t> def_indices);

core::Finding patternology_finding(PatternCandidate candidate, std::span<const core::Def> defs,
                                   std::span<const size_t> def_indices);

// Thickness from the member count n, the per-site size, the largest argument count and the
// similarity.
double pattern_thickness(uint64_t n, uint64_t site_loc, uint64_t args, double similarity);

}  // namespace quorvel::passes::pattern

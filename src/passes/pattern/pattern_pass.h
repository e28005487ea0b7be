// Pass 4: helper candidates from recurring tree shapes, per language.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "core/gpu_mode.h"
#include "passes/pattern/records.h"

namespace quorvel::passes::pattern {

// Functions with fewer constructor names than this say too little to share.
inline constexpr size_t MIN_PATTERN_NODE_KINDS = 8;

using MemberSet = std::set<uint64_t>;

// Findings of pass "pattern": per bucket py, rs, ts, the whole-function findings, then the
// sub-block findings that no whole-function family already covers.
std::vector<core::Finding> pattern_pass(std::span<const core::Def> defs, double pattern_theta,
                                        uint64_t pattern_support, core::GpuMode gpu);

// Drops each sub-block candidate whose functions all lie inside one whole-function family.
std::vector<PatternCandidate> drop_subsumed_subblocks(std::vector<PatternCandidate> sub_blocks,
                                                      std::span<const MemberSet> whole_fn_sets);

}  // namespace quorvel::passes::pattern

// Pass 3: Type-3 near-miss clones among function-like definitions.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "core/gpu_mode.h"
#include "passes/type3.h"

namespace quorvel::passes {

// The definitions the Type-3 pass compares, in definition order: function-like, with an analysis
// of more than two statement lines.
struct Type3Selection {
  std::vector<LineList> lines;
  std::vector<std::string_view> names;
  std::vector<size_t> positions;  // in the definitions vector
};

Type3Selection select_type3_defs(std::span<const core::Def> defs);

// Findings of pass "type-3", one per group of `find_type3_groups`, in its order.
std::vector<core::Finding> type3_pass(std::span<const core::Def> defs, double type3_theta,
                                      core::GpuMode gpu);

// A group's positions in the selection mapped to definition positions, ascending.
std::vector<size_t> type3_member_defs(const Type3Group& group, const Type3Selection& selection);

core::Finding build_type3_finding(const Type3Group& group, const Type3Selection& selection,
                                  std::span<const core::Def> defs);

}  // namespace quorvel::passes

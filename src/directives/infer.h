// Suggested directives of the calibration report: a cap for oversize name
// groups, a thickness floor for pattern findings, the noise detectors and
// suppressions of mirrored source trees, in that order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/finding.h"
#include "core/kind.h"
#include "report/inferred_directive.h"

namespace quorvel::directives {

using report::InferredDirective;

// Name groups are counted as large from this many members on.
inline constexpr uint64_t LARGE_NAME_GROUP_LIMIT = 256;

// Pass 1 keeps a group of at most `max-name-group` members, so the cap that
// skips every group of LARGE_NAME_GROUP_LIMIT or more is one below it.
inline constexpr uint64_t SUGGESTED_NAME_GROUP_CAP = LARGE_NAME_GROUP_LIMIT - 1;

// What the inference reads of one oversize (kind, name) group.
struct NameGroupCount {
  std::string_view name;
  const core::KindSpec* kind = nullptr;
  uint64_t count = 0;
};

// The `max-name-group` suggestion, or nothing for an empty list. Groups in the
// order counted (count descending, then name).
std::vector<InferredDirective> suggest_name_group_cap(std::span<const NameGroupCount> groups);

// The findings of the pattern pass, in order.
std::vector<const core::Finding*> collect_pattern_findings(std::span<const core::Finding> findings);

// The 75th percentile of the sorted thicknesses, interpolated linearly.
double percentile_75(std::span<const double> sorted);

// Two digits after the point, the exact binary value rounded half to even.
std::string fixed2(double value);

// The `pattern-min-thickness` suggestion, or nothing below 8 pattern findings.
std::vector<InferredDirective> suggest_pattern_floor(std::span<const core::Finding> findings);

std::vector<InferredDirective> infer_directives(std::span<const core::Finding> findings,
                                                std::span<const NameGroupCount> large_groups,
                                                std::string_view repo_root);

// Any list of records with `name`, `kind` and `count` (the pipeline's large
// name groups) read through NameGroupCount.
template <class Group>
std::vector<InferredDirective> infer_directives(std::span<const core::Finding> findings,
                                                const std::vector<Group>& large_groups,
                                                std::string_view repo_root) {
  std::vector<NameGroupCount> groups;
  groups.reserve(large_groups.size());
  for (const Group& g : large_groups) {
    groups.push_back({std::string_view(g.name), g.kind, static_cast<uint64_t>(g.count)});
  }
  return infer_directives(findings, std::span<const NameGroupCount>(groups), repo_root);
}

}  // namespace quorvel::directives

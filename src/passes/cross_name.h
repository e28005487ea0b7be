// Pass 2: identical copies under different names.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "passes/key_groups.h"

namespace quorvel::passes {

// One candidate group: the shared name-normalised canonical text and its definitions.
struct XnameGroup {
  std::string_view key;
  std::vector<size_t> indices;  // ascending
};

// Findings of pass "cross-name": function-like definitions with an analysis whose name-normalised
// canonical texts are equal byte for byte and whose names are not all one. Ordered by that text.
std::vector<core::Finding> cross_name_pass(std::span<const core::Def> defs, size_t min_size);

// The groups of at least `min_size` members with two or more distinct names, in no fixed order.
std::vector<XnameGroup> keep_cross_name_groups(std::vector<KeyGroup<std::string_view>>&& groups,
                                               std::span<const core::Def> defs, size_t min_size);

// The distinct names of the definitions, ascending by bytes, joined with "/".
std::string join_distinct_names(std::span<const core::Def> defs, std::span<const size_t> members);

}  // namespace quorvel::passes

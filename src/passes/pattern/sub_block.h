// Runs of 2 to 6 top-level statements that recur, with the same shapes, in several functions.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "passes/pattern/body_shapes.h"
#include "passes/pattern/dialect.h"
#include "passes/pattern/records.h"
#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {

struct WindowOccurrence {
  uint64_t function = 0;  // bucket position
  uint64_t start = 0;
  uint64_t end = 0;  // exclusive
};

using StatementWindow = std::vector<uint32_t>;               // shape ids
using ClaimedSet = std::set<std::pair<uint64_t, uint64_t>>;  // (function, statement index)

std::vector<PatternCandidate> mine_sub_blocks(const PatternDialect& dialect,
                                              std::span<const std::string> texts,
                                              uint64_t pattern_support,
                                              const PatternConfig& config);
// The same, with `first_equal` giving for each function the first one with the same text, and
// `regular` (may be empty) marking the texts in the regular notation of
// python_positional_dump, which are then stepped through faster. `body_shapes` (may be empty)
// holds, at a text's first position, its dialect's body_item_shapes where they are known
// already; they are taken from it.
std::vector<PatternCandidate> mine_sub_blocks(
    const PatternDialect& dialect, std::span<const std::string> texts,
    std::span<const uint32_t> first_equal, uint64_t pattern_support, const PatternConfig& config,
    std::span<const uint8_t> regular = {}, std::span<std::optional<PackedShapes>> body_shapes = {});

// The statement's structure with every leaf and hole written as "?".
std::string statement_shape(const TemplateNode& v);

uint64_t distinct_function_count(std::span<const WindowOccurrence> occurrences);

// `claimed` is a ClaimedSet or any set with `contains` of a (function, statement index) pair.
template <typename Claimed>
std::vector<WindowOccurrence> unclaimed_occurrences(std::span<const WindowOccurrence> occurrences,
                                                    const Claimed& claimed) {
  std::vector<WindowOccurrence> out;
  for (const WindowOccurrence& o : occurrences) {
    bool free = true;
    for (uint64_t s = o.start; s < o.end && free; ++s) free = !claimed.contains({o.function, s});
    if (free) out.push_back(o);
  }
  return out;
}

}  // namespace quorvel::passes::pattern

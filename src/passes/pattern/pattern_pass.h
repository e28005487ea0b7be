// Pass 4: helper candidates from recurring tree shapes, per language.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "core/gpu_mode.h"
#include "passes/pattern/body_shapes.h"
#include "passes/pattern/records.h"
#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {

// Functions with fewer constructor names than this say too little to share.
inline constexpr size_t MIN_PATTERN_NODE_KINDS = 8;

using MemberSet = std::set<uint64_t>;

class PatternDialect;

// The eligible definitions of one source dialect: their texts as the miners read them (a
// Python dump with every field in its place), in definition order. A text is held at the first
// position of its copies only; the others are left empty, `first_equal` leading to it.
struct DialectBucket {
  std::string_view label;
  const PatternDialect* dialect;
  std::vector<std::string> texts;
  std::vector<size_t> def_indices;    // per position, the definition's place in the slice
  std::vector<uint32_t> first_equal;  // per position, the first position with the same text
  // Per position, whether the text is written in the regular notation python_positional_dump
  // describes (empty for dialects that do not say).
  std::vector<uint8_t> regular;
  // Per position, the body statements' places and shapes, found while the text was written:
  // at the first position of each distinct text whose dump is regular (see mine_sub_blocks).
  std::vector<std::optional<PackedShapes>> body_shapes;
  // Per position, the text's constructor names as ids into python_kind_names(), read while the
  // dump was written: at the first position of each distinct text whose dump is regular (empty
  // elsewhere, and for dialects that do not say).
  std::vector<std::vector<uint8_t>> kinds;
};

// The buckets py, rs and ts of the definitions.
std::array<DialectBucket, 3> prepare_buckets(std::span<const core::Def> defs);

// Findings of pass "pattern": per bucket py, rs, ts, the whole-function findings, then the
// sub-block findings that no whole-function family already covers.
std::vector<core::Finding> pattern_pass(std::span<const core::Def> defs, double pattern_theta,
                                        uint64_t pattern_support, core::GpuMode gpu);

// Drops each sub-block candidate whose functions all lie inside one whole-function family.
std::vector<PatternCandidate> drop_subsumed_subblocks(std::vector<PatternCandidate> sub_blocks,
                                                      std::span<const MemberSet> whole_fn_sets);

}  // namespace quorvel::passes::pattern

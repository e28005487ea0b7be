// Records the parts of the pattern pass share: the acceptance limits and one helper candidate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::passes::pattern {

inline constexpr std::string_view GRANULARITY_WHOLE_FN = "whole-fn";
inline constexpr std::string_view GRANULARITY_SUB_BLOCK = "sub-block";

// Fixed limits a template must meet to become a helper candidate.
struct PatternConfig {
  uint64_t min_nodes = 6;
  uint64_t max_params = 6;
  uint64_t max_block_holes = 0;
  uint64_t max_name_holes = 0;
  uint64_t min_distinct_names = 2;
  double min_fixed_ratio = 0.5;
};

struct PatternCandidate {
  std::vector<uint64_t> members;  // bucket positions, strictly ascending
  std::string signature;
  std::string template_;  // helper text
  // The ";" of the helper text as a row of statements joined by "; " (HelperText): a sub-block
  // site's size is one more.
  uint64_t row_semicolons = 0;
  std::string_view granularity;
  double similarity = 1.0;
  uint64_t support = 0;
  uint64_t params = 0;
};

}  // namespace quorvel::passes::pattern

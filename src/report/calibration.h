#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/finding.h"
#include "report/inferred_directive.h"

namespace quorvel::report {

struct HistogramBucket {
  double thickness_lo = 0.0;
  double thickness_hi = 0.0;
  uint64_t count = 0;
};

// One suggested gate value. The WARNING list uses the same field (and JSON key)
// names as the ERROR list.
struct CalibrationSuggestion {
  std::string_view label;  // "permissive", "balanced", "strict"
  uint8_t percentile = 0;  // 50, 75, 90
  double error_thickness = 0.0;
  uint64_t errors_kept = 0;
  uint64_t median_loc = 0;
  uint64_t median_args = 0;
  std::string example_name;
  double example_thickness = 0.0;
  uint64_t example_loc = 0;
  uint64_t example_args = 0;
  std::vector<std::string> example_members;  // "shown/path:line"
  std::string example_snippet;
};

struct CalibrationReport {
  uint64_t total = 0;
  std::string_view target_flag;  // "error-thickness" or "warning-thickness"
  std::vector<HistogramBucket> histogram;
  std::vector<CalibrationSuggestion> suggestions;  // empty when total is 0
};

inline constexpr size_t kHistogramBuckets = 10;
inline constexpr double kHistogramWidth = 0.1;

// Bucket i spans [i*width, (i+1)*width); the last bucket also takes everything
// at or above its upper bound. Negative values and NaN fall in no bucket.
std::vector<HistogramBucket> thickness_histogram(std::span<const double> values, size_t buckets,
                                                 double width);

// permissive (p50), balanced (p75), strict (p90); none for an empty list.
std::vector<CalibrationSuggestion> suggest_thickness_thresholds(
    std::span<const core::Finding* const> list, std::string_view repo_root_text);

// One row from the ascending thickness values of `list`.
CalibrationSuggestion calibration_row(std::span<const double> sorted,
                                      std::span<const core::Finding* const> list,
                                      std::string_view label, uint8_t percentile,
                                      std::string_view repo_root_text);

// "shown/path:line" per member, in member order.
std::vector<std::string> format_example_locations(std::span<const core::Member> members,
                                                  std::string_view repo_root_text);

// The calibration of one severity list (histogram of 10 buckets of width 0.1).
CalibrationReport build_calibration_report(std::span<const core::Finding* const> list,
                                           std::string_view target_flag,
                                           std::string_view repo_root_text);

// The calibration object {"error", "warning", "inferred_directives"},
// pretty-printed, with a newline appended.
std::string render_calibration_json(const CalibrationReport& error,
                                    const CalibrationReport& warning,
                                    std::span<const InferredDirective> inferred);

// The JSON form end to end over the final finding list.
std::string render_calibration_json_report(std::span<const core::Finding> findings,
                                           std::string_view repo_root_text,
                                           std::span<const InferredDirective> inferred);

}  // namespace quorvel::report

/*
 * Turns the error-level and warning-level finding lists into one JSON calibration document. For
 * each list, build_calibration_report counts the findings and bins their thickness into a fixed
 * histogram. It also asks suggest_thickness_thresholds for one row per entry of kRows. Each row
 * interpolates a percentile of the sorted thicknesses into a threshold, then summarises the
 * findings at or above it and picks one example. render_calibration_json writes both reports and
 * the inferred directives as pretty JSON.
 */
#include "report/calibration.h"

#include <algorithm>
#include <cmath>

#include "report/display_paths.h"
#include "report/finding_lists.h"
#include "report/json_writer.h"

namespace quorvel::report {
namespace {

struct Row {
  std::string_view label;
  uint8_t percentile;
};
// Suggestions are produced in this order, each using the percentile given beside its label.
constexpr Row kRows[] = {{"permissive", 50}, {"balanced", 75}, {"strict", 90}};

// Ascending, NaN last, so that sorting is well defined for any thickness.
bool thickness_less(double a, double b) {
  // Two NaNs compare false both ways, which keeps the strict weak ordering that std::sort
  // requires.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Gives the upper median for even sizes: {1, 2, 3, 4} gives index 2, value 3. Empty input gives 0.
// The vector is taken by value, so sorting leaves the caller's data alone.
uint64_t median_of(std::vector<uint64_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Keys are written in a fixed order. The percentile is widened to uint64_t before it is written as
// an integer.
void write_report(JsonWriter& w, const CalibrationReport& r) {
  w.begin_object();
  w.key("total");
  w.integer(r.total);
  w.key("target_flag");
  w.string(r.target_flag);
  w.key("histogram");
  w.begin_array();
  for (const HistogramBucket& b : r.histogram) {
    w.begin_object();
    w.key("thickness_lo");
    w.number(b.thickness_lo);
    w.key("thickness_hi");
    w.number(b.thickness_hi);
    w.key("count");
    w.integer(b.count);
    w.end_object();
  }
  w.end_array();
  w.key("suggestions");
  w.begin_array();
  for (const CalibrationSuggestion& s : r.suggestions) {
    w.begin_object();
    w.key("label");
    w.string(s.label);
    w.key("percentile");
    w.integer(uint64_t{s.percentile});
    w.key("error_thickness");
    w.number(s.error_thickness);
    w.key("errors_kept");
    w.integer(s.errors_kept);
    w.key("median_loc");
    w.integer(s.median_loc);
    w.key("median_args");
    w.integer(s.median_args);
    w.key("example_name");
    w.string(s.example_name);
    w.key("example_thickness");
    w.number(s.example_thickness);
    w.key("example_loc");
    w.integer(s.example_loc);
    w.key("example_args");
    w.integer(s.example_args);
    w.key("example_members");
    w.begin_array();
    for (const std::string& m : s.example_members) w.string(m);
    w.end_array();
    w.key("example_snippet");
    w.string(s.example_snippet);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace

// Bucket i covers [i*width, (i+1)*width), and the last bucket also takes every value at or above
// its upper edge. With 3 buckets of width 0.1, the value 0.35 lands in [0.2, 0.3). Negative and
// NaN values fail every test and are counted nowhere. Each bucket rescans all values, so the cost
// is buckets times values.
std::vector<HistogramBucket> thickness_histogram(std::span<const double> values, size_t buckets,
                                                 double width) {
  std::vector<HistogramBucket> out(buckets);
  for (size_t i = 0; i < buckets; ++i) {
    HistogramBucket& b = out[i];
    b.thickness_lo = static_cast<double>(i) * width;
    b.thickness_hi = static_cast<double>(i + 1) * width;
    const bool last = i + 1 == buckets;
    for (double v : values) {
      if (v >= b.thickness_lo && (v < b.thickness_hi || (last && v >= b.thickness_hi))) ++b.count;
    }
  }
  return out;
}

// Each member becomes its display path, a colon and its line number, in member order.
std::vector<std::string> format_example_locations(std::span<const core::Member> members,
                                                  std::string_view repo_root_text) {
  std::vector<std::string> out;
  out.reserve(members.size());
  for (const core::Member& m : members) {
    out.push_back(display_path(m.file, repo_root_text) + ":" + std::to_string(m.line));
  }
  return out;
}

CalibrationSuggestion calibration_row(std::span<const double> sorted,
                                      std::span<const core::Finding* const> list,
                                      std::string_view label, uint8_t percentile,
                                      std::string_view repo_root_text) {
  CalibrationSuggestion row;
  row.label = label;
  row.percentile = percentile;

  // The threshold is a linear interpolation between the two nearest ranks. With n = 4 and
  // percentile 75: pos = 3 * 0.75 = 2.25, so threshold = 0.25 * sorted[3] + 0.75 * sorted[2]. With
  // n = 5, pos is exactly 3.0 and sorted[3] is taken. An empty span leaves the threshold at 0.
  const size_t n = sorted.size();
  double threshold = 0.0;
  if (n == 1) {
    threshold = sorted[0];
  } else if (n >= 2) {
    const double pos = static_cast<double>(n - 1) * (static_cast<double>(percentile) / 100.0);
    const auto lo = static_cast<size_t>(std::floor(pos));
    const auto hi = static_cast<size_t>(std::ceil(pos));
    if (lo == hi) {
      threshold = sorted[lo];
    } else {
      const double f = pos - static_cast<double>(lo);
      threshold = f * sorted[hi] + (1.0 - f) * sorted[lo];
    }
  }
  row.error_thickness = threshold;

  std::vector<const core::Finding*> kept;
  // A finding is kept when its thickness is at or above the threshold; a NaN thickness never
  // qualifies.
  for (const core::Finding* f : list) {
    if (f->thickness >= threshold) kept.push_back(f);
  }
  row.errors_kept = kept.size();
  std::vector<uint64_t> locs, args;
  for (const core::Finding* f : kept) {
    locs.push_back(f->loc);
    args.push_back(f->args);
  }
  row.median_loc = median_of(std::move(locs));
  row.median_args = median_of(std::move(args));

  // The kept finding closest to the threshold; ties by name, then list order.
  const core::Finding* example = nullptr;
  // Every kept thickness is at least the threshold, so the closest one is the smallest. Strict
  // comparisons keep the earlier finding in the list on an exact tie of both thickness and name.
  for (const core::Finding* f : kept) {
    if (!example || f->thickness < example->thickness ||
        (f->thickness == example->thickness && f->name < example->name)) {
      example = f;
    }
  }
  // When nothing is kept, the example fields stay at their defaults.
  if (example) {
    row.example_name = example->name;
    row.example_thickness = example->thickness;
    row.example_loc = example->loc;
    row.example_args = example->args;
    row.example_members = format_example_locations(example->members, repo_root_text);
    row.example_snippet = example->text_orig;
  }
  return row;
}

std::vector<CalibrationSuggestion> suggest_thickness_thresholds(
    std::span<const core::Finding* const> list, std::string_view repo_root_text) {
  std::vector<CalibrationSuggestion> rows;
  // An empty list yields no rows at all, so calibration_row never receives n = 0 from here.
  if (list.empty()) return rows;
  std::vector<double> sorted;
  sorted.reserve(list.size());
  for (const core::Finding* f : list) sorted.push_back(f->thickness);
  // The sort uses thickness_less so that NaNs sit at the top. list itself keeps its order, which
  // the example tie-break in calibration_row relies on.
  std::sort(sorted.begin(), sorted.end(), thickness_less);
  for (const Row& r : kRows) {
    rows.push_back(calibration_row(sorted, list, r.label, r.percentile, repo_root_text));
  }
  return rows;
}

CalibrationReport build_calibration_report(std::span<const core::Finding* const> list,
                                           std::string_view target_flag,
                                           std::string_view repo_root_text) {
  CalibrationReport r;
  r.total = list.size();
  r.target_flag = target_flag;
  std::vector<double> values;
  values.reserve(list.size());
  for (const core::Finding* f : list) values.push_back(f->thickness);
  // The histogram receives every thickness, so total can exceed the sum of bucket counts when some
  // thicknesses are negative or NaN.
  r.histogram = thickness_histogram(values, kHistogramBuckets, kHistogramWidth);
  r.suggestions = suggest_thickness_thresholds(list, repo_root_text);
  return r;
}

std::string render_calibration_json(const CalibrationReport& error,
                                    const CalibrationReport& warning,
                                    std::span<const InferredDirective> inferred) {
  JsonWriter w(JsonStyle::pretty);
  w.begin_object();
  w.key("error");
  write_report(w, error);
  w.key("warning");
  write_report(w, warning);
  w.key("inferred_directives");
  w.begin_array();
  for (const InferredDirective& d : inferred) {
    w.begin_object();
    w.key("directive");
    w.string(d.directive);
    w.key("rationale");
    w.string(d.rationale);
    w.key("affects_total");
    w.integer(d.affects_total);
    w.key("affects_error");
    w.integer(d.affects_error);
    w.key("affects_warning");
    w.integer(d.affects_warning);
    w.key("affects_info");
    w.integer(d.affects_info);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  std::string text = w.take();
  // A trailing newline ends the rendered document.
  text.push_back('\n');
  return text;
}

std::string render_calibration_json_report(std::span<const core::Finding> findings,
                                           std::string_view repo_root_text,
                                           std::span<const InferredDirective> inferred) {
  // Each level gets its own report, with the flag name stored as target_flag.
  const CalibrationReport error =
      build_calibration_report(collect_error_findings(findings), "error-thickness", repo_root_text);
  const CalibrationReport warning = build_calibration_report(collect_warning_findings(findings),
                                                             "warning-thickness", repo_root_text);
  return render_calibration_json(error, warning, inferred);
}

}  // namespace quorvel::report

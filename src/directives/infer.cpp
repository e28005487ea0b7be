/*
 * Builds the suggested directives of the calibration report from the findings and the oversize
 * name groups. Each suggester returns an empty list when it has nothing to offer, so
 * infer_directives only concatenates their results in a fixed order. The pattern floor reads only
 * pattern-pass findings, sorts their thicknesses for percentile_75 and renders the cut once with
 * fixed2, so the directive and its rationale quote the same two-digit text.
 */
#include "directives/infer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "directives/mirror.h"
#include "directives/noise.h"

namespace quorvel::directives {

std::vector<InferredDirective> suggest_name_group_cap(std::span<const NameGroupCount> groups) {
  if (groups.empty()) return {};
  std::string listed;
  uint64_t total = 0;
  // total sums the counts of every group, but only the first four are listed; with six groups the
  // list ends in ", +2 more".
  for (size_t i = 0; i < groups.size(); ++i) {
    total += groups[i].count;
    if (i >= 4) continue;
    if (i > 0) listed += ", ";
    // A group without a kind is listed with an empty id, as ":name".
    listed += std::string(groups[i].kind != nullptr ? groups[i].kind->id : std::string_view{});
    listed += ':';
    listed += groups[i].name;
    listed += " \u00d7";
    listed += std::to_string(groups[i].count);
  }
  if (groups.size() > 4) listed += ", +" + std::to_string(groups.size() - 4) + " more";
  // The rationale names the cap itself, so both say which groups it skips.
  const std::string cap = std::to_string(SUGGESTED_NAME_GROUP_CAP);
  InferredDirective d;
  d.directive = "settings:max-name-group=" + cap;
  d.rationale = std::to_string(groups.size()) + " name-group(s) exceed " + cap + " members (" +
                listed +
                ") \u2014 shared / entry-point names, not duplication; their O(n\u00b2) "
                "name-gated clustering dominates runtime, so the cap skips them";
  // affects_total is the summed member count of the groups, not a number of findings.
  d.affects_total = total;
  return {d};
}

std::vector<const core::Finding*> collect_pattern_findings(
    std::span<const core::Finding> findings) {
  std::vector<const core::Finding*> out;
  for (const core::Finding& f : findings) {
    if (f.pass == core::PASS_PATTERN) out.push_back(&f);
  }
  return out;
}

double percentile_75(std::span<const double> v) {
  // Interpolates on index (n-1)*0.75: with 8 values x is 5.25, giving 0.75*v[5] + 0.25*v[6]; with
  // 9 values x is 6, lo equals hi and v[6] is returned as is. The span must be non-empty and
  // sorted ascending.
  const double x = static_cast<double>(v.size() - 1) * 0.75;
  const auto lo = static_cast<size_t>(std::floor(x));
  const auto hi = static_cast<size_t>(std::ceil(x));
  if (lo == hi) return v[lo];
  const double f = x - static_cast<double>(lo);
  return (1.0 - f) * v[lo] + f * v[hi];
}

std::string fixed2(double value) {
  // printf renders the exact binary value and breaks exact ties to even.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

std::vector<InferredDirective> suggest_pattern_floor(std::span<const core::Finding> findings) {
  const std::vector<const core::Finding*> patterns = collect_pattern_findings(findings);
  // Fewer than 8 pattern findings give no suggestion, which also means percentile_75 never sees an
  // empty span here.
  if (patterns.size() < 8) return {};
  std::vector<double> v;
  v.reserve(patterns.size());
  for (const core::Finding* f : patterns) v.push_back(f->thickness);
  std::stable_sort(v.begin(), v.end());
  const double p75 = percentile_75(v);

  InferredDirective d;
  for (const core::Finding* f : patterns) {
    // Only findings strictly below the cut count as dropped, so one exactly at p75 is kept; a NaN
    // thickness fails the comparison and is not counted either.
    if (!(f->thickness < p75)) continue;
    ++d.affects_total;
    switch (f->severity) {
      case core::Severity::Error:
        ++d.affects_error;
        break;
      case core::Severity::Warning:
        ++d.affects_warning;
        break;
      case core::Severity::Info:
        ++d.affects_info;
        break;
    }
  }
  const std::string p = fixed2(p75);
  d.directive = "settings:pattern-min-thickness=" + p;
  d.rationale = std::to_string(patterns.size()) +
                " patternology candidate(s); a thickness floor at p75 (" + p + ") drops the thin " +
                std::to_string(d.affects_total) + " (low-mass 2-site copy-paste), keeping the " +
                std::to_string(patterns.size() - d.affects_total) + " fattest refactor targets";
  return {d};
}

std::vector<InferredDirective> infer_directives(std::span<const core::Finding> findings,
                                                std::span<const NameGroupCount> large_groups,
                                                std::string_view repo_root) {
  std::vector<InferredDirective> out = suggest_name_group_cap(large_groups);
  for (InferredDirective& d : suggest_pattern_floor(findings)) out.push_back(std::move(d));
  for (InferredDirective& d : run_noise_detectors(findings)) out.push_back(std::move(d));
  for (InferredDirective& d : detect_mirror_trees(findings, repo_root)) out.push_back(std::move(d));
  return out;
}

}  // namespace quorvel::directives

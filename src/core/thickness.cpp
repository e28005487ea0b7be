#include "core/thickness.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quorvel::core {

namespace {

bool is_facet_label(std::string_view label) {
  if (label.empty() || label.size() > 16) return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

}  // namespace

double compute_thickness(std::span<const Def> defs, std::span<const size_t> members, double S,
                         uint64_t L, uint64_t A) {
  bool all_lens = !members.empty();
  double m = 0.0;
  bool have_min = false;
  for (size_t i : members) {
    const auto& score = defs[i].lens_score;
    if (!score) {
      all_lens = false;
      break;
    }
    // NaN scores are passed over by the minimum.
    if (std::isnan(*score)) continue;
    if (!have_min || *score < m) {
      m = *score;
      have_min = true;
    }
  }
  if (all_lens) {
    if (!have_min) m = std::nan("");
    return (std::clamp(S, 0.0, 1.0) * 0.4 + 0.6) * m;
  }
  double n = static_cast<double>(members.size());
  double n_minus_1 = members.empty() ? 0.0 : n - 1.0;
  double a = std::exp(static_cast<double>(A) / -5.0);
  double c = std::exp((n_minus_1 * static_cast<double>(L)) / -30.0);
  return 0.2 * S + (0.7 * (1.0 - c) + 0.1 * (1.0 - a));
}

std::vector<FacetCount> compute_facets(std::span<const Def> defs, std::span<const size_t> members) {
  for (size_t i : members) {
    if (!defs[i].analysis) return {};
  }
  if (members.empty()) return {};
  std::set<std::string_view> common;
  for (const std::string& line : defs[members.front()].analysis->type3_lines) common.insert(line);
  for (size_t k = 1; k < members.size() && !common.empty(); ++k) {
    std::set<std::string_view> theirs;
    for (const std::string& line : defs[members[k]].analysis->type3_lines) theirs.insert(line);
    std::set<std::string_view> kept;
    std::set_intersection(common.begin(), common.end(), theirs.begin(), theirs.end(),
                          std::inserter(kept, kept.end()));
    common = std::move(kept);
  }
  std::map<std::string_view, uint64_t> counts;
  for (std::string_view line : common) {
    std::string_view label = line.substr(0, line.find(':'));
    if (is_facet_label(label)) ++counts[label];
  }
  std::vector<FacetCount> out = facet_counts_to_vec(counts);
  sort_facet_counts(out);
  return out;
}

std::vector<FacetCount> facet_counts_to_vec(const std::map<std::string_view, uint64_t>& counts) {
  std::vector<FacetCount> out;
  out.reserve(counts.size());
  for (const auto& [label, count] : counts) out.push_back({std::string(label), count});
  return out;
}

void sort_facet_counts(std::vector<FacetCount>& facets) {
  std::stable_sort(facets.begin(), facets.end(), [](const FacetCount& a, const FacetCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.name < b.name;
  });
}

}  // namespace quorvel::core

#include "core/thickness.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

namespace quorvel::core {

namespace {

// A line's label is what stands before its first ':' (the whole line when it has none); it is a
// facet label when it is 1 to 16 bytes of lowercase letters and hyphens. The label, or empty
// when it is not one: read no further than the seventeenth byte.
std::string_view facet_label_of(std::string_view line) {
  constexpr size_t kLongest = 16;
  size_t k = 0;
  while (k < line.size() && k <= kLongest &&
         ((line[k] >= 'a' && line[k] <= 'z') || line[k] == '-')) {
    ++k;
  }
  if (k == 0 || k > kLongest) return {};
  if (k < line.size() && line[k] != ':') return {};
  return line.substr(0, k);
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
  // Only lines with a facet label are counted, so only they are intersected: the other lines,
  // nearly all of a definition's, never enter the sets. A finding of many long members
  // otherwise sorted every line of every member.
  auto labelled_lines = [&](size_t i, std::vector<std::string_view>& out) {
    out.clear();
    for (const std::string& line : defs[i].analysis->type3_lines) {
      if (!facet_label_of(line).empty()) out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  };
  std::vector<std::string_view> common, theirs, kept;
  labelled_lines(members.front(), common);
  for (size_t k = 1; k < members.size() && !common.empty(); ++k) {
    labelled_lines(members[k], theirs);
    kept.clear();
    std::set_intersection(common.begin(), common.end(), theirs.begin(), theirs.end(),
                          std::back_inserter(kept));
    common.swap(kept);
  }
  std::map<std::string_view, uint64_t> counts;
  for (std::string_view line : common) ++counts[facet_label_of(line)];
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

// The thickness score of a finding and the facet counts of its shared statement lines.
#pragma once

#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/finding.h"

namespace quorvel::core {

// S: similarity (1.0 for cross-name), L: largest loc, A: largest args. When every member carries
// a lens score the lens formula applies instead.
double compute_thickness(std::span<const Def> defs, std::span<const size_t> members, double S,
                         uint64_t L, uint64_t A);

std::vector<FacetCount> compute_facets(std::span<const Def> defs, std::span<const size_t> members);

std::vector<FacetCount> facet_counts_to_vec(const std::map<std::string_view, uint64_t>& counts);

// Count descending, then label ascending; stable.
void sort_facet_counts(std::vector<FacetCount>& facets);

}  // namespace quorvel::core

/*
 * Turns one helper candidate into a reported finding. candidate_def_indices first maps the
 * candidate's members, which are bucket positions, to definition indices. The finding then takes
 * its name, largest argument count and largest size from those definitions, and its site size,
 * lines saved, thickness and severity from the candidate.
 */
#include "passes/pattern/pattern_finding.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace quorvel::passes::pattern {

// Each member indexes def_indices; the result keeps the members' order and repeats.
std::vector<size_t> candidate_def_indices(std::span<const uint64_t> members,
                                          std::span<const size_t> def_indices) {
  std::vector<size_t> out;
  out.reserve(members.size());
  for (uint64_t m : members) {
    assert(m < def_indices.size());
    out.push_back(def_indices[m]);
  }
  return out;
}

// Weights 0.7, 0.1 and 0.2 sum to 1; for example n=4, site_loc=10, args=5, similarity 0.9 gives
// 0.442+0.063+0.18≈0.686.
double pattern_thickness(uint64_t n, uint64_t site_loc, uint64_t args, double similarity) {
  const double sites = n > 0 ? double(n - 1) : 0.0;
  return (1.0 - std::exp((sites * double(site_loc)) / -30.0)) * 0.7 +
         (1.0 - std::exp(double(args) / -5.0)) * 0.1 + 0.2 * similarity;
}

core::Finding patternology_finding(PatternCandidate candidate, std::span<const core::Def> defs,
                                   std::span<const size_t> def_indices) {
  const std::vector<size_t> d = candidate_def_indices(candidate.members, def_indices);
  assert(!d.empty());

  std::vector<std::string_view> names;
  for (size_t i : d) names.push_back(defs[i].name);
  // Sorted and deduplicated, so the same members give the same "a/b" name in any order.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  core::Finding f;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) f.name += '/';
    f.name += names[i];
  }
  uint64_t args = 0;
  uint64_t max_loc = 0;
  for (size_t i : d) {
    args = std::max(args, defs[i].args);
    max_loc = std::max(max_loc, defs[i].loc);
  }
  const bool sub_block = candidate.granularity == GRANULARITY_SUB_BLOCK;
  // A sub-block site is as many lines as the helper shows statements, read off the ";" that
  // would join them.
  const uint64_t site_loc = sub_block ? 1 + candidate.row_semicolons : max_loc;
  // One site remains as the helper, so support 4 with site_loc 3 saves 9; support 0 gives 0 rather
  // than wrapping.
  const uint64_t loc_saved = site_loc * (candidate.support > 0 ? candidate.support - 1 : 0);
  const double r = candidate.similarity;

  std::string helper = sub_block ? "sub-block helper: " : "helper: ";
  helper += candidate.template_;
  helper += " (" + std::to_string(candidate.params) + " param";
  if (candidate.params != 1) helper += 's';
  helper += ')';
  f.notes.push_back(std::move(helper));
  f.notes.push_back("collapses " + std::to_string(candidate.support) + " sites, ~" +
                    std::to_string(loc_saved) + " loc saved");
  f.notes.push_back("sig: " + candidate.signature);

  // Safe only because d is non-empty.
  f.text_orig = defs[d.front()].text_orig;
  for (size_t i : d) f.members.push_back(core::build_member(defs, i));
  f.kind = core::pick_representative_kind(defs, d);
  f.min_sim = r;
  f.pass = core::PASS_PATTERN;
  f.loc = site_loc;
  f.args = args;
  f.thickness = pattern_thickness(d.size(), site_loc, args, r);
  f.severity = r >= PATTERN_WARNING_SIM ? core::Severity::Warning : core::Severity::Info;
  // template_ and signature are moved only here, after the notes have copied them.
  f.pattern = core::PatternInfo{std::move(candidate.template_),
                                std::move(candidate.signature),
                                candidate.params,
                                candidate.granularity,
                                candidate.support,
                                loc_saved};
  return f;
}

}  // namespace quorvel::passes::pattern

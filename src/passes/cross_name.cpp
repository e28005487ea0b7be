#include "passes/cross_name.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "core/thickness.h"
#include "passes/key_groups.h"

namespace quorvel::passes {

using core::Def;
using core::Finding;

std::string join_distinct_names(std::span<const Def> defs, std::span<const size_t> members) {
  std::set<std::string_view> names;
  for (size_t m : members) names.insert(defs[m].name);
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += '/';
    out += n;
  }
  return out;
}

std::vector<XnameGroup> keep_cross_name_groups(std::vector<KeyGroup<std::string_view>>&& groups,
                                               std::span<const Def> defs, size_t min_size) {
  // Deciding a group reads the names of all its members, scattered over the definitions: the
  // groups are decided on the pool and the kept ones gathered after, in their order.
  std::vector<uint8_t> keep(groups.size(), 0);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, groups.size(), 256), [&](const auto& r) {
    for (size_t g = r.begin(); g != r.end(); ++g) {
      const std::vector<size_t>& indices = groups[g].positions;
      if (indices.size() < min_size) continue;
      const std::string_view first = defs[indices.front()].name;
      keep[g] = std::any_of(indices.begin(), indices.end(),
                            [&](size_t i) { return defs[i].name != first; });
    }
  });
  std::vector<XnameGroup> kept;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (keep[g]) kept.push_back(XnameGroup{groups[g].key, std::move(groups[g].positions)});
  }
  // Most texts are met once: their one-element lists are freed on the pool, not one by one
  // when the groups go.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, groups.size(), 4096), [&](const auto& r) {
    for (size_t g = r.begin(); g != r.end(); ++g) std::vector<size_t>().swap(groups[g].positions);
  });
  return kept;
}

std::vector<Finding> cross_name_pass(std::span<const Def> defs, size_t min_size) {
  // Hashing the canonical texts is most of the grouping's work: it runs on the pool. Most texts
  // are met once: groups too small to keep are never listed.
  auto groups = group_positions_by_key<std::string_view>(
      defs.size(),
      [&](size_t i) -> std::optional<std::string_view> {
        const Def& d = defs[i];
        if (!d.kind->fn_like || !d.analysis) return std::nullopt;
        return std::string_view(d.analysis->xname_canonical);
      },
      HashKey{}, min_size);
  std::vector<XnameGroup> kept = keep_cross_name_groups(std::move(groups), defs, min_size);
  // Keys are distinct, so the order is the keys' alone.
  tbb::parallel_sort(kept.begin(), kept.end(),
                     [](const XnameGroup& a, const XnameGroup& b) { return a.key < b.key; });

  // Each group's finding depends on that group alone: built in parallel, each in its own slot.
  std::vector<Finding> out(kept.size());
  tbb::parallel_for(size_t{0}, kept.size(), [&](size_t k) {
    const XnameGroup& g = kept[k];
    Finding& f = out[k];
    f.name = join_distinct_names(defs, g.indices);
    f.text_orig = defs[g.indices.front()].text_orig;
    for (size_t m : g.indices) {
      f.members.push_back(core::build_member(defs, m));
      f.loc = std::max(f.loc, defs[m].loc);
      f.args = std::max(f.args, defs[m].args);
    }
    f.facets = core::compute_facets(defs, g.indices);
    f.pass = core::PASS_CROSS_NAME;
    f.kind = core::pick_representative_kind(defs, g.indices);
    // An exact match: similarity 1.
    f.thickness = core::compute_thickness(defs, g.indices, 1.0, f.loc, f.args);
    // Tiny bodies (a bare return, a pass-through) are alike by nature: warn only.
    f.severity = defs[g.indices.front()].analysis->size < 20 ? core::Severity::Warning
                                                             : core::Severity::Error;
  });
  return out;
}

}  // namespace quorvel::passes

/*
 * Runs the Type-3 pass. select_type3_defs copies views of the qualifying definitions' lines and
 * names into a Type3Selection. find_type3_groups links those entries into groups by selection
 * position. build_type3_finding then turns each group into a Finding, mapping selection positions
 * back to definition positions through the selection's positions vector. The definitions must stay
 * alive while a selection is used, because its spans and string_views refer to their data.
 */
#include "passes/type3_pass.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "core/thickness.h"
#include "passes/cross_name.h"

namespace quorvel::passes {

using core::Def;
using core::Finding;

Type3Selection select_type3_defs(std::span<const Def> defs) {
  // Two lines or fewer say too little to weigh; such functions stay out of the statistics too.
  auto selected = [&](const Def& d) {
    return d.kind->fn_like && d.analysis && d.analysis->type3_lines.size() > 2;
  };
  // Counted per block, then filled per block at the block's offset: the order is the input's.
  constexpr size_t kBlock = 4096;
  // The count of blocks is rounded up, so 10000 definitions make 3 blocks of up to 4096 each.
  const size_t blocks = (defs.size() + kBlock - 1) / kBlock;
  std::vector<size_t> first(blocks + 1, 0);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    size_t n = 0;
    for (size_t i = b * kBlock; i < std::min(defs.size(), (b + 1) * kBlock); ++i) {
      n += selected(defs[i]) ? 1 : 0;
    }
    // Slot b+1 holds only block b's count, and each block writes its own slot, so the threads
    // never share one.
    first[b + 1] = n;
  });
  // The prefix sum turns counts into start offsets: counts 5, 3, 2 give first = 0, 5, 8, 10, and
  // the last entry is the total.
  for (size_t b = 0; b < blocks; ++b) first[b + 1] += first[b];
  Type3Selection s;
  s.lines.resize(first[blocks]);
  s.names.resize(first[blocks]);
  s.positions.resize(first[blocks]);
  // Block b fills exactly the range [first[b], first[b+1]), so the selection keeps the
  // definitions' order however the blocks are scheduled.
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    size_t at = first[b];
    for (size_t i = b * kBlock; i < std::min(defs.size(), (b + 1) * kBlock); ++i) {
      const Def& d = defs[i];
      if (!selected(d)) continue;
      s.lines[at] = d.analysis->type3_lines;
      s.names[at] = d.name;
      // Group members are selection indices, and this is what maps them back to definition
      // indices.
      s.positions[at] = i;
      ++at;
    }
  });
  return s;
}

std::vector<size_t> type3_member_defs(const Type3Group& group, const Type3Selection& selection) {
  std::vector<size_t> out;
  out.reserve(group.members.size());
  for (size_t m : group.members) out.push_back(selection.positions[m]);
  return out;
}

Finding build_type3_finding(const Type3Group& group, const Type3Selection& selection,
                            std::span<const Def> defs) {
  // Positions grow with selection index, so the ascending members stay ascending and front() is
  // the earliest definition.
  const std::vector<size_t> members = type3_member_defs(group, selection);
  Finding f;
  f.min_sim = group.min_sim;
  f.name = join_distinct_names(defs, members);
  f.text_orig = defs[members.front()].text_orig;
  for (size_t m : members) {
    f.members.push_back(core::build_member(defs, m));
    f.loc = std::max(f.loc, defs[m].loc);
    f.args = std::max(f.args, defs[m].args);
  }
  f.facets = core::compute_facets(defs, members);
  f.pass = core::PASS_TYPE3;
  f.kind = core::pick_representative_kind(defs, members);
  f.thickness = core::compute_thickness(defs, members, group.min_sim, f.loc, f.args);
  // The group's weakest pair decides the severity: a min_sim of 0.92 gives Error, 0.85 gives
  // Warning.
  f.severity = group.min_sim >= 0.9 ? core::Severity::Error : core::Severity::Warning;
  return f;
}

std::vector<Finding> type3_pass(std::span<const Def> defs, double type3_theta, core::GpuMode gpu) {
  const Type3Selection selection = select_type3_defs(defs);
  // With fewer than two entries no pair exists, so grouping is skipped.
  if (selection.lines.size() < 2) return {};
  const std::vector<Type3Group> groups =
      find_type3_groups(selection.lines, selection.names, type3_theta, gpu);
  // Findings are independent of each other: built on the pool, kept in group order.
  std::vector<Finding> out(groups.size());
  // Each index writes only its own slot of out, so the findings keep the groups' order.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, groups.size(), 16), [&](const auto& r) {
    for (size_t g = r.begin(); g != r.end(); ++g)
      out[g] = build_type3_finding(groups[g], selection, defs);
  });
  return out;
}

}  // namespace quorvel::passes

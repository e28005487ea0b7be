// Pass 1: duplicates among definitions that share a kind and a name.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "kelvane/engine.h"

namespace quorvel::passes {

// One (kind, name) group: the positions of its definitions, ascending.
struct NameGroup {
  std::string_view kind_id;
  std::string_view name;
  std::vector<size_t> indices;
};

// Findings of pass "name": body kinds are clustered by canonical text at `threshold`; kinds
// without a body by source text at 0, so each kept group is one finding graded by how alike its
// members are. Groups larger than `max_name_group` are skipped. Findings come in group order,
// then cluster order; the result does not depend on the number of threads.
std::vector<core::Finding> name_pass(std::span<const core::Def> defs, double threshold,
                                     double error_threshold, size_t min_size,
                                     std::optional<size_t> max_name_group,
                                     const kelvane::Engine& engine);

// The (kind id, name) groups of at least two members and at most `max_name_group`, ordered by
// kind id, then name, as bytes; each group's positions ascend.
std::vector<NameGroup> name_groups(std::span<const core::Def> defs,
                                   std::optional<size_t> max_name_group);

struct NamePassContext {
  std::span<const core::Def> defs;
  const kelvane::Engine& engine;
  double threshold;
  double error_threshold;
  size_t min_size;
};

std::vector<core::Finding> cluster_name_group_job(const NamePassContext& ctx,
                                                  const NameGroup& group);

std::vector<std::string_view> canonical_texts_of(std::span<const size_t> indices,
                                                 std::span<const core::Def> defs);
std::vector<std::string_view> orig_texts_of(std::span<const size_t> indices,
                                            std::span<const core::Def> defs);

// ERROR at `error_threshold` and above, else WARNING (also for NaN).
std::vector<core::Finding> build_name_findings(std::vector<kelvane::RoCluster>&& clusters,
                                               const NameGroup& group,
                                               std::span<const core::Def> defs, size_t min_size,
                                               double error_threshold);

// ERROR at `error_threshold` and above, WARNING at `threshold` and above, else INFO.
std::vector<core::Finding> build_graded_name_findings(std::vector<kelvane::RoCluster>&& clusters,
                                                      const NameGroup& group,
                                                      std::span<const core::Def> defs,
                                                      size_t min_size, double threshold,
                                                      double error_threshold);

}  // namespace quorvel::passes

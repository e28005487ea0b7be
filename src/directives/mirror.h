// Mirrored source trees: vendored copies, forks and fixture snapshots whose
// files pair up with same-named files in a parallel source root.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/finding.h"
#include "report/inferred_directive.h"

namespace quorvel::directives {

// How strongly a directory text looks like a copy (fixtures, tests, vendored,
// util, extensions): 0 for an ordinary source directory, at most 29.
unsigned path_vendor_score(std::string_view dir);

// At most five suppressions, the largest mirrored trees first.
std::vector<report::InferredDirective> detect_mirror_trees(std::span<const core::Finding> findings,
                                                           std::string_view repo_root);

}  // namespace quorvel::directives

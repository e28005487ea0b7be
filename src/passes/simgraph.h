// Connected components of a similarity graph: pairwise edges become groups.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace quorvel::passes {

using Edge = std::pair<size_t, size_t>;

// The components of the nodes 0..n-1 that carry at least one edge, each ascending; isolated
// nodes are in none. Components come ordered by their smallest node, so the result depends on
// the partition only, never on the order or repetition of the edges. Every endpoint must be
// below n.
std::vector<std::vector<size_t>> connected_components(size_t n, std::span<const Edge> edges);

}  // namespace quorvel::passes

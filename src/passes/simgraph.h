// Connected components of a similarity graph: pairwise edges become groups.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "kelvane/concurrent_sets.h"

namespace quorvel::passes {

using Edge = std::pair<size_t, size_t>;

// The components of the nodes 0..n-1 that carry at least one edge, each ascending; isolated
// nodes are in none. Components come ordered by their smallest node, so the result depends on
// the partition only, never on the order or repetition of the edges. Every endpoint must be
// below n.
std::vector<std::vector<size_t>> connected_components(size_t n, std::span<const Edge> edges);

// The same components built up edge by edge, from several threads at once, without holding
// the edges: for graphs whose edges come from a search as it finds them and are too many to
// keep. As the partition alone decides the result, the order in which the threads link nodes
// changes nothing.
class SharedForest {
 public:
  explicit SharedForest(size_t n) : n_(n), sets_(n) {}

  // Puts a and b in one component. Both must be below n; linking a node to itself marks
  // nothing.
  void link(size_t a, size_t b);

  // True when a and b are in one component already; false may be out of date at once when
  // other threads are linking (and is not looked up again, as it only costs the caller a
  // needless check). Asked far more often than anything is linked, so kept inline.
  bool linked(size_t a, size_t b) {
    if (a >= n_ || b >= n_) endpoint_out_of_range();
    return sets_.find(a) == sets_.find(b);
  }

  // The components of two or more nodes, as connected_components gives them for the edges
  // linked (none a node to itself). Call once every link has returned.
  std::vector<std::vector<size_t>> components();

 private:
  [[noreturn]] static void endpoint_out_of_range();

  size_t n_;
  kelvane::ConcurrentSets sets_;
};

}  // namespace quorvel::passes

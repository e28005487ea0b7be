// Connected components of a similarity graph: pairwise edges become groups.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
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

// The same components built up edge by edge, from several threads at once, without holding
// the edges: for graphs whose edges come from a search as it finds them and are too many to
// keep. As the partition alone decides the result, the order in which the threads link nodes
// changes nothing.
class SharedForest {
 public:
  explicit SharedForest(size_t n);

  // Puts a and b in one component. Both must be below n; linking a node to itself marks
  // nothing.
  void link(size_t a, size_t b);

  // True when a and b are in one component already; false may be out of date at once when
  // other threads are linking. Asked far more often than anything is linked, so kept inline.
  bool linked(size_t a, size_t b) {
    if (a >= n_ || b >= n_) endpoint_out_of_range();
    return root(a) == root(b);
  }

  // The components of two or more nodes, as connected_components gives them for the edges
  // linked (none a node to itself). Call once every link has returned.
  std::vector<std::vector<size_t>> components() const;

 private:
  [[noreturn]] static void endpoint_out_of_range();

  // Halves the path on the way up. Every parent only ever moves down to an ancestor of the old
  // one, so a stale read still names an ancestor and the walk ends at a root all the same.
  size_t root(size_t x) {
    for (;;) {
      size_t p = parent_[x].load(std::memory_order_relaxed);
      if (p == x) return x;
      const size_t g = parent_[p].load(std::memory_order_relaxed);
      if (g == p) return p;
      parent_[x].compare_exchange_weak(p, g, std::memory_order_relaxed);
      x = g;
    }
  }

  size_t n_;
  // A node's parent is never above it, so the links cannot form a cycle whichever thread wins
  // a race; a root is its own parent.
  std::unique_ptr<std::atomic<size_t>[]> parent_;
};

}  // namespace quorvel::passes

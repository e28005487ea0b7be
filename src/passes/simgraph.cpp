#include "passes/simgraph.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quorvel::passes {
namespace {

[[noreturn]] void abort_out_of_range() {
  std::fputs("quorvel: internal error: graph edge endpoint out of range\n", stderr);
  std::abort();
}

size_t find_root(std::vector<size_t>& parent, size_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Per node its root, or SIZE_MAX for a node left out, to the member lists: walking the nodes
// upwards opens each component at its smallest node and fills every member list in ascending
// order.
template <typename RootOf>
std::vector<std::vector<size_t>> collect_components(size_t n, RootOf&& root_of) {
  std::vector<size_t> slot_of_root(n, SIZE_MAX);
  std::vector<std::vector<size_t>> components;
  for (size_t i = 0; i < n; ++i) {
    const size_t r = root_of(i);
    if (r == SIZE_MAX) continue;
    if (slot_of_root[r] == SIZE_MAX) {
      slot_of_root[r] = components.size();
      components.emplace_back();
    }
    components[slot_of_root[r]].push_back(i);
  }
  return components;
}

}  // namespace

void SharedForest::endpoint_out_of_range() {
  abort_out_of_range();
}

std::vector<std::vector<size_t>> connected_components(size_t n, std::span<const Edge> edges) {
  std::vector<size_t> parent(n);
  for (size_t i = 0; i < n; ++i) parent[i] = i;
  std::vector<uint8_t> touched(n, 0);
  for (const auto& [a, b] : edges) {
    if (a >= n || b >= n) abort_out_of_range();
    touched[a] = 1;
    touched[b] = 1;
    const size_t ra = find_root(parent, a);
    const size_t rb = find_root(parent, b);
    if (ra != rb) parent[ra] = rb;
  }
  return collect_components(n,
                            [&](size_t i) { return touched[i] ? find_root(parent, i) : SIZE_MAX; });
}

SharedForest::SharedForest(size_t n) : n_(n), parent_(new std::atomic<size_t>[n]) {
  for (size_t i = 0; i < n; ++i) parent_[i].store(i, std::memory_order_relaxed);
}

void SharedForest::link(size_t a, size_t b) {
  if (a >= n_ || b >= n_) endpoint_out_of_range();
  for (;;) {
    a = root(a);
    b = root(b);
    if (a == b) return;
    // The larger root goes under the smaller, and only while it is still a root: a thread that
    // loses the race finds the new roots and tries again.
    if (a < b) std::swap(a, b);
    size_t expected = a;
    if (parent_[a].compare_exchange_strong(expected, b, std::memory_order_acq_rel)) return;
  }
}

std::vector<std::vector<size_t>> SharedForest::components() const {
  // A parent is below its node, so walking the nodes upwards meets every parent's root before
  // the node: each root is read in one step, however deep the trees. A node in a tree of its
  // own (no parent, no child) is left out.
  std::vector<size_t> root_of(n_);
  std::vector<uint8_t> has_child(n_, 0);
  for (size_t i = 0; i < n_; ++i) {
    const size_t p = parent_[i].load(std::memory_order_relaxed);
    root_of[i] = p == i ? i : root_of[p];
    if (p != i) has_child[p] = 1;
  }
  return collect_components(
      n_, [&](size_t i) { return root_of[i] == i && !has_child[i] ? SIZE_MAX : root_of[i]; });
}

}  // namespace quorvel::passes

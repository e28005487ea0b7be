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

void SharedForest::link(size_t a, size_t b) {
  if (a >= n_ || b >= n_) endpoint_out_of_range();
  sets_.join(a, b);
}

std::vector<std::vector<size_t>> SharedForest::components() {
  // A node alone in its set (a root that no other node reaches) is left out.
  std::vector<size_t> root_of(n_);
  std::vector<uint8_t> has_member(n_, 0);
  for (size_t i = 0; i < n_; ++i) {
    root_of[i] = sets_.find(i);
    if (root_of[i] != i) has_member[root_of[i]] = 1;
  }
  return collect_components(
      n_, [&](size_t i) { return root_of[i] == i && !has_member[i] ? SIZE_MAX : root_of[i]; });
}

}  // namespace quorvel::passes

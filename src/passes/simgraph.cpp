#include "passes/simgraph.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quorvel::passes {
namespace {

size_t find_root(std::vector<size_t>& parent, size_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

}  // namespace

std::vector<std::vector<size_t>> connected_components(size_t n, std::span<const Edge> edges) {
  std::vector<size_t> parent(n);
  for (size_t i = 0; i < n; ++i) parent[i] = i;
  std::vector<uint8_t> touched(n, 0);
  for (const auto& [a, b] : edges) {
    if (a >= n || b >= n) {
      std::fputs("quorvel: internal error: graph edge endpoint out of range\n", stderr);
      std::abort();
    }
    touched[a] = 1;
    touched[b] = 1;
    const size_t ra = find_root(parent, a);
    const size_t rb = find_root(parent, b);
    if (ra != rb) parent[ra] = rb;
  }
  // Walking the nodes upwards opens each component at its smallest node and fills every
  // member list in ascending order.
  std::vector<size_t> slot_of_root(n, SIZE_MAX);
  std::vector<std::vector<size_t>> components;
  for (size_t i = 0; i < n; ++i) {
    if (!touched[i]) continue;
    const size_t r = find_root(parent, i);
    if (slot_of_root[r] == SIZE_MAX) {
      slot_of_root[r] = components.size();
      components.emplace_back();
    }
    components[slot_of_root[r]].push_back(i);
  }
  return components;
}

}  // namespace quorvel::passes

#include "passes/simgraph.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel::passes {
namespace {

using Components = std::vector<std::vector<size_t>>;

TEST(ConnectedComponents, Partitions) {
  struct Case {
    size_t n;
    std::vector<Edge> edges;
    Components expected;
  } cases[] = {
      {0, {}, {}},
      {5, {}, {}},  // isolated nodes are in no component
      {6, {{2, 5}, {0, 3}}, {{0, 3}, {2, 5}}},
      {4, {{0, 1}, {1, 2}, {2, 3}}, {{0, 1, 2, 3}}},
      {4, {{2, 3}, {1, 2}, {0, 1}}, {{0, 1, 2, 3}}},
      {4, {{0, 1}, {1, 2}, {2, 3}, {0, 1}, {1, 2}, {2, 3}}, {{0, 1, 2, 3}}},
      {5, {{4, 1}, {1, 0}}, {{0, 1, 4}}},
      {3, {{1, 1}}, {{1}}},  // a self-loop touches its node
      // Union direction makes 9 the root of the first component; order stays by smallest node.
      {10, {{7, 9}, {0, 8}, {8, 9}, {3, 4}}, {{0, 7, 8, 9}, {3, 4}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connected_components(c.n, c.edges), c.expected) << "n=" << c.n;
  }
}

TEST(ConnectedComponents, EdgeOrderDoesNotMatter) {
  std::vector<Edge> edges;
  for (size_t i = 0; i < 200; ++i) edges.emplace_back((i * 37) % 300, (i * 91 + 5) % 300);
  const Components forward = connected_components(300, edges);
  std::reverse(edges.begin(), edges.end());
  EXPECT_EQ(connected_components(300, edges), forward);
  for (Edge& e : edges) std::swap(e.first, e.second);
  EXPECT_EQ(connected_components(300, edges), forward);
}

TEST(ConnectedComponentsDeathTest, EndpointOutOfRange) {
  const std::vector<Edge> edges = {{0, 3}};
  EXPECT_DEATH(connected_components(3, edges), "out of range");
}

}  // namespace
}  // namespace quorvel::passes

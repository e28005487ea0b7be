#include "passes/simgraph.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <random>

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
  SharedForest forest(3);
  EXPECT_DEATH(forest.link(3, 0), "out of range");
}

Components linked_one_by_one(size_t n, const std::vector<Edge>& edges) {
  SharedForest forest(n);
  for (const auto& [a, b] : edges) forest.link(a, b);
  for (const auto& [a, b] : edges) EXPECT_TRUE(forest.linked(a, b)) << a << "," << b;
  return forest.components();
}

TEST(SharedForest, SameComponentsAsTheEdgeList) {
  const std::vector<std::pair<size_t, std::vector<Edge>>> cases = {
      {0, {}},
      {5, {}},
      {6, {{2, 5}, {0, 3}}},
      {4, {{2, 3}, {1, 2}, {0, 1}}},
      {5, {{4, 1}, {1, 0}, {4, 1}}},
      {10, {{7, 9}, {0, 8}, {8, 9}, {3, 4}}},
      // Each node linked to the one below it, from the top: the deepest chain linking can make.
      {8, {{7, 6}, {6, 5}, {5, 4}, {4, 3}, {3, 2}, {2, 1}, {1, 0}}},
  };
  for (const auto& [n, edges] : cases) {
    EXPECT_EQ(linked_one_by_one(n, edges), connected_components(n, edges)) << "n=" << n;
  }
  // Linking a node to itself marks nothing, unlike a self-loop edge.
  EXPECT_EQ(linked_one_by_one(3, {{1, 1}}), Components{});
}

// Threads linking the edges of a random graph in whatever order they get to them end with
// the partition of the edge list.
TEST(SharedForest, ThreadsLinkingAtOnceGiveThePartition) {
  std::mt19937_64 rng(3);
  const size_t n = 20000;
  std::vector<Edge> edges;
  for (size_t k = 0; k < 16000; ++k) {
    // Near neighbours: long chains and components of many sizes.
    const size_t a = rng() % n, b = (a + 1 + rng() % 20) % n;
    edges.emplace_back(a, b);
  }
  const Components want = connected_components(n, edges);
  for (int round = 0; round < 3; ++round) {
    SharedForest forest(n);
    tbb::task_arena(8).execute([&] {
      tbb::parallel_for(size_t{0}, edges.size(),
                        [&](size_t k) { forest.link(edges[k].first, edges[k].second); });
    });
    EXPECT_EQ(forest.components(), want);
  }
  EXPECT_GT(want.size(), 100u);
  EXPECT_GT(std::ranges::max(want, {}, &std::vector<size_t>::size).size(), 100u);
}

}  // namespace
}  // namespace quorvel::passes

#include "kelvane/concurrent_sets.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <random>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

// The sets of a sequential union-find over the same links, as each element's least member.
std::vector<size_t> least_members(size_t n, const std::vector<std::pair<size_t, size_t>>& links) {
  std::vector<size_t> up(n);
  for (size_t i = 0; i < n; ++i) up[i] = i;
  auto find = [&](size_t x) {
    while (up[x] != x) x = up[x];
    return x;
  };
  for (auto [a, b] : links) {
    const size_t ra = find(a), rb = find(b);
    if (ra != rb) up[std::max(ra, rb)] = std::min(ra, rb);
  }
  std::vector<size_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = find(i);
  return out;
}

TEST(ConcurrentSets, JoinsFromManyThreadsGiveTheSetsOfJoiningInTurn) {
  std::mt19937_64 rng(5);
  tbb::task_arena many(8);
  for (size_t n : {size_t{2}, size_t{50}, size_t{5000}}) {
    std::vector<std::pair<size_t, size_t>> links;
    for (size_t k = 0; k < n * 3 / 4; ++k) links.emplace_back(rng() % n, rng() % n);
    ConcurrentSets sets(n);
    many.execute([&] {
      tbb::parallel_for(size_t{0}, links.size(), [&](size_t k) {
        sets.join(links[k].first, links[k].second);
        EXPECT_TRUE(sets.same(links[k].first, links[k].second));
      });
    });
    // Every root is the least member of its set: roots are hooked under lower numbers only.
    std::vector<size_t> roots(n);
    for (size_t i = 0; i < n; ++i) roots[i] = sets.find(i);
    EXPECT_EQ(roots, least_members(n, links)) << n;
  }
}

}  // namespace
}  // namespace kelvane

#include "kelvane/assembly.h"

#include <gtest/gtest.h>

#include <random>

#include "test_util.h"

namespace kelvane {
namespace {

using testing_util::code_points;

// `column_slots` above 0 takes the pairs column by column, each index built for its column.
std::vector<RoCluster> assemble(const Sequences& seqs, std::vector<RatioEdge> edges,
                                size_t column_slots = 0) {
  MatcherCache cache(seqs);
  return assemble_clusters(seqs.size(), std::move(edges), seqs, cache, kDefaultPairBlock, nullptr,
                           column_slots);
}

TEST(AssembleClusters, SmallCases) {
  const Sequence a10(10, 'a'), b10(10, 'b');
  const Sequence ab = code_points("aaaaabbbbb");
  struct Case {
    const char* name;
    Sequences seqs;
    std::vector<RatioEdge> edges;
    std::vector<RoCluster> want;
  };
  const Case cases[] = {
      {"no edges", {a10, b10}, {}, {}},
      // 0 and 2 share nothing: the chain's minimum falls below any threshold.
      {"chain", {a10, ab, b10}, {{0, 1, {}}, {1, 2, {}}}, {{{0, 1, 2}, 0.0}}},
      {"known ratio is taken as is", {a10, b10}, {{0, 1, 0.25}}, {{{0, 1}, 0.25}}},
      // The true ratio of 0 and 1 is 0.0: a known pair is never computed again.
      {"known ratio beside missing pairs",
       {a10, b10, ab},
       {{0, 1, 0.25}, {1, 2, {}}},
       {{{0, 1, 2}, 0.25}}},
      {"unknown ratio is computed", {a10, ab}, {{0, 1, {}}}, {{{0, 1}, 0.5}}},
      {"two empty", {{}, {}}, {{0, 1, {}}}, {{{0, 1}, 1.0}}},
      {"one empty", {{}, a10}, {{0, 1, {}}}, {{{0, 1}, 0.0}}},
      {"identical", {ab, ab}, {{0, 1, {}}}, {{{0, 1}, 1.0}}},
      {"sorted by first member",
       {a10, a10, a10, a10, a10, a10, a10, a10, a10, a10},
       {{5, 9, {}}, {2, 7, {}}},
       {{{2, 7}, 1.0}, {{5, 9}, 1.0}}},
  };
  for (const Case& c : cases) {
    for (size_t slots : {0, 1, 3}) {
      EXPECT_EQ(assemble(c.seqs, c.edges, slots), c.want) << c.name << ", slots " << slots;
    }
  }
}

TEST(AssembleClusters, MinimumIsExactOverAllMemberPairsAt31And32Tasks) {
  std::mt19937_64 rng(4);
  // A path of k items gives k(k-1)/2 member pairs; 8 items give 28, so add
  // a second cluster of 3 items (3 pairs) or of 3 items plus one of 2.
  for (size_t extra : {0u, 1u}) {
    Sequences seqs;
    std::vector<RatioEdge> edges;
    auto add_path = [&](size_t k) {
      const Sequence base = testing_util::random_sequence(rng, {1, 2, 3, 4}, 40);
      const size_t first = seqs.size();
      for (size_t x = 0; x < k; ++x)
        seqs.push_back(testing_util::mutate(rng, base, {1, 2, 3, 4}, x * 3));
      for (size_t x = first; x + 1 < seqs.size(); ++x) edges.push_back({x, x + 1, {}});
    };
    add_path(8);
    add_path(3);
    if (extra) add_path(2);
    const size_t tasks = 28 + 3 + extra;
    ASSERT_TRUE(tasks == 31 || tasks == 32);
    for (size_t slots : {0, 1, 3}) {
      const auto got = assemble(seqs, edges, slots);
      ASSERT_EQ(got.size(), 2 + extra);
      for (const RoCluster& c : got) {
        double lowest = 1.0;
        for (size_t x = 0; x < c.members.size(); ++x) {
          for (size_t y = x + 1; y < c.members.size(); ++y) {
            lowest = std::min(lowest, plain::ratio(seqs[c.members[x]], seqs[c.members[y]]));
          }
        }
        EXPECT_EQ(c.min_ratio, lowest) << "tasks " << tasks << ", slots " << slots;
      }
    }
  }
}

}  // namespace
}  // namespace kelvane

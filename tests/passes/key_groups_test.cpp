/*
 * Checks group_positions_by_key, which gathers the positions sharing a key into one group per key
 * and drops positions without a key. Results are checked against a std::map built by hand, with
 * positions ascending inside each group. A size floor may only drop groups, never reorder the
 * rest. Running in a one-thread task arena must give the same groups in the same order.
 */
#include "passes/key_groups.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <map>
#include <string>

namespace quorvel::passes {
namespace {

using Groups = std::map<std::string, std::vector<size_t>>;

Groups as_map(const std::vector<KeyGroup<std::string_view>>& groups) {
  Groups out;
  for (const auto& g : groups) {
    // A key appearing in two groups would fail here instead of being merged silently.
    EXPECT_TRUE(out.emplace(std::string(g.key), g.positions).second) << "key twice: " << g.key;
  }
  return out;
}

// Keys over several blocks of positions, many repeated, some left out.
std::vector<std::optional<std::string>> generated_keys(size_t n) {
  std::vector<std::optional<std::string>> keys(n);
  uint64_t state = 7;
  for (size_t i = 0; i < n; ++i) {
    // A fixed-seed linear congruential step, so every run sees the same keys; the high bits give
    // r.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const uint64_t r = state >> 33;
    // About one position in eleven gets no key and must appear in no group.
    if (r % 11 == 0) continue;
    keys[i] = "key-" + std::to_string(r % 997) + std::string(r % 5, 'x');
  }
  return keys;
}

std::vector<KeyGroup<std::string_view>> grouped(const std::vector<std::optional<std::string>>& keys,
                                                size_t min_positions = 1) {
  return group_positions_by_key<std::string_view>(
      keys.size(),
      [&](size_t i) -> std::optional<std::string_view> {
        // A missing key becomes nullopt, which tells the grouping to skip that position.
        if (!keys[i]) return std::nullopt;
        return std::string_view(*keys[i]);
      },
      HashKey{}, min_positions);
}

// With a floor on the group size, the small groups are left out and the others come as they
// would without it, in the same order.
TEST(KeyGroups, MatchesAnOrderedMapAndIgnoresTheWorkers) {
  const auto keys = generated_keys(20000);
  const auto unfiltered = grouped(keys);
  for (size_t min_positions : {1, 2, 21, 30}) {
    SCOPED_TRACE(min_positions);
    Groups expected;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i]) expected[*keys[i]].push_back(i);
    }
    // The reference drops groups smaller than the floor, so a floor of 1 keeps every group.
    std::erase_if(expected, [&](const auto& g) { return g.second.size() < min_positions; });
    const auto all = grouped(keys, min_positions);
    EXPECT_EQ(as_map(all), expected);  // positions ascending within each group
    std::vector<std::string_view> kept_order;
    for (const auto& g : unfiltered) {
      if (g.positions.size() >= min_positions) kept_order.push_back(g.key);
    }
    ASSERT_EQ(all.size(), kept_order.size());
    // The kept groups come in the same order as in the unfiltered run.
    for (size_t g = 0; g < all.size(); ++g) EXPECT_EQ(all[g].key, kept_order[g]);

    std::vector<KeyGroup<std::string_view>> single;
    tbb::task_arena one(1);
    // One worker thread must give the same keys, positions and order as the default pool.
    one.execute([&] { single = grouped(keys, min_positions); });
    ASSERT_EQ(single.size(), all.size());
    for (size_t g = 0; g < all.size(); ++g) {
      EXPECT_EQ(single[g].key, all[g].key);
      EXPECT_EQ(single[g].positions, all[g].positions);
    }
  }
}

TEST(KeyGroups, EmptyAndAllLeftOut) {
  EXPECT_TRUE(grouped({}).empty());
  // 5000 positions, all without a key, give no groups.
  EXPECT_TRUE(grouped(std::vector<std::optional<std::string>>(5000)).empty());
}

TEST(KeyGroups, PairKeysDifferInEitherHalf) {
  using Key = std::pair<std::string_view, std::string_view>;
  // ("functions", "f") and ("functionsf", "") spell the same bytes end to end but must stay apart,
  // so the pair is compared half by half.
  const std::vector<Key> keys = {{"functions", "f"},
                                 {"methods", "f"},
                                 {"functions", "f"},
                                 {"functions", "g"},
                                 {"functionsf", ""}};
  const auto groups =
      group_positions_by_key<Key>(keys.size(), [&](size_t i) { return std::optional(keys[i]); });
  std::map<Key, std::vector<size_t>> got;
  for (const auto& g : groups) got[g.key] = g.positions;
  const std::map<Key, std::vector<size_t>> expected = {{{"functions", "f"}, {0, 2}},
                                                       {{"methods", "f"}, {1}},
                                                       {{"functions", "g"}, {3}},
                                                       {{"functionsf", ""}, {4}}};
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace quorvel::passes

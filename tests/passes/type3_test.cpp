#include "passes/type3.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <string>

namespace quorvel::passes {
namespace {

using Lines = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

std::vector<Type3Group> find(const Lines& lines, const Names& names, double theta) {
  return find_type3_groups(lines, names, theta, core::GpuMode::Off);
}

std::vector<std::vector<size_t>> members_of(const std::vector<Type3Group>& groups) {
  std::vector<std::vector<size_t>> out;
  for (const auto& g : groups) out.push_back(g.members);
  return out;
}

// Lines a = 1, b = 2 shared, c = 3 against d = 4: with N = 6 the shared lines weigh 2 ln 3, the
// others 2 ln 6 (the '=' is in every line and weighs nothing).
TEST(Type3Groups, WeightsByTokenRarity) {
  const Lines lines = {{"a = 1", "b = 2", "c = 3"}, {"a = 1", "b = 2", "d = 4"}};
  const double l3 = std::log(3.0), l6 = std::log(6.0);
  const double expected = 2 * l3 * l3 / (2 * l3 * l3 + l6 * l6);
  const auto groups = find(lines, {"f", "g"}, 0.4);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members, (std::vector<size_t>{0, 1}));
  EXPECT_NEAR(groups[0].min_sim, expected, 1e-12);
  EXPECT_TRUE(find(lines, {"f", "g"}, 0.43).empty());
}

// A repeated line counts once per occurrence in its function's weight.
TEST(Type3Groups, RepeatedLines) {
  const Lines lines = {{"a", "a", "b"}, {"a", "b", "c"}};
  const double l2 = std::log(2.0), l3 = std::log(3.0), l6 = std::log(6.0);
  const double expected = (2 * l2 * l2 + l3 * l3) / (std::sqrt(4 * l2 * l2 + l3 * l3) *
                                                     std::sqrt(l2 * l2 + l3 * l3 + l6 * l6));
  const auto groups = find(lines, {"f", "g"}, 0.5);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_NEAR(groups[0].min_sim, expected, 1e-12);
}

TEST(Type3Groups, TooFewFunctions) {
  EXPECT_TRUE(find({}, {}, 0.1).empty());
  EXPECT_TRUE(find({{"a = 1", "b = 2", "c = 3"}}, {"f"}, 0.1).empty());
}

// Only the "t q" lines weigh anything (t is in every line): each vector is one non-zero entry,
// so the cosine is exactly 1.
TEST(Type3Groups, SimilarityMustExceedTheta) {
  const Lines lines = {{"t", "t t", "t q"}, {"t", "t  t t", "t q"}};
  EXPECT_TRUE(find(lines, {"f", "g"}, 1.0).empty());
  const auto groups = find(lines, {"f", "g"}, 0.99);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].min_sim, 1.0);
}

// A function whose lines all weigh nothing has no direction and joins no group.
TEST(Type3Groups, ZeroVectorJoinsNothing) {
  const Lines lines = {{"t", "t t", " "}, {"t", "t t", "t q"}, {"t", "t t t", "t q"}};
  EXPECT_EQ(members_of(find(lines, {"z", "f", "g"}, 0.5)),
            (std::vector<std::vector<size_t>>{{1, 2}}));
}

TEST(Type3Groups, NamesAndIdenticalLines) {
  const std::vector<std::string> shared = {"a = 1", "b = 2", "c = 3"};
  const std::vector<std::string> edited = {"a = 1", "b = 2", "c = 3", "d = 4"};
  struct Case {
    Lines lines;
    Names names;
    std::vector<std::vector<size_t>> groups;
  } cases[] = {
      // One name and one line list: a single class, never a group by itself.
      {{shared, shared}, {"f", "f"}, {}},
      // Identical lines under different names are not linked to each other...
      {{shared, shared}, {"f", "g"}, {}},
      // ...but both join through a third function, duplicates included.
      {{shared, shared, edited}, {"f", "g", "h"}, {{0, 1, 2}}},
      {{shared, edited, shared}, {"f", "h", "f"}, {{0, 1, 2}}},
      // A name and its async twin are one function written twice.
      {{shared, edited}, {"f", "af"}, {}},
      {{shared, edited}, {"aget", "get"}, {}},
      {{shared, edited}, {"f", "g"}, {{0, 1}}},
      {{shared, edited}, {"f", "aaf"}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(members_of(find(c.lines, c.names, 0.5)), c.groups) << c.names[0] << "," << c.names[1];
  }
}

TEST(Type3Groups, IdenticalVectorsTakePartInTheMinimum) {
  const std::vector<std::string> shared = {"a = 1", "b = 2", "c = 3"};
  const std::vector<std::string> edited = {"a = 1", "b = 2", "c = 3", "d = 4"};
  const auto groups = find({shared, shared, edited}, {"f", "g", "h"}, 0.5);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_LT(groups[0].min_sim, 0.99);  // f-h, not the f-g pair of 1
  EXPECT_GT(groups[0].min_sim, 0.5);
}

// a-b and b-c are linked, a and c share nothing: one group whose minimum is the a-c cosine.
TEST(Type3Groups, ChainMinimumFallsBelowTheta) {
  const Lines lines = {
      {"p1", "p2", "p3", "p4"}, {"p3", "p4", "p5", "p6"}, {"p5", "p6", "p7", "p8"}};
  const auto groups = find(lines, {"a", "b", "c"}, 0.4);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(groups[0].min_sim, 0.0);
  EXPECT_TRUE(find({lines[0], lines[2]}, {"a", "c"}, 0.0).empty());
}

TEST(Type3Groups, GroupsComeInOrderOfFirstMember) {
  const Lines lines = {{"x = 1", "x = 2", "x = 3"},
                       {"y = 1", "y = 2", "y = 3", "y = 4"},
                       {"x = 1", "x = 2", "x = 3", "x = 9"},
                       {"y = 1", "y = 2", "y = 3"}};
  EXPECT_EQ(members_of(find(lines, {"a", "b", "c", "d"}, 0.5)),
            (std::vector<std::vector<size_t>>{{0, 2}, {1, 3}}));
}

// A group of 200: every function holds three common lines and one line of its own, function 150
// two of its own, so its pairs are the least alike. Large groups take their minimum on the pool.
TEST(Type3Groups, LargeGroupMinimumIsTheLeastAlikePair) {
  Lines lines;
  Names names;
  for (int i = 0; i < 200; ++i) {
    lines.push_back({"common_a", "common_b", "common_c", "u_" + std::to_string(i)});
    if (i == 150) lines.back().push_back("v_150");
    names.push_back("f" + std::to_string(i));
  }
  const double c = std::log(801.0 / 200.0), u = std::log(801.0);
  const double expected =
      3 * c * c / (std::sqrt(3 * c * c + 2 * u * u) * std::sqrt(3 * c * c + u * u));
  const auto groups = find(lines, names, 0.05);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members.size(), 200u);
  EXPECT_NEAR(groups[0].min_sim, expected, 1e-12);
  std::vector<Type3Group> single;
  tbb::task_arena one(1);
  one.execute([&] { single = find(lines, names, 0.05); });
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].min_sim, groups[0].min_sim);
}

// Families of near-copies whose members interleave: within a family every pair is alike, so
// the join meets far more pairs than the groups need. The groups are the families, with their
// copies, and come out the same, to the bit, on one thread and on many.
TEST(Type3Groups, FamiliesOfNearCopiesOnOneThreadAndMany) {
  constexpr size_t kFamilies = 5, kSize = 400;
  Lines lines;
  Names names;
  std::vector<std::vector<size_t>> families(kFamilies);
  for (size_t i = 0; i < kFamilies * kSize; ++i) {
    const std::string f = std::to_string(i % kFamilies);
    // Every fourth member repeats the one before it under its name: a copy in its class.
    const size_t own = i % 4 == 3 ? i - kFamilies : i;
    lines.push_back(
        {"fam" + f + " = a", "fam" + f + " = b", "fam" + f + " = c", "u = " + std::to_string(own)});
    names.push_back("f" + std::to_string(own));
    families[i % kFamilies].push_back(i);
  }
  std::vector<Type3Group> one, many;
  tbb::task_arena(1).execute([&] { one = find(lines, names, 0.1); });
  tbb::task_arena(8).execute([&] { many = find(lines, names, 0.1); });
  EXPECT_EQ(members_of(one), families);
  ASSERT_EQ(members_of(many), families);
  for (size_t g = 0; g < kFamilies; ++g) {
    EXPECT_EQ(one[g].min_sim, many[g].min_sim);
    EXPECT_GT(one[g].min_sim, 0.1);
    EXPECT_LT(one[g].min_sim, 1.0);
  }
}

TEST(Type3GroupsDeathTest, NeedsANamePerFunction) {
  const Lines lines = {{"a", "b", "c"}, {"a", "b", "d"}};
  EXPECT_DEATH(find(lines, {"f"}, 0.5), "names");
}

TEST(AsyncTwinName, Cases) {
  EXPECT_TRUE(is_async_twin_name("get", "aget"));
  EXPECT_TRUE(is_async_twin_name("aclose", "close"));
  EXPECT_TRUE(is_async_twin_name("a", ""));
  EXPECT_FALSE(is_async_twin_name("get", "bget"));
  EXPECT_FALSE(is_async_twin_name("get", "get"));
  EXPECT_FALSE(is_async_twin_name("get", "aaget"));
  EXPECT_FALSE(is_async_twin_name("", ""));
}

}  // namespace
}  // namespace quorvel::passes

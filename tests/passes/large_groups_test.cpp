/*
 * Checks count_large_name_groups, which counts definitions by kind and name and keeps the groups
 * that reach a limit. Results are ordered by count descending, then by name bytes, then by kind
 * id.
 */
#include "passes/large_groups.h"

#include <gtest/gtest.h>

#include "make_def.h"

namespace quorvel::passes {
namespace {

using testing::DefSpec;

void add(std::vector<core::Def>& defs, const core::KindSpec& kind, const std::string& name,
         size_t count) {
  for (size_t i = 0; i < count; ++i) {
    DefSpec s;
    s.kind = &kind;
    s.name = name;
    defs.push_back(testing::make_def(s));
  }
}

std::vector<std::tuple<std::string_view, std::string, size_t>> summary(
    const std::vector<LargeNameGroup>& groups) {
  std::vector<std::tuple<std::string_view, std::string, size_t>> out;
  for (const auto& g : groups) out.emplace_back(g.kind->id, g.name, g.count);
  return out;
}

TEST(LargeNameGroups, SelectsAndOrders) {
  std::vector<core::Def> defs;
  add(defs, core::KIND_METHODS, "new", 256);
  // 255 is one below the limit of 256, so the limit is inclusive and this group is dropped.
  add(defs, core::KIND_FUNCTIONS, "helper", 255);  // one short of the limit
  add(defs, core::KIND_FUNCTIONS, "main", 300);
  add(defs, core::KIND_METHODS, "main", 10);  // same name, other kind: counted apart
  add(defs, core::KIND_FUNCTIONS, "default", 256);
  add(defs, core::KIND_FUNCTIONS, "Default", 256);
  add(defs, core::KIND_METHODS, "Default", 256);
  add(defs, core::KIND_CONSTANTS, "Default", 256);
  // main leads with 300; the 256-sized groups follow by name bytes, "Default" < "default" < "new",
  // with the three "Default" kinds in id order.
  const std::vector<std::tuple<std::string_view, std::string, size_t>> expected = {
      {"functions", "main", 300},  {"constants", "Default", 256}, {"functions", "Default", 256},
      {"methods", "Default", 256}, {"functions", "default", 256}, {"methods", "new", 256},
  };
  EXPECT_EQ(summary(count_large_name_groups(defs, 256)), expected);
  // The largest group has 300, so a limit of 301 keeps none.
  EXPECT_TRUE(count_large_name_groups(defs, 301).empty());
  EXPECT_TRUE(count_large_name_groups({}, 256).empty());
}

TEST(LargeNameGroups, KindIsTheFirstCounted) {
  std::vector<core::Def> defs;
  add(defs, core::KIND_FUNCTIONS, "f", 2);
  const auto groups = count_large_name_groups(defs, 2);
  ASSERT_EQ(groups.size(), 1u);
  // The group's kind is the kind of its counted definitions.
  EXPECT_EQ(groups[0].kind, &core::KIND_FUNCTIONS);
}

}  // namespace
}  // namespace quorvel::passes

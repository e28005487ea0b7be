/*
 * Tests renaming locals to numbered placeholders, the test for constant-style names, and control
 * tokens marked with their nesting depth.
 */
#include "core/naming.h"

#include <gtest/gtest.h>

namespace quorvel::core {
namespace {

TEST(Naming, RenameLocalNumbersByFirstRequest) {
  ScopeSet scope{"a", "b"};
  PlaceholderMap map;
  // Numbers follow the order of first request, not the scope's order: b is asked for first and
  // gets _v0.
  EXPECT_EQ(rename_local(map, &scope, "b"), "_v0");
  EXPECT_EQ(rename_local(map, &scope, "a"), "_v1");
  // A name outside the scope stays as written and takes no number; matching is case-sensitive, as
  // B shows below.
  EXPECT_EQ(rename_local(map, &scope, "c"), "c");
  EXPECT_EQ(rename_local(map, &scope, "b"), "_v0");
  EXPECT_EQ(rename_local(map, &scope, "B"), "B");
  EXPECT_EQ(map, (PlaceholderMap{{"b", 0}, {"a", 1}}));
}

TEST(Naming, RenameLocalWithoutScopeLeavesEverything) {
  PlaceholderMap map;
  ScopeSet empty;
  // With no scope or an empty one nothing is renamed and the map stays empty.
  EXPECT_EQ(rename_local(map, nullptr, "x"), "x");
  EXPECT_EQ(rename_local(map, &empty, "x"), "x");
  EXPECT_TRUE(map.empty());
  ScopeSet many;
  for (int i = 0; i < 11; ++i) many.insert("n" + std::to_string(i));
  for (int i = 0; i < 11; ++i) rename_local(map, &many, "n" + std::to_string(i));
  // With eleven scoped names the numbering goes past one digit: n10 is the eleventh requested and
  // gets _v10.
  EXPECT_EQ(rename_local(map, &many, "n10"), "_v10");
}

TEST(Naming, IsConstName) {
  for (const char* yes : {"_", "123", "MAX_SIZE2", "A"}) EXPECT_TRUE(is_const_name(yes)) << yes;
  // An empty string, lowercase letters and capitals outside ASCII do not make a constant name.
  for (const char* no : {"", "Max", "lower", "\xc3\x89T\xc3\x89"}) EXPECT_FALSE(is_const_name(no)) << no;
}

TEST(Naming, ControlToken) {
  EXPECT_EQ(make_control_token(0, "return"), "return");
  EXPECT_EQ(make_control_token(1, "if"), "+if");
  EXPECT_EQ(make_control_token(4, "if"), "++++if");
  // Each depth level adds one plus sign, up to four; depth 7 still gives four.
  EXPECT_EQ(make_control_token(7, "for"), "++++for");
}

}  // namespace
}  // namespace quorvel::core

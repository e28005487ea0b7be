/*
 * Checks lookup in the kind table, a few of the table's field values, and kinds_contain's matching
 * of a requested-kinds list.
 */
#include "core/kind.h"

#include <gtest/gtest.h>

namespace quorvel::core {
namespace {

TEST(Kind, LookupFindsExactlyTheSevenIds) {
  // Every table entry must be found by its own id and come back as the very same entry.
  for (const KindSpec& k : KIND_SPECS) EXPECT_EQ(lookup_kind(k.id), &k);
  EXPECT_EQ(lookup_kind("lenses")->label, "LENSES");
  // Ids match exactly: a singular, a label, a near spelling, the empty string and a padded id all
  // miss.
  for (const char* bad : {"lens", "LENSES", "function", "type_aliases", "", " functions"}) {
    EXPECT_EQ(lookup_kind(bad), nullptr) << bad;
  }
}

TEST(Kind, TableValues) {
  EXPECT_EQ(lookup_kind("type-aliases")->noun_plural, "type aliases");
  EXPECT_EQ(lookup_kind("constants")->section, 0);
  EXPECT_FALSE(lookup_kind("constants")->body);
  EXPECT_TRUE(lookup_kind("classes")->body);
  EXPECT_FALSE(lookup_kind("classes")->fn_like);
  EXPECT_TRUE(lookup_kind("lenses")->fn_like);
  EXPECT_EQ(lookup_kind("lenses")->section, 20);
}

TEST(Kind, KindsContain) {
  // No list and an empty list both hold no kind; matching is exact, so a padded name does not
  // count.
  EXPECT_FALSE(kinds_contain(std::nullopt, "lenses"));
  EXPECT_FALSE(kinds_contain(std::vector<std::string>{}, "lenses"));
  EXPECT_TRUE(kinds_contain(std::vector<std::string>{"functions", "lenses"}, "lenses"));
  EXPECT_FALSE(kinds_contain(std::vector<std::string>{" lenses"}, "lenses"));
}

}  // namespace
}  // namespace quorvel::core

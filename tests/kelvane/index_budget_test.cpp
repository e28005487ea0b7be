#include "kelvane/index_budget.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(ColumnShare, TakesWhatOtherCallsLeftAndAtLeastOneColumn) {
  // A sequence whose build fills a quarter of the budget.
  const size_t longest = kColumnBytes / kBuildBytesPerSymbol / 4;
  {
    const ColumnShare first(longest, 8);
    EXPECT_EQ(first.slots(), 4u);
    // Nothing is left, yet a call always gets a column.
    const ColumnShare second(longest, 8);
    EXPECT_EQ(second.slots(), 1u);
  }
  // Both shares are back: no more than wanted, and a sequence too long for the whole budget
  // still gets its column.
  EXPECT_EQ(ColumnShare(longest, 2).slots(), 2u);
  EXPECT_EQ(ColumnShare(8 * longest, 8).slots(), 1u);
  EXPECT_EQ(ColumnShare(longest, 8).slots(), 4u);
}

}  // namespace
}  // namespace kelvane

// The fixed spellings of the canonical text: quoting, numbers and node notation.
#include "ts_canon/canon_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ts_canon {
namespace {

TEST(TsCanonText, QuotingEscapesControlsQuotesAndBackslashesOnly) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", "''"},
      {std::string_view("a\t\0'\\", 5), R"('a\t\x00\'\\')"},
      {"\n\r", R"('\n\r')"},
      {"\x01\x1b\x1f", R"('\x01\x1b\x1f')"},
      // Double quotes, DEL and non-ASCII letters pass through as they are.
      {"\"\x7f\xc3\xa9\xe2\x82\xac", "'\"\x7f\xc3\xa9\xe2\x82\xac'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_ts_str(c.in), c.out) << c.in;
}

TEST(TsCanonText, NumbersAreShortestRoundTripDigitsWithoutExponent) {
  const struct {
    double in;
    std::string_view out;
  } cases[] = {
      {5, "5"},
      {31, "31"},
      {1000, "1000"},
      {1.5, "1.5"},
      {0.5, "0.5"},
      {0, "0"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(print_ts_number(c.in), c.out) << c.out;
  // The extremes of the double range, written out in full.
  EXPECT_EQ(print_ts_number(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(print_ts_number(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(TsCanonText, ListNodesCountOnceAndNamesFollowTheScopeSet) {
  CanonContext cx;
  EXPECT_EQ(print_ts_node(cx, "Null", {}), "Null()");
  EXPECT_EQ(print_ts_list_node(cx, "Block", {"A()", "", "B()"}), "Block(A(), , B())");
  EXPECT_EQ(cx.node_count, 2u);
  // Plain mode: every name as written, nothing entered in the map.
  EXPECT_EQ(normalize_ts_name(cx, "a"), "a");
  EXPECT_TRUE(cx.renames.empty());

  ScopeSet scope{"a", "b"};
  CanonContext n = normalizing_context(scope);
  EXPECT_EQ(normalize_ts_name(n, "b"), "_v0");
  EXPECT_EQ(normalize_ts_name(n, "x"), "x");
  EXPECT_EQ(normalize_ts_name(n, "a"), "_v1");
  EXPECT_EQ(normalize_ts_name(n, "b"), "_v0");
}

}  // namespace
}  // namespace ts_canon

/*
 * Checks compute_thickness and compute_facets against fixed expected values. def_with builds
 * function Defs that carry only type3 lines and an optional lens score, and all() makes every def
 * a member. Thickness is compared with exact double equality, so the result depends on the precise
 * order of floating-point operations. A lens formula applies when members carry lens scores, and
 * the plain result is kept when only some do. Facets count the lines that members share, grouped
 * by the label in front of the colon.
 */
#include "core/thickness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::core {
namespace {

// Only kind, file, analysis and lens_score are set; everything else keeps its default.
Def def_with(std::vector<std::string> lines, std::optional<double> lens = std::nullopt) {
  Def d;
  d.kind = &KIND_FUNCTIONS;
  d.file = make_shared_str("f.py");
  Analysis a;
  a.type3_lines = std::move(lines);
  d.analysis = std::move(a);
  d.lens_score = lens;
  return d;
}

// Member list naming every def, in index order.
std::vector<size_t> all(const std::vector<Def>& defs) {
  std::vector<size_t> idx;
  for (size_t i = 0; i < defs.size(); ++i) idx.push_back(i);
  return idx;
}

// Expected values computed in Python floats in the same order of operations.
TEST(Thickness, PlainFormula) {
  std::vector<Def> two = {def_with({}), def_with({})};
  std::vector<Def> three = {def_with({}), def_with({}), def_with({})};
  // EXPECT_EQ on doubles is exact, so any regrouping of the arithmetic inside compute_thickness
  // would break these literals.
  EXPECT_EQ(compute_thickness(two, all(two), 1.0, 10, 0), 0.3984280825983475);
  EXPECT_EQ(compute_thickness(two, all(two), 1.0, 1, 0), 0.22294872966259588);
  // Three members, similarity 0.87, and both integer arguments nonzero exercise every term of the
  // plain formula.
  EXPECT_EQ(compute_thickness(three, all(three), 0.87, 12, 4), 0.6145368287062227);
  // No members: n - 1 is taken as 0.
  EXPECT_EQ(compute_thickness(two, {}, 0.5, 10, 2), 0.13296799539643608);
  // A NaN similarity propagates to a NaN result instead of being clamped or replaced.
  EXPECT_TRUE(std::isnan(compute_thickness(two, all(two), std::nan(""), 10, 0)));
}

TEST(Thickness, LensFormula) {
  std::vector<Def> lens = {def_with({}, 0.5), def_with({}, 0.8)};
  // With similarity 1.4 the result is 0.5, the smaller lens score, so similarity is limited before
  // use.
  EXPECT_EQ(compute_thickness(lens, all(lens), 0.9, 5, 1), 0.48);
  EXPECT_EQ(compute_thickness(lens, all(lens), 1.4, 5, 1), 0.5);  // similarity clamped
  std::vector<Def> with_nan = {def_with({}, std::nan("")), def_with({}, 0.8)};
  EXPECT_EQ(compute_thickness(with_nan, all(with_nan), 1.0, 5, 1), 0.8);  // NaN passed over
  std::vector<Def> mixed = {def_with({}, 0.5), def_with({})};
  // One member without a lens score makes the result identical to the two plain defs with the same
  // arguments.
  EXPECT_EQ(compute_thickness(mixed, all(mixed), 1.0, 10, 0), 0.3984280825983475);
}

// Only "call: f" and "call: g" appear in both defs, so they form one facet named call with count
// 2.
TEST(Facets, CountsSharedLinesByLabel) {
  std::vector<Def> defs = {def_with({"return: x", "call: f", "call: g"}),
                           def_with({"call: f", "call: g", "if: y"})};
  auto facets = compute_facets(defs, all(defs));
  ASSERT_EQ(facets.size(), 1u);
  EXPECT_EQ(facets[0].name, "call");
  EXPECT_EQ(facets[0].count, 2u);
}

// Rejected labels: ones containing a space, empty ones, ones over 16 bytes, and ones with
// capitals, digits or underscores; hyphens are allowed. The repeated "pass" counts once. Results
// are ordered by count descending and then by name ascending.
TEST(Facets, LabelRulesAndOrder) {
  std::vector<std::string> lines = {
      "if x: y",                    // label holds a space
      ": empty label",              // empty label
      "abcdefghijklmnopq: 17",      // 17 bytes
      "abcdefghijklmnop: 16",       // 16 bytes: the longest label
      "Call: capital", "call2: digit", "call_x: underscore",
      "pass",                       // no colon: the whole line
      "return: a", "return: b", "call: c", "try-except: d", "pass"};
  std::vector<Def> defs = {def_with(lines), def_with(lines)};
  auto facets = compute_facets(defs, all(defs));
  std::vector<std::pair<std::string, uint64_t>> got;
  for (auto& f : facets) got.emplace_back(f.name, f.count);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint64_t>>{
                     {"return", 2},
                     {"abcdefghijklmnop", 1},
                     {"call", 1},
                     {"pass", 1},
                     {"try-except", 1}}));
}

// One member without analysis empties the result even though the other two share "call: f".
TEST(Facets, EmptyWhenAMemberHasNoAnalysis) {
  std::vector<Def> defs = {def_with({"call: f"}), def_with({"call: f"}), def_with({"call: f"})};
  defs[2].analysis.reset();
  EXPECT_TRUE(compute_facets(defs, all(defs)).empty());
}

}  // namespace
}  // namespace quorvel::core

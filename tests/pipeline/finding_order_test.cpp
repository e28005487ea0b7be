/*
 * Tests the order in which findings are reported and how the exit status is derived. finding_rank
 * gives each kind and pass pair a fixed number. finding_order_less breaks rank ties by name and
 * member location, and converge findings by descending thickness first. sort_findings must match a
 * stable sort with that comparison, and two randomized tests check the comparison's strict weak
 * ordering properties.
 */
#include "pipeline/finding_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace quorvel::pipeline {
namespace {

using core::Finding;

// Builds a finding with one member at column 0, with defaults chosen so most cases vary only kind,
// pass and name.
Finding make(const core::KindSpec& kind, std::string_view pass, std::string name,
             std::string file = "a.py", uint64_t line = 1, double thickness = 0.5) {
  Finding f;
  f.kind = &kind;
  f.pass = pass;
  f.name = std::move(name);
  f.members.push_back({std::move(file), line, 0});
  f.thickness = thickness;
  return f;
}

TEST(FindingOrder, Ranks) {
  using namespace core;
  // Ranks are pinned to exact values, so any change to the rank table shows here before it
  // silently reorders output.
  EXPECT_EQ(finding_rank(make(KIND_CONSTANTS, PASS_NAME, "x")), 0u);
  EXPECT_EQ(finding_rank(make(KIND_FUNCTIONS, PASS_TYPE3, "x")), 3u);
  EXPECT_EQ(finding_rank(make(KIND_METHODS, PASS_CONVERGE_FAMILY, "x")), 3004u);
  EXPECT_EQ(finding_rank(make(KIND_LENSES, PASS_CROSS_NAME, "x")), 21u);
  EXPECT_EQ(finding_rank(make(KIND_CLASSES, PASS_CROSS_NAME, "x")), 7u);  // not function-like
  // A pass name outside the known set still yields a rank instead of failing.
  EXPECT_EQ(finding_rank(make(KIND_FUNCTIONS, "other", "x")), 1u);
}

TEST(FindingOrder, Comparisons) {
  using namespace core;
  struct Case {
    Finding a, b;
  };
  // In each pair a must sort before b, and b must not sort before a. The rows step from kind rank
  // to pass rank, then bytewise name (Zeta before alpha, a prefix first), then member file and
  // line. The last rows cover converge thickness: 0.9 beats 0.5 whatever the name, equal thickness
  // falls back to name, and NaN sorts after any number.
  const Case before[] = {
      {make(KIND_CONSTANTS, PASS_NAME, "z"), make(KIND_FUNCTIONS, PASS_NAME, "a")},
      {make(KIND_FUNCTIONS, PASS_NAME, "z"), make(KIND_FUNCTIONS, PASS_CROSS_NAME, "a")},
      {make(KIND_LENSES, PASS_TYPE3, "z"), make(KIND_FUNCTIONS, PASS_PATTERN, "a")},
      {make(KIND_FUNCTIONS, PASS_NAME, "Zeta"), make(KIND_FUNCTIONS, PASS_NAME, "alpha")},
      {make(KIND_FUNCTIONS, PASS_NAME, "ab"), make(KIND_FUNCTIONS, PASS_NAME, "abc")},
      {make(KIND_FUNCTIONS, PASS_NAME, "f", "a.py", 9),
       make(KIND_FUNCTIONS, PASS_NAME, "f", "b.py", 1)},
      {make(KIND_FUNCTIONS, PASS_NAME, "f", "a.py", 1),
       make(KIND_FUNCTIONS, PASS_NAME, "f", "a.py", 2)},
      {make(KIND_FUNCTIONS, PASS_CONVERGE, "z", "a.py", 1, 0.9),
       make(KIND_FUNCTIONS, PASS_CONVERGE, "a", "a.py", 1, 0.5)},
      {make(KIND_FUNCTIONS, PASS_CONVERGE, "a", "a.py", 1, 0.5),
       make(KIND_FUNCTIONS, PASS_CONVERGE, "b", "a.py", 1, 0.5)},
      {make(KIND_FUNCTIONS, PASS_CONVERGE, "z", "a.py", 1, 0.1),
       make(KIND_FUNCTIONS, PASS_CONVERGE, "a", "a.py", 1, std::nan(""))},
  };
  for (const Case& c : before) {
    EXPECT_TRUE(finding_order_less(c.a, c.b)) << c.a.name << " / " << c.b.name;
    EXPECT_FALSE(finding_order_less(c.b, c.a)) << c.b.name << " / " << c.a.name;
  }
}

// Sorting with an ordering that is not a strict weak ordering is undefined behaviour; check
// irreflexivity and transitivity over many random findings, NaN thicknesses and mixed passes
// included.
TEST(FindingOrder, IsAStrictWeakOrdering) {
  using namespace core;
  // A fixed seed keeps the random findings, and any failure they reveal, the same on every run.
  std::mt19937 rng(7);
  const KindSpec* kinds[] = {&KIND_FUNCTIONS, &KIND_CLASSES, &KIND_METHODS};
  std::string_view passes[] = {PASS_NAME, PASS_CONVERGE, PASS_CONVERGE_FAMILY, PASS_TYPE3};
  double thick[] = {0.1, 0.5, std::nan(""), 0.9};
  std::vector<Finding> fs;
  // Three names, two lines and four thicknesses over 60 findings make ties frequent, which is
  // where a broken ordering shows.
  for (int i = 0; i < 60; ++i) {
    fs.push_back(make(*kinds[rng() % 3], passes[rng() % 4], std::string(1, char('a' + rng() % 3)),
                      "f.py", rng() % 2, thick[rng() % 4]));
  }
  for (auto& a : fs) {
    EXPECT_FALSE(finding_order_less(a, a));
    for (auto& b : fs) {
      for (auto& c : fs) {
        if (finding_order_less(a, b) && finding_order_less(b, c)) {
          ASSERT_TRUE(finding_order_less(a, c));
        }
        // Findings that neither precedes must form classes: if a ties b and b ties c, then a must
        // tie c, NaN thickness included.
        bool ab_eq = !finding_order_less(a, b) && !finding_order_less(b, a);
        bool bc_eq = !finding_order_less(b, c) && !finding_order_less(c, b);
        if (ab_eq && bc_eq) {
          ASSERT_FALSE(finding_order_less(a, c) || finding_order_less(c, a));
        }
      }
    }
  }
}

TEST(FindingOrder, SortKeepsTheOrderOfEqualFindings) {
  using namespace core;
  std::mt19937 rng(11);
  const KindSpec* kinds[] = {&KIND_FUNCTIONS, &KIND_CLASSES, &KIND_METHODS};
  std::string_view passes[] = {PASS_NAME, PASS_CONVERGE, PASS_TYPE3, PASS_CROSS_NAME,
                               PASS_CONVERGE_FAMILY};
  double thick[] = {0.1, 0.5, std::nan("")};
  const char* files[] = {"f.py", "e.py"};
  std::vector<Finding> fs;
  // 3000 findings from small pools of kinds, passes, names, files, lines and columns give many
  // equal keys across two files.
  for (int i = 0; i < 3000; ++i) {
    fs.push_back(make(*kinds[rng() % 3], passes[rng() % 5], std::string(1, char('a' + rng() % 3)),
                      files[rng() % 2], rng() % 2, thick[rng() % 3]));
    fs.back().members.front().col = rng() % 2;
    fs.back().text_orig = std::to_string(i);  // not compared: tells equal findings apart
  }
  // The reference result is std::stable_sort with the same comparison. Equal findings keep their
  // input order there, and sort_findings must reproduce it exactly.
  std::vector<Finding> expected = fs;
  std::stable_sort(expected.begin(), expected.end(), finding_order_less);
  sort_findings(fs);
  ASSERT_EQ(fs.size(), expected.size());
  for (size_t i = 0; i < fs.size(); ++i) EXPECT_EQ(fs[i].text_orig, expected[i].text_orig) << i;
}

TEST(FindingOrder, ExitStatusAndErrorsOnly) {
  using namespace core;
  std::vector<Finding> fs{make(KIND_FUNCTIONS, PASS_NAME, "a"),
                          make(KIND_FUNCTIONS, PASS_NAME, "b")};
  fs[0].severity = Severity::Warning;
  fs[1].severity = Severity::Info;
  // A warning alone does not fail the run; any single Error makes the status 1.
  EXPECT_EQ(exit_status_for(fs), 0);
  fs[1].severity = Severity::Error;
  EXPECT_EQ(exit_status_for(fs), 1);
  // keep_errors_only removes every non-error finding, leaving only b.
  keep_errors_only(fs);
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_EQ(fs[0].name, "b");
}

}  // namespace
}  // namespace quorvel::pipeline

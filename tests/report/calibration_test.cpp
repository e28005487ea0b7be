/*
 * Tests the thickness calibration: the ten-bucket histogram, percentile thresholds, the rows that
 * describe what each threshold keeps, and the JSON report built from them. finding gives each test
 * finding one member and a one-line def as its original text. refs turns a vector into the pointer
 * list the functions take, so that vector must outlive the call. Floating-point results are
 * compared exactly, since the expected values fix the order of operations. The last test runs
 * Python's json module on the report to check key order and values.
 */
#include "report/calibration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "report/float_text.h"

namespace quorvel::report {
namespace {

using core::Severity;
using testing::make_finding;

core::Finding finding(std::string name, double thickness, uint64_t loc, uint64_t args,
                      Severity severity = Severity::Error) {
  core::Finding f = make_finding(core::KIND_FUNCTIONS, core::PASS_NAME, severity, name, 0.9,
                                 thickness, loc, args, {{"ghost/" + name + ".py", 3, 0}});
  f.text_orig = "def " + name + "(): pass";
  return f;
}

// The pointers stay valid only while list is neither resized nor destroyed.
std::vector<const core::Finding*> refs(const std::vector<core::Finding>& list) {
  std::vector<const core::Finding*> out;
  for (const core::Finding& f : list) out.push_back(&f);
  return out;
}

TEST(Calibration, HistogramBoundsAreComputedProducts) {
  const double values[] = {0.3, 0.7, 1.0, 1.5, -0.1, std::nan(""), 0.0, 0.95, 0.1};
  const std::vector<HistogramBucket> buckets = thickness_histogram(values, 10, 0.1);
  ASSERT_EQ(buckets.size(), 10u);
  // Bounds are products i * 0.1, not rounded decimals: 3 * 0.1 is 0.30000000000000004, so the
  // value 0.3 lands in bucket 2, below that bound. Likewise 0.7 lands in bucket 6.
  const char* bounds[] = {"0.0",
                          "0.1",
                          "0.2",
                          "0.30000000000000004",
                          "0.4",
                          "0.5",
                          "0.6000000000000001",
                          "0.7000000000000001",
                          "0.8",
                          "0.9",
                          "1.0"};
  // Nine values give seven counts, so two of the values are counted in no bucket.
  const uint64_t counts[] = {1, 1, 1, 0, 0, 0, 1, 0, 0, 3};
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(format_json_float(buckets[i].thickness_lo), bounds[i]);
    EXPECT_EQ(format_json_float(buckets[i].thickness_hi), bounds[i + 1]);
    EXPECT_EQ(buckets[i].count, counts[i]) << i;
  }
  // An empty input still yields buckets, each with a zero count.
  for (const HistogramBucket& b : thickness_histogram({}, 10, 0.1)) EXPECT_EQ(b.count, 0u);
}

TEST(Calibration, PercentileThresholds) {
  const struct {
    std::vector<double> values;
    double p50, p75, p90;
  } cases[] = {
      {{0.42}, 0.42, 0.42, 0.42},
      // f x b + (1 - f) x a, in that order of operations.
      {{0.6, 0.2}, 0.4, 0.49999999999999994, 0.56},
      {{0.5, 0.1, 0.4, 0.3, 0.2}, 0.3, 0.4, 0.46},
  };
  // Percentile p sits at position p/100 * (n - 1) of the sorted values and is interpolated. For
  // the five values 0.1 to 0.5, p90 is at 3.6, so 0.6 * 0.5 + 0.4 * 0.4 = 0.46.
  for (const auto& c : cases) {
    std::vector<core::Finding> list;
    for (double v : c.values) list.push_back(finding("f", v, 1, 0));
    const auto rows = suggest_thickness_thresholds(refs(list), ".");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "permissive");
    EXPECT_EQ(rows[0].percentile, 50);
    EXPECT_EQ(rows[1].label, "balanced");
    EXPECT_EQ(rows[2].label, "strict");
    EXPECT_EQ(rows[2].percentile, 90);
    EXPECT_EQ(rows[0].error_thickness, c.p50);
    EXPECT_EQ(rows[1].error_thickness, c.p75);
    EXPECT_EQ(rows[2].error_thickness, c.p90);
  }
  // With no findings there is nothing to take percentiles of, so no rows come back.
  EXPECT_TRUE(suggest_thickness_thresholds({}, ".").empty());
}

TEST(Calibration, KeptFindingsMediansAndExample) {
  const std::vector<core::Finding> list = {finding("a", 0.5, 10, 1), finding("b", 0.1, 1, 0),
                                           finding("c", 0.4, 8, 3), finding("d", 0.3, 5, 2),
                                           finding("e", 0.2, 3, 0)};
  // The thresholds are 0.3, 0.4 and 0.46, and findings at or above each one are kept. At 0.3 that
  // is d, c and a, with loc 5, 8 and 10, so the median is 8. The example is the kept finding with
  // the least thickness, d.
  const auto rows = suggest_thickness_thresholds(refs(list), ".");
  const struct {
    uint64_t kept, median_loc, median_args;
    const char* example;
  } expected[] = {{3, 8, 2, "d"}, {2, 10, 3, "c"}, {1, 10, 1, "a"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].errors_kept, expected[i].kept) << i;
    EXPECT_EQ(rows[i].median_loc, expected[i].median_loc) << i;
    EXPECT_EQ(rows[i].median_args, expected[i].median_args) << i;
    EXPECT_EQ(rows[i].example_name, expected[i].example) << i;
  }
  EXPECT_EQ(rows[0].example_thickness, 0.3);
  EXPECT_EQ(rows[0].example_loc, 5u);
  EXPECT_EQ(rows[0].example_args, 2u);
  EXPECT_EQ(rows[0].example_members, std::vector<std::string>{"ghost/d.py:3"});
  EXPECT_EQ(rows[0].example_snippet, "def d(): pass");

  // Equal thickness: the smaller name wins, then the earlier finding; an even
  // number of kept findings takes the upper middle size.
  const std::vector<core::Finding> tied = {finding("d", 0.7, 3, 0), finding("b", 0.7, 10, 0),
                                           finding("c", 0.7, 8, 0), finding("b", 0.7, 5, 0)};
  // All four findings tie and are kept. Sorted loc 3, 5, 8, 10 gives the upper middle value 8. The
  // example is b, and of the two b findings the earlier one, with loc 10.
  for (const CalibrationSuggestion& row : suggest_thickness_thresholds(refs(tied), ".")) {
    EXPECT_EQ(row.errors_kept, 4u);
    EXPECT_EQ(row.median_loc, 8u);
    EXPECT_EQ(row.example_name, "b");
    EXPECT_EQ(row.example_loc, 10u);
  }
}

TEST(Calibration, NothingKeptGivesAnEmptyExample) {
  // Only rounding could put a threshold above every value; ask for it directly.
  const std::vector<core::Finding> list = {finding("a", 0.5, 4, 1)};
  const double sorted[] = {0.9};
  // calibration_row takes the sorted values directly; its threshold 0.9 lies above the only
  // finding, 0.5, so the row keeps nothing.
  const CalibrationSuggestion row = calibration_row(sorted, refs(list), "strict", 90, ".");
  EXPECT_EQ(row.errors_kept, 0u);
  EXPECT_EQ(row.median_loc, 0u);
  EXPECT_EQ(row.example_name, "");
  EXPECT_EQ(row.example_thickness, 0.0);
  EXPECT_TRUE(row.example_members.empty());
  EXPECT_EQ(row.example_snippet, "");
}

TEST(Calibration, JsonObjectWithEmptyLists) {
  // Empty input still renders an error and a warning block, each with the full histogram and an
  // empty suggestions list, followed by an empty inferred_directives list and a final newline.
  const std::string text = render_calibration_json_report({}, ".", {});
  std::string histogram;
  const char* bounds[] = {"0.0",
                          "0.1",
                          "0.2",
                          "0.30000000000000004",
                          "0.4",
                          "0.5",
                          "0.6000000000000001",
                          "0.7000000000000001",
                          "0.8",
                          "0.9",
                          "1.0"};
  for (size_t i = 0; i < 10; ++i) {
    histogram += std::string(i ? ",\n" : "") + "      {\n        \"thickness_lo\": " + bounds[i] +
                 ",\n        \"thickness_hi\": " + bounds[i + 1] +
                 ",\n        \"count\": 0\n      }";
  }
  auto report = [&](const char* flag) {
    // The two severity blocks differ only in target_flag.
    return std::string("{\n    \"total\": 0,\n    \"target_flag\": \"") + flag +
           "\",\n    \"histogram\": [\n" + histogram + "\n    ],\n    \"suggestions\": []\n  }";
  };
  EXPECT_EQ(text, "{\n  \"error\": " + report("error-thickness") + ",\n  \"warning\": " +
                      report("warning-thickness") + ",\n  \"inferred_directives\": []\n}\n");
}

TEST(Calibration, JsonObjectReadBackByPythonJson) {
  const std::string python = testing::find_python();
  if (python.empty()) GTEST_SKIP() << "python3 not found";
  // The Info finding belongs to neither block, so error counts a and b and warning counts w.
  std::vector<core::Finding> findings = {finding("a", 0.5, 10, 1), finding("b", 0.25, 2, 0),
                                         finding("w", 0.3, 4, 0, Severity::Warning),
                                         finding("i", 0.9, 4, 0, Severity::Info)};
  const InferredDirective inferred[] = {{"set:max-name-group=256", "big \"groups\"", 9, 1, 2, 6}};
  const std::string text = render_calibration_json_report(findings, ".", inferred);

  const auto orders = testing::run_python(python, testing::kKeyOrderScript, text);
  ASSERT_TRUE(orders.has_value());
  std::string bucket_keys;
  for (int i = 0; i < 10; ++i) bucket_keys += "thickness_lo,thickness_hi,count\n";
  const std::string row =
      "label,percentile,error_thickness,errors_kept,median_loc,median_args,example_name,"
      "example_thickness,example_loc,example_args,example_members,example_snippet\n";
  const std::string report = "total,target_flag,histogram,suggestions\n";
  // The key listing puts the keys of nested objects before those of the object that holds them,
  // and each object's keys in the order they are written.
  EXPECT_EQ(*orders, bucket_keys + row + row + row + report + bucket_keys + row + row + row +
                         report +
                         "directive,rationale,affects_total,affects_error,affects_warning,"
                         "affects_info\n" +
                         "error,warning,inferred_directives\nOK\n");

  // 0.25 falls in bucket 2 and 0.5 in bucket 5. The balanced threshold interpolates between the
  // two error values. The quotes in the rationale must survive escaping.
  const auto values = testing::run_python(python, R"PY(
import json, sys
d = json.loads(sys.stdin.buffer.read().decode("utf-8"))
e, w = d["error"], d["warning"]
assert e["total"] == 2 and w["total"] == 1
assert [b["count"] for b in e["histogram"]] == [0, 0, 1, 0, 0, 1, 0, 0, 0, 0]
assert e["suggestions"][1]["error_thickness"] == 0.75 * 0.5 + (1 - 0.75) * 0.25
assert w["suggestions"][0]["errors_kept"] == 1 and w["target_flag"] == "warning-thickness"
assert e["suggestions"][2]["example_members"] == ["ghost/a.py:3"]
assert d["inferred_directives"][0]["rationale"] == 'big "groups"'
print("OK")
)PY",
                                          text);
  EXPECT_EQ(values, std::optional<std::string>("OK\n"));
}

}  // namespace
}  // namespace quorvel::report

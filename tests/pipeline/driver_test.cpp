/*
 * Tests the driver's handling of findings and passes. Severity gates demote or escalate findings
 * by thickness, and a filter drops thin pattern findings. run_pipeline chooses passes from
 * Settings and feeds them sorted definitions of the requested kinds. sort_definitions must be
 * stable and compare file text, and the timing line must keep its fixed layout. Small helpers
 * build findings and definitions in which only the field under test varies.
 */
#include "pipeline/driver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pipeline/timing.h"

namespace quorvel::pipeline {
namespace {

using core::Finding;
using core::Severity;

// Builds a finding with one member, so a case can set just severity, thickness and pass; the pass
// defaults to PASS_NAME.
Finding with(Severity s, double thickness, std::string_view pass = core::PASS_NAME) {
  Finding f;
  f.kind = &core::KIND_FUNCTIONS;
  f.pass = pass;
  f.severity = s;
  f.thickness = thickness;
  f.members.push_back({"a.py", 1, 0});
  return f;
}

TEST(Driver, SeverityGates) {
  struct Case {
    double error, warning, escalate;
    Severity in;
    double thickness;
    Severity out;
  };
  const double nan = std::nan("");
  // Each row gives the error, warning and escalate thresholds, the incoming severity and
  // thickness, and the expected severity. For example, error 0.5 and thickness 0.4 demote Error to
  // Warning. Adding warning 0.6 demotes it further to Info, and escalate 0.3 lifts the 0.4 finding
  // back to Error.
  const Case cases[] = {
      {0.5, 0, 0, Severity::Error, 0.5, Severity::Error},  // equal stays
      {0.5, 0, 0, Severity::Error, 0.4, Severity::Warning},
      {0, 0.5, 0, Severity::Warning, 0.5, Severity::Warning},
      {0, 0, 0.3, Severity::Info, 0.3, Severity::Error},       // equal escalates
      {0.5, 0, 0.3, Severity::Error, 0.4, Severity::Error},    // demoted, then raised back
      {0.5, 0.6, 0, Severity::Error, 0.4, Severity::Info},     // through both gates
      {0.5, 0.6, 0.1, Severity::Error, nan, Severity::Error},  // NaN is never moved
      {-1, nan, 0, Severity::Error, 0.0, Severity::Error},     // negative and NaN: gates off
  };
  for (const Case& c : cases) {
    // A fresh Settings for every row keeps thresholds from an earlier row from leaking into the
    // next.
    Settings s;
    s.error_thickness = c.error;
    s.warning_thickness = c.warning;
    s.escalate_thickness = c.escalate;
    std::vector<Finding> fs{with(c.in, c.thickness)};
    apply_severity_gates(fs, s);
    EXPECT_EQ(fs[0].severity, c.out)
        << c.error << " " << c.warning << " " << c.escalate << " " << c.thickness;
  }
}

TEST(Driver, DropThinPatternsOnlyTouchesPatterns) {
  Settings s;
  s.pattern_min_thickness = 0.5;
  std::vector<Finding> fs{with(Severity::Info, 0.4, core::PASS_PATTERN),
                          with(Severity::Info, 0.5, core::PASS_PATTERN),
                          with(Severity::Info, 0.1, core::PASS_CONVERGE)};
  // Only PASS_PATTERN findings thinner than pattern_min_thickness go. The one at exactly 0.5
  // stays, and the 0.1 converge finding survives because its pass is not a pattern pass.
  drop_thin_patterns(fs, s);
  ASSERT_EQ(fs.size(), 2u);
  EXPECT_EQ(fs[0].thickness, 0.5);
  EXPECT_EQ(fs[1].pass, core::PASS_CONVERGE);
}

TEST(Driver, RunsPassesInOrderOverSortedRequestedKinds) {
  auto def = [](const core::KindSpec& k, std::string file, uint64_t line, std::string name) {
    core::Def d;
    d.kind = &k;
    d.file = core::make_shared_str(std::move(file));
    d.line = line;
    d.name = std::move(name);
    return d;
  };
  // The definitions are out of order and include a class. The passes must see only the functions,
  // ordered by file then line, with the two a.py line-3 entries kept in insertion order.
  std::vector<core::Def> defs{def(core::KIND_FUNCTIONS, "b.py", 0, "b0"),
                              def(core::KIND_CLASSES, "a.py", 0, "cls"),
                              def(core::KIND_FUNCTIONS, "a.py", 3, "a3"),
                              def(core::KIND_FUNCTIONS, "a.py", 3, "a3-second")};
  std::vector<std::string> seen;
  // recorder yields a pass that logs its label with the comma-joined names it received and returns
  // no findings. seen is captured by reference, so all recorders append to one log.
  auto recorder = [&](std::string label) {
    return [&seen, label](std::span<const core::Def> ds, const Settings&) {
      std::string names;
      for (const auto& d : ds) names += d.name + ",";
      seen.push_back(label + ":" + names);
      return std::vector<Finding>{};
    };
  };
  PassFn name = recorder("name");
  // PassTable is filled by position. The first entry takes an extra engine argument, which this
  // wrapper ignores before forwarding to the recording pass.
  PassTable table{[&](std::span<const core::Def> ds, const Settings& st, const kelvane::Engine&) {
                    return name(ds, st);
                  },
                  recorder("xname"), recorder("t3"), recorder("pat"), recorder("conv")};
  Settings s;
  s.kinds = std::vector<std::string>{"functions"};
  // With no_type3 and converge set, the expected log holds only name, xname and conv, in that
  // order. The t3 and pat recorders never run.
  s.no_type3 = true;
  s.converge = true;
  run_pipeline(std::move(defs), s, table);
  EXPECT_EQ(seen, (std::vector<std::string>{"name:a3,a3-second,b0,", "xname:a3,a3-second,b0,",
                                            "conv:a3,a3-second,b0,"}));
}

TEST(Driver, SortDefinitionsIsStableAndComparesFileTexts) {
  // Two records of one path held in separate strings count as one file; equal places keep
  // their order.
  auto def = [](core::SharedStr file, uint64_t line, uint64_t col, std::string name) {
    core::Def d;
    d.kind = &core::KIND_FUNCTIONS;
    d.file = std::move(file);
    d.line = line;
    d.col = col;
    d.name = std::move(name);
    return d;
  };
  // b1 and b2 are separate strings with equal text, so the sort must compare contents and treat
  // them as one file.
  core::SharedStr b1 = core::make_shared_str("b.py"), b2 = core::make_shared_str("b.py");
  core::SharedStr a = core::make_shared_str("a.py"), ab = core::make_shared_str("a/b.py");
  std::vector<core::Def> defs;
  defs.push_back(def(b1, 3, 0, "b3"));
  defs.push_back(def(ab, 0, 0, "ab"));
  defs.push_back(def(b2, 1, 4, "b1-second"));
  defs.push_back(def(a, 9, 0, "a9"));
  defs.push_back(def(b1, 1, 4, "b1-third"));
  defs.push_back(def(b2, 1, 0, "b1"));
  defs.push_back(def(a, 2, 0, "a2"));
  sort_definitions(defs);
  std::vector<std::string> names;
  for (const auto& d : defs) names.push_back(d.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"a2", "a9", "ab", "b1", "b1-second", "b1-third", "b3"}));
  std::vector<core::Def> none;
  // An empty vector must be accepted and left empty.
  sort_definitions(none);
  EXPECT_TRUE(none.empty());
}

TEST(Timing, LineFormat) {
  // The label is padded to a fixed width and the milliseconds are right-aligned with one decimal,
  // so 1234.56 prints as 1234.6. A number wider than its field, as in the scan row, pushes the
  // column out rather than being cut.
  EXPECT_EQ(format_timing_line("sort", 1234.56), "[timing] sort           1234.6 ms\n");
  EXPECT_EQ(format_timing_line("pass5-converge", 3.0), "[timing] pass5-converge      3.0 ms\n");
  EXPECT_EQ(format_timing_line("scan", 123456789.0), "[timing] scan         123456789.0 ms\n");
}

}  // namespace
}  // namespace quorvel::pipeline

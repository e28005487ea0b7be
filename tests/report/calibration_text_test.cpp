/*
 * Tests the text calibration report by exact comparison. For each severity it shows a histogram of
 * bars and three suggested thresholds, each with an example finding, its locations and a framed
 * snippet; then come inferred directives and a closing workflow note.
 * render_calibration_text_report takes a callback for the inferred directives, and the tests
 * record whether it runs. render_calibration_text writes one severity block into a string and is
 * called directly to test bar scaling and snippet dedenting.
 */
#include "report/calibration_text.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace quorvel::report {
namespace {

using core::Severity;
using testing::make_finding;

core::Finding finding(std::string name, double thickness, uint64_t loc, uint64_t args,
                      std::vector<core::Member> members, std::string text,
                      Severity severity = Severity::Error) {
  core::Finding f = make_finding(core::KIND_FUNCTIONS, core::PASS_NAME, severity, std::move(name),
                                 0.9, thickness, loc, args, std::move(members));
  f.text_orig = std::move(text);
  return f;
}

std::string bar(size_t n) {
  std::string s;
  // The bar glyph is several bytes in UTF-8, so the string grows by more than one byte per glyph.
  for (size_t i = 0; i < n; ++i) s += "▇";
  return s;
}

TEST(CalibrationText, WholeReport) {
  std::string twenty;
  // Twenty lines, more than a snippet frame shows.
  for (int i = 0; i < 20; ++i) twenty += std::string("l") + std::to_string(i) + "\n";
  const std::vector<core::Finding> findings = {
      finding("alpha", 0.5, 10, 1,
              {{"ghost/a.py", 1, 0},
               {"ghost/a.py", 9, 0},
               {"ghost/b.py", 3, 0},
               {"ghost/c.py", 4, 0},
               {"ghost/d.py", 5, 0}},
              "def alpha():\n        x = 1\n\n        return x\n"),
      finding("beta", 0.1, 1, 0, {{"ghost/b.py", 2, 0}}, ""),
      finding("gamma", 0.4, 8, 3, {{"C:\\w\\g.py", 7, 0}, {"C:\\w\\g.py", 8, 0}}, twenty),
      finding("delta", 0.3, 5, 2, {{"ghost/d.py", 1, 0}, {"ghost/e.py", 2, 0}},
              "def delta():\n    return 1"),
      finding("eps", 0.2, 3, 0, {{"ghost/e.py", 1, 0}}, "x"),
      finding("info", 0.9, 3, 0, {{"ghost/i.py", 1, 0}}, "x", Severity::Info),
  };
  bool inferred_asked = false;
  // The callback runs here because there are findings to calibrate; the Info finding counts in
  // neither block, so ERROR has five clusters.
  const std::string text = render_calibration_text_report(findings, ".", [&] {
    inferred_asked = true;
    return std::vector<InferredDirective>{{"set:max-name-group=256", "r", 5, 1, 2, 2}};
  });
  EXPECT_TRUE(inferred_asked);

  std::string gamma_lines;
  // Only the first 15 of gamma's 20 lines are framed; the other five are counted in a single line.
  for (int i = 0; i < 15; ++i) gamma_lines += "    │ l" + std::to_string(i) + "\n";
  // 0.2 and 0.3 share [0.2, 0.3) because that bucket's upper bound is 3 * 0.1, just above 0.3,
  // while the labels print one decimal. The fullest bucket, count 2, gets 30 glyphs, a count of 1
  // gets 15 and zero gets none. Consecutive members in the same file repeat only the line, as in
  // :8. Alpha lists three of its five members plus "+2 more". Its 8-space body is reindented to 4.
  const std::string expected =
      "=== thickness calibration (ERROR): 5 clusters analyzed ===\n"
      "\n"
      "distribution (each ▇ ≈ one ERROR cluster, scaled to fit):\n"
      "  T [0.0, 0.1)   0\n"
      "  T [0.1, 0.2)  " +
      bar(15) +
      " 1\n"
      "  T [0.2, 0.3)  " +
      bar(30) +
      " 2\n"
      "  T [0.3, 0.4)   0\n"
      "  T [0.4, 0.5)  " +
      bar(15) +
      " 1\n"
      "  T [0.5, 0.6)  " +
      bar(15) +
      " 1\n"
      "  T [0.6, 0.7)   0\n"
      "  T [0.7, 0.8)   0\n"
      "  T [0.8, 0.9)   0\n"
      "  T [0.9, 1.0)   0\n"
      "\n"
      "suggested thresholds (p50/p75/p90 of current ERROR thickness distribution):\n"
      "\n"
      "  permissive   --error-thickness 0.30  → 3 ERROR remain  (median dup: 8 loc, 2 args)\n"
      "    e.g. delta  [T=0.30, loc=5, args=2]\n"
      "         ghost/d.py:1, ghost/e.py:2\n"
      "    ┌──\n"
      "    │ def delta():\n"
      "    │     return 1\n"
      "    └──\n"
      "\n"
      "  balanced     --error-thickness 0.40  → 2 ERROR remain  (median dup: 10 loc, 3 args)\n"
      "    e.g. gamma  [T=0.40, loc=8, args=3]\n"
      "         C:\\w\\g.py:7, :8\n"
      "    ┌──\n" +
      gamma_lines +
      "    │ … (+5 more lines)\n"
      "    └──\n"
      "\n"
      "  strict       --error-thickness 0.46  → 1 ERROR remain  (median dup: 10 loc, 1 args)\n"
      "    e.g. alpha  [T=0.50, loc=10, args=1]\n"
      "         ghost/a.py:1, :9, ghost/b.py:3 (+2 more)\n"
      "    ┌──\n"
      "    │ def alpha():\n"
      "    │     x = 1\n"
      "    │ \n"
      "    │     return x\n"
      "    └──\n"
      "\n"
      "=== thickness calibration (WARNING): 0 clusters — skip.\n"
      "\n"
      "=== inferred directives (auto-detected noise patterns) ===\n"
      "\n"
      "  → -D 'set:max-name-group=256'\n"
      "    rationale: r\n"
      "    affects: 5 total (1 ERROR, 2 WARNING, 2 INFO)\n"
      "\n"
      "(Paste any of these into your CI invocation — patterns matched repeatably,\n"
      "not heuristics on individual clusters. Review the rationale before applying.)\n"
      "\n"
      "workflow: dial `--error-thickness` to focus the gate; dial `--warning-thickness`\n"
      "to control how much low-confidence noise stays in WARNING vs falls to INFO.\n";
  EXPECT_EQ(text, expected);
}

TEST(CalibrationText, NothingToCalibrate) {
  const std::vector<core::Finding> info_only = {
      finding("i", 0.9, 3, 0, {{"ghost/i.py", 1, 0}}, "x", Severity::Info)};
  bool inferred_asked = false;
  const auto infer = [&] {
    inferred_asked = true;
    return std::vector<InferredDirective>{};
  };
  EXPECT_EQ(render_calibration_text_report(info_only, ".", infer),
            "=== thickness calibration: 0 findings — nothing to calibrate against. ===\n");
  // Info-only input has no ERROR or WARNING finding, so one line is printed and the callback never
  // runs.
  EXPECT_FALSE(inferred_asked);

  // A WARNING finding alone: the ERROR block is skipped, no inferred section.
  const std::vector<core::Finding> warning_only = {
      finding("w", 0.5, 3, 0, {{"ghost/w.py", 1, 0}}, "x", Severity::Warning)};
  const std::string text = render_calibration_text_report(warning_only, ".", infer);
  EXPECT_TRUE(
      text.starts_with("=== thickness calibration (ERROR): 0 clusters — skip.\n\n"
                       "=== thickness calibration (WARNING): 1 clusters analyzed ===\n"));
  EXPECT_TRUE(
      text.ends_with("    └──\n\nworkflow: dial `--error-thickness` to focus the gate; "
                     "dial `--warning-thickness`\nto control how much low-confidence "
                     "noise stays in WARNING vs falls to INFO.\n"));
  // The callback returns no directives, so there is no inferred section.
  EXPECT_EQ(text.find("inferred"), std::string::npos);
}

TEST(CalibrationText, BarsScaleToTheFullestBucket) {
  std::vector<core::Finding> list;
  // Seven findings sit at 0.95 and one at 0.05. The count of 7 gets the full 30 glyphs, and the
  // single finding gets 5, though 30/7 is about 4.3.
  for (int i = 0; i < 7; ++i) list.push_back(finding("f", 0.95, 1, 0, {}, ""));
  list.push_back(finding("g", 0.05, 1, 0, {}, ""));
  std::vector<const core::Finding*> refs;
  for (const core::Finding& f : list) refs.push_back(&f);
  std::string out;
  render_calibration_text(out, "ERROR", "error-thickness", refs, ".");
  EXPECT_NE(out.find("  T [0.0, 0.1)  " + bar(5) + " 1\n"), std::string::npos);
  EXPECT_NE(out.find("  T [0.9, 1.0)  " + bar(30) + " 7\n"), std::string::npos);
  // An example without members has no location line.
  EXPECT_NE(out.find("    e.g. f  [T=0.95, loc=1, args=0]\n    ┌──\n    └──\n"), std::string::npos);
}

TEST(CalibrationText, SnippetDedent) {
  const struct {
    std::string snippet;
    std::string framed;  // the lines between the frame lines
  } cases[] = {
      {"def f():\n        a\n        b", "    │ def f():\n    │     a\n    │     b\n"},
      {"def f():\n    a", "    │ def f():\n    │     a\n"},  // already at 4
      {"        one line", "    │         one line\n"},      // never dedented
      {"def f():\r\n          a\r\n", "    │ def f():\n    │     a\n"},
      {"x\n\t      a\n", "    │ x\n    │ \t      a\n"},  // a tab ends the count
      {"def f():\n        a\n   \n", "    │ def f():\n    │     a\n    │    \n"},
      {"def f():\n\n", "    │ def f():\n    │ \n"},  // no non-blank later line
      {"", ""},
  };
  // Later lines lose enough indent to put the first non-blank later line at four columns, and the
  // first line is never touched. CRLF ends lines, and a tab stops the count. A blank line shorter
  // than the cut keeps its spaces.
  for (const auto& c : cases) {
    const std::vector<core::Finding> list = {finding("f", 0.5, 1, 0, {}, c.snippet)};
    const core::Finding* ref = &list[0];
    std::string out;
    // {&ref, 1} passes the single finding as a one-element list.
    render_calibration_text(out, "ERROR", "error-thickness", {&ref, 1}, ".");
    const std::string want = "    ┌──\n" + c.framed + "    └──\n";
    EXPECT_NE(out.find(want), std::string::npos) << c.snippet << "\n" << out;
  }
}

}  // namespace
}  // namespace quorvel::report

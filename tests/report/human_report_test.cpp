/*
 * Checks the plain-text report renderer against exact expected text. `reference_findings` builds
 * two findings whose member paths get a directory prefix and a chosen separator, and
 * `reference_report` gives the matching expected output with the same separator swap. `render`
 * wraps `render_report` with no directives and, by default, one front end with the Python kinds.
 * The tests cover byte-exact output for paths that name no file and for paths in a temp tree, runs
 * that are empty or hold only INFO findings, the similarity item chosen by each pass, the order of
 * section titles, and the numbers `section_key` returns.
 */
#include "report/human_report.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"

namespace quorvel::report {
namespace {

using core::Severity;
using testing::make_finding;
using testing::TempDir;

// What each front end's `kinds` gives without lenses requested.
const std::vector<const core::KindSpec*> kPythonKinds = {&core::KIND_FUNCTIONS, &core::KIND_METHODS,
                                                         &core::KIND_CLASSES, &core::KIND_CONSTANTS,
                                                         &core::KIND_TYPE_ALIASES};
// Same list as `kPythonKinds` with KIND_INTERFACES added after classes; the sections test passes
// it for two front ends, and the interfaces title still appears only once in the expected list.
const std::vector<const core::KindSpec*> kOtherKinds = {
    &core::KIND_FUNCTIONS,  &core::KIND_METHODS,   &core::KIND_CLASSES,
    &core::KIND_INTERFACES, &core::KIND_CONSTANTS, &core::KIND_TYPE_ALIASES};

// The two findings of the reference report; `dir` prefixes every member file.
std::vector<core::Finding> reference_findings(const std::string& dir, char sep) {
  // `rel` is taken by value, so the swap changes only a copy: with `sep` '\\', "src/app/config.py"
  // becomes "src\app\config.py". `dir` is prepended unchanged, so callers pass it with its
  // trailing separator (`tmp.str() + "/"`).
  auto path = [&](std::string rel) {
    std::replace(rel.begin(), rel.end(), '/', sep);
    return dir + rel;
  };
  // Traced into the reference line: min_sim 0.9712 prints as "ast sim 0.97", thickness 0.8349 as
  // "T=0.83", two members as "n=2", plus loc=14 and args=2. The third member field (0 and 4 here)
  // is not printed.
  core::Finding one = make_finding(
      core::KIND_FUNCTIONS, core::PASS_NAME, Severity::Error, "load_config", 0.9712, 0.8349, 14, 2,
      {{path("src/app/config.py"), 10, 0}, {path("src/tools/config.py"), 42, 4}});
  // These two facets come out as "votes[2]: if×2 return×2" after the bracket.
  one.facets = {{"if", 2}, {"return", 2}};
  // A cross-name finding with no min_sim, so the bracket reads "normalized-exact"; args is 0 and
  // is left out of the bracket, which ends at loc=6.
  core::Finding two =
      make_finding(core::KIND_FUNCTIONS, core::PASS_CROSS_NAME, Severity::Warning, "parse_row",
                   std::nullopt, 0.6123, 6, 0,
                   {{path("src/a.py"), 3, 0}, {path("src/b.py"), 8, 0}, {path("lib/c.py"), 21, 0}});
  // The note is printed after the bracket as "# merge planned".
  two.notes = {"merge planned"};
  return {one, two};
}

// Sections appear in ascending `section_key` order, so constants (key 0) come before functions
// (key 1) even though `kPythonKinds` lists functions first. An empty section is its header plus
// one blank line; each finding adds two blank lines after its members.
std::string reference_report(char sep) {
  std::string text =
      "--- duplicate constants (cross-file, by name) ---\n"
      "\n"
      "--- duplicate functions (cross-file, AST sim warn=0.5 error=0.85) ---\n"
      "DUPLICATE FUNCTION [ERROR]: load_config  [ast sim 0.97, T=0.83, n=2, loc=14, args=2]  "
      "votes[2]: if×2 return×2\n"
      "  src/app/config.py:10\n"
      "  src/tools/config.py:42\n"
      "\n"
      "\n"
      "--- duplicate functions (cross-name, exact AST-normalized) ---\n"
      "DUPLICATE FUNCTION [WARNING]: parse_row  [normalized-exact, T=0.61, n=3, loc=6]  # merge "
      "planned\n"
      "  src/a.py:3\n"
      "  src/b.py:8\n"
      "  lib/c.py:21\n"
      "\n"
      "\n"
      "--- duplicate functions (cross-name Type-3, IDF-weighted cosine) ---\n"
      "\n"
      "--- duplicate methods (cross-file, AST sim warn=0.5 error=0.85) ---\n"
      "\n"
      "--- duplicate methods (cross-name, exact AST-normalized) ---\n"
      "\n"
      "--- duplicate methods (cross-name Type-3, IDF-weighted cosine) ---\n"
      "\n"
      "--- duplicate classes (cross-file, AST sim warn=0.5 error=0.85) ---\n"
      "\n"
      "--- duplicate type aliases (cross-file, by name) ---\n"
      "# summary: 1 ERROR, 1 WARNING groups\n";
  // Only member paths change here, since no header or summary line contains '/'.
  std::replace(text.begin(), text.end(), '/', sep);
  return text;
}

// Defaults: an empty directive list, default options and a single front end with the Python kinds.
std::string render(const std::vector<core::Finding>& findings, ReportOptions options = {},
                   std::vector<std::vector<const core::KindSpec*>> kinds = {kPythonKinds}) {
  return render_report(findings, {}, options, kinds);
}

TEST(HumanReport, ReferenceReportByteForByte) {
  // Windows-style member texts that name no existing file are shown as given.
  EXPECT_EQ(render(reference_findings("", '\\')), reference_report('\\'));
}

// The files must exist, so the absolute member paths resolve under `repo_root` and print relative
// to it, as in "src/app/config.py:10".
TEST(HumanReport, ReferenceReportFromAFixtureTree) {
  TempDir tmp;
  for (const char* f :
       {"src/app/config.py", "src/tools/config.py", "src/a.py", "src/b.py", "lib/c.py"}) {
    tmp.touch(f);
  }
  ReportOptions options;
  options.repo_root = tmp.str();
  EXPECT_EQ(render(reference_findings(tmp.str() + "/", '/'), options), reference_report('/'));
}

TEST(HumanReport, EmptyAndInfoOnlyRuns) {
  const std::string headers_only =
      "--- duplicate constants (cross-file, by name) ---\n"
      "\n"
      "--- duplicate functions (cross-file, AST sim warn=0.5 error=0.85) ---\n"
      "\n"
      "--- duplicate functions (cross-name, exact AST-normalized) ---\n"
      "\n"
      "--- duplicate functions (cross-name Type-3, IDF-weighted cosine) ---\n"
      "\n"
      "--- duplicate methods (cross-file, AST sim warn=0.5 error=0.85) ---\n"
      "\n"
      "--- duplicate methods (cross-name, exact AST-normalized) ---\n"
      "\n"
      "--- duplicate methods (cross-name Type-3, IDF-weighted cosine) ---\n"
      "\n"
      "--- duplicate classes (cross-file, AST sim warn=0.5 error=0.85) ---\n"
      "\n"
      "--- duplicate type aliases (cross-file, by name) ---\n"
      "No cross-file duplicates.\n";
  // With no findings, every header still prints, and the summary line is replaced by "No
  // cross-file duplicates.".
  EXPECT_EQ(render({}), headers_only);

  // INFO findings are hidden unless asked for, and then count as WARNING.
  std::vector<core::Finding> info = {make_finding(core::KIND_TYPE_ALIASES, core::PASS_NAME,
                                                  Severity::Info, "Row", 1.0, 0.2, 1, 0,
                                                  {{"ghost/a.py", 1, 0}, {"ghost/b.py", 2, 0}})};
  // A hidden INFO finding changes nothing, not even the closing line, so it is not counted either.
  EXPECT_EQ(render(info), headers_only);
  ReportOptions show;
  show.show_info = true;
  const std::string shown = render(info, show);
  // With `show_info` the line keeps the [INFO] label, but the summary counts it as a WARNING (0
  // ERROR, 1 WARNING). min_sim 1.0 under the name pass prints "ast sim 1.00", and args 0 is
  // dropped.
  EXPECT_NE(shown.find("--- duplicate type aliases (cross-file, by name) ---\n"
                       "DUPLICATE TYPE_ALIAS [INFO]: Row  [ast sim 1.00, T=0.20, n=2, loc=1]\n"
                       "  ghost/a.py:1\n"
                       "  ghost/b.py:2\n"
                       "\n"
                       "# summary: 0 ERROR, 1 WARNING groups\n"),
            std::string::npos)
      << shown;
}

// The similarity item depends on pass and min_sim. Type-3 with no min_sim gives
// "normalized-exact", and with 0.8751 gives "ast sim 0.88". Converge and name with no min_sim
// leave the item out. In every case the notes are joined by "; ".
TEST(HumanReport, SimilarityItemAndNotes) {
  const struct {
    std::string_view pass;
    std::optional<double> min_sim;
    const char* bracket;
  } cases[] = {
      {core::PASS_TYPE3, std::nullopt, "[normalized-exact, T=0.50, n=1, loc=3]"},
      {core::PASS_TYPE3, 0.8751, "[ast sim 0.88, T=0.50, n=1, loc=3]"},
      {core::PASS_CONVERGE, std::nullopt, "[T=0.50, n=1, loc=3]"},
      {core::PASS_NAME, std::nullopt, "[T=0.50, n=1, loc=3]"},
  };
  for (const auto& c : cases) {
    core::Finding f = make_finding(core::KIND_CLASSES, c.pass, Severity::Warning, "C", c.min_sim,
                                   0.5, 3, 0, {{"ghost/a.py", 1, 0}});
    f.notes = {"one", "two"};
    const std::string line = std::string("DUPLICATE CLASS [WARNING]: C  ") + c.bracket +
                             "  # one; two\n  ghost/a.py:1\n";
    EXPECT_NE(render({f}).find(line), std::string::npos) << c.bracket;
  }
}

// Collects the text between each "--- " and the next " ---\n". The search then resumes at that
// closing marker, so the next match starts after the current header.
std::vector<std::string> section_titles(const std::string& report) {
  std::vector<std::string> titles;
  size_t pos = 0;
  while ((pos = report.find("--- ", pos)) != std::string::npos) {
    const size_t end = report.find(" ---\n", pos);
    titles.push_back(report.substr(pos + 4, end - pos - 4));
    pos = end;
  }
  return titles;
}

// Threshold 1.0 and error threshold 0.50 print as "warn=1 error=0.5". The helper-candidate,
// divergence and family sections list only functions, methods and lens consensus, never classes or
// constants.
TEST(HumanReport, SectionsFollowKindsAndPassFamilies) {
  // All three front ends with lenses requested; a pattern and a converge finding
  // switch their sections on, and each finding lands under its own key.
  std::vector<const core::KindSpec*> py = kPythonKinds;
  std::vector<const core::KindSpec*> other = kOtherKinds;
  py.push_back(&core::KIND_LENSES);
  other.push_back(&core::KIND_LENSES);
  core::Finding pattern = make_finding(core::KIND_LENSES, core::PASS_PATTERN, Severity::Warning,
                                       "p", std::nullopt, 0.5, 1, 0, {{"ghost/p.py", 1, 0}});
  core::Finding converge =
      make_finding(core::KIND_METHODS, core::PASS_CONVERGE_FAMILY, Severity::Error, "c",
                   std::nullopt, 0.5, 1, 0, {{"ghost/c.py", 1, 0}});
  ReportOptions options;
  options.threshold = 1.0;
  options.error_threshold = 0.50;
  // Three front ends: one Python and two of the other kind.
  const std::string report = render({pattern, converge}, options, {py, other, other});

  const std::string h = "AST sim warn=1 error=0.5";
  const std::vector<std::string> expected = {
      "duplicate constants (cross-file, by name)",
      "duplicate functions (cross-file, " + h + ")",
      "duplicate functions (cross-name, exact AST-normalized)",
      "duplicate functions (cross-name Type-3, IDF-weighted cosine)",
      "duplicate methods (cross-file, " + h + ")",
      "duplicate methods (cross-name, exact AST-normalized)",
      "duplicate methods (cross-name Type-3, IDF-weighted cosine)",
      "duplicate classes (cross-file, " + h + ")",
      "duplicate interfaces (cross-file, " + h + ")",
      "duplicate type aliases (cross-file, by name)",
      "duplicate lens consensus (cross-file, " + h + ")",
      "duplicate lens consensus (cross-name, exact AST-normalized)",
      "duplicate lens consensus (cross-name Type-3, IDF-weighted cosine)",
      "helper candidates in functions (patternology — collapsible duplication)",
      "helper candidates in methods (patternology — collapsible duplication)",
      "helper candidates in lens consensus (patternology — collapsible duplication)",
      "divergences in functions (converge — one thing done twice, and where they part)",
      "divergences in methods (converge — one thing done twice, and where they part)",
      "divergences in lens consensus (converge — one thing done twice, and where they part)",
      "families of functions (converge — many places, one subject, one shape)",
      "families of methods (converge — many places, one subject, one shape)",
      "families of lens consensus (converge — many places, one subject, one shape)",
  };
  EXPECT_EQ(section_titles(report), expected);
  // The pattern finding sits under its patternology header with the "LENSES" label; having no
  // min_sim, its bracket reads "normalized-exact".
  EXPECT_NE(report.find("(patternology — collapsible duplication) ---\n"
                        "DUPLICATE LENSES [WARNING]: p  [normalized-exact, T=0.50, n=1, loc=1]\n"),
            std::string::npos);
  // The converge-family pass files under "families of methods", not under the divergences section
  // that PASS_CONVERGE maps to.
  EXPECT_NE(report.find("families of methods (converge — many places, one subject, one shape) ---\n"
                        "DUPLICATE METHOD [ERROR]: c  [T=0.50, n=1, loc=1]\n"),
            std::string::npos);
  // The last section is empty, so the summary follows its header directly; one ERROR (converge)
  // and one WARNING (pattern).
  EXPECT_TRUE(report.ends_with("one shape) ---\n# summary: 1 ERROR, 1 WARNING groups\n")) << report;
}

// For lenses, converge gives 2020 and converge-family 3020, which are 1000 apart. Function type-3
// gives 3 against name's 1. Classes with the pattern pass keep 7, and constants are 0.
TEST(HumanReport, SectionKeys) {
  const struct {
    const core::KindSpec* kind;
    std::string_view pass;
    uint64_t key;
  } cases[] = {
      {&core::KIND_FUNCTIONS, core::PASS_NAME, 1},
      {&core::KIND_FUNCTIONS, core::PASS_TYPE3, 3},
      {&core::KIND_METHODS, core::PASS_CROSS_NAME, 5},
      {&core::KIND_LENSES, core::PASS_CONVERGE, 2020},
      {&core::KIND_LENSES, core::PASS_CONVERGE_FAMILY, 3020},
      {&core::KIND_CLASSES, core::PASS_PATTERN, 7},  // not function-like: no offset
      {&core::KIND_CONSTANTS, core::PASS_CROSS_NAME, 0},
  };
  for (const auto& c : cases) {
    core::Finding f =
        make_finding(*c.kind, c.pass, Severity::Warning, "x", std::nullopt, 0, 0, 0, {});
    EXPECT_EQ(section_key(f), c.key) << c.kind->id << " " << c.pass;
  }
}

}  // namespace
}  // namespace quorvel::report

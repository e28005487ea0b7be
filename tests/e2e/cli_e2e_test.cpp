// The command line as a user meets it: exit codes, streams and the fixed messages.
#include <gtest/gtest.h>

#include <regex>

#include "run_tool.h"

namespace quorvel::testing {
namespace {

TEST(CliE2E, VersionAndHelpGoToStandardOutput) {
  RunResult v = run_quorvel({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "quorvel 0.13.2\n");
  EXPECT_EQ(v.err, "");
  for (const char* flag : {"-h", "--help"}) {
    RunResult h = run_quorvel({flag});
    EXPECT_EQ(h.status, 0) << flag;
    EXPECT_EQ(h.out.rfind("Find duplicate / near-duplicate top-level definitions", 0), 0u) << flag;
    EXPECT_EQ(h.err, "") << flag;
  }
}

// The advisory passes give no ERROR of their own, but the thickness gates act on their findings
// as on any other; the help of both says so.
TEST(CliE2E, AdvisoryPassesHelpNamesTheEscalationGate) {
  const RunResult h = run_quorvel({"--help"});
  const std::string text = std::regex_replace(h.out, std::regex("\\s+"), " ");
  const std::string clause = "never an ERROR gate unless `--escalate-thickness` raises one";
  const size_t first = text.find(clause);
  ASSERT_NE(first, std::string::npos) << h.out;
  EXPECT_NE(text.find(clause, first + 1), std::string::npos) << h.out;
  EXPECT_LT(text.find("--patternology"), first);
  EXPECT_EQ(text.find("never an ERROR gate."), std::string::npos);
}

TEST(CliE2E, UsageErrorsExitWithTwoOnStandardError) {
  const std::vector<std::vector<std::string>> bad = {
      {},                                   // no PATHS
      {".", "--no-such-option"},
      {".", "-x"},
      {".", "--threshold", "high"},         // not a float
      {".", "--min-size", "-3"},            // no sign for an unsigned
      {".", "--min-size", "3.0"},
      {".", "--min-size", "18446744073709551616"},  // 2^64
      {".", "--converge-top"},              // value missing
  };
  for (const auto& args : bad) {
    RunResult r = run_quorvel(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_FALSE(r.err.empty()) << shown;
  }
}

TEST(CliE2E, UnknownLanguageAndKind) {
  RunResult lang = run_quorvel({".", "--only", "py,PY", "--kinds", "nope"});
  EXPECT_EQ(lang.status, 2);
  EXPECT_EQ(lang.err, "quorvel: unknown language code PY for --only (known: py, ts, rs)\n");
  RunResult kind = run_quorvel({".", "--kinds", "functions", "--kinds", "function"});
  EXPECT_EQ(kind.status, 2);
  EXPECT_EQ(kind.err,
            "quorvel: unknown kind function for --kinds (known: functions, methods, classes, "
            "interfaces, constants, type-aliases, lenses)\n");
  // Both are reported before any directive is read.
  RunResult order = run_quorvel({".", "--kinds", "bad", "-D", "@/no/such/file"});
  EXPECT_EQ(order.status, 2);
  EXPECT_EQ(order.err.rfind("quorvel: unknown kind bad", 0), 0u);
}

TEST(CliE2E, SettingsKeys) {
  RunResult bad = run_quorvel({".", "-D", "set:converge-cap=x"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "quorvel: settings:converge-cap expects an integer, got x\n");
  RunResult unknown = run_quorvel({fixture_dir("empty"), "-D", "set:GPU=on"});
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.err, "quorvel: ignoring unknown settings key GPU\n");
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// The process allocator is mimalloc: asked for its statistics at exit, it reports the memory it
// served. (A build that dropped it from the link would print nothing here.)
TEST(AllocatorE2E, MimallocServesTheProcess) {
#ifdef QUORVEL_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator serves a sanitized build";
#endif
  RunResult r = run_quorvel({fixture_dir("empty"), "--json"}, {{"MIMALLOC_SHOW_STATS", "1"}});
  EXPECT_EQ(r.status, 0);
  ASSERT_NE(r.err.find("heap stats:"), std::string::npos) << r.err;
  std::smatch m;
  std::regex committed(R"(committed:\s+([0-9.]+) (KiB|MiB|GiB))");
  ASSERT_TRUE(std::regex_search(r.err, m, committed)) << r.err;
  EXPECT_GT(std::stod(m[1]), 0.0);
}

}  // namespace
}  // namespace quorvel::testing

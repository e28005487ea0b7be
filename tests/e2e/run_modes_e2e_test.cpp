// The diagnostic run modes through the binary: dumps written and read back by the benches.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "../pipeline/temp_tree.h"
#include "run_tool.h"

namespace quorvel::testing {
namespace {

// With QVL_DUMP the run writes its snapshots into dir and still goes on to report and gate. The
// benches then read those files back, so their tree argument can be a path that does not exist.
TEST(RunModesE2E, DumpThenBenchFromTheSnapshots) {
  TempTree t;
  std::string dir = t.path("snap");
  RunResult dumped = run_quorvel({fixture_dir("clones"), "--json"}, {{"QVL_DUMP", dir}});
  EXPECT_EQ(dumped.status, 1);  // the run goes on to its report and gate
  EXPECT_NE(dumped.out.find("\"groups\""), std::string::npos);
  // The whole of standard error must be these three dump lines, in this order; the count of six
  // findings is that of the clones fixture.
  std::regex lines(
      "\\[dump\\] defs → " + dir + "/defs\\.json \\(\\d+ defs\\)\n"
      "\\[dump\\] type3 → " + dir + "/type3\\.json \\(\\d+ fns\\)\n"
      "\\[dump\\] findings → " + dir + "/findings\\.json \\(6 findings\\)\n");
  EXPECT_TRUE(std::regex_match(dumped.err, lines)) << dumped.err;

  // Each snapshot bench reads its file back and replaces the whole run.
  const std::pair<const char*, const char*> benches[] = {
      {"render:2", R"(\[bench render\] findings=6 iters=2 min=\d+\.\dms median=\d+\.\dms\n)"},
      {"type3:1", R"(\[bench type3\] fns=\d+ iters=1 min=\d+\.\dms median=\d+\.\dms\n)"},
  };
  // The number after the colon is the iteration count, as render:2 gives iters=2. A bench prints
  // only its line on standard error and exits 0.
  for (auto [bench, pattern] : benches) {
    RunResult r = run_quorvel({"/nonexistent"}, {{"QVL_SNAPSHOT", dir}, {"QVL_BENCH", bench}});
    EXPECT_EQ(r.status, 0) << bench << r.err;
    EXPECT_EQ(r.out, "") << bench;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(pattern))) << bench << ": " << r.err;
  }
  RunResult pass1 = run_quorvel({"/nonexistent"}, {{"QVL_SNAPSHOT", dir}, {"QVL_BENCH", "pass1:1"}});
  EXPECT_EQ(pass1.status, 0) << pass1.err;
  EXPECT_NE(pass1.err.find("pass1"), std::string::npos) << pass1.err;
}

// Unlike QVL_DUMP, QVL_DUMP_T3 stops after writing type3.json, with exit 0 and no report.
TEST(RunModesE2E, TypeThreeDumpEndsTheRunAndFailuresExit101) {
  TempTree t;
  RunResult t3 = run_quorvel({fixture_dir("clones")}, {{"QVL_DUMP_T3", t.path("t3")}});
  EXPECT_EQ(t3.status, 0);
  EXPECT_EQ(t3.out, "");
  EXPECT_TRUE(std::filesystem::exists(t.path("t3/type3.json")));

  // A regular file named blocker means blocker/sub cannot be made, so writing the defs dump fails
  // and the run exits 101 before any report.
  t.write("blocker", "a file where the dump directory should go");
  RunResult bad = run_quorvel({fixture_dir("clones")}, {{"QVL_DUMP", t.path("blocker/sub")}});
  EXPECT_EQ(bad.status, 101);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("dump defs"), std::string::npos) << bad.err;

  // A snapshot directory that does not exist makes the render bench fail while loading
  // findings.json, also with 101.
  RunResult missing =
      run_quorvel({"x"}, {{"QVL_SNAPSHOT", t.path("nowhere")}, {"QVL_BENCH", "render"}});
  EXPECT_EQ(missing.status, 101);
  EXPECT_NE(missing.err.find("load findings.json"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace quorvel::testing

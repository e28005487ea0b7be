// Findings end to end: the passes, the reports, directives and the exit code as a CI gate.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "run_tool.h"

namespace quorvel::testing {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> clones_args(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{fixture_dir("clones"), "--repo-root", fixture_dir("clones")};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Same-named near copies are "name" findings, renamed identical copies "cross-name", edited
// copies "type-3"; the distinct helpers in util/ give nothing.
TEST(FindingsE2E, HumanReportOfTheClonesTree) {
  RunResult r = run_quorvel(clones_args({"--show-info"}));
  EXPECT_EQ(r.status, 1);  // ERROR findings remain: a CI gate fails
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_file(fixture_dir("clones.report.txt")));
  EXPECT_EQ(r.out.find("util/"), std::string::npos);
}

TEST(FindingsE2E, JsonReportAgreesWithTheHumanOne) {
  RunResult r = run_quorvel(clones_args({"--json"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"pass\": \"cross-name\""), std::string::npos);
  EXPECT_NE(r.out.find("\"pass\": \"type-3\""), std::string::npos);
  EXPECT_NE(r.out.find("\"ERROR\": 5"), std::string::npos) << r.out;
}

TEST(FindingsE2E, DirectivesFromCommandLineFileAndStandardInput) {
  // Suppressing or de-escalating every ERROR turns the gate from 1 to 0.
  RunResult all = run_quorvel(clones_args({"-D", "de-escalate:*", "--json"}));
  EXPECT_EQ(all.status, 0) << all.out;

  RunResult mixed = run_quorvel(
      clones_args({"--json", "-D", "@" + fixture_dir("clones.directives"), "-D", "@-", "-D",
                   "suppress:*/*"}),
      {}, "# from standard input\nescalate:nothing-matches-this\n");
  EXPECT_EQ(mixed.status, 1);
  const std::string& out = mixed.out;
  EXPECT_EQ(out.find("\"RETRY_LIMIT\""), std::string::npos);  // suppressed
  EXPECT_NE(out.find("\"origin\": \"" + fixture_dir("clones.directives") + ":2\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"origin\": \"<stdin>:2\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"origin\": \"<inline>\""), std::string::npos);
  EXPECT_NE(out.find("merge into shop"), std::string::npos);  // the note is shown
  // Each directive says how many findings it matched.
  EXPECT_NE(out.find("\"directive\": \"escalate:nothing-matches-this\""), std::string::npos);
  EXPECT_NE(out.find("\"matched\": 0"), std::string::npos);
  EXPECT_NE(out.find("\"matched\": 2"), std::string::npos);  // both cross-name style findings
}

TEST(FindingsE2E, BadDirectivesExitTwo) {
  RunResult missing = run_quorvel(clones_args({"-D", "@/no/such/file"}));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("quorvel: invalid --directive: /no/such/file: ", 0), 0u)
      << missing.err;
  RunResult bad = run_quorvel(clones_args({"-D", "explode:x"}));
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("quorvel: invalid --directive: <inline>: ", 0), 0u) << bad.err;
}

TEST(FindingsE2E, ErrorsOnlyAndCalibration) {
  RunResult errors = run_quorvel(clones_args({"--errors-only", "--json"}));
  EXPECT_EQ(errors.out.find("\"WARNING\""), std::string::npos);
  RunResult cal = run_quorvel(clones_args({"--calibrate"}));
  EXPECT_EQ(cal.status, 0);  // calibration never gates
  EXPECT_NE(cal.out.find("workflow: dial `--error-thickness`"), std::string::npos);
  // A thickness gate above every finding's thickness demotes every ERROR.
  RunResult gated = run_quorvel(clones_args({"--error-thickness", "0.99"}));
  EXPECT_EQ(gated.status, 0);
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// The two advisory passes add findings without ever gating: the exit code is that of the
// clone passes alone.
TEST(FindingsE2E, AdvisoryPassesNeverGate) {
  RunResult base = run_quorvel(clones_args({"--json"}));
  RunResult all = run_quorvel(clones_args({"--json", "--patternology", "--converge"}));
  EXPECT_EQ(all.status, base.status);
  EXPECT_EQ(all.err, "");
  EXPECT_NE(all.out.find("\"pass\": \"pattern\""), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("\"pass\": \"converge\""), std::string::npos) << all.out;
  RunResult only_errors = run_quorvel(
      clones_args({"--json", "--patternology", "--converge", "--no-cross-name", "--no-type3",
                   "-D", "de-escalate:*"}));
  EXPECT_EQ(only_errors.status, 0);
}

// A helper text reads as the code of its members, with "?" where they differ: a bare except
// with its body, keyword unpacking, star parameters, slices, bytes, a one-element tuple and a
// format spec (fixtures/helpers: three copies that differ in one number).
TEST(FindingsE2E, PythonHelperTextReadsAsTheCode) {
  const std::string tree = fixture_dir("helpers");
  RunResult r = run_quorvel(
      {tree, "--repo-root", tree, "--json", "--patternology", "--no-cross-name", "--no-type3"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string helper =
      "\"template\": \"def _fn(_v0, *_v1, **_v2): _v3: int; try: _v4 = open(_v0[:2], **_v2); "
      "except: return None; _v5 = _v4.read(?); _v6 = f'{_v5:?}'; "
      "return ((_v6,), _v5[::2] == b'xy', _v1)\"";
  EXPECT_NE(r.out.find(helper), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"params\": 2"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quorvel::testing

// The run from discovery to exit status on trees that would trip a careless tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "../pipeline/temp_tree.h"
#include "run_tool.h"

namespace quorvel::testing {
namespace {

TEST(PipelineE2E, AwkwardTreesNeverCrash) {
  TempTree t;
  const std::string body = "def twin(a, b):\n    c = a + b\n    return c * 2\n";
  t.write("pkg/a.py", body);
  t.write("pkg/b.py", body);                               // identical to a.py: copied, not parsed
  t.write("pkg/name\xff.py", body);                        // a file name that is not UTF-8
  t.symlink(t.path("pkg"), "pkg/loop");                    // a directory link loop
  t.symlink(t.path("pkg/a.py"), "pkg/link.py");            // a file link is a candidate
  t.write("pkg/node_modules/x.py", body);                  // skipped directory
  t.write("pkg/build/y.py", body);                         // skipped directory
  t.write("pkg/bad.py", body + "def (:\n");                // a syntax error: nothing from it
  t.write("pkg/deep.py", std::string(100000, '(') + "\n");
  t.write("pkg/latin1.py", "def twin(a, b):\n    return '\xe9'\n");  // not UTF-8 text
  RunResult r = run_quorvel({t.path("pkg"), "--repo-root", t.path("pkg"), "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* shown : {"\"a.py\"", "\"b.py\"", "\"name\xEF\xBF\xBD.py\""}) {
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  }
  // The file link is read; shown paths resolve links, so it shows as the file it points to.
  EXPECT_NE(r.out.find("\"a.py\""), r.out.rfind("\"a.py\""));
  for (const char* absent : {"loop/", "x.py", "y.py", "bad.py", "deep.py", "latin1.py"}) {
    EXPECT_EQ(r.out.find(absent), std::string::npos) << absent << "\n" << r.out;
  }
}

TEST(PipelineE2E, TimingLinesGoToStandardErrorOnly) {
  RunResult plain = run_quorvel({fixture_dir("empty")});
  RunResult timed = run_quorvel({fixture_dir("empty")}, {{"QVL_TIMING", ""}});
  EXPECT_EQ(plain.out, timed.out);
  EXPECT_EQ(plain.err, "");
  std::regex line(R"(\[timing\] (\S+) +\s{0,8}\d+\.\d ms)");
  std::vector<std::string> stages;
  std::istringstream in(timed.err);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    ASSERT_EQ(l.size() - std::string(" ms").size(), 9u + 12 + 1 + 8) << l;
    stages.push_back(m[1]);
  }
  // The page-size probe is timed before anything else, when the run has its own address range.
  if (stages.front().starts_with("pages:")) {
    EXPECT_TRUE(stages.front() == "pages:large" || stages.front() == "pages:small") << stages[0];
    stages.erase(stages.begin());
  }
  EXPECT_EQ(stages.front(), "discovery");
  EXPECT_EQ(stages[1], "scan");
  EXPECT_EQ(stages.back(), "render");
}

// The allocator's own variable decides the page size without the probe, so the allocator can be
// studied either way; the report does not change with it.
TEST(PipelineE2E, LargePagesFollowTheAllocatorsVariable) {
  const std::string plain = run_quorvel({fixture_dir("empty"), "--json"}).out;
  for (auto [value, stage] : {std::pair{"0", "pages:small"}, std::pair{"1", "pages:large"}}) {
    RunResult r = run_quorvel({fixture_dir("empty"), "--json"},
                              {{"QVL_TIMING", ""}, {"MIMALLOC_LARGE_OS_PAGES", value}});
    EXPECT_EQ(r.out, plain) << value;
    // Under an address-space limit the run has no range of its own and no page size to choose.
    if (!r.err.starts_with("[timing] pages:")) GTEST_SKIP() << "no address range reserved";
    EXPECT_TRUE(r.err.starts_with(std::string("[timing] ") + stage)) << value << "\n" << r.err;
  }
}

TEST(PipelineE2E, ExitCodeGatesOnErrors) {
  RunResult r = run_quorvel({fixture_dir("empty"), "--errors-only"});
  EXPECT_EQ(r.status, 0);
  RunResult cal = run_quorvel({fixture_dir("empty"), "--calibrate"});
  EXPECT_EQ(cal.status, 0);
  EXPECT_EQ(cal.out,
            "=== thickness calibration: 0 findings \xE2\x80\x94 nothing to calibrate against. ===\n");
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

// Directories and files the user may not read are passed over silently. Root reads everything,
// so as root the tool runs as an unprivileged user for this test.
TEST(PipelineE2E, UnreadableDirectoriesAndFilesArePassedOver) {
  TempTree t;
  ::chmod(t.root().c_str(), 0755);
  const std::string body = "def twin(a, b):\n    c = a + b\n    return c * 2\n";
  t.write("tree/a.py", body);
  t.write("tree/b.py", body);
  t.write("tree/locked/c.py", body);
  t.write("tree/secret.py", body);
  ::chmod(t.path("tree/locked").c_str(), 0);
  ::chmod(t.path("tree/secret.py").c_str(), 0);
  std::vector<std::string> args{t.path("tree"), "--repo-root", t.path("tree"), "--json"};
  if (::geteuid() == 0) {
    // The checkout may sit where the unprivileged user cannot reach: run a copy from the tree.
    std::filesystem::copy_file(quorvel_binary(), t.path("quorvel"));
    ::chmod(t.path("quorvel").c_str(), 0755);
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                               t.path("quorvel")});
  }
  RunResult r = ::geteuid() == 0 ? run_program("/usr/bin/setpriv", args) : run_quorvel(args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\"a.py\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"b.py\""), std::string::npos);
  EXPECT_EQ(r.out.find("c.py"), std::string::npos);
  EXPECT_EQ(r.out.find("secret.py"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::testing

// Paths a CI run must not pass over or wait on: mistyped paths, FIFOs, devices, endless sources.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../pipeline/temp_tree.h"
#include "run_tool.h"

namespace quorvel::testing {
namespace {

// Long enough for a loaded machine, short enough that a hang fails the test instead of CI.
const RunLimits kLimit{.timeout_ms = 60000, .stdin_path = {}};

const std::string kTwin = "def twin(a, b):\n    c = a + b\n    return c * 2\n";

TEST(SpecialFilesE2E, BadPathArgumentsEndTheRunBeforeTheScan) {
  TempTree t;
  t.write("tree/a.py", kTwin);
  t.write("tree/b.py", kTwin);
  ASSERT_EQ(::mkfifo(t.path("pipe.py").c_str(), 0644), 0);
  const std::string missing = t.path("tree/typo");
  struct Case {
    std::vector<std::string> paths;
    std::string bad;
    std::string reason;
  } cases[] = {
      {{missing}, missing, "No such file or directory"},
      // One good path does not let a mistyped one through.
      {{t.path("tree"), missing}, missing, "No such file or directory"},
      {{t.path("tree/a.py/x.py")}, t.path("tree/a.py/x.py"), "Not a directory"},
      {{t.path("pipe.py")}, t.path("pipe.py"), "not a regular file or directory"},
      {{"/dev/zero"}, "/dev/zero", "not a regular file or directory"},
  };
  for (const Case& c : cases) {
    RunResult r = run_quorvel(c.paths, {}, "", "", kLimit);
    ASSERT_FALSE(r.timed_out) << c.bad;
    EXPECT_EQ(r.status, 2) << c.bad;
    EXPECT_EQ(r.err, "quorvel: " + c.bad + ": " + c.reason + "\n");
    EXPECT_EQ(r.out, "");
  }
  if (::geteuid() != 0) {  // root reads whatever the mode says
    t.write("locked.py", kTwin);
    ::chmod(t.path("locked.py").c_str(), 0);
    RunResult r = run_quorvel({t.path("locked.py")}, {}, "", "", kLimit);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvel: " + t.path("locked.py") + ": Permission denied\n");
  }
}

TEST(SpecialFilesE2E, FifosAndDevicesMetInTheWalkAreSkippedSilently) {
  TempTree t;
  t.write("tree/a.py", kTwin);
  t.write("tree/b.py", kTwin);
  ASSERT_EQ(::mkfifo(t.path("tree/fifo.py").c_str(), 0644), 0);  // nothing ever writes to it
  t.symlink("/dev/zero", "tree/zero.py");
  t.symlink("/dev/urandom", "tree/random.py");
  RunResult r =
      run_quorvel({t.path("tree"), "--repo-root", t.path("tree"), "--json"}, {}, "", "", kLimit);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\"a.py\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"b.py\""), std::string::npos) << r.out;
  for (const char* absent : {"fifo.py", "zero.py", "random.py"}) {
    EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
  }
}

TEST(SpecialFilesE2E, DirectiveSourcesAreCappedAndNeverWaitOnAFifo) {
  TempTree t;
  t.write("tree/a.py", kTwin);
  t.write("tree/b.py", kTwin);
  const std::vector<std::string> tree{t.path("tree"), "--repo-root", t.path("tree")};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = tree;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };

  RunResult zero = run_quorvel(with({"-D", "@/dev/zero"}), {}, "", "", kLimit);
  ASSERT_FALSE(zero.timed_out);
  EXPECT_EQ(zero.status, 2);
  EXPECT_EQ(zero.err, "quorvel: invalid --directive: /dev/zero: longer than 16 MiB\n");
  EXPECT_EQ(zero.out, "");

  RunResult piped =
      run_quorvel(with({"-D", "@-"}), {}, "", "",
                  RunLimits{.timeout_ms = kLimit.timeout_ms, .stdin_path = "/dev/zero"});
  ASSERT_FALSE(piped.timed_out);
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.err, "quorvel: invalid --directive: <stdin>: longer than 16 MiB\n");

  // Just over the cap fails, just under it is read (and parsed: a comment line).
  const std::string over = t.write("over.txt", "#" + std::string(16u << 20, 'x'));
  const std::string under = t.write("under.txt", "#" + std::string((16u << 20) - 1, 'x'));
  RunResult big = run_quorvel(with({"-D", "@" + over}), {}, "", "", kLimit);
  EXPECT_EQ(big.status, 2);
  EXPECT_EQ(big.err, "quorvel: invalid --directive: " + over + ": longer than 16 MiB\n");
  RunResult fits =
      run_quorvel(with({"-D", "@" + under, "-D", "suppress:twin"}), {}, "", "", kLimit);
  EXPECT_EQ(fits.status, 0) << fits.err;

  // A FIFO that nobody writes to reads as an empty source: no directive, and no wait.
  ASSERT_EQ(::mkfifo(t.path("rules").c_str(), 0644), 0);
  RunResult fifo = run_quorvel(with({"-D", "@" + t.path("rules")}), {}, "", "", kLimit);
  ASSERT_FALSE(fifo.timed_out);
  EXPECT_EQ(fifo.status, 1) << fifo.err;
  EXPECT_EQ(fifo.err, "");
}

}  // namespace
}  // namespace quorvel::testing

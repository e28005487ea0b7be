// The run on inputs built to exhaust it: chains as long as Python allows and far longer, a glob
// of a million unclosed brackets, and a process short of memory or of threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../pipeline/temp_tree.h"
#include "run_tool.h"

namespace quorvel::testing {
namespace {

// The longest chains CPython accepts become definitions, through every pass; longer ones are
// refused like any syntax error. Either way the run ends with its report, never with a signal.
TEST(ReliabilityE2E, LongChainsEndWithAReport) {
  TempTree t;
  struct Chain {
    const char* name;
    const char* link;
    int longest;  // in a function's return statement
  } chains[] = {
      {"attribute", ".b", 9993},
      {"call", "()", 9993},
      {"subscript", "[0]", 9993},
      {"method_call", ".a()", 4996},
  };
  for (const Chain& c : chains) {
    const std::string name = c.name;
    const std::string fn = "def " + name + "_chain(x):\n    return x" + repeat(c.link, c.longest) +
                           "\n\ndef " + name + "_twin(x):\n    y = x\n    return y" +
                           repeat(c.link, c.longest - 10) + "\n";
    t.write("tree/" + name + "_a.py", fn);
    t.write("tree/" + name + "_b.py", "# a copy\n" + fn);
    const std::string method = "class " + name + "_holder:\n    def " + name +
                               "_method(self, x):\n        return x" +
                               repeat(c.link, c.longest - 1) + "\n";
    t.write("tree/" + name + "_c.py", method);
    t.write("tree/" + name + "_d.py", "# a copy\n" + method);
    // Far past the limit, at module level and inside a class body.
    t.write("tree/" + name + "_long.py", "def too_long_" + name + "(x):\n    return x" +
                                             repeat(c.link, 400000 / (c.longest < 9000 ? 2 : 1)) +
                                             "\n");
    t.write(
        "tree/" + name + "_long_class.py",
        "class TooLong:\n    def f(self, x):\n        return x" + repeat(c.link, 400000) + "\n");
  }
  // Right-nested chains, as deep as CPython's parser goes.
  const std::string prefixed[][2] = {{"negation", "not "}, {"lambdas", "lambda: "}};
  for (const auto& [name, word] : prefixed) {
    const int longest = name == std::string("negation") ? 5961 : 2980;
    const std::string fn =
        "def " + name + "_chain(x):\n    return " + repeat(word, longest) + "x\n";
    t.write("tree/" + name + "_a.py", fn);
    t.write("tree/" + name + "_b.py", "# a copy\n" + fn);
  }
  for (const RunResult& r : run_through_every_pass(t.path("tree"))) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    for (const Chain& c : chains) {
      for (const char* suffix : {"_chain", "_method"}) {
        const std::string shown = std::string(c.name) + suffix;
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown;
      }
    }
    for (const char* shown : {"negation_chain", "lambdas_chain"}) {
      EXPECT_NE(r.out.find(shown), std::string::npos) << shown;
    }
    EXPECT_EQ(r.out.find("too_long"), std::string::npos);
    EXPECT_EQ(r.out.find("TooLong"), std::string::npos);
  }
}

// A glob of a million unclosed '[' is a literal compiled in one pass: the run neither hangs
// nor changes its findings.
TEST(ReliabilityE2E, GlobOfUnclosedBracketsCompilesAtOnce) {
  TempTree t;
  t.write("directives.txt", "suppress:" + std::string(1'000'000, '[') + "*\n");
  const std::string tree = fixture_dir("clones");
  RunResult plain = run_quorvel({tree, "--repo-root", tree});
  RunResult r = run_quorvel({tree, "--repo-root", tree, "-D", "@" + t.path("directives.txt")});
  EXPECT_EQ(r.status, plain.status) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, plain.out);
}

// Runs the tool with its address space limited to `kib` KiB, set in the child before exec.
// `processors` > 0 narrows the run to that many processors, the first ones.
RunResult run_with_address_space(long kib, const std::vector<std::string>& args,
                                 unsigned processors = 0) {
  const std::string narrow =
      processors > 0 ? "taskset -c 0-" + std::to_string(processors - 1) + " " : "";
  std::vector<std::string> sh_args{
      "-c", "ulimit -v " + std::to_string(kib) + " && exec " + narrow + "\"$0\" \"$@\"",
      quorvel_binary()};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  return run_program("/bin/sh", sh_args);
}

// Room for at most four of the 64 MiB worker stacks: fewer threads than processors on most
// machines, and the run goes on with those it can start.
constexpr long SMALL_ADDRESS_SPACE_KIB = 300'000;

TEST(ReliabilityE2E, FewerThreadsThanProcessorsStillRun) {
#ifdef QUORVEL_SANITIZED
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
  const std::string tree = fixture_dir("clones");
  RunResult plain = run_quorvel({tree, "--repo-root", tree});
  RunResult r = run_with_address_space(SMALL_ADDRESS_SPACE_KIB, {tree, "--repo-root", tree});
  EXPECT_EQ(r.status, plain.status) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, plain.out);
  // As many processors as stacks fit: the stacks alone would leave the heap no room.
  const unsigned processors = std::thread::hardware_concurrency();
  if (::access("/usr/bin/taskset", X_OK) != 0) return;
  for (unsigned n = 1; n <= std::min(processors, 5u); ++n) {
    RunResult narrowed =
        run_with_address_space(SMALL_ADDRESS_SPACE_KIB, {tree, "--repo-root", tree}, n);
    EXPECT_EQ(narrowed.status, plain.status) << n << " processors: " << narrowed.err;
    EXPECT_EQ(narrowed.out, plain.out) << n << " processors";
  }
}

// A process limit leaves room for a few threads: the run goes on with those. Threads that
// can be started one after another are not threads that can run side by side; with room for
// four or so, counting the first as the second made a run on eight processors fail nearly
// every time. Root is not bound by the limit, so as root the tool runs as an unprivileged user.
TEST(ReliabilityE2E, ProcessLimitLeavesFewerThreads) {
#ifdef QUORVEL_SANITIZED
  GTEST_SKIP() << "the sanitizer's own threads need room under the limit";
#endif
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 ||
      ::access("/usr/bin/prlimit", X_OK) != 0) {
    GTEST_SKIP() << "needs root, setpriv and prlimit to run under a process limit";
  }
  TempTree t;
  ::chmod(t.root().c_str(), 0755);
  // The checkout may sit where the unprivileged user cannot reach: run a copy from the tree.
  std::filesystem::copy_file(quorvel_binary(), t.path("quorvel"));
  ::chmod(t.path("quorvel").c_str(), 0755);
  std::filesystem::copy(fixture_dir("clones"), t.path("clones"),
                        std::filesystem::copy_options::recursive);
  RunResult plain = run_quorvel({t.path("clones"), "--repo-root", t.path("clones")});
  for (const char* limit : {"--nproc=1", "--nproc=2", "--nproc=3", "--nproc=5"}) {
    RunResult r =
        run_program("/usr/bin/setpriv",
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/prlimit", limit,
                     t.path("quorvel"), t.path("clones"), "--repo-root", t.path("clones")});
    EXPECT_EQ(r.status, plain.status) << limit << "\n" << r.err;
    EXPECT_EQ(r.err, "") << limit;
    EXPECT_EQ(r.out, plain.out) << limit;
  }
}

TEST(ReliabilityE2E, OutOfMemoryEndsWithOneLine) {
#ifdef QUORVEL_SANITIZED
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
  // About 20 MB of functions, which take several times the limit to scan.
  TempTree t;
  std::string big;
  for (int i = 0; i < 200000; ++i) {
    const std::string n = std::to_string(i);
    big += "def f" + n + "(a, b):\n    c = a + b * " + n +
           "\n    if c > 3:\n        return [c, a, b]\n    return c - 1\n\n";
  }
  t.write("big/big.py", big);
  RunResult r = run_with_address_space(SMALL_ADDRESS_SPACE_KIB, {t.path("big")});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "quorvel: out of memory\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace quorvel::testing

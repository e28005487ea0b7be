// Rust end to end: a tree mixing Python and Rust files gives findings of both languages in
// both reports, whatever the number of workers.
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

std::vector<std::string> mixed_args(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{fixture_dir("mixed"), "--repo-root", fixture_dir("mixed")};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Same-named Rust functions, methods, structs and constants across files are "name" findings,
// the renamed copy a "cross-name" finding; the file with a syntax error gives nothing, and the
// stub method (todo!()) is not a definition.
TEST(RustE2E, HumanReportOfTheMixedTree) {
  RunResult r = run_quorvel(mixed_args({"--show-info"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_file(fixture_dir("mixed.report.txt")));
  EXPECT_EQ(r.out.find("broken.rs"), std::string::npos);
  EXPECT_EQ(r.out.find("is_empty"), std::string::npos);
}

TEST(RustE2E, JsonReportHasBothLanguagesAndIsTheSameOnOneWorker) {
  RunResult all = run_quorvel(mixed_args({"--json", "--show-info"}));
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.out.find("engine/orders.rs"), std::string::npos);
  EXPECT_NE(all.out.find("scripts/report.py"), std::string::npos);
  EXPECT_NE(all.out.find("\"Order::index\""), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("\"pass\": \"cross-name\""), std::string::npos);

  RunResult probe = run_program("/usr/bin/taskset", {"-c", "0", "/bin/true"});
  if (probe.status != 0) GTEST_SKIP() << "taskset is not available";
  std::vector<std::string> one = {"-c", "0", quorvel_binary()};
  for (const std::string& a : mixed_args({"--json", "--show-info"})) one.push_back(a);
  RunResult single = run_program("/usr/bin/taskset", one);
  EXPECT_EQ(single.status, 1);
  EXPECT_EQ(single.out, all.out);
}

// Rust functions feed the advisory passes: the three posting functions share a sub-block that
// patternology offers as a helper, with the Rust skeleton of its template.
TEST(RustE2E, PatternologyOnRustDefinitions) {
  std::vector<std::string> args{fixture_dir("rust_passes"), "--repo-root",
                                fixture_dir("rust_passes"), "--json",
                                "--patternology",           "--converge"};
  RunResult r = run_quorvel(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"pass\": \"pattern\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("_v0.save(_v1, &_v3); _v0.flush()"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"post_credit/post_debit/post_fee\""), std::string::npos);
}

// The helper text of a Rust family reads as the members' code: the parentheses the canonical text
// drops are back where precedence needs them, the accumulator keeps its `mut`, and statements end
// as Rust ends them.
TEST(RustE2E, PatternHelperKeepsParentheses) {
  std::vector<std::string> args{fixture_dir("rust_parens"), "--repo-root",
                                fixture_dir("rust_parens"), "--json", "--patternology"};
  RunResult r = run_quorvel(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"template\": \"fn _fn(_v0: f64, _v1: f64, _v2: &[f64]) -> f64 { "
                       "let mut _v3 = _v0 * (1.0 + _v1); for _v4 in _v2 { _v3 += _v4.max(0.0); } "
                       "(_v3 * ?).round() / ? }\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"invoice_total/order_total/quote_total\""), std::string::npos);
}

}  // namespace
}  // namespace quorvel::testing

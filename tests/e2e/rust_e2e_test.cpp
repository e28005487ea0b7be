// Rust end to end: a tree mixing Python and Rust files gives findings of both languages in
// both reports, whatever the number of workers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../pipeline/temp_tree.h"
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

// Trait default methods that destructure a parameter ((a, b), [head, _], Point { x, y },
// Wrap(inner)) are methods like any other: both files give their definitions and the two
// copies of the trait pair up.
TEST(RustE2E, TraitMethodsWithPatternParameters) {
  RunResult r = run_quorvel(
      {fixture_dir("rust_traits"), "--repo-root", fixture_dir("rust_traits"), "--show-info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_file(fixture_dir("rust_traits.report.txt")));
}

// Nesting as deep as the Rust parser takes it (50,000 levels, a few of them spent on the
// function around it) and flat chains far longer become definitions, through every pass;
// deeper nesting is refused like any syntax error. Either way the run ends with its report.
TEST(RustE2E, DeepNestingAndLongChainsEndWithAReport) {
  TempTree t;
  const int deep = 49980;
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"parens", "let x = " + repeat("(", deep) + "a" + repeat(")", deep) + "; g(x);"},
      {"blocks", repeat("{ ", deep) + "g();" + repeat(" }", deep)},
      {"ifs", repeat("if a { ", deep) + "g();" + repeat(" }", deep)},
      {"matches", repeat("match a { _ => ", deep) + "g()" + repeat(" }", deep)},
      {"closures", "let x = " + repeat("|x| ", deep) + "a; g(x);"},
      {"calls", "let x = " + repeat("g(", deep) + "a" + repeat(")", deep) + ";"},
      {"generics", "let x: " + repeat("Vec<", deep) + "u8" + repeat(">", deep) + " = a; g(x);"},
      {"patterns", "let " + repeat("(", deep) + "x" + repeat(",)", deep) + " = a; g(x);"},
      {"else_ifs", "if a { g(); }" + repeat(" else if a { g(); }", 100000) + " else { h(); }"},
      {"operators", "let x = a" + repeat(" + a.m()?", 100000) + "; g(x);"},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    const std::string fn = "fn " + name + "_fn(a: u8) { h(); " + c.body + " }\n";
    t.write("tree/" + name + "_a.rs", fn);
    t.write("tree/" + name + "_b.rs", "// a copy\n" + fn);
  }
  const std::string mods =
      repeat("mod m { ", deep) + "fn in_mods() { g(); h(); }" + repeat(" }", deep) + "\n";
  t.write("tree/mods_a.rs", mods);
  t.write("tree/mods_b.rs", "// a copy\n" + mods);
  t.write("tree/too_deep.rs",
          "fn too_deep() { let x = " + repeat("[", 60000) + "a" + repeat("]", 60000) + "; }\n");
  for (const RunResult& r : run_through_every_pass(t.path("tree"))) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    for (const Case& c : cases) {
      const std::string shown = std::string(c.name) + "_fn";
      EXPECT_NE(r.out.find(shown), std::string::npos) << shown;
    }
    EXPECT_NE(r.out.find("in_mods"), std::string::npos);
    EXPECT_EQ(r.out.find("too_deep"), std::string::npos);
  }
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

// Rust end to end: a tree mixing Python and Rust files gives findings of both languages in
// both reports, whatever the number of workers.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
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

// The pattern findings of a tree, by name.
std::map<std::string, nlohmann::json> pattern_findings(const std::string& tree,
                                                       std::vector<std::string> extra = {}) {
  std::vector<std::string> args{tree, "--repo-root", tree, "--json", "--show-info",
                                "--patternology", "--no-cross-name", "--no-type3"};
  args.insert(args.end(), extra.begin(), extra.end());
  const RunResult r = run_quorvel(args);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
  std::map<std::string, nlohmann::json> out;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  for (const auto& g : report["groups"]) {
    if (g["pass"] == "pattern") out[g["name"]] = g;
  }
  return out;
}

// A sub-block site is as many lines as the idiom has statements, whatever ends Rust writes to
// them: the same two statements in three functions give the sizes, lines saved and thickness of
// their Python twin (fixtures/rust_idioms and fixtures/py_idiom).
TEST(RustE2E, SubBlockSizeIsThatOfItsPythonTwin) {
  const auto rs = pattern_findings(fixture_dir("rust_idioms"));
  const auto py = pattern_findings(fixture_dir("py_idiom"));
  const std::string name = "collect_keys/collect_labels/collect_tags";
  ASSERT_TRUE(rs.contains(name) && py.contains(name));
  const nlohmann::json& r = rs.at(name);
  const nlohmann::json& p = py.at(name);
  EXPECT_EQ(r["pattern"]["template"],
            "let ? = ?.trim().to_lowercase(); _v1.push(?.replace(\"-\", \"_\"));");
  EXPECT_EQ(r["pattern"]["granularity"], "sub-block");
  for (const nlohmann::json* g : {&r, &p}) {
    EXPECT_EQ((*g)["loc"], 2);
    EXPECT_EQ((*g)["pattern"]["loc_saved"], 4);
    EXPECT_EQ((*g)["notes"][1], "collapses 3 sites, ~4 loc saved");
  }
  EXPECT_EQ(r["thickness"].get<double>(), p["thickness"].get<double>());
  EXPECT_NEAR(r["thickness"].get<double>(), 0.3325, 5e-5);
}

// The thickness gates act on pattern findings by that size: a floor of 0.35 drops the idiom
// (0.3325) and keeps the whole-function family (0.479); escalating above 0.3 makes both ERRORs,
// and the run fails.
TEST(RustE2E, ThicknessGatesActOnPatternFindings) {
  const std::string tree = fixture_dir("rust_idioms");
  const auto floored = pattern_findings(tree, {"-D", "set:pattern-min-thickness=0.35"});
  EXPECT_FALSE(floored.contains("collect_keys/collect_labels/collect_tags"));
  EXPECT_TRUE(floored.contains("reset_invoices/reset_orders/reset_quotes"));

  const RunResult escalated = run_quorvel({tree, "--repo-root", tree, "--json", "--patternology",
                                           "--no-cross-name", "--no-type3",
                                           "--escalate-thickness", "0.3"});
  EXPECT_EQ(escalated.status, 1) << escalated.err;
  size_t errors = 0;
  const nlohmann::json report = nlohmann::json::parse(escalated.out);
  for (const auto& g : report["groups"]) {
    if (g["pass"] == "pattern") errors += g["severity"] == "ERROR" ? 1 : 0;
  }
  EXPECT_EQ(errors, 2u);
}

// A binding is `mut` only where the code changes it: a RefCell changed through `borrow_mut()`
// is not.
TEST(RustE2E, HelperWritesMutOnlyWhereTheBindingChanges) {
  const auto rs = pattern_findings(fixture_dir("rust_idioms"));
  const std::string name = "reset_invoices/reset_orders/reset_quotes";
  ASSERT_TRUE(rs.contains(name));
  EXPECT_EQ(rs.at(name)["pattern"]["template"],
            "fn _fn(_v0: &[u32]) -> usize { let _v1 = RefCell::new(Vec::new()); "
            "_v1.borrow_mut().clear(); _v1.borrow_mut().extend(_v0.iter().copied()); "
            "let _v2 = _v1.borrow().len(); _v2 }");
}

}  // namespace
}  // namespace quorvel::testing

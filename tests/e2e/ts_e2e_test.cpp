// TypeScript end to end: a mixed tree of .ts, .tsx, .mts and Python files through every report,
// and the three ways a definition text is read back, each shown by the false or missed clone it
// would otherwise give.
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
  std::vector<std::string> args{fixture_dir("ts_mixed"), "--repo-root", fixture_dir("ts_mixed")};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The findings of a JSON report as "pass name: file, file, ..." lines.
std::vector<std::string> finding_lines(const std::string& json) {
  std::vector<std::string> out;
  const nlohmann::json report = nlohmann::json::parse(json);
  for (const auto& g : report["groups"]) {
    std::string line = g["pass"].get<std::string>() + " " + g["name"].get<std::string>() + ":";
    for (const auto& m : g["members"]) line += " " + m["file"].get<std::string>();
    out.push_back(line);
  }
  return out;
}

TEST(TypeScriptE2E, HumanReportOfTheMixedTree) {
  RunResult r = run_quorvel(mixed_args({"--show-info"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_file(fixture_dir("ts_mixed.report.txt")));
}

TEST(TypeScriptE2E, JsonReportHoldsTypeScriptFindingsOfEveryPass) {
  RunResult r = run_quorvel(mixed_args({"--json"}));
  ASSERT_EQ(r.status, 1) << r.err;
  std::vector<std::string> lines = finding_lines(r.out);
  auto has = [&](const std::string& want) {
    return std::find(lines.begin(), lines.end(), want) != lines.end();
  };
  EXPECT_TRUE(has("name MAX_ITEMS: shop/cart.tsx web/cart.ts")) << r.out;
  EXPECT_TRUE(has("name cartTotal: shop/cart.tsx web/cart.ts")) << r.out;
  EXPECT_TRUE(has("name Item: shop/cart.tsx web/cart.ts")) << r.out;
  EXPECT_TRUE(has("cross-name cartTotal/sumLineItems: lib/money.mts web/cart.ts")) << r.out;
  EXPECT_TRUE(has("type-3 cartTotal/sumLineItems: lib/money.mts shop/cart.tsx")) << r.out;
  EXPECT_TRUE(has("name cart_total: legacy/orders.py legacy/prices.py")) << r.out;
  // --only ts keeps the TypeScript findings alone.
  RunResult ts = run_quorvel(mixed_args({"--json", "--only", "ts"}));
  EXPECT_EQ(ts.out.find("legacy/"), std::string::npos);
  EXPECT_NE(ts.out.find("lib/money.mts"), std::string::npos);
}

// `const openCart = ..., closeCart = ...`: read from the whole declaration, closeCart would
// carry openCart's lines and join openCart's near copy in a Type-3 finding.
TEST(TypeScriptE2E, LaterDeclaratorIsNoCloneOfTheFirst) {
  RunResult r = run_quorvel(mixed_args({"--json"}));
  std::vector<std::string> lines = finding_lines(r.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "type-3 openCart/openSession: lib/session.ts web/cart.ts"),
            lines.end())
      << r.out;
  EXPECT_EQ(r.out.find("closeCart"), std::string::npos) << r.out;
}

// Two `ListView.render` methods in Allman style with different bodies: read alone, each text
// parses as the call `render()` and a block, and the two look identical.
TEST(TypeScriptE2E, AllmanMethodsAreNotFalseClones) {
  RunResult r = run_quorvel(mixed_args({"--json", "--show-info"}));
  EXPECT_EQ(r.out.find("ListView"), std::string::npos) << r.out;
}

// React components in .tsx files are read back with JSX on, so a renamed copy is found.
TEST(TypeScriptE2E, TsxComponentsTakePartInCrossName) {
  RunResult r = run_quorvel(mixed_args({"--json"}));
  std::vector<std::string> lines = finding_lines(r.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "cross-name CartBadge/CountPill: shop/cart.tsx views/badge.tsx"),
            lines.end())
      << r.out;
}

TEST(TypeScriptE2E, AdvisoryPassesAndLensesRunOnTypeScript) {
  RunResult r = run_quorvel(mixed_args(
      {"--json", "--patternology", "--converge", "--kinds", "functions,interfaces,lenses"}));
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.status, 1);
  std::vector<std::string> lines = finding_lines(r.out);
  auto has = [&](const std::string& want) {
    return std::find(lines.begin(), lines.end(), want) != lines.end();
  };
  // The helper is rendered as TypeScript from the three files' shared loop.
  EXPECT_TRUE(has("pattern cartTotal/sumLineItems: lib/money.mts shop/cart.tsx web/cart.ts"))
      << r.out;
  EXPECT_NE(r.out.find("sub-block helper: let _v2 = 0; for (const _v3 of _v0) { _v2 += "
                       "_v3.price * _v3.quantity }"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(has("converge cartTotal / cartTotal: shop/cart.tsx web/cart.ts")) << r.out;
  // Lens definitions of functions and interfaces, .tsx components included.
  EXPECT_TRUE(has("name Item: shop/cart.tsx web/cart.ts")) << r.out;
  EXPECT_TRUE(has("cross-name CartBadge/CountPill: shop/cart.tsx views/badge.tsx")) << r.out;
  EXPECT_NE(r.out.find("\"kind\": \"LENSES\""), std::string::npos);
}

// A TypeScript helper text reads as its members' code (fixtures/ts_helpers: three copies that
// differ in one number): the parentheses of `subtotal * (1 + tax)` kept, the function type that
// the front end abbreviates read as one node with every statement after it, and the empty parts
// of `for (;;)`, `catch {` and an anonymous class read as absent, not as code.
TEST(TypeScriptE2E, HelperTextReadsAsTheCode) {
  const std::string tree = fixture_dir("ts_helpers");
  RunResult r = run_quorvel(
      {tree, "--repo-root", tree, "--json", "--patternology", "--no-cross-name", "--no-type3"});
  EXPECT_EQ(r.status, 0) << r.err;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  ASSERT_EQ(report["groups"].size(), 1u) << r.out;
  const nlohmann::json& p = report["groups"][0]["pattern"];
  EXPECT_EQ(p["template"],
            "function _fn(_v0, _v1, _v2) { type Formatter = ?; const _v3 = _v0 * (1 + _v1) - ?; "
            "for (; ; ) { if (_v3 > 0) break }; try { audit(_v2) } catch { report(_v3) }; "
            "const _v4 = class {  }; return new _v4() && _v3 }");
  EXPECT_EQ(p["params"], 1);
  const std::string signature = p["signature"];
  for (const std::string_view piece :
       {"TSTypeAlias('Formatter', TS_Discriminant(17)), Var(", "For(, , , Block(", "Catch(, Block(",
        "Class('<anon>', , [])"}) {
    EXPECT_NE(signature.find(piece), std::string::npos) << piece << " in " << signature;
  }
}

// Long chains (a + a + ..., a.next().next()...) and nesting as deep as the parser accepts print
// without a crash, through every pass (the pattern and converge passes included): chains have no
// limit (an else-if ladder of 100,000 arms, a sum of 200,000 terms), and nesting beyond the
// parser's limit costs its own file only.
TEST(TypeScriptE2E, DeeplyNestedAndLongChainedSourceNeverCrashes) {
  TempTree t;
  auto chained = [&](std::string head, const std::string& link, int n) {
    return head + repeat(link, n) + "; }\n";
  };
  std::string sum = chained("export function sum(a: number) { return a", " + a", 900);
  std::string calls = chained("export function chain(a) { return a", ".next()", 900);
  std::string object = "export function nest() { return " + repeat("{ k: ", 1000) + "1" +
                       repeat(" }", 1000) + "; }\n";
  std::string jsx = "export function Deep() { return " + repeat("<div>", 1000) + "x" +
                    repeat("</div>", 1000) + "; }\n";
  std::string ladder = "export function ladder(a) { if (a === 0) return 0;" +
                       repeat(" else if (a === 1) return a + 1;", 100000) + " }\n";
  std::string too_deep =
      "export function tooDeep() { return " + repeat("(", 5000) + "1" + repeat(")", 5000) + "; }\n";
  for (const char* dir : {"one", "two"}) {
    t.write(std::string(dir) + "/sum.ts", sum);
    t.write(std::string(dir) + "/chain.mts", calls);
    t.write(std::string(dir) + "/nest.ts", object);
    t.write(std::string(dir) + "/deep.tsx", jsx);
    t.write(std::string(dir) + "/ladder.ts", ladder);
    t.write(std::string(dir) + "/huge.ts",
            chained("export function huge(a) { return a", " + a", 200000));
    t.write(std::string(dir) + "/too_deep.ts", too_deep);
  }
  // Copies with one more character are parsed, not copied from the first file.
  t.write("three/sum.ts", sum + " ");
  t.write("three/chain.mts", calls + " ");
  t.write("three/nest.ts", object + " ");
  t.write("three/deep.tsx", jsx + " ");
  t.write("three/ladder.ts", ladder + " ");
  RunResult r = run_quorvel(
      {t.path(""), "--repo-root", t.path(""), "--json", "--patternology", "--converge"});
  ASSERT_EQ(r.status, 1) << r.err;
  std::vector<std::string> lines = finding_lines(r.out);
  auto found = [&](const std::string& name) {
    std::string want = "name " + name + ": one/";
    for (const std::string& l : lines) {
      if (l.rfind(want, 0) == 0) return true;
    }
    return false;
  };
  for (const char* name : {"sum", "chain", "nest", "Deep", "ladder", "huge"}) {
    EXPECT_TRUE(found(name)) << name << "\n" << r.out.substr(0, 2000);
  }
  EXPECT_FALSE(found("tooDeep"));
}

}  // namespace
}  // namespace quorvel::testing

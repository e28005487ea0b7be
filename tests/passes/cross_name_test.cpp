/*
 * Checks cross_name_pass, which groups function and method definitions by their xname analysis
 * key. It reports each group whose members carry more than one distinct name as one finding.
 * Definitions come from make_defs, so member lines are positions plus one. The tests fix the
 * finding's name, members, size gate, severity, kind, thickness and the order of findings.
 */
#include "passes/cross_name.h"

#include <gtest/gtest.h>

#include "core/thickness.h"
#include "make_def.h"

namespace quorvel::passes {
namespace {

using core::Finding;
using core::Severity;
using testing::DefSpec;
using testing::make_defs;
using testing::member_lines;

DefSpec fn(std::string name, std::string xname, const core::KindSpec& kind = core::KIND_FUNCTIONS) {
  DefSpec s;
  s.kind = &kind;
  s.name = std::move(name);
  s.text = "def " + s.name + "(): ...";
  // canonical is copied from xname before the move on the next line, which would leave xname
  // empty.
  s.canonical = xname;
  s.xname = std::move(xname);
  return s;
}

TEST(CrossNamePass, RenamedCopy) {
  DefSpec f = fn("f", "body(v0)");
  f.lines = {"return: v0", "call: g"};
  f.loc = 5;
  f.args = 0;
  DefSpec g = fn("g", "body(v0)");
  g.lines = {"return: v0"};
  g.loc = 2;
  g.args = 2;
  const auto defs = make_defs({f, fn("h", "other"), g});
  const auto findings = cross_name_pass(defs, 2);
  // h has a different key, so only f and g group together; the member lines {1, 3} are their
  // positions 0 and 2 plus one.
  ASSERT_EQ(findings.size(), 1u);
  const Finding& x = findings[0];
  EXPECT_EQ(x.pass, core::PASS_CROSS_NAME);
  EXPECT_EQ(x.name, "f/g");
  EXPECT_FALSE(x.min_sim);
  EXPECT_EQ(x.text_orig, "def f(): ...");
  EXPECT_EQ(member_lines(x), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(x.kind, &core::KIND_FUNCTIONS);
  // loc 5 and args 2 each come from a different member, the larger of the two values, and they are
  // also the values passed to compute_thickness.
  EXPECT_EQ(x.loc, 5u);
  EXPECT_EQ(x.args, 2u);
  const std::vector<size_t> members = {0, 2};
  EXPECT_EQ(x.thickness, core::compute_thickness(defs, members, 1.0, 5, 2));
  // Only "return: v0" occurs in both line sets; "call: g" belongs to f alone and gives no facet.
  ASSERT_EQ(x.facets.size(), 1u);
  EXPECT_EQ(x.facets[0].name, "return");
  EXPECT_EQ(x.severity, Severity::Error);
}

TEST(CrossNamePass, NamesMembersAndSizeGate) {
  const auto three = make_defs({fn("b", "k"), fn("a", "k"), fn("b", "k")});
  const auto findings = cross_name_pass(three, 2);
  ASSERT_EQ(findings.size(), 1u);
  // The name is the distinct member names, sorted and joined with "/", while all three definitions
  // stay members.
  EXPECT_EQ(findings[0].name, "a/b");
  EXPECT_EQ(member_lines(findings[0]), (std::vector<uint64_t>{1, 2, 3}));

  // Members that all share one name make no finding, however many there are.
  EXPECT_TRUE(cross_name_pass(make_defs({fn("f", "k"), fn("f", "k"), fn("f", "k")}), 2).empty());

  const auto two = make_defs({fn("f", "k"), fn("g", "k")});
  // For two definitions a minimum of 0, 1 or 2 keeps the finding and only 3 drops it.
  for (size_t min_size : {0, 1, 2}) EXPECT_EQ(cross_name_pass(two, min_size).size(), 1u);
  EXPECT_TRUE(cross_name_pass(two, 3).empty());
}

TEST(CrossNamePass, SeverityByFirstMemberSize) {
  // Severity turns to Error at an analysis size of 20, judged by the first member alone.
  for (auto [size, severity] : {std::pair{19, Severity::Warning}, std::pair{20, Severity::Error}}) {
    DefSpec first = fn("f", "k");
    first.size = size;
    DefSpec second = fn("g", "k");
    second.size = 100;  // only the first member counts
    const auto findings = cross_name_pass(make_defs({first, second}), 2);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, severity) << size;
  }
}

TEST(CrossNamePass, WhoTakesPart) {
  DefSpec no_analysis = fn("h", "k");
  // Without xname or lines make_def attaches no analysis, so this definition cannot join.
  no_analysis.xname.reset();
  DefSpec cls = fn("C", "k", core::KIND_CLASSES);
  DefSpec method = fn("m", "k", core::KIND_METHODS);
  const auto defs = make_defs({method, no_analysis, cls, fn("f", "k")});
  const auto findings = cross_name_pass(defs, 2);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].name, "f/m");
  EXPECT_EQ(member_lines(findings[0]), (std::vector<uint64_t>{1, 4}));
  // The class is left out; a method groups with a function, and the group is a function finding.
  EXPECT_EQ(findings[0].kind, &core::KIND_FUNCTIONS);  // any function makes it a function finding

  const auto methods = make_defs({method, fn("n", "k", core::KIND_METHODS)});
  EXPECT_EQ(cross_name_pass(methods, 2).at(0).kind, &core::KIND_METHODS);
}

TEST(CrossNamePass, LensScoresAndEmptyKey) {
  DefSpec a = fn("a", "");
  a.lens = 0.4;
  DefSpec b = fn("b", "");
  b.lens = 0.7;
  const auto findings = cross_name_pass(make_defs({a, b}), 2);
  ASSERT_EQ(findings.size(), 1u);
  // An empty key still groups, and the thickness comes out as 0.4, the smaller of the two lens
  // scores.
  EXPECT_EQ(findings[0].thickness, 0.4);
}

TEST(CrossNamePass, OrderedByCanonicalText) {
  const auto defs = make_defs({fn("z1", "b"), fn("z2", "b"), fn("y1", "ab"), fn("y2", "ab"),
                               fn("x1", "a"), fn("x2", "a"), fn("w1", "B"), fn("w2", "B")});
  std::vector<std::string> names;
  for (const Finding& f : cross_name_pass(defs, 2)) names.push_back(f.name);
  // Findings follow the byte order of their canonical text: "B" < "a" < "ab" < "b".
  EXPECT_EQ(names, (std::vector<std::string>{"w1/w2", "x1/x2", "y1/y2", "z1/z2"}));
}

}  // namespace
}  // namespace quorvel::passes

/*
 * Checks the Type-3 pass from definitions to findings. select_type3_defs picks the definitions
 * that take part, type3_pass groups them at a similarity threshold, and build_type3_finding turns
 * one group into a finding. Each test builds specs with fn and make_defs, then checks the
 * finding's name, member lines, kind, sizes, severity and thickness.
 */
#include "passes/type3_pass.h"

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

// kEdited is kShared plus one line, so the two are alike but not identical, and both are long
// enough to be selected.
const std::vector<std::string> kShared = {"a = 1", "b = 2", "c = 3"};
const std::vector<std::string> kEdited = {"a = 1", "b = 2", "c = 3", "d = 4"};

DefSpec fn(std::string name, std::vector<std::string> lines,
           const core::KindSpec& kind = core::KIND_FUNCTIONS) {
  DefSpec s;
  s.kind = &kind;
  s.name = std::move(name);
  s.text = "def " + s.name + "(): ...";
  s.canonical = s.text;
  s.xname = "x";
  s.lines = std::move(lines);
  return s;
}

TEST(Type3Pass, EditedCopy) {
  DefSpec f = fn("f", kShared);
  f.loc = 6;
  f.args = 1;
  DefSpec g = fn("g", kEdited, core::KIND_METHODS);
  g.loc = 9;
  g.args = 0;
  const auto defs = make_defs({g, fn("x", {"q = 7", "r = 8", "s = 9"}), f});
  // At a threshold of 0.7 the f-g pair clears it, while x shares no line with either.
  const auto findings = type3_pass(defs, 0.7, core::GpuMode::Off);
  ASSERT_EQ(findings.size(), 1u);
  const Finding& t = findings[0];
  EXPECT_EQ(t.pass, core::PASS_TYPE3);
  EXPECT_EQ(t.name, "f/g");
  EXPECT_EQ(member_lines(t), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(t.text_orig, "def g(): ...");
  // The text and loc come from g but the kind and args from f, so the finding draws on more than
  // one member.
  EXPECT_EQ(t.kind, &core::KIND_FUNCTIONS);
  EXPECT_EQ(t.loc, 9u);
  EXPECT_EQ(t.args, 1u);
  ASSERT_TRUE(t.min_sim);
  EXPECT_GT(*t.min_sim, 0.7);
  EXPECT_LT(*t.min_sim, 0.9);
  EXPECT_EQ(t.severity, Severity::Warning);
  const std::vector<size_t> members = {0, 2};
  EXPECT_EQ(t.thickness, core::compute_thickness(defs, members, *t.min_sim, 9, 1));
  EXPECT_TRUE(t.facets.empty());  // a line such as "a = 1" holds spaces: no facet label
}

TEST(Type3Pass, Selection) {
  DefSpec two_lines = fn("h", {"a = 1", "b = 2"});
  DefSpec cls = fn("C", kEdited, core::KIND_CLASSES);
  DefSpec lens = fn("l", kEdited, core::KIND_LENSES);
  DefSpec no_analysis = fn("n", {});
  // The selection borrows from the definitions.
  const auto defs = make_defs({two_lines, fn("f", kShared), cls, lens, no_analysis});
  // Positions 1 and 3 remain: h has only two lines, n has none and the class C is left out, while
  // the lens l stays.
  const auto selection = select_type3_defs(defs);
  EXPECT_EQ(selection.positions, (std::vector<size_t>{1, 3}));
  EXPECT_EQ(selection.names, (std::vector<std::string_view>{"f", "l"}));
  ASSERT_EQ(selection.lines.size(), 2u);
  EXPECT_EQ(selection.lines[1].size(), 4u);

  // A two-line copy never takes part; one qualifying definition gives nothing.
  EXPECT_TRUE(type3_pass(make_defs({fn("f", {"a = 1", "b = 2"}), fn("g", {"a = 1", "b = 2"}),
                                    fn("h", kShared)}),
                         0.0, core::GpuMode::Off)
                  .empty());
}

TEST(Type3Pass, FindingFromGroup) {
  DefSpec b = fn("b", kShared);
  b.lens = 0.5;
  DefSpec a1 = fn("a", kEdited);
  a1.lens = 0.8;
  DefSpec a2 = fn("a", kEdited);
  a2.lens = 0.6;
  const auto defs = make_defs({fn("z", {"q", "r", "s"}), b, a1, a2});
  const Type3Selection selection = select_type3_defs(defs);
  struct Case {
    double min_sim;
    Severity severity;
  } cases[] = {{0.9, Severity::Error}, {0.89, Severity::Warning}, {1.0, Severity::Error}};
  for (const Case& c : cases) {
    const Finding f = build_type3_finding(Type3Group{{1, 2, 3}, c.min_sim}, selection, defs);
    EXPECT_EQ(f.severity, c.severity) << c.min_sim;
    EXPECT_EQ(f.name, "a/b");
    EXPECT_EQ(member_lines(f), (std::vector<uint64_t>{2, 3, 4}));
    // Every member has a lens score: the smallest, scaled by the similarity.
    EXPECT_DOUBLE_EQ(f.thickness, 0.5 * (0.6 + 0.4 * c.min_sim));
  }
}

}  // namespace
}  // namespace quorvel::passes

/*
 * Checks name_pass, which gathers definitions of one kind that share a name and reports clusters
 * of similar ones. The run helper fills in the group size, cap and both thresholds, and the fn and
 * constant builders make specs for bodied and body-less kinds. The cases pin down several things:
 * the fields of a finding, how min_sim sets severity, the cap and the minimum size, and the order
 * by kind then name. A last case checks that name_groups matches a plain std::map grouping on one
 * thread and on eight.
 */
#include "passes/name_pass.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <map>
#include <string>
#include <tuple>

#include "core/thickness.h"
#include "make_def.h"

namespace quorvel::passes {
namespace {

using core::Finding;
using core::Severity;
using testing::DefSpec;
using testing::make_defs;
using testing::member_lines;

// Defaults: groups of at least two, no cap, warning from 0.5 and error from 0.85, with a fresh
// engine built from an empty config on every call.
std::vector<Finding> run(const std::vector<core::Def>& defs, size_t min_size = 2,
                         std::optional<size_t> cap = std::nullopt, double threshold = 0.5,
                         double error_threshold = 0.85) {
  return name_pass(defs, threshold, error_threshold, min_size, cap, kelvane::create_engine({}));
}

// The kind is left as DefSpec sets it, which FindingFields expects to be KIND_FUNCTIONS; text_orig
// reports the prefixed text, while the canonical holds only the body.
DefSpec fn(std::string name, std::string canonical, std::string file = "m.py") {
  DefSpec s;
  s.name = std::move(name);
  // Reads s.name because name has already been moved from.
  s.text = "def " + s.name + "(): " + canonical;
  s.canonical = std::move(canonical);
  s.file = std::move(file);
  return s;
}

// No canonical is set, so only the raw text is left to compare.
DefSpec constant(std::string name, std::string text) {
  DefSpec s;
  s.kind = &core::KIND_CONSTANTS;
  s.name = std::move(name);
  s.text = std::move(text);
  return s;
}

TEST(NamePass, FindingFields) {
  DefSpec a = fn("load", "aaaaaaaaaa", "a.py");
  a.loc = 4;
  a.args = 0;
  a.lines = {"return: x", "call: f"};
  DefSpec b = fn("load", "aaaaaaaaab", "b.py");
  b.loc = 2;
  b.args = 3;
  b.lines = {"call: f", "if: y"};
  b.line = 7;
  // "other" sits between the two load specs, so the members are positions 0 and 2, the indices
  // given to compute_thickness below.
  const auto defs = make_defs({a, fn("other", "zzz"), b});
  const auto findings = run(defs);
  ASSERT_EQ(findings.size(), 1u);
  const Finding& f = findings[0];
  EXPECT_EQ(f.pass, core::PASS_NAME);
  EXPECT_EQ(f.name, "load");
  EXPECT_EQ(f.kind, &core::KIND_FUNCTIONS);
  // The ten-character canonicals differ in one place, so the ratio is 0.9; that is above 0.85,
  // which makes the finding an Error.
  EXPECT_EQ(f.min_sim, 0.9);
  EXPECT_EQ(f.severity, Severity::Error);
  EXPECT_EQ(f.text_orig, "def load(): aaaaaaaaaa");
  ASSERT_EQ(f.members.size(), 2u);
  EXPECT_EQ(f.members[0].file, "a.py");
  EXPECT_EQ(f.members[0].line, 1u);
  EXPECT_EQ(f.members[1].file, "b.py");
  EXPECT_EQ(f.members[1].line, 8u);
  // These match the larger member values: max(4, 2) and max(0, 3).
  EXPECT_EQ(f.loc, 4u);
  EXPECT_EQ(f.args, 3u);
  const std::vector<size_t> members = {0, 2};
  EXPECT_EQ(f.thickness, core::compute_thickness(defs, members, 0.9, 4, 3));
  // Only the "call" prefix occurs in both members' lines; "return" and "if" each occur in only one
  // member.
  ASSERT_EQ(f.facets.size(), 1u);
  EXPECT_EQ(f.facets[0].name, "call");
  EXPECT_TRUE(f.notes.empty());
  EXPECT_FALSE(f.pattern);
}

// Severity of a same-named pair by its ratio, for kinds with and without a body.
TEST(NamePass, SeverityByRatio) {
  struct Case {
    bool body;
    std::string first, second;
    double threshold, error_threshold;
    std::optional<double> min_sim;  // absent: no finding
    Severity severity;
  } cases[] = {
      {true, "abcdefghij", "abcdefgxyz", 0.5, 0.85, 0.7, Severity::Warning},
      {true, "abcdefghij", "abcdwxyzuv", 0.5, 0.85, std::nullopt, Severity::Warning},
      {true, "abcdefghij", "abcdefgxyz", 0.5, 0.7, 0.7, Severity::Error},  // equal: ERROR
      {true, "same", "same", 0.5, 0.85, 1.0, Severity::Error},
      // Without a body the pair is always one finding, graded down to INFO.
      {false, "X = 1", "X = [a, b, c]", 0.5, 0.85, 4.0 / 9.0, Severity::Info},
      {false, "abcdefghij", "abcdefgxyz", 0.7, 0.85, 0.7, Severity::Warning},  // equal: WARNING
      {false, "abcdefghij", "abcdefgxyz", 0.5, 0.7, 0.7, Severity::Error},
      {false, "LIMIT = 10", "LIMIT = 10", 0.5, 0.85, 1.0, Severity::Error},
  };
  // The figures fit twice the shared characters over the summed lengths. For example,
  // abcdefghij/abcdefgxyz shares seven of ten, giving 0.7: a Warning under 0.85 and an Error when
  // the error threshold is exactly 0.7. abcdwxyzuv shares four, giving 0.4, below 0.5, so a bodied
  // pair is dropped, while a body-less pair would still be reported as Info.
  for (const Case& c : cases) {
    DefSpec a = c.body ? fn("n", c.first) : constant("n", c.first);
    DefSpec b = c.body ? fn("n", c.second) : constant("n", c.second);
    const auto findings = run(make_defs({a, b}), 2, std::nullopt, c.threshold, c.error_threshold);
    const std::string label = c.first + " / " + c.second;
    if (!c.min_sim) {
      EXPECT_TRUE(findings.empty()) << label;
      continue;
    }
    ASSERT_EQ(findings.size(), 1u) << label;
    EXPECT_DOUBLE_EQ(*findings[0].min_sim, *c.min_sim) << label;
    EXPECT_EQ(findings[0].severity, c.severity) << label;
  }
}

// No pair here reaches 0.5, yet all three constants stay in one finding whose min_sim is the
// lowest pair.
TEST(NamePass, GroupsWithoutBodyKeepEveryMember) {
  const auto defs =
      make_defs({constant("X", "X = 1"), constant("X", "X = 2"), constant("X", "X = [a, b, c]")});
  const auto findings = run(defs);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(member_lines(findings[0]), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(*findings[0].min_sim, 4.0 / 9.0);
  EXPECT_EQ(findings[0].severity, Severity::Info);
  EXPECT_EQ(findings[0].kind, &core::KIND_CONSTANTS);
}

// Each neighbouring pair shares four of eight characters (0.5), which links all three; the ends
// share nothing, so min_sim is 0 while the severity stays Warning.
TEST(NamePass, ChainedClusterIsNeverInfo) {
  const auto findings =
      run(make_defs({fn("c", "abcdefgh"), fn("c", "abcdwxyz"), fn("c", "stuvwxyz")}));
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].min_sim, 0.0);
  EXPECT_EQ(findings[0].severity, Severity::Warning);
  EXPECT_EQ(findings[0].members.size(), 3u);
}

TEST(NamePass, IdenticalCopiesAndMissingCanonicals) {
  DefSpec bare = fn("g", "");
  bare.canonical.reset();
  // The two g copies sit between the f copies; the findings still come out f then g, each with
  // only its own members.
  const auto defs = make_defs({fn("f", "body"), bare, fn("f", "body"), bare, fn("f", "body")});
  const auto findings = run(defs);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].name, "f");
  EXPECT_EQ(member_lines(findings[0]), (std::vector<uint64_t>{1, 3, 5}));
  EXPECT_EQ(findings[0].min_sim, 1.0);
  EXPECT_EQ(findings[1].name, "g");  // two missing canonicals compare as two empty texts
  EXPECT_EQ(findings[1].min_sim, 1.0);
}

TEST(NamePass, KindsSplitGroupsAndOrderIsByKindThenName) {
  DefSpec method = fn("run", "same");
  method.kind = &core::KIND_METHODS;
  DefSpec cls = fn("Run", "k");
  cls.kind = &core::KIND_CLASSES;
  // The lone method "run" is below min_size and gives nothing. "Run" sorts before "run" because
  // uppercase letters come first byte-wise.
  const auto defs =
      make_defs({fn("run", "same"), method, fn("run", "same"), fn("Run", "x"), fn("Run", "x"),
                 constant("Run", "Run = 1"), constant("Run", "Run = 1"), cls, cls});
  std::vector<std::pair<std::string_view, std::string>> got;
  for (const Finding& f : run(defs)) got.emplace_back(f.kind->id, f.name);
  const std::vector<std::pair<std::string_view, std::string>> expected = {
      {"classes", "Run"}, {"constants", "Run"}, {"functions", "Run"}, {"functions", "run"}};
  EXPECT_EQ(got, expected);
}

TEST(NamePass, GroupCapAndMinSize) {
  // One group of three identical texts.
  const auto three = make_defs({fn("f", "t"), fn("f", "t"), fn("f", "t")});
  struct Case {
    std::optional<size_t> cap;
    size_t min_size;
    size_t findings;
  } cases[] = {
      {std::nullopt, 2, 1},
      {3, 2, 1},
      {2, 2, 0},
      {1, 2, 0},
      {0, 2, 0},
      {std::nullopt, 3, 1},
      {std::nullopt, 4, 0},
      {std::nullopt, 0, 1},
  };
  for (const Case& c : cases) {
    // value_or(999) only labels the failure message.
    EXPECT_EQ(run(three, c.min_size, c.cap).size(), c.findings)
        << "cap " << c.cap.value_or(999) << " min_size " << c.min_size;
  }
  // min_size 3 drops the cluster of two and keeps the cluster of three in one group.
  const auto mixed = make_defs({fn("f", "abcdefghij"), fn("f", "qrstuvwxyz"), fn("f", "abcdefgxyz"),
                                fn("f", "qrstuvwxyz"), fn("f", "abcdefghij")});
  // Positions 1, 3 and 5 chain at 0.7. Positions 2 and 4 are identical, but they share only "xyz"
  // with position 3 (0.3), so they form a separate cluster of two.
  const auto findings = run(mixed, 3);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(member_lines(findings[0]), (std::vector<uint64_t>{1, 3, 5}));
  EXPECT_EQ(run(mixed, 2).size(), 2u);
}

TEST(NamePass, LargeGroupAtTheCap) {
  std::vector<DefSpec> specs;
  // run() and run(1) are close enough to join one cluster, so a group that fits under the cap
  // gives exactly one finding.
  for (int i = 0; i < 256; ++i) specs.push_back(fn("main", i % 2 ? "run()" : "run(1)"));
  const auto defs = make_defs(specs);
  EXPECT_EQ(run(defs, 2, 256).size(), 1u);
  EXPECT_EQ(run(defs, 2, 255).size(), 0u);
}

TEST(NamePass, NameGroupsMatchPlainGroupingOnAnyPool) {
  // Enough definitions for every shard and several blocks: most names single, some shared by
  // two kinds, groups of two to five, and some past the cap.
  std::vector<DefSpec> specs;
  for (size_t i = 0; i < 20000; ++i) {
    // 7919 shares no factor with 12000, so the first 12000 values of i hit every number once and
    // the remaining 8000 hit part of them again.
    const size_t name = (i * 7919) % 12000;
    // The kind comes from the number before halving, so 2k and 2k+1 can put the same name into two
    // kinds.
    DefSpec s = name % 3 == 0 ? constant("n" + std::to_string(name / 2), "x = 1")
                              : fn("n" + std::to_string(name / 2), "pass");
    specs.push_back(std::move(s));
  }
  const auto defs = make_defs(specs);
  for (const std::optional<size_t> cap : {std::optional<size_t>{}, std::optional<size_t>{3}}) {
    // std::map orders keys by kind id and then name, and keeps positions ascending; name_groups
    // must return the same order.
    std::map<std::pair<std::string_view, std::string_view>, std::vector<size_t>> plain;
    for (size_t i = 0; i < defs.size(); ++i) plain[{defs[i].kind->id, defs[i].name}].push_back(i);
    std::vector<std::tuple<std::string_view, std::string_view, std::vector<size_t>>> expected;
    for (auto& [key, positions] : plain) {
      if (positions.size() >= 2 && (!cap || positions.size() <= *cap))
        expected.emplace_back(key.first, key.second, positions);
    }
    for (int threads : {1, 8}) {
      // A one-thread arena and an eight-thread arena must give identical groups.
      tbb::task_arena arena(threads);
      const auto groups = arena.execute([&] { return name_groups(defs, cap); });
      std::vector<std::tuple<std::string_view, std::string_view, std::vector<size_t>>> got;
      for (const NameGroup& g : groups) got.emplace_back(g.kind_id, g.name, g.indices);
      EXPECT_EQ(got, expected) << threads << " threads, cap " << cap.value_or(0);
    }
  }
}

}  // namespace
}  // namespace quorvel::passes

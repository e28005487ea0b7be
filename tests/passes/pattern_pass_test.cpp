/*
 * Tests the pattern pass from two sides. One side builds findings straight from hand-made
 * candidates: names, member lines, notes, lines saved, severity and thickness. The other runs the
 * whole pass over small sets of definitions: sub-block candidates covered by whole-function
 * families are dropped, ineligible definitions are skipped, timing lines are printed, and buckets
 * are reported in language order. The helpers build definitions whose dumps differ in one place,
 * so each family has a single parameter.
 */
#include "passes/pattern/pattern_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "make_def.h"
#include "passes/pattern/pattern_finding.h"
#include "passes/pattern/template_tree.h"
#include "pattern_fixtures.h"

namespace quorvel::passes::pattern {
namespace {

using core::Severity;
using passes::testing::DefSpec;
using passes::testing::make_defs;
using passes::testing::member_lines;
using testing::fn_with;
using testing::log_stmt;
using testing::lookup_fn;
using testing::other_stmt;

// Builds a definition of the given kind whose source text is "def <name>(): ...", with `xname` as
// its canonical dump.
DefSpec fn(std::string name, std::string xname, const core::KindSpec& kind = core::KIND_FUNCTIONS) {
  DefSpec s;
  s.kind = &kind;
  s.name = std::move(name);
  s.text = "def " + s.name + "(): ...";
  s.xname = std::move(xname);
  return s;
}

// Definitions without an analysis are left as they are, since there is no dialect to set on them.
std::vector<core::Def> with_dialect(std::vector<core::Def> defs, core::Dialect d) {
  for (core::Def& def : defs) {
    if (def.analysis) def.analysis->dialect = d;
  }
  return defs;
}

// Every copy is the same Rust function apart from the string literal passed to `compute`. Three
// copies therefore anti-unify to one template with a single parameter.
std::string rust_fn(const std::string& key) {
  return "Func('_fn', Params(Param(Bind('_v0'), Ty('u32'))), Ty('u32'), '', "
         "Block(Let(Bind('_v1'), Method(Path('_v0'), 'checked_add', Int('1'))), "
         "ExprStmt(Macro('println')), If(Bin(Path('_v1'), '>', Int('10')), "
         "Block(Return(Path('_v1')))), Tail(Call(Path('compute'), Path('_v1'), Str('" +
         key + "')))))";
}

// Support is always the member count. The signature is fixed, so only the helper text,
// granularity, similarity and parameter count vary between tests.
PatternCandidate candidate(std::vector<uint64_t> members, std::string_view granularity,
                           std::string helper, double similarity, uint64_t params) {
  PatternCandidate c;
  c.support = members.size();
  c.members = std::move(members);
  c.signature = "F(?)";
  // As a language that writes no statement ends of its own counts them.
  c.row_semicolons = uint64_t(std::count(helper.begin(), helper.end(), ';'));
  c.template_ = std::move(helper);
  c.granularity = granularity;
  c.similarity = similarity;
  c.params = params;
  return c;
}

// Members are bucket positions, and `bucket` maps them to definitions 0, 2 and 3, so "skip" never
// appears. The name is the sorted unique names b, a, b, which gives "a/b". Lines are definition
// index plus one. loc and args are the largest among the members (12/20/15 and 2/4/0). Kind and
// source text match the first member. Saved lines are (3 - 1) * 20 = 40.
TEST(PatternFinding, WholeFunctionFamily) {
  std::vector<DefSpec> specs = {fn("b", "x"), fn("skip", "x"), fn("a", "x", core::KIND_METHODS),
                                fn("b", "x")};
  specs[0].loc = 12;
  specs[2].loc = 20;
  specs[3].loc = 15;
  specs[0].args = 2;
  specs[2].args = 4;
  const auto defs = make_defs(specs);
  const std::vector<size_t> bucket = {0, 2, 3};  // bucket position -> definition
  const core::Finding f = patternology_finding(
      candidate({0, 1, 2}, GRANULARITY_WHOLE_FN, "def _fn(): ?", 0.9199, 1), defs, bucket);
  EXPECT_EQ(f.name, "a/b");
  EXPECT_EQ(member_lines(f), (std::vector<uint64_t>{1, 3, 4}));
  EXPECT_EQ(f.kind, &core::KIND_FUNCTIONS);
  EXPECT_EQ(f.text_orig, "def b(): ...");
  EXPECT_EQ(f.notes, (std::vector<std::string>{"helper: def _fn(): ? (1 param)",
                                               "collapses 3 sites, ~40 loc saved", "sig: F(?)"}));
  EXPECT_EQ(f.loc, 20u);
  EXPECT_EQ(f.args, 4u);
  EXPECT_EQ(f.pass, "pattern");
  EXPECT_EQ(f.severity, Severity::Info);
  EXPECT_EQ(f.min_sim, 0.9199);
  EXPECT_TRUE(f.facets.empty());
  ASSERT_TRUE(f.pattern);
  EXPECT_EQ(f.pattern->template_, "def _fn(): ?");
  EXPECT_EQ(f.pattern->signature, "F(?)");
  EXPECT_EQ(f.pattern->params, 1u);
  EXPECT_EQ(f.pattern->granularity, "whole-fn");
  EXPECT_EQ(f.pattern->support, 3u);
  EXPECT_EQ(f.pattern->loc_saved, 40u);
}

// For sub-blocks, loc is the helper's semicolon count plus one. "a; for (x; y; z) {  }" has 3
// semicolons, so 4 lines. With two sites the saving equals loc.
TEST(PatternFinding, SubBlockSizesAndNotes) {
  const auto defs = make_defs({fn("f", "x", core::KIND_METHODS), fn("g", "x", core::KIND_METHODS)});
  const std::vector<size_t> bucket = {0, 1};
  struct Case {
    std::string helper;
    uint64_t params;
    uint64_t loc;
    std::string first_note;
  };
  const Case cases[] = {
      {"a; b; c", 0, 3, "sub-block helper: a; b; c (0 params)"},
      {"a; for (x; y; z) {  }", 2, 4, "sub-block helper: a; for (x; y; z) {  } (2 params)"},
      {"a(…); b(…); …", 1, 3, "sub-block helper: a(…); b(…); … (1 param)"},
  };
  for (const Case& c : cases) {
    const core::Finding f = patternology_finding(
        candidate({0, 1}, GRANULARITY_SUB_BLOCK, c.helper, 1.0, c.params), defs, bucket);
    EXPECT_EQ(f.loc, c.loc) << c.helper;
    EXPECT_EQ(f.notes[0], c.first_note);
    EXPECT_EQ(f.notes[1], "collapses 2 sites, ~" + std::to_string(c.loc) + " loc saved");
    EXPECT_EQ(f.severity, Severity::Warning);
    EXPECT_EQ(f.kind, &core::KIND_METHODS);
  }
  // One site saves nothing.
  const core::Finding one =
      patternology_finding(candidate({1}, GRANULARITY_SUB_BLOCK, "a; b", 1.0, 0), defs, bucket);
  EXPECT_EQ(one.pattern->loc_saved, 0u);
  EXPECT_EQ(one.name, "g");
  EXPECT_DOUBLE_EQ(one.thickness, (1.0 - std::exp(1.0 / -5.0)) * 0.1 + 0.2);
}

TEST(PatternFinding, ThicknessAndSeverity) {
  // Worked value: 0.7 * (1 - e^-1) + 0.1 * (1 - e^-1) + 0.2 = 0.8 * 0.632 + 0.2 ≈ 0.7057.
  EXPECT_NEAR(pattern_thickness(2, 30, 5, 1.0), 0.7057, 5e-5);
  EXPECT_DOUBLE_EQ(pattern_thickness(2, 30, 5, 1.0),
                   0.7 * (1 - std::exp(-1.0)) + 0.1 * (1 - std::exp(-1.0)) + 0.2);
  const auto defs = make_defs({fn("f", "x"), fn("g", "x")});
  const std::vector<size_t> bucket = {0, 1};
  const struct {
    double sim;
    Severity severity;
  } cases[] = {{0.92, Severity::Warning}, {0.9199, Severity::Info}, {NAN, Severity::Info}};
  for (const auto& c : cases) {
    EXPECT_EQ(
        patternology_finding(candidate({0, 1}, GRANULARITY_WHOLE_FN, "x", c.sim, 0), defs, bucket)
            .severity,
        c.severity)
        << c.sim;
  }
}

// A sub-block is dropped when all its members lie in one family. {0,1,2} and {1,2} fall inside the
// first family and {3,4} matches the second. {2,3} straddles both, and {4,5} and {5,6} leave them,
// so those three survive in input order.
TEST(PatternPass, DropSubsumedSubBlocks) {
  const std::vector<MemberSet> families = {{0, 1, 2}, {3, 4}};
  std::vector<PatternCandidate> subs;
  for (std::vector<uint64_t> m :
       std::vector<std::vector<uint64_t>>{{0, 1, 2}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}) {
    subs.push_back(candidate(m, GRANULARITY_SUB_BLOCK, "x", 1.0, 0));
  }
  const auto kept = drop_subsumed_subblocks(subs, families);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].members, (std::vector<uint64_t>{2, 3}));
  EXPECT_EQ(kept[1].members, (std::vector<uint64_t>{4, 5}));
  EXPECT_EQ(kept[2].members, (std::vector<uint64_t>{5, 6}));
  // With no families nothing can cover a candidate, so every candidate is kept.
  EXPECT_EQ(drop_subsumed_subblocks(subs, {}).size(), subs.size());
  // A function in two sets: the second of them still covers a candidate.
  const std::vector<MemberSet> overlapping = {{0, 1}, {0, 2, 3}};
  std::vector<PatternCandidate> more;
  for (std::vector<uint64_t> m : std::vector<std::vector<uint64_t>>{{0, 2}, {0, 1, 2}, {2, 3}}) {
    more.push_back(candidate(m, GRANULARITY_SUB_BLOCK, "x", 1.0, 0));
  }
  // {0,2} and {2,3} both fit inside {0,2,3}. {0,1,2} fits in neither set, so it alone is kept.
  const auto kept_more = drop_subsumed_subblocks(more, overlapping);
  ASSERT_EQ(kept_more.size(), 1u);
  EXPECT_EQ(kept_more[0].members, (std::vector<uint64_t>{0, 1, 2}));
}

TEST(PatternPass, FamiliesCoverTheirOwnSubBlocks) {
  // Three copies of one function: the whole-function family is reported; the statement runs
  // they share lie inside it and are dropped. The shared log pair of two other functions and
  // one family member is reported as a sub-block.
  const std::string pair = log_stmt("a") + ", " + log_stmt("b");
  const auto defs = make_defs({
      fn("load_a", lookup_fn("a")),
      fn("load_b", lookup_fn("b")),
      fn("load_c", lookup_fn("c")),
      fn("p", fn_with(pair + ", " + other_stmt("_v1"))),
      fn("q", fn_with(other_stmt("_v1") + ", " + pair + ", Return(Name('_v1', Load()))")),
      fn("r", fn_with(pair + ", Return(Constant(None))")),
  });
  // The three near-copies share one canonical shape apart from the looked-up key. They form a
  // Warning-level whole-function family.
  const auto findings = pattern_pass(defs, 0.85, 3, core::GpuMode::Off);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].name, "load_a/load_b/load_c");
  EXPECT_EQ(findings[0].pattern->granularity, "whole-fn");
  EXPECT_EQ(findings[0].severity, Severity::Warning);
  EXPECT_EQ(findings[1].name, "p/q/r");
  EXPECT_EQ(findings[1].pattern->granularity, "sub-block");
  EXPECT_EQ(findings[1].pattern->template_, "log.info('a'); log.info('b')");
  EXPECT_EQ(member_lines(findings[1]), (std::vector<uint64_t>{4, 5, 6}));
}

TEST(PatternPass, Eligibility) {
  // Seven constructor names keep a function out; eight let it in.
  const std::string seven = "FunctionDef(A(B(C(D(E(F(x)))))))";
  const std::string eight = "FunctionDef(A(B(C(D(E(F(G(x))))))))";
  ASSERT_EQ(node_kind_names(seven).size(), 7u);
  ASSERT_EQ(node_kind_names(eight).size(), 8u);
  std::vector<DefSpec> specs = {fn("a", lookup_fn("a")), fn("b", lookup_fn("b")),
                                fn("c", lookup_fn("c"), core::KIND_CLASSES),
                                fn("d", lookup_fn("d"))};
  specs[3].xname.reset();  // no analysis
  auto findings = pattern_pass(make_defs(specs), 0.85, 3, core::GpuMode::Off);
  // "c" is a class and "d" has no analysis, so only "a" and "b" stay eligible and form the one
  // family.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].name, "a/b");

  // A single eligible function yields nothing; so does none at all.
  EXPECT_TRUE(pattern_pass(make_defs({fn("a", lookup_fn("a")), fn("s", seven)}), 0.85, 3,
                           core::GpuMode::Off)
                  .empty());
  EXPECT_TRUE(pattern_pass({}, 0.85, 3, core::GpuMode::Off).empty());
}

// Setting QVL_TIMING makes the pass write timing lines to stderr. Those lines are captured and
// split into one string per line. The variable is unset afterwards so later tests print nothing.
std::vector<std::string> run_timed(std::span<const core::Def> defs, size_t* count) {
  ::setenv("QVL_TIMING", "", 1);
  ::testing::internal::CaptureStderr();
  *count = pattern_pass(defs, 0.85, 3, core::GpuMode::Off).size();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("QVL_TIMING");
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PatternPass, RustBucketAloneWithTimingLines) {
  const auto defs =
      with_dialect(make_defs({fn("x", rust_fn("a")), fn("y", rust_fn("b")), fn("z", rust_fn("c"))}),
                   core::Dialect::Rust);
  size_t count = 0;
  const std::vector<std::string> lines = run_timed(defs, &count);
  EXPECT_EQ(count, 1u);
  // The whole-function and sub-block searches run side by side: each one's lines come in its
  // own order, the two interleaved in any way between the bucket line and the findings line.
  const std::vector<std::string> whole_fn = {
      "    pf:grams ",       "    pf:gram-ids ",    "    pf:rows ",
      "    pf:join-build ",  "    pf:cosine-join ", "    pf:links ",
      "    pf:clique-fold ", "    pf:accept ",      "  pat:whole-fn "};
  const std::vector<std::string> sub_block = {
      "    ps:bodies ", "    ps:shape-ids ", "    ps:windows ", "    ps:rank ",
      "    ps:claims ", "    ps:templates ", "  pat:subblock "};
  // Beyond the stage lines there are exactly three more: prepare, the bucket size and findings.
  ASSERT_EQ(lines.size(), 3 + whole_fn.size() + sub_block.size());
  EXPECT_TRUE(lines[0].starts_with("[timing]   pat:prepare ")) << lines[0];
  // The bucket line carries a count, here the three Rust functions, rather than a duration. That
  // is why the suffix check below skips it.
  EXPECT_EQ(lines[1], "[timing]   pat:N-rs             3");
  EXPECT_TRUE(lines.back().starts_with("[timing]   pat:findings ")) << lines.back();
  size_t next_whole = 0, next_sub = 0;
  // Only the lines between the bucket line and the findings line are checked. Each must be the
  // next expected line of one search or the other.
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (next_whole < whole_fn.size() && line.starts_with("[timing] " + whole_fn[next_whole])) {
      ++next_whole;
    } else if (next_sub < sub_block.size() && line.starts_with("[timing] " + sub_block[next_sub])) {
      ++next_sub;
    } else {
      ADD_FAILURE() << "out of order: " << line;
    }
  }
  EXPECT_EQ(next_whole, whole_fn.size());
  EXPECT_EQ(next_sub, sub_block.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != 1) {
      EXPECT_TRUE(lines[i].ends_with(" ms")) << lines[i];
    }
  }
  // This second run has timing off. It checks the rendered Rust template and its one parameter,
  // the differing string literal.
  const auto findings = pattern_pass(defs, 0.85, 3, core::GpuMode::Off);
  EXPECT_EQ(findings[0].pattern->template_,
            "fn _fn(_v0: u32) -> u32 { let _v1 = _v0.checked_add(1); println!(…); "
            "if _v1 > 10 { return _v1 } compute(_v1, \"?\") }");
  EXPECT_EQ(findings[0].pattern->params, 1u);

  // Nothing eligible, or a lone function: no lines at all.
  const auto lone = with_dialect(make_defs({fn("x", rust_fn("a"))}), core::Dialect::Rust);
  EXPECT_TRUE(run_timed(lone, &count).empty());
}

// Rust and Python definitions are interleaved here. The Python bucket's family still comes first,
// then the Rust one.
TEST(PatternPass, BucketsInLanguageOrder) {
  std::vector<core::Def> defs = make_defs({fn("r1", rust_fn("a")), fn("p1", lookup_fn("a")),
                                           fn("r2", rust_fn("b")), fn("p2", lookup_fn("b"))});
  defs[0].analysis->dialect = core::Dialect::Rust;
  defs[2].analysis->dialect = core::Dialect::Rust;
  const auto findings = pattern_pass(defs, 0.85, 3, core::GpuMode::Off);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].name, "p1/p2");
  EXPECT_EQ(findings[1].name, "r1/r2");
}

}  // namespace
}  // namespace quorvel::passes::pattern

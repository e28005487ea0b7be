/*
 * Tests the converge pass end to end on small definition lists built by the stream fixture. The
 * cases cover a pair that agrees, parts and agrees again; a family of definitions reaching one
 * subject, next to its best pair; the top cut applied per kind; inputs too small to compare; and
 * runs that keep the tables or use one worker, which must not change the findings. Each test calls
 * converge_pass with the definitions, a top count and a cap, then checks finding names, notes,
 * facets and thickness.
 */
#include "passes/converge/converge_pass.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "converge_fixture.h"

namespace quorvel::passes {
namespace {

using converge::testing::stream_defs;
using converge::testing::StreamSpec;
using core::Finding;

// The two streams share their first two statements and the trailing log, and differ only in the
// third call, which gives agreed, parted and agreed-again sections.
const StreamSpec kSend{"send_all",
                       {"_v0 = load(_v1)", "_v2 = parse(_v0)", "send(_v2)", "log(_v2)"}};
const StreamSpec kRetry{"retry_all",
                        {"_v0 = load(_v1)", "_v2 = parse(_v0)", "retry(_v2)", "log(_v2)"}};

// Flattens facets into "name=count" strings in finding order, so one vector comparison checks
// names, counts and order together.
std::vector<std::string> facet_texts(const Finding& f) {
  std::vector<std::string> out;
  for (const auto& fc : f.facets) out.push_back(fc.name + "=" + std::to_string(fc.count));
  return out;
}

TEST(ConvergePass, PairThatPartsAndAgreesAgain) {
  const auto defs = stream_defs({kSend, {"short", {"x = 1"}}, kRetry});
  // A top of 50 is far above the single expected finding, so no cut applies.
  const auto findings = converge_pass(defs, 50, 60);
  ASSERT_EQ(findings.size(), 1u);
  const Finding& f = findings[0];
  EXPECT_EQ(f.pass, core::PASS_CONVERGE);
  EXPECT_EQ(f.name, "send_all / retry_all");
  EXPECT_EQ(f.severity, core::Severity::Info);
  EXPECT_FALSE(f.min_sim);
  EXPECT_EQ(f.kind, &core::KIND_FUNCTIONS);
  ASSERT_EQ(f.members.size(), 2u);
  EXPECT_EQ(f.members[0].line, 1u);
  EXPECT_EQ(f.members[1].line, 3u);
  EXPECT_EQ(f.text_orig, "def send_all(): ...");
  EXPECT_EQ(f.notes, (std::vector<std::string>{"agreed on 2 statement(s):", "  = _v0 = load(_v1)",
                                               "  = _v2 = parse(_v0)", "parted:", "  send(_v2)",
                                               "  by: send", "  retry(_v2)", "  by: retry",
                                               "and agreed again"}));
  // text: three named statements of weight ln 4; shape: 2 ln 2; fork: ln 8; ratio 38/40.
  const double ln2 = std::log(2.0);
  const double strength = (6 * ln2 + 2 * ln2) * (3 * ln2) * (38.0 / 40.0);
  // Worked: strength = 8 ln2 · 3 ln2 · 0.95 ≈ 10.95; halved for the pair's two definitions ≈ 5.48;
  // 5.48 / 400 ≈ 0.0137, so thickness ≈ 0.0136.
  EXPECT_DOUBLE_EQ(f.thickness, 1.0 - std::exp((strength / 2) / -400.0));
  // Facets are truncated: 3 ln4 ≈ 4.16 gives 4, 2 ln2 ≈ 1.39 gives 1, ln8 ≈ 2.08 gives 2, and no
  // subject is reached, so subject is 0.
  EXPECT_EQ(facet_texts(f), (std::vector<std::string>{"text=4", "shape=1", "subject=0", "fork=2"}));
}

// Three definitions around `net` that part on one call each, and one that reaches nothing.
std::vector<core::Def> family_defs() {
  std::vector<StreamSpec> specs;
  // Each of the three definitions reaches `net` and shares its first statement, then calls a
  // different store.
  for (const char* store : {"store_a", "store_b", "store_c"}) {
    specs.push_back({std::string("put_") + store,
                     {"_v0 = net.get(_v1)", std::string(store) + "(_v0)"},
                     {},
                     {"net"}});
  }
  specs.push_back({"other", {"x = 1", "y = 2"}});
  return stream_defs(specs);
}

TEST(ConvergePass, FamilyAndItsBestPair) {
  const auto defs = family_defs();
  // A top of 0 keeps every finding of both kinds.
  const auto findings = converge_pass(defs, 0, 60);
  ASSERT_EQ(findings.size(), 2u);
  const Finding* family = nullptr;
  const Finding* pair = nullptr;
  for (const Finding& f : findings) (f.pass == core::PASS_CONVERGE_FAMILY ? family : pair) = &f;
  ASSERT_TRUE(family && pair);
  EXPECT_EQ(family->name, "put_store_a / put_store_b / put_store_c");
  EXPECT_EQ(family->notes,
            (std::vector<std::string>{
                "3 definitions around net, all taking one shape:", "  ~ _ = _(_)", "  ~ _(_)"}));
  EXPECT_EQ(family->facets.back().name, "members");
  EXPECT_EQ(family->facets.back().count, 3u);
  EXPECT_EQ(family->members.size(), 3u);
  // The three pairs share their heaviest agreed name, so one of them stands for all.
  EXPECT_EQ(pair->name, "put_store_a / put_store_b");
  EXPECT_EQ(pair->notes.back(), "subject: net (reached by 3 definitions)");
  EXPECT_EQ(pair->notes[0], "agreed on 1 statement(s):");
  EXPECT_GE(findings[0].thickness, findings[1].thickness);

  // A cap of 2: the shared statement and the subject are too common to count.
  EXPECT_TRUE(converge_pass(defs, 0, 2).empty());
}

TEST(ConvergePass, KeptTablesLeaveTheFindingsAsTheyAre) {
  // A run that ends soon after the pass takes its tables instead of having them freed: once,
  // and with nothing found differently.
  const auto defs = family_defs();
  std::vector<std::shared_ptr<void>> kept;
  // The callback receives the tables once, as a shared_ptr<void>, and storing it keeps them alive
  // after the call returns.
  const auto with_keep = converge_pass(
      defs, 0, 60, [&](std::shared_ptr<void> tables) { kept.push_back(std::move(tables)); });
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0], nullptr);
  // A run without the callback is the baseline, compared name by name, note by note and thickness
  // by thickness.
  const auto freed = converge_pass(defs, 0, 60);
  ASSERT_EQ(with_keep.size(), freed.size());
  for (size_t i = 0; i < freed.size(); ++i) {
    EXPECT_EQ(with_keep[i].name, freed[i].name);
    EXPECT_EQ(with_keep[i].notes, freed[i].notes);
    EXPECT_EQ(with_keep[i].thickness, freed[i].thickness);
  }
}

TEST(ConvergePass, SubjectOnlyPairsOfAFamilyAreNotRanked) {
  // Nothing shared word for word, so every pair comes through the subject alone; the subject
  // `net.http` and its prefix `net` find the same three members, which are reported once.
  std::vector<StreamSpec> specs;
  // Numbered names keep every statement text distinct, so only the shared subject links the
  // definitions.
  for (const char* n : {"1", "2", "3"}) {
    specs.push_back(
        {std::string("fetch") + n,
         {std::string("a") + n + " = get" + n + "(b)", std::string("put") + n + "(a" + n + ")"},
         {},
         {"net.http"}});
  }
  specs.push_back({"other", {"x = 1", "y = 2"}});
  const auto findings = converge_pass(stream_defs(specs), 0, 60);
  // Only the family finding comes out; no pair finding is produced.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].pass, core::PASS_CONVERGE_FAMILY);
  EXPECT_EQ(findings[0].notes[0], "3 definitions around net.http, all taking one shape:");
}

TEST(ConvergePass, TopCutsEachKind) {
  std::vector<core::Def> defs = family_defs();
  std::vector<core::Def> more = stream_defs({kSend, kRetry});
  for (auto& d : more) {
    // Shifting by 10 keeps the added definitions' lines apart from the four family_defs lines.
    d.line += 10;
    defs.push_back(std::move(d));
  }
  const auto all = converge_pass(defs, 0, 60);
  size_t pairs = 0;
  // Each pair finding adds 1 to the count (bool to integer).
  for (const Finding& f : all) pairs += f.pass == core::PASS_CONVERGE;
  EXPECT_EQ(pairs, 2u);
  // A top of 1 keeps one finding of each kind, so the two survivors differ in pass.
  const auto top = converge_pass(defs, 1, 60);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_NE(top[0].pass, top[1].pass);
  // The kept pair is the strongest of the full list.
  for (const Finding& f : all) {
    if (f.pass == core::PASS_CONVERGE) {
      EXPECT_EQ(f.name, (top[0].pass == core::PASS_CONVERGE ? top[0] : top[1]).name);
      break;
    }
  }
}

// Empty input, one definition, and a second definition of only one statement all leave fewer than
// two participants.
TEST(ConvergePass, TooFewParticipants) {
  EXPECT_TRUE(converge_pass({}, 50, 60).empty());
  EXPECT_TRUE(converge_pass(stream_defs({kSend}), 50, 60).empty());
  EXPECT_TRUE(converge_pass(stream_defs({kSend, {"one", {"send(_v2)"}}}), 50, 60).empty());
}

TEST(ConvergePass, SameFindingsWithOneWorker) {
  // Variations on two themes, with repeats, so that classes, anchors and subjects all interact.
  std::vector<StreamSpec> specs;
  for (int i = 0; i < 40; ++i) {
    // Parse variants cycle every 7, emit variants every 5, the subject alternates by i % 3, and
    // every fourth stream gains a check, so many partial overlaps repeat.
    const std::string n = std::to_string(i % 7);
    StreamSpec s{"f" + std::to_string(i),
                 {"_v0 = load(_v1)", "_v2 = parse" + n + "(_v0)",
                  "emit" + std::to_string(i % 5) + "(_v2)", "log(_v2)", "return _v2"},
                 {},
                 {i % 3 ? "pkg.net" : "pkg.disk", "os.path"}};
    if (i % 4 == 0) s.body.insert(s.body.begin() + 2, "check(_v2)");
    specs.push_back(s);
  }
  const auto defs = stream_defs(specs);
  auto summary = [](const std::vector<Finding>& fs) {
    std::vector<std::string> out;
    for (const Finding& f : fs) {
      // std::to_string prints thickness to six decimals, so tiny differences between runs may not
      // show.
      std::string line = std::string(f.pass) + "|" + f.name + "|" + std::to_string(f.thickness);
      for (const auto& n : f.notes) line += "|" + n;
      out.push_back(line);
    }
    return out;
  };
  const auto parallel = summary(converge_pass(defs, 0, 60));
  std::vector<std::string> single;
  // An arena of concurrency 1 runs the pass's TBB work on a single thread, giving the serial
  // result to compare with the default parallel run.
  tbb::task_arena one(1);
  one.execute([&] { single = summary(converge_pass(defs, 0, 60)); });
  EXPECT_FALSE(parallel.empty());
  EXPECT_EQ(parallel, single);
}

}  // namespace
}  // namespace quorvel::passes

/*
 * Tests how definitions become comparable streams: which bodies yield stream keys, that each key
 * carries its own stream hash, and how keys group into classes by text, depth and dialect. It also
 * tests how module paths expand into subject prefixes, and how keys are grouped by their subject
 * lists with an audience count per subject.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converge_fixture.h"
#include "passes/converge/stream_classes.h"
#include "passes/converge/subjects.h"

namespace quorvel::passes::converge {
namespace {

using testing::stream_defs;
using testing::StreamSpec;

// Gives n distinct statements, s0 through s(n-1).
std::vector<std::string> body(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("s" + std::to_string(i));
  return out;
}

TEST(ConvergeStreams, BodyLimits) {
  // Only bodies of 2 to 200 statements become keys, here "two" and "max"; bodies of 1, 201 and 0
  // statements are skipped.
  const auto defs = stream_defs(
      {{"one", body(1)}, {"two", body(2)}, {"max", body(200)}, {"over", body(201)}, {"none", {}}});
  const auto keys = collect_stream_keys(defs);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].def_index, 1u);
  EXPECT_EQ(keys[1].def_index, 2u);
  // Fewer than two keys: nothing to compare.
  EXPECT_TRUE(
      build_stream_classes(stream_defs({{"two", body(2)}, {"one", body(1)}})).classes.empty());
}

TEST(ConvergeStreams, KeysCarryTheStreamHash) {
  // Keys are hashed several streams at a time; each must get its stream's own hash.
  std::vector<StreamSpec> specs;
  for (size_t i = 0; i < 11; ++i) {
    // Lengths 2 + i*7 % 13 run from 2 to 14 and every third stream is Rust, so each batch mixes
    // lengths and dialects.
    StreamSpec s{"f" + std::to_string(i), body(2 + i * 7 % 13)};
    s.rust = i % 3 == 0;
    specs.push_back(s);
  }
  const auto defs = stream_defs(specs);
  const auto keys = collect_stream_keys(defs);
  ASSERT_EQ(keys.size(), defs.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    const core::Def& d = defs[keys[k].def_index];
    // Each key's hash must equal the hash of its stream computed alone.
    EXPECT_EQ(keys[k].stream_hash, hash_statement_stream(body_of(d), dialect_flag(d))) << k;
  }
}

TEST(ConvergeStreams, Classes) {
  StreamSpec base{"f", {"a = 1", "b = 2"}};
  StreamSpec deeper = base;
  deeper.depths = {1, 2};
  StreamSpec rust = base;
  rust.rust = true;
  StreamSpec no_analysis = base;
  no_analysis.analysis = false;
  // Positions 0..5: base, deeper, base, rust, no analysis (a Python-like stream), base.
  const auto defs = stream_defs({base, deeper, base, rust, no_analysis, base});
  const StreamClasses sc = build_stream_classes(defs);
  ASSERT_EQ(sc.keys.size(), 6u);
  // The stream without analysis joins the base class, while extra depth or the Rust dialect each
  // start a class of their own.
  EXPECT_EQ(sc.class_of_key[0], sc.class_of_key[2]);
  EXPECT_EQ(sc.class_of_key[0], sc.class_of_key[4]);
  EXPECT_EQ(sc.class_of_key[0], sc.class_of_key[5]);
  EXPECT_NE(sc.class_of_key[0], sc.class_of_key[1]);
  EXPECT_NE(sc.class_of_key[0], sc.class_of_key[3]);
  ASSERT_EQ(sc.classes.size(), 3u);
  const StreamClass& shared = sc.classes[sc.class_of_key[0]];
  // The shared class lists key positions 0, 2, 4 and 5, and its representative is the first of
  // them.
  EXPECT_EQ(shared, (StreamClass{0, 2, 4, 5}));
  EXPECT_EQ(sc.representative[sc.class_of_key[0]], 0u);
  EXPECT_EQ(sc.views[sc.class_of_key[3]].dialect, true);
  EXPECT_EQ(sc.views[sc.class_of_key[1]].depths, (std::vector<uint16_t>{1, 2}));
  // The offsets cover three classes of two statements each: one stream per class, not per key.
  EXPECT_EQ(sc.stmt_offsets, (std::vector<uint64_t>{0, 2, 4, 6}));
  // Class ids follow the stream hash, so each class is numbered once, whatever the order.
  std::vector<uint32_t> ids(sc.class_of_key.begin(), sc.class_of_key.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(ConvergeStreams, StreamHashCoversTextDepthAndDialect) {
  // Stream c moves text across the statement boundary ("xy", "" against "x", "y"), so the hash
  // must separate statements and not just join their text.
  const std::vector<core::StmtItem> a = {{"x", 1}, {"y", 1}};
  const std::vector<core::StmtItem> b = {{"x", 1}, {"y", 2}};
  const std::vector<core::StmtItem> c = {{"xy", 1}, {"", 1}};
  EXPECT_EQ(hash_statement_stream(a, false), hash_statement_stream(a, false));
  EXPECT_NE(hash_statement_stream(a, false), hash_statement_stream(a, true));
  EXPECT_NE(hash_statement_stream(a, false), hash_statement_stream(b, false));
  EXPECT_NE(hash_statement_stream(a, false), hash_statement_stream(c, false));
}

TEST(ConvergeSubjects, ModulePathPrefixes) {
  struct Case {
    std::string path;
    std::vector<std::string_view> subjects;
  };
  // Prefixes are cut at each dot from the right, longest first. A leading dot never yields an
  // empty subject, "a..b" keeps "a." as a prefix, and an empty path gives no subjects.
  const std::vector<Case> cases = {
      {"a.b.c", {"a.b.c", "a.b", "a"}},   {"os", {"os"}}, {"a..b", {"a..b", "a.", "a"}},
      {".pkg.mod", {".pkg.mod", ".pkg"}}, {".x", {".x"}}, {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(module_path_prefixes(c.path), c.subjects) << c.path;
}

TEST(ConvergeSubjects, GroupsIdsAndAudience) {
  // Keys: f (a.b), g (a, c), h (a.b, another class), i (no reach); "short" takes no part.
  const auto defs = stream_defs({{"f", {"p = 1", "q = 2"}, {}, {"a.b"}},
                                 {"short", {"p = 1"}, {}, {"zzz"}},
                                 {"g", {"p = 1", "r = 3"}, {}, {"a", "c"}},
                                 {"h", {"p = 1", "s = 4"}, {}, {"a.b"}},
                                 {"i", {"p = 1", "t = 5"}}});
  const StreamClasses sc = build_stream_classes(defs);
  const Subjects s = build_subjects(defs, sc);
  // Subjects are numbered in order of first appearance: f gives "a.b" and its prefix "a", then g
  // adds "c".
  EXPECT_EQ(s.texts, (std::vector<std::string>{"a.b", "a", "c"}));
  ASSERT_EQ(s.groups.size(), 3u);
  EXPECT_EQ(s.groups[0].members, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(s.groups[0].subjects, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(s.groups[1].members, (std::vector<uint32_t>{1}));
  EXPECT_EQ(s.groups[1].subjects, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(s.groups[2].subjects.empty());
  // Audience counts the keys reaching each subject: "a.b" by f and h gives 2, "a" by f, g and h
  // gives 3, and "c" by g gives 1.
  EXPECT_EQ(s.audience, (std::vector<uint64_t>{2, 3, 1}));
  ASSERT_EQ(s.entries.size(), 4u);
  // Entry 2 is h at definition 3, since "short" makes no key. h shares f's subject list and so its
  // group 0, while i, reaching nothing, falls in the empty group 2.
  EXPECT_EQ(s.entries[2].def_index, 3u);
  EXPECT_EQ(s.entries[2].group, 0u);
  EXPECT_EQ(s.entries[3].group, 2u);
}

}  // namespace
}  // namespace quorvel::passes::converge

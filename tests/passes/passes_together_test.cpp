// The three passes over one set of definitions, and their independence from the thread count.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstdio>
#include <map>
#include <string>

#include "make_def.h"
#include "passes/cross_name.h"
#include "passes/large_groups.h"
#include "passes/name_pass.h"
#include "passes/type3_pass.h"

namespace quorvel::passes {
namespace {

using core::Finding;
using testing::DefSpec;

// Every spec's text is "def name(): ...", so copies differ only through canonical, xname and
// lines.
DefSpec fn(std::string name, std::string canonical, std::string xname,
           std::vector<std::string> lines) {
  DefSpec s;
  s.name = std::move(name);
  s.text = "def " + s.name + "(): ...";
  s.canonical = std::move(canonical);
  s.xname = std::move(xname);
  s.lines = std::move(lines);
  return s;
}

// Findings are appended in the order name, cross-name, type-3; the expected lists below depend on
// that order.
std::vector<Finding> run_all(const std::vector<core::Def>& defs) {
  const kelvane::Engine engine = kelvane::create_engine({});
  std::vector<Finding> out = name_pass(defs, 0.5, 0.85, 2, std::nullopt, engine);
  for (Finding& f : cross_name_pass(defs, 2)) out.push_back(std::move(f));
  for (Finding& f : type3_pass(defs, 0.7, core::GpuMode::Off)) out.push_back(std::move(f));
  return out;
}

std::string describe(const std::vector<Finding>& findings) {
  std::string out;
  char buf[64];
  for (const Finding& f : findings) {
    out += std::string(f.pass) + " " + std::string(f.kind->id) + " " + f.name + " [";
    for (const core::Member& m : f.members) out += m.file + ":" + std::to_string(m.line) + " ";
    out += "] sim=";
    if (f.min_sim) {
      // %a prints the exact bits of the double, so a last-bit difference between thread counts is
      // not hidden by rounding.
      std::snprintf(buf, sizeof buf, "%a", *f.min_sim);
      out += buf;
    }
    std::snprintf(buf, sizeof buf, " thick=%a", f.thickness);
    out += buf;
    out += " sev=" + std::string(core::severity_text(f.severity));
    out += " loc=" + std::to_string(f.loc) + " args=" + std::to_string(f.args) + " facets=";
    for (const core::FacetCount& c : f.facets) out += c.name + ":" + std::to_string(c.count) + ",";
    out += " text=" + f.text_orig + "\n";
  }
  return out;
}

TEST(Passes, EachKindOfCopyFindsItsPass) {
  const auto defs = testing::make_defs({
      fn("load", "open(path).read().split(sep)", "L",
         {"call: open(v0)", "call: read", "return: v1"}),
      fn("parse", "tokens(text).tree()", "P",
         {"assign: v0 = tokens(v1)", "if: v0", "return: tree(v0)"}),
      fn("fetch", "get(url)", "F",
         {"assign: v0 = get(v1)", "call: check(v0)", "for: v2 in v0.rows", "call: emit(v2)",
          "return: v0"}),
      fn("area", "w*h", "A", {"assign: v0 = v1 * v2", "call: log(v0)", "return: v0"}),
      fn("load", "open(path).read().split(sept)", "L2",
         {"call: open(v0)", "call: readall", "return: v1"}),
      fn("parse_text", "tokens(s).tree()", "P",
         {"assign: v0 = tokens(v1)", "if: v0", "return: tree(v0)"}),
      fn("download", "get(link)", "D",
         {"assign: v0 = get(v1)", "call: check(v0)", "for: v2 in v0.rows", "call: emit(v2)",
          "call: flush()", "return: v0"}),
      fn("greet", "print(name)", "G", {"call: print(v0)", "call: wave", "return: None"}),
  });
  const auto findings = run_all(defs);
  std::vector<std::string> got;
  for (const Finding& f : findings) {
    got.push_back(std::string(f.pass) + " " + f.name + " " +
                  std::string(severity_text(f.severity)));
  }
  // load differs only by "sep" and "sept". parse and parse_text share xname and lines. download
  // adds one line to fetch. greet and area match nothing.
  EXPECT_EQ(got, (std::vector<std::string>{"name load ERROR", "cross-name parse/parse_text ERROR",
                                           "type-3 download/fetch ERROR"}));
  // fetch and download are the third and seventh specs.
  EXPECT_EQ(testing::member_lines(findings[2]), (std::vector<uint64_t>{3, 7}));
}

// A generated code base: near copies, renamed copies and edited copies among unrelated
// definitions, with large name groups.
std::vector<core::Def> generated_defs(size_t count) {
  // A fixed-seed xorshift gives the same input on every run. Reordering next calls reshuffles
  // everything after them.
  uint64_t state = 0x2545F4914F6CDD1DULL;
  auto next = [&](uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  const std::vector<std::string> words = {"read",  "write", "parse", "emit", "check", "open",
                                          "close", "send",  "recv",  "sort", "merge", "split"};
  std::vector<DefSpec> specs;
  for (size_t i = 0; i < count; ++i) {
    // Specs of one family build nearly the same body, with about one word in five swapped.
    const uint64_t family = next(40);
    DefSpec s;
    const uint64_t kind = next(10);
    s.kind = kind < 6   ? &core::KIND_FUNCTIONS
             : kind < 8 ? &core::KIND_METHODS
             : kind < 9 ? &core::KIND_CONSTANTS
                        : &core::KIND_CLASSES;
    // About two thirds of the names come from twelve words, which makes the groups large enough
    // for count_large_name_groups at 100.
    s.name = next(3) == 0 ? "f" + std::to_string(family) : words[next(words.size())];
    std::string body;
    for (size_t w = 0; w < 6; ++w)
      body += words[(family + w * 7 + (next(5) == 0 ? next(12) : 0)) % 12] + "(";
    s.text = s.name + " = " + body;
    if (s.kind->body) s.canonical = body;
    if (s.kind->fn_like) {
      // About a quarter share x<family> as xname across the family, giving renamed copies.
      s.xname = next(4) == 0 ? "x" + std::to_string(family) : body;
      // The bound is drawn again at each test of the loop condition.
      for (size_t l = 0; l < 3 + next(4); ++l) {
        const std::string arg =
            next(4) == 0 ? "e" + std::to_string(next(1000)) : "k" + std::to_string(family);
        s.lines.push_back("call: " + words[(family + l) % 12] + "(v" + std::to_string(next(2)) +
                          ", " + arg + ")");
      }
      s.size = 10 + next(20);
    }
    s.file = "pkg/m" + std::to_string(i % 17) + ".py";
    s.line = i;
    s.loc = 1 + next(30);
    s.args = next(5);
    specs.push_back(std::move(s));
  }
  return testing::make_defs(std::move(specs));
}

TEST(Passes, SameFindingsOnOneWorkerAndOnAll) {
  const auto defs = generated_defs(3000);
  std::vector<Finding> single;
  tbb::task_arena one(1);
  one.execute([&] { single = run_all(defs); });
  const std::vector<Finding> all = run_all(defs);
  ASSERT_GT(all.size(), 50u);
  // describe covers every field compared, so any drift between one worker and all of them shows
  // up.
  EXPECT_EQ(describe(single), describe(all));
  std::map<std::string_view, size_t> per_pass;
  for (const Finding& f : all) ++per_pass[f.pass];
  for (std::string_view pass : {core::PASS_NAME, core::PASS_CROSS_NAME, core::PASS_TYPE3}) {
    EXPECT_GT(per_pass[pass], 10u) << pass;  // the input exercises every pass
  }

  std::vector<LargeNameGroup> large_single;
  one.execute([&] { large_single = count_large_name_groups(defs, 100); });
  const auto large_all = count_large_name_groups(defs, 100);
  ASSERT_FALSE(large_all.empty());
  ASSERT_EQ(large_single.size(), large_all.size());
  for (size_t i = 0; i < large_all.size(); ++i) {
    EXPECT_EQ(large_single[i].name, large_all[i].name);
    EXPECT_EQ(large_single[i].kind, large_all[i].kind);
  }
}

}  // namespace
}  // namespace quorvel::passes

/*
 * Tests the environment-driven run modes that can divert or end a run at three points: before the
 * scan, after the scan and after the sort. It also tests the bench helpers they use. Harness
 * assembles a RunModeContext from a fake environment map, fake passes that record each call and
 * return one Error finding, a recording Type-3 group function and a temporary file in place of
 * standard error. A point whose result tests false lets the run go on, 0 ends it after a dump or
 * bench, and 101 ends it after a failed dump or snapshot load. The tests compare the exact text
 * written to the error stream.
 */
#include "pipeline/run_modes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "pipeline/pass_bench.h"
#include "report/snapshot_files.h"
#include "temp_tree.h"
#include "test_frontend.h"

namespace quorvel::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// A positive type3_lines attaches an analysis holding that many statement lines. Zero leaves the
// analysis unset, which is what keeps plain out of the Type-3 input.
core::Def make_def(const core::KindSpec& kind, std::string name, std::string file, uint64_t line,
                   size_t type3_lines) {
  core::Def d;
  d.lang = "py";
  d.kind = &kind;
  d.name = std::move(name);
  d.file = core::make_shared_str(std::move(file));
  d.line = line;
  if (type3_lines > 0) {
    d.analysis = core::Analysis{"x", std::vector<std::string>(type3_lines, "stmt"), 1,
                                core::Dialect::Python};
  }
  return d;
}

// Two members in different files, so a dumped finding carries more than one location.
core::Finding make_finding(core::Severity severity, std::string name) {
  core::Finding f;
  f.kind = &core::KIND_FUNCTIONS;
  f.pass = core::PASS_NAME;
  f.severity = severity;
  f.name = std::move(name);
  f.members = {{"a.py", 1, 0}, {"b.py", 2, 0}};
  return f;
}

// Reads the whole file in binary, so the dumped bytes are compared exactly.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything the run-mode points see, with a fake environment, counting passes and a captured
// standard error.
class Harness {
 public:
  // counting makes one fake per phase. It appends the phase and definition count to calls and the
  // definition names, in the order received, to seen_names, then returns one Error finding. The
  // trailing generic parameter pack lets the same lambda fill table slots whose signatures take
  // extra arguments.
  Harness() : err_(std::tmpfile()) {
    auto counting = [this](std::string_view phase) {
      return [this, phase](std::span<const core::Def> defs, const Settings&, const auto&...) {
        calls.push_back({std::string(phase), defs.size()});
        for (const auto& d : defs) seen_names.push_back(d.name);
        return std::vector<core::Finding>{make_finding(core::Severity::Error, "x")};
      };
    };
    passes.name = counting("pass1");
    passes.cross_name = counting("pass2");
    passes.type3 = counting("type3");
    // Records the number of line lists, the names, theta and GPU mode of every Type-3 grouping
    // call, so tests can check the snapshot's inputs reached it.
    type3_groups = [this](const std::vector<std::vector<std::string>>& lines,
                          const std::vector<std::string>& names, double theta, core::GpuMode gpu) {
      type3_calls.push_back({lines.size(), names, theta, gpu});
    };
  }
  ~Harness() { std::fclose(err_); }

  // The environment reader returns nullopt for a variable not in env, which stands for an unset
  // variable. The context is rebuilt on each call from the current fields, so changes made to them
  // before a call take effect.
  RunModeContext ctx() {
    return RunModeContext{cli,
                          settings,
                          frontends,
                          passes,
                          type3_groups,
                          [this](const char* name) -> std::optional<std::string> {
                            auto it = env.find(name);
                            if (it == env.end()) return std::nullopt;
                            return it->second;
                          },
                          err_};
  }

  // Flushes and rewinds first, so each call rereads everything written to the stream since the
  // harness was made.
  std::string err_text() {
    std::fflush(err_);
    std::rewind(err_);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, err_)) > 0) out.append(buf, n);
    return out;
  }

  struct PassCall {
    std::string phase;
    size_t defs;
  };
  struct Type3Call {
    size_t lines;
    std::vector<std::string> names;
    double theta;
    core::GpuMode gpu;
  };

  // Public so each test can set CLI options, settings, frontends and environment variables before
  // calling a run-mode point, and inspect the recorded calls afterwards.
  Cli cli;
  Settings settings;
  FrontendList frontends;
  PassTable passes;
  Type3GroupsFn type3_groups;
  std::map<std::string, std::string> env;
  std::vector<PassCall> calls;
  std::vector<std::string> seen_names;
  std::vector<Type3Call> type3_calls;

 private:
  std::FILE* err_;
};

// The prefix must match exactly. The timings vary from run to run, so only their shape is checked:
// digits, one decimal, ms, and the closing newline.
void expect_bench_line(const std::string& text, const std::string& prefix) {
  static const std::regex times(R"( min=\d+\.\dms median=\d+\.\dms\n)");
  ASSERT_EQ(text.substr(0, prefix.size()), prefix) << text;
  EXPECT_TRUE(std::regex_match(text.substr(prefix.size()), times)) << text;
}

// Two functions and a method have more than two Type-3 lines, the class has four and plain has
// none. Files and lines are out of order so sorting is visible.
std::vector<core::Def> sample_defs() {
  return {make_def(core::KIND_FUNCTIONS, "two", "b.py", 1, 2),
          make_def(core::KIND_FUNCTIONS, "three", "b.py", 0, 3),
          make_def(core::KIND_METHODS, "method", "a.py", 4, 5),
          make_def(core::KIND_CLASSES, "klass", "a.py", 1, 4),
          make_def(core::KIND_FUNCTIONS, "plain", "c.py", 2, 0)};
}

TEST(RunModes, WithoutVariablesEveryPointLetsTheRunGoOn) {
  Harness h;
  h.env["QVL_SNAPSHOT"] = "/nonexistent";  // alone it does nothing
  auto defs = sample_defs();
  std::vector<core::Finding> findings{make_finding(core::Severity::Error, "f")};
  // With no mode variable set, each of the three points must return without writing, dumping or
  // running any pass.
  EXPECT_FALSE(run_modes_before_scan(h.ctx()));
  EXPECT_FALSE(run_modes_after_scan(h.ctx(), defs));
  EXPECT_FALSE(run_modes_after_sort(h.ctx(), findings));
  EXPECT_EQ(h.err_text(), "");
  EXPECT_TRUE(h.calls.empty());
}

TEST(RunModes, Type3InputIsTheFunctionLikeDefinitionsWithMoreThanTwoLines) {
  report::Type3Input input = collect_type3_dump_input(sample_defs());
  // The class is left out despite four lines because it is not function-like, and two is left out
  // with exactly two lines. The survivors keep their input order.
  EXPECT_EQ(input.names, (std::vector<std::string>{"three", "method"}));
  ASSERT_EQ(input.lines.size(), 2u);
  EXPECT_EQ(input.lines[0].size(), 3u);
  EXPECT_EQ(input.lines[1].size(), 5u);
}

TEST(RunModes, DumpWritesDefinitionsTypeThreeAndFindingsAndGoesOn) {
  TempTree tmp;
  Harness h;
  // A nested path that does not yet exist checks that the dump creates its directories.
  const std::string dir = tmp.path("out/nested");
  h.env["QVL_DUMP"] = dir;
  auto defs = sample_defs();
  std::vector<core::Finding> findings{make_finding(core::Severity::Error, "f"),
                                      make_finding(core::Severity::Info, "g")};
  // Dumping alone does not end the run, so both points still let it go on.
  EXPECT_FALSE(run_modes_after_scan(h.ctx(), defs));
  EXPECT_FALSE(run_modes_after_sort(h.ctx(), findings));
  // Each dump line gives the file and its count. type3 reports 2 fns because only three and method
  // qualify.
  EXPECT_EQ(h.err_text(), "[dump] defs → " + dir + "/defs.json (5 defs)\n" + "[dump] type3 → " +
                              dir + "/type3.json (2 fns)\n" + "[dump] findings → " + dir +
                              "/findings.json (2 findings)\n");
  // Each dumped file is read back with the snapshot loaders, so the dump and load formats must
  // agree.
  EXPECT_EQ(std::get<report::LoadedDefs>(report::load_defs_json(dir)).defs.size(), 5u);
  EXPECT_EQ(std::get<report::Type3Input>(report::load_type3_json(dir)).names.size(), 2u);
  EXPECT_EQ(std::get<report::LoadedFindings>(report::load_findings_json(dir)).findings.size(), 2u);
}

TEST(RunModes, TypeThreeDumpEndsTheRunBeforeAnythingElse) {
  TempTree tmp;
  Harness h;
  h.env["QVL_DUMP_T3"] = tmp.path("t3");
  h.env["QVL_DUMP"] = tmp.path("all");
  h.env["QVL_BENCH"] = "pass1";
  auto defs = sample_defs();
  // QVL_DUMP_T3 takes precedence over QVL_DUMP and QVL_BENCH. It writes only type3.json, runs no
  // pass, creates nothing for QVL_DUMP and ends the run with 0.
  EXPECT_EQ(run_modes_after_scan(h.ctx(), defs), 0);
  EXPECT_EQ(
      read_all(tmp.path("t3/type3.json")),
      R"([[["stmt","stmt","stmt"],["stmt","stmt","stmt","stmt","stmt"]],["three","method"]])");
  EXPECT_FALSE(fs::exists(tmp.path("all")));
  EXPECT_TRUE(h.calls.empty());
  EXPECT_EQ(h.err_text(), "[dump] type3 → " + tmp.path("t3") + "/type3.json (2 fns)\n");
}

TEST(RunModes, DumpThenBenchEndsTheRunWithoutFindings) {
  TempTree tmp;
  Harness h;
  h.env["QVL_DUMP"] = tmp.path("d");
  h.env["QVL_BENCH"] = "pass2:2";
  auto defs = sample_defs();
  // With both variables set, the dump happens first. The bench then runs pass2 twice and ends the
  // run with 0.
  EXPECT_EQ(run_modes_after_scan(h.ctx(), defs), 0);
  EXPECT_TRUE(fs::exists(tmp.path("d/defs.json")));
  ASSERT_EQ(h.calls.size(), 2u);
  EXPECT_EQ(h.calls[0].phase, "pass2");
  std::string err = h.err_text();
  // The bench line follows the dump lines, so it is cut out of the stream by its prefix.
  std::string bench = err.substr(err.find("[bench"));
  expect_bench_line(bench, "[bench pass2] defs=5 iters=2");
}

TEST(RunModes, DumpFailuresNameTheStepAndEndWith101) {
  TempTree tmp;
  // A regular file named blocker sits where the dump directory's parent must be, so creating
  // blocker/sub fails for every step below.
  const std::string blocker = tmp.write("blocker", "x");
  const std::string dir = blocker + "/sub";
  auto defs = sample_defs();
  std::vector<core::Finding> findings{make_finding(core::Severity::Error, "f")};
  const struct {
    const char* variable;
    const char* step;
    bool after_sort;
  } cases[] = {
      {"QVL_DUMP_T3", "quorvel: dump type3: ", false},
      {"QVL_DUMP", "quorvel: dump defs: ", false},
      {"QVL_DUMP", "quorvel: dump findings: ", true},
  };
  for (const auto& c : cases) {
    Harness h;
    h.env[c.variable] = dir;
    // The findings dump happens at the after-sort point, the other two at the after-scan point.
    RunModeExit exit = c.after_sort ? run_modes_after_sort(h.ctx(), findings)
                                    : run_modes_after_scan(h.ctx(), defs);
    EXPECT_EQ(exit, 101) << c.step;
    std::string err = h.err_text();
    EXPECT_EQ(err.substr(0, std::strlen(c.step)), c.step) << err;
    // The message must include the failing path, so the blocker's name appears after the step
    // prefix.
    EXPECT_NE(err.find(blocker), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
  }
}

TEST(PassBench, IterationCounts) {
  const struct {
    const char* spec;
    uint64_t fallback;
    uint64_t n;
  } cases[] = {
      {"pass1", 5, 5},
      {"pass1:3", 5, 3},
      {"pass1:0", 5, 1},
      {"pass1:", 5, 5},
      {"pass1:+2", 5, 2},
      {"pass1:+", 5, 5},
      {"pass1:-2", 5, 5},
      {"pass1:x", 5, 5},
      {"pass1:3:4", 5, 5},
      {"pass1: 3", 5, 5},
      {"scanner:2", 3, 2},
      {"scan:x", 3, 3},
      {"p:18446744073709551615", 5, UINT64_MAX},
      {"p:18446744073709551616", 5, 5},
  };
  // A bare phase or an unparsable count uses the fallback, and an explicit 0 becomes 1. A leading
  // plus is accepted, but a minus, a space or a second colon is not. The full 64-bit range parses,
  // and one more than the largest value falls back to 5.
  for (const auto& c : cases) EXPECT_EQ(bench_iterations(c.spec, c.fallback), c.n) << c.spec;
  // The phase is the text before the first colon.
  EXPECT_EQ(bench_phase("pass1:3:4"), "pass1");
  EXPECT_EQ(bench_phase("type3"), "type3");
}

TEST(PassBench, MinMedianAndTheResultLine) {
  BenchSummary four = summarize_samples({4.0, 1.0, 3.0, 2.0});
  EXPECT_EQ(four.min_ms, 1.0);
  // With an even count the median is the upper of the two middle values: sorted 1, 2, 3, 4 gives
  // index 2, which is 3.
  EXPECT_EQ(four.median_ms, 3.0);  // the upper middle
  BenchSummary one = summarize_samples({2.5});
  EXPECT_EQ(one.min_ms, 2.5);
  EXPECT_EQ(one.median_ms, 2.5);
  EXPECT_EQ(format_bench_line("pass1", "defs", 7, 4, four),
            "[bench pass1] defs=7 iters=4 min=1.0ms median=3.0ms\n");
  // Times are rounded to one decimal, so 12.34 prints 12.3 and 120.06 prints 120.1.
  EXPECT_EQ(format_bench_line("render", "findings", 0, 1, {12.34, 120.06}),
            "[bench render] findings=0 iters=1 min=12.3ms median=120.1ms\n");
}

TEST(PassBench, RunsThePassOverTheRequestedKindsInDriverOrder) {
  Harness h;
  h.settings.kinds = std::vector<std::string>{"functions"};
  auto defs = sample_defs();
  bench_passes("pass1:3", defs, h.settings, h.passes, h.ctx().err);
  ASSERT_EQ(h.calls.size(), 3u);
  EXPECT_EQ(h.calls[0].defs, 3u);
  EXPECT_EQ(std::vector<std::string>(h.seen_names.begin(), h.seen_names.begin() + 3),
            (std::vector<std::string>{"three", "two", "plain"}));
  expect_bench_line(h.err_text(), "[bench pass1] defs=3 iters=3");

  Harness none;
  // With no definitions and no count, the type3 phase still runs its default of five iterations
  // and reports defs=0.
  bench_passes("type3", {}, none.settings, none.passes, none.ctx().err);
  EXPECT_EQ(none.calls.size(), 5u);
  expect_bench_line(none.err_text(), "[bench type3] defs=0 iters=5");
}

TEST(PassBench, UnknownOrMissingPhasePrintsOneLineAndRunsNothing) {
  const struct {
    const char* spec;
    const char* line;
  } cases[] = {
      {"PASS1", "[bench] unknown phase 'PASS1' (use pass1|pass2|type3|converge)\n"},
      {"render:3", "[bench] unknown phase 'render' (use pass1|pass2|type3|converge)\n"},
      {"converge", "[bench] phase 'converge' has no pass in this build\n"},
  };
  for (const auto& c : cases) {
    Harness h;
    h.env["QVL_BENCH"] = c.spec;
    auto defs = sample_defs();
    EXPECT_EQ(run_modes_after_scan(h.ctx(), defs), 0);
    EXPECT_TRUE(h.calls.empty());
    EXPECT_EQ(h.err_text(), c.line);
  }
}

TEST(RunModes, ScanBenchRescansTheSamePaths) {
  TempTree tmp;
  tmp.write("src/a.tst", "one\ntwo\n");
  tmp.write("src/b.tst", "three\n");
  testing::LineFrontend frontend;
  const struct {
    const char* spec;
    size_t iterations;
  } cases[] = {{"scan", 3}, {"scan:0", 1}, {"scan:x", 3}, {"scanner:2", 2}};
  for (const auto& c : cases) {
    Harness h;
    h.frontends = {&frontend};
    h.settings.paths = {tmp.path("src")};
    h.env["QVL_BENCH"] = c.spec;
    const size_t before = frontend.extracted_files;
    std::vector<core::Def> defs = sample_defs();
    EXPECT_EQ(run_modes_after_scan(h.ctx(), defs), 0);
    // Each iteration extracts both files again from settings.paths, so the frontend's counter
    // grows by two per iteration.
    EXPECT_EQ(frontend.extracted_files - before, 2 * c.iterations) << c.spec;
    // defs= reports the definitions handed to the point, 5, not the number the rescans produced.
    expect_bench_line(h.err_text(), "[bench scan] defs=5 iters=" + std::to_string(c.iterations));
  }
}

TEST(RunModes, SnapshotBenchesReadTheirFileInsteadOfScanning) {
  TempTree tmp;
  const std::string dir = tmp.path("snap");
  auto defs = sample_defs();
  std::vector<core::Finding> findings{make_finding(core::Severity::Error, "f"),
                                      make_finding(core::Severity::Info, "g"),
                                      make_finding(core::Severity::Warning, "h")};
  // The dump functions return a false value on success, so each must succeed before the snapshot
  // benches can read the files.
  ASSERT_FALSE(report::dump_defs_json(dir, defs));
  ASSERT_FALSE(report::dump_findings_json(dir, findings));
  ASSERT_FALSE(report::dump_type3_json(dir, collect_type3_dump_input(defs)));

  {
    Harness h;
    h.env["QVL_SNAPSHOT"] = dir;
    h.env["QVL_BENCH"] = "pass2:2";
    // With QVL_SNAPSHOT the bench runs before any scan, reading defs.json instead of extracting
    // sources, and ends the run with 0.
    EXPECT_EQ(run_modes_before_scan(h.ctx()), 0);
    ASSERT_EQ(h.calls.size(), 2u);
    EXPECT_EQ(h.calls[1].phase, "pass2");
    EXPECT_EQ(h.calls[1].defs, 5u);
    expect_bench_line(h.err_text(), "[bench pass2] defs=5 iters=2");
  }
  {
    Harness h;
    h.env["QVL_SNAPSHOT"] = dir;
    h.env["QVL_BENCH"] = "renderer:3";  // "render" is tested on the first six bytes
    EXPECT_EQ(run_modes_before_scan(h.ctx()), 0);
    expect_bench_line(h.err_text(), "[bench render] findings=2 iters=3");
  }
  {
    Harness h;
    h.env["QVL_SNAPSHOT"] = dir;
    h.env["QVL_BENCH"] = "type3:4";
    // Theta comes from the CLI setting and reaches the Type-3 grouping unchanged; the expected GPU
    // mode is Off.
    h.cli.type3_theta = 0.75;
    EXPECT_EQ(run_modes_before_scan(h.ctx()), 0);
    ASSERT_EQ(h.type3_calls.size(), 4u);
    EXPECT_EQ(h.type3_calls[0].lines, 2u);
    EXPECT_EQ(h.type3_calls[0].names, (std::vector<std::string>{"three", "method"}));
    EXPECT_EQ(h.type3_calls[0].theta, 0.75);
    EXPECT_EQ(h.type3_calls[0].gpu, core::GpuMode::Off);
    // The type3 snapshot bench calls the grouping function directly, so no fake pass is recorded.
    EXPECT_TRUE(h.calls.empty());
    expect_bench_line(h.err_text(), "[bench type3] fns=2 iters=4");
  }
}

// Every broken snapshot ends the run with 101 and one message naming the step, the fault and
// where it is; none reads out of bounds or recurses without limit.
TEST(RunModes, BrokenSnapshotsEndWith101AndAPlacedMessage) {
  // A complete kind object, reused so that each broken case differs from valid input only where
  // the fault is meant to be.
  const std::string kind =
      R"({"id":"functions","label":"FUNCTION","noun_plural":"functions","section":1,)"
      R"("body":true,"fn_like":true})";
  // Wraps the given fields into a one-finding array after fixed leading fields. The column numbers
  // in the messages count from this fixed prefix.
  auto finding = [&](const std::string& fields) {
    return R"([{"pass":"name","kind":)" + kind + R"(,"name":"f","loc":1,"args":0,)" + fields + "}]";
  };
  const std::string members = R"("notes":[],"members":[["a.py",1,0]])";
  // 200000 open brackets would exhaust the stack of an unbounded recursive parser. The cases below
  // expect a clean message instead.
  const std::string deep(200000, '[');
  const std::string deep_closed = deep + std::string(200000, ']');

  const struct {
    const char* what;
    const char* bench;
    const char* file;
    std::string content;
    std::string message;
  } cases[] = {
      {"empty file", "pass1", "defs.json", "", "EOF while parsing a value at line 1 column 1"},
      {"truncated", "pass1", "defs.json", R"([{"lang":"py","kind":{"id":"functions")",
       "EOF while parsing an object at line 1 column 39"},
      {"object for the array", "pass1", "defs.json", "{}",
       "invalid type: map, expected a sequence at line 1 column 1"},
      {"wrong field type", "pass1", "defs.json", R"([{"lang":"py","line":"3"}])",
       "invalid type: string, expected u64 in field `line` at line 1 column 22"},
      {"duplicate key", "render", "findings.json",
       finding(R"("name":"g","severity":0,"thickness":0.5,)" + members),
       "duplicate field `name` at line 1 column 155"},
      {"missing field", "render", "findings.json", finding(R"("severity":0,)" + members),
       "missing field `thickness` at line 1 column 203"},
      {"null thickness is fine, null severity is not", "render", "findings.json",
       finding(R"("severity":null,"thickness":null,)" + members),
       "invalid type: null, expected u8 in field `severity` at line 1 column 166"},
      {"severity out of range", "render", "findings.json",
       finding(R"("severity":256,"thickness":0,)" + members),
       "invalid value: integer `256`, expected u8 in field `severity` at line 1 column 166"},
      {"negative severity", "render", "findings.json",
       finding(R"("severity":-1,"thickness":0,)" + members),
       "invalid value: integer `-1`, expected u8 in field `severity` at line 1 column 166"},
      {"member of two", "render", "findings.json",
       finding(R"("severity":0,"thickness":0,"notes":[],"members":[["a.py",1]])"),
       "invalid length 2, expected a tuple of size 3 at line 1 column 213"},
      {"member of four", "render", "findings.json",
       finding(R"("severity":0,"thickness":0,"notes":[],"members":[["a.py",1,0,9]])"),
       "invalid length 4, expected a tuple of size 3 at line 1 column 216"},
      {"member as object", "render", "findings.json",
       finding(R"("severity":0,"thickness":0,"notes":[],"members":[{"file":"a.py"}])"),
       "invalid type: map, expected a tuple of size 3 in field `members` at line 1 column 204"},
      {"no members", "render", "findings.json",
       finding(R"("severity":0,"thickness":0,"notes":[],"members":[])"),
       "invalid length 0, expected at least one member at line 1 column 203"},
      {"nested garbage under an unknown key", "pass1", "defs.json", R"([{"x":[1,{"a":}]}])",
       "expected value at line 1 column 15"},
      {"record array too short", "pass1", "defs.json", R"([["py"]])",
       "invalid length 1, expected struct DefSnap with 11 elements at line 1 column 7"},
      {"analysis array too long", "pass1", "defs.json",
       R"([["py",)" + kind + R"(,"f","a.py",0,0,0,0,"t",null,["x",[],1,"",false,0]]])",
       "invalid length 6, expected struct AnalysisSnap with 5 elements at line 1 column 158"},
      {"section beyond 16 bits", "pass1", "defs.json", R"([{"kind":{"section":65536}}])",
       "invalid value: integer `65536`, expected u16 in field `section` at line 1 column 21"},
      {"fraction where an integer belongs", "pass1", "defs.json", R"([{"line":1.0}])",
       "invalid type: floating point `1.0`, expected u64 in field `line` at line 1 column 10"},
      {"leading zero", "pass1", "defs.json", R"([{"line":01}])",
       "invalid number at line 1 column 11"},
      {"bad escape", "pass1", "defs.json", R"([{"name":"a\q"}])",
       "invalid escape at line 1 column 12"},
      {"lone surrogate", "pass1", "defs.json", R"([{"name":"\ud800x"}])",
       "lone leading surrogate in hex escape at line 1 column 11"},
      {"raw control character", "pass1", "defs.json", "[{\"name\":\"a\tb\"}]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {"invalid UTF-8", "pass1", "defs.json", "[{\"name\":\"a\xFF\"}]",
       "invalid UTF-8 in string at line 1 column 10"},
      {"text after the array", "pass1", "defs.json", "[] x",
       "trailing characters at line 1 column 4"},
      {"number out of range", "render", "findings.json",
       finding(R"("severity":0,"thickness":1e999,)" + members),
       "number out of range in field `thickness` at line 1 column 180"},
      {"pair of one", "type3", "type3.json", "[[]]",
       "invalid length 1, expected a tuple of size 2 at line 1 column 4"},
      {"pair of three", "type3", "type3.json", "[[],[],[]]",
       "invalid length 3, expected a tuple of size 2 at line 1 column 8"},
      {"mismatched lengths", "type3", "type3.json", R"([[["a","b","c"]],[]])",
       "the Type-3 lists differ in length (1 line lists, 0 names) at line 1 column 20"},
      {"name not a string", "type3", "type3.json", "[[],[1]]",
       "invalid type: integer `1`, expected a string in field `names` at line 1 column 6"},
      {"deep nesting where a record belongs", "pass1", "defs.json", deep,
       "invalid type: sequence, expected a string in field `lang` at line 1 column 3"},
      {"deep nesting skipped under an unknown key", "pass1", "defs.json",
       R"([{"x":)" + deep_closed + "}]", "missing field `lang` at line 1 column 400007"},
      {"deep unterminated nesting", "pass1", "defs.json", R"([{"x":)" + deep,
       "EOF while parsing a value at line 1 column 200007"},
  };
  // Maps each snapshot file to the step named in its error line.
  const std::map<std::string, std::string> steps = {{"defs.json", "load defs.json"},
                                                    {"findings.json", "load findings.json"},
                                                    {"type3.json", "load type3.json"}};
  for (const auto& c : cases) {
    TempTree tmp;
    // Only the one file under test is written; the other snapshot files are absent from the tree.
    std::ofstream(tmp.path(c.file), std::ios::binary) << c.content;
    Harness h;
    h.env["QVL_SNAPSHOT"] = tmp.root();
    h.env["QVL_BENCH"] = c.bench;
    // Every broken file must end the run with 101, print exactly one placed message and call
    // neither a pass nor the Type-3 grouping.
    EXPECT_EQ(run_modes_before_scan(h.ctx()), 101) << c.what;
    EXPECT_EQ(h.err_text(), "quorvel: " + steps.at(c.file) + ": " + c.message + "\n") << c.what;
    EXPECT_TRUE(h.calls.empty() && h.type3_calls.empty()) << c.what;
  }

  // A missing file gives the operating system's error.
  TempTree empty;
  // Each bench phase reads its own file, so each of the three is checked against an empty snapshot
  // directory.
  for (const char* bench : {"pass1", "render", "type3"}) {
    Harness h;
    h.env["QVL_SNAPSHOT"] = empty.root();
    h.env["QVL_BENCH"] = bench;
    EXPECT_EQ(run_modes_before_scan(h.ctx()), 101);
    EXPECT_NE(h.err_text().find(": No such file or directory\n"), std::string::npos) << bench;
  }
}

}  // namespace
}  // namespace quorvel::pipeline

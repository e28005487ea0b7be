/*
 * Tests the snapshot layer. def_to_snapshot and finding_to_snapshot turn core records into
 * snapshot records, and write_snapshot prints those as compact JSON. The dump_*_json functions
 * write defs.json, findings.json and type3.json into a directory, and the load_*_json functions
 * read them back into core records. The sample data covers present and absent optionals, Python,
 * Rust and TypeScript analyses, escapes, non-ASCII text, and fields the snapshot drops. The tests
 * pin exact bytes, directory creation and replacement, errors returned as text, byte-identical
 * dump-load-dump, a CPython rewrite, and the conversions for kinds, pass names, dialects and
 * severities.
 */
#include "report/snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "fixtures.h"
#include "report/snapshot_files.h"

namespace quorvel::report {
namespace {

using testing::TempDir;

// Serialises one snapshot record in compact style; take() returns the writer's accumulated text.
template <typename Record>
std::string json_of(const Record& record) {
  JsonWriter out(JsonStyle::compact);
  write_snapshot(out, record);
  return out.take();
}

// Reads in binary mode so that comparisons see the exact bytes the dump functions wrote, with no
// newline translation.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The Def keeps a pointer to kind, so kind must outlive it. text_orig is derived from the name:
// for example, name "C" gives "def C(): pass".
core::Def make_def(std::string_view lang, const core::KindSpec& kind, std::string name,
                   std::string file, uint64_t line) {
  core::Def d;
  d.lang = lang;
  d.kind = &kind;
  d.name = std::move(name);
  d.file = core::make_shared_str(std::move(file));
  d.line = line;
  d.text_orig = "def " + d.name + "(): pass";
  return d;
}

// The xname "X[_fn]" and size 7 are fixed, so across samples only the dialect and the lines vary.
core::Analysis make_analysis(core::Dialect dialect, std::vector<std::string> lines) {
  return core::Analysis{"X[_fn]", std::move(lines), 7, dialect};
}

// A set with every optional present and absent, all three dialects, escapes and non-ASCII text.
std::vector<core::Def> sample_defs() {
  std::vector<core::Def> defs;
  // The name ends in non-ASCII UTF-8 bytes and the path holds a space and a tab, which exercises
  // escaping in both fields.
  core::Def py = make_def("py", core::KIND_FUNCTIONS, "f\xC3\xA9", "src/a b\t.py", 3);
  py.col = 4;
  py.loc = 2;
  py.args = 1;
  py.text_orig = "def f():\n\treturn \"x\\\"\x01";
  py.cluster_canonical = "FunctionDef['f']";
  py.analysis = make_analysis(core::Dialect::Python, {"a", "b", "c"});
  py.lens_score = 0.5;                            // not kept
  py.stmt_stream = {{"return x", 1}};             // not kept
  py.reach = {core::make_shared_str("os.path")};  // not kept
  defs.push_back(py);
  // A TypeScript class with no analysis and no cluster_canonical, so both are written as null.
  defs.push_back(make_def("ts", core::KIND_CLASSES, "C", "b.ts", 0));
  core::Def rs = make_def("rs", core::KIND_METHODS, "m", "c.rs", 10);
  rs.analysis = make_analysis(core::Dialect::Rust, {"x"});
  defs.push_back(rs);
  core::Def ts = make_def("ts", core::KIND_FUNCTIONS, "g", "b.ts", 5);
  ts.analysis = make_analysis(core::Dialect::TypeScript, {});
  defs.push_back(ts);
  return defs;
}

std::vector<core::Finding> sample_findings() {
  using core::Severity;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<core::Finding> out;
  // make_finding takes its numbers in the order min_sim, thickness, loc, args, as the expected
  // JSON shows: 0.85, 0.5, 12, 2.
  out.push_back(testing::make_finding(core::KIND_FUNCTIONS, core::PASS_NAME, Severity::Error,
                                      "load", 0.85, 0.5, 12, 2,
                                      {{"a.py", 4, 0}, {"b \"q\".py", 10, 4}}));
  out.back().notes = {"note: one", "two\nlines"};
  out.back().text_orig = "def load(): pass";  // not kept
  out.back().facets = {{"call", 2}};          // not kept
  // An empty min_sim is written as null, and a thickness of 1e-7 keeps its short exponent form.
  out.push_back(testing::make_finding(core::KIND_CLASSES, core::PASS_CROSS_NAME, Severity::Warning,
                                      "A/B", std::nullopt, 1e-7, 3, 0,
                                      {{"x.py", 1, 0}, {"y.py", 1, 0}}));
  out.push_back(testing::make_finding(core::KIND_METHODS, core::PASS_CONVERGE_FAMILY,
                                      Severity::Info, "run", nan, inf, 0, 0, {{"z.rs", 2, 8}}));
  return out;
}

TEST(SnapshotJson, DefinitionRecords) {
  std::vector<core::Def> defs = sample_defs();
  // Keys are written in a fixed order, and absent optionals are written as null. Each dialect has
  // its own string: Python is written as "cpython_ast" with the cpython_ast flag false, Rust as
  // "rust", and TypeScript as an empty string.
  const char* expected[] = {
      R"({"lang":"py","kind":{"id":"functions","label":"FUNCTION","noun_plural":"functions",)"
      R"("section":1,"body":true,"fn_like":true},"name":"f)"
      "\xC3\xA9"
      R"(","file":"src/a b\t.py","line":3,"col":4,"loc":2,"args":1,)"
      R"("text_orig":"def f():\n\treturn \"x\\\"\u0001","cluster_canonical":"FunctionDef['f']",)"
      R"("analysis":{"xname_canonical":"X[_fn]","type3_lines":["a","b","c"],"size":7,)"
      R"("dialect":"cpython_ast","cpython_ast":false}})",

      R"({"lang":"ts","kind":{"id":"classes","label":"CLASS","noun_plural":"classes","section":7,)"
      R"("body":true,"fn_like":false},"name":"C","file":"b.ts","line":0,"col":0,"loc":0,"args":0,)"
      R"("text_orig":"def C(): pass","cluster_canonical":null,"analysis":null})",

      R"({"lang":"rs","kind":{"id":"methods","label":"METHOD","noun_plural":"methods","section":4,)"
      R"("body":true,"fn_like":true},"name":"m","file":"c.rs","line":10,"col":0,"loc":0,"args":0,)"
      R"("text_orig":"def m(): pass","cluster_canonical":null,"analysis":{"xname_canonical":)"
      R"("X[_fn]","type3_lines":["x"],"size":7,"dialect":"rust","cpython_ast":false}})",

      R"({"lang":"ts","kind":{"id":"functions","label":"FUNCTION","noun_plural":"functions",)"
      R"("section":1,"body":true,"fn_like":true},"name":"g","file":"b.ts","line":5,"col":0,)"
      R"("loc":0,"args":0,"text_orig":"def g(): pass","cluster_canonical":null,"analysis":)"
      R"({"xname_canonical":"X[_fn]","type3_lines":[],"size":7,"dialect":"","cpython_ast":false}})",
  };
  ASSERT_EQ(defs.size(), std::size(expected));
  for (size_t i = 0; i < defs.size(); ++i) {
    EXPECT_EQ(json_of(def_to_snapshot(defs[i])), expected[i]) << i;
  }
}

TEST(SnapshotJson, FindingRecords) {
  std::vector<core::Finding> findings = sample_findings();
  // The pass is written by its text name and the severity as a number: Error is 0, Warning 1, Info
  // 2.
  const char* expected[] = {
      R"({"pass":"name","kind":{"id":"functions","label":"FUNCTION","noun_plural":"functions",)"
      R"("section":1,"body":true,"fn_like":true},"name":"load","severity":0,"min_sim":0.85,)"
      R"("loc":12,"args":2,"thickness":0.5,"notes":["note: one","two\nlines"],)"
      R"("members":[["a.py",4,0],["b \"q\".py",10,4]]})",

      R"({"pass":"cross-name","kind":{"id":"classes","label":"CLASS","noun_plural":"classes",)"
      R"("section":7,"body":true,"fn_like":false},"name":"A/B","severity":1,"min_sim":null,)"
      R"("loc":3,"args":0,"thickness":1e-7,"notes":[],"members":[["x.py",1,0],["y.py",1,0]]})",

      // A NaN similarity and an infinite thickness have no JSON number form.
      R"({"pass":"converge-family","kind":{"id":"methods","label":"METHOD","noun_plural":)"
      R"("methods","section":4,"body":true,"fn_like":true},"name":"run","severity":2,)"
      R"("min_sim":null,"loc":0,"args":0,"thickness":null,"notes":[],"members":[["z.rs",2,8]]})",
  };
  ASSERT_EQ(findings.size(), std::size(expected));
  for (size_t i = 0; i < findings.size(); ++i) {
    EXPECT_EQ(json_of(finding_to_snapshot(findings[i])), expected[i]) << i;
  }
}

TEST(SnapshotFiles, ExactFileTexts) {
  TempDir tmp;
  const auto dir = tmp.path() / "empty";
  // The dump functions return an empty optional on success, hence ASSERT_FALSE, and they create
  // the directory "empty" when it does not exist.
  ASSERT_FALSE(dump_defs_json(dir, {}));
  ASSERT_FALSE(dump_findings_json(dir, {}));
  ASSERT_FALSE(dump_type3_json(dir, {}));
  EXPECT_EQ(read_all(dir / "defs.json"), "[]");
  EXPECT_EQ(read_all(dir / "findings.json"), "[]");
  // Type3Input's two parts are written as a two-element array of arrays, so empty input gives
  // [[],[]].
  EXPECT_EQ(read_all(dir / "type3.json"), "[[],[]]");

  // The first part holds one list of lines per entry (here three lines, then an empty list), and
  // the second holds plain strings. The expected text shows the quotes, the backslash and the
  // newline escaped.
  Type3Input input{{{"x = 1", "say \"hi\"\\", "return"}, {}}, {"f", "g\n"}};
  ASSERT_FALSE(dump_type3_json(tmp.path(), input));
  EXPECT_EQ(read_all(tmp.path() / "type3.json"),
            R"([[["x = 1","say \"hi\"\\","return"],[]],["f","g\n"]])");

  // defs.json holds the compact records joined by commas, with no spaces and no trailing newline.
  std::vector<core::Def> defs = sample_defs();
  ASSERT_FALSE(dump_defs_json(tmp.path(), defs));
  EXPECT_EQ(read_all(tmp.path() / "defs.json"), "[" + json_of(def_to_snapshot(defs[0])) + "," +
                                                    json_of(def_to_snapshot(defs[1])) + "," +
                                                    json_of(def_to_snapshot(defs[2])) + "," +
                                                    json_of(def_to_snapshot(defs[3])) + "]");
}

TEST(SnapshotFiles, CreatesMissingParentsAndReplacesAnEarlierFile) {
  TempDir tmp;
  const auto dir = tmp.path() / "a" / "b" / "c";
  std::vector<core::Finding> findings = sample_findings();
  ASSERT_FALSE(dump_findings_json(dir, findings));
  // A second dump to the same directory replaces the file, so only the first finding remains.
  ASSERT_FALSE(dump_findings_json(dir, std::span(findings).first(1)));
  EXPECT_EQ(read_all(dir / "findings.json"), "[" + json_of(finding_to_snapshot(findings[0])) + "]");

  // An empty directory path names the working directory.
  testing::ScopedCwd cwd(tmp.path());
  ASSERT_FALSE(dump_type3_json("", {}));
  EXPECT_EQ(read_all(tmp.path() / "type3.json"), "[[],[]]");
}

TEST(SnapshotFiles, FailuresComeBackAsText) {
  TempDir tmp;
  // blocker is a regular file, so a directory cannot be created beneath it. The returned message
  // must name that path.
  std::string blocker = tmp.touch("blocker");
  auto write_error = dump_defs_json(std::filesystem::path(blocker) / "sub", {});
  ASSERT_TRUE(write_error);
  EXPECT_NE(write_error->find(blocker), std::string::npos) << *write_error;

  // A missing directory makes the load return the system error text in the string alternative
  // instead of records.
  auto missing = load_defs_json(tmp.path() / "nowhere");
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_NE(std::get<std::string>(missing).find("No such file or directory"), std::string::npos);

  // A directory where the file should be: the read fails, the loader reports it.
  std::filesystem::create_directories(tmp.path() / "d" / "findings.json");
  auto unreadable = load_findings_json(tmp.path() / "d");
  ASSERT_TRUE(std::holds_alternative<std::string>(unreadable));
}

TEST(SnapshotRoundTrip, DumpLoadDumpIsByteIdentical) {
  TempDir tmp;
  std::vector<core::Def> defs = sample_defs();
  defs.push_back(make_def("zz", core::KIND_LENSES, "lens", "l.py", 1));  // unknown language
  std::vector<core::Finding> findings = sample_findings();
  // This adds a kind and a pass that the other samples do not use, and the extra definition above
  // has no analysis.
  findings.push_back(testing::make_finding(core::KIND_TYPE_ALIASES, core::PASS_PATTERN,
                                           core::Severity::Warning, "T", 1.0, 0.0, 1, 1,
                                           {{"t.ts", 3, 1}}));
  Type3Input input{{{"a", "b", "c"}, {"d", "e", "f", "g"}}, {"f", "g"}};

  const auto first = tmp.path() / "first";
  const auto second = tmp.path() / "second";
  ASSERT_FALSE(dump_defs_json(first, defs));
  ASSERT_FALSE(dump_findings_json(first, findings));
  ASSERT_FALSE(dump_type3_json(first, input));

  // Dumping the loaded records into a second directory must give the same bytes, so for these
  // inputs the loaders keep every field the writers emit, including the unknown language "zz".
  auto loaded_defs = load_defs_json(first);
  auto loaded_findings = load_findings_json(first);
  auto loaded_type3 = load_type3_json(first);
  ASSERT_TRUE(std::holds_alternative<LoadedDefs>(loaded_defs));
  ASSERT_TRUE(std::holds_alternative<LoadedFindings>(loaded_findings));
  ASSERT_TRUE(std::holds_alternative<Type3Input>(loaded_type3));
  ASSERT_FALSE(dump_defs_json(second, std::get<LoadedDefs>(loaded_defs).defs));
  ASSERT_FALSE(dump_findings_json(second, std::get<LoadedFindings>(loaded_findings).findings));
  ASSERT_FALSE(dump_type3_json(second, std::get<Type3Input>(loaded_type3)));

  for (const char* name : {"defs.json", "findings.json", "type3.json"}) {
    EXPECT_EQ(read_all(second / name), read_all(first / name)) << name;
  }
}

// CPython's json module checks the files independently: it must parse them, and what it writes
// back in another layout (indented, keys reversed, ASCII escapes, an extra key) must load to the
// same records.
TEST(SnapshotRoundTrip, CPythonReadsTheFilesAndItsRewriteLoadsTheSame) {
  // find_python returns an empty string when no interpreter is found, and the test is then
  // skipped.
  const std::string python = testing::find_python();
  if (python.empty()) GTEST_SKIP() << "no python3";
  TempDir tmp;
  ASSERT_FALSE(dump_defs_json(tmp.path(), sample_defs()));
  ASSERT_FALSE(dump_findings_json(tmp.path(), sample_findings()));
  const char* script = R"PY(
import json, sys
def rewrite(v):
    if isinstance(v, dict):
        out = {k: rewrite(v[k]) for k in reversed(list(v))}
        out["zz_unknown"] = {"nested": [1, 2.5, None, "x"]}
        return out
    if isinstance(v, list):
        return [rewrite(x) for x in v]
    return v
data = json.loads(sys.stdin.buffer.read().decode("utf-8"))
sys.stdout.write(json.dumps(rewrite(data), indent=2, ensure_ascii=True))
)PY";
  for (const char* name : {"defs.json", "findings.json"}) {
    const std::string original = read_all(tmp.path() / name);
    std::optional<std::string> rewritten = testing::run_python(python, script, original);
    ASSERT_TRUE(rewritten) << name;
    const auto other = tmp.path() / "rewritten";
    std::filesystem::create_directories(other);
    std::ofstream(other / name, std::ios::binary) << *rewritten;
    const auto again = tmp.path() / "again";
    // Loading the rewrite and dumping it again must reproduce the original file exactly, which
    // shows that the extra keys were skipped and no field changed.
    if (std::string(name) == "defs.json") {
      auto loaded = load_defs_json(other);
      ASSERT_TRUE(std::holds_alternative<LoadedDefs>(loaded)) << std::get<std::string>(loaded);
      ASSERT_FALSE(dump_defs_json(again, std::get<LoadedDefs>(loaded).defs));
    } else {
      auto loaded = load_findings_json(other);
      ASSERT_TRUE(std::holds_alternative<LoadedFindings>(loaded)) << std::get<std::string>(loaded);
      ASSERT_FALSE(dump_findings_json(again, std::get<LoadedFindings>(loaded).findings));
    }
    EXPECT_EQ(read_all(again / name), original) << name;
  }
}

TEST(SnapshotLoad, LoadedRecordsHoldWhatTheSnapshotKeeps) {
  TempDir tmp;
  std::vector<core::Def> defs = sample_defs();
  std::vector<core::Finding> findings = sample_findings();
  ASSERT_FALSE(dump_defs_json(tmp.path(), defs));
  ASSERT_FALSE(dump_findings_json(tmp.path(), findings));
  // std::get throws if a load returned an error string, and gtest reports the throw as a test
  // failure.
  LoadedDefs ld = std::get<LoadedDefs>(load_defs_json(tmp.path()));
  LoadedFindings lf = std::get<LoadedFindings>(load_findings_json(tmp.path()));

  ASSERT_EQ(ld.defs.size(), defs.size());
  for (size_t i = 0; i < defs.size(); ++i) {
    const core::Def& a = defs[i];
    const core::Def& b = ld.defs[i];
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.text_orig, a.text_orig);
    EXPECT_EQ(b.lang, a.lang);
    EXPECT_EQ(*b.file, *a.file);
    EXPECT_EQ(b.line, a.line);  // still 0-based
    EXPECT_EQ(b.col, a.col);
    EXPECT_EQ(b.loc, a.loc);
    EXPECT_EQ(b.args, a.args);
    EXPECT_EQ(b.cluster_canonical, a.cluster_canonical);
    ASSERT_EQ(b.analysis.has_value(), a.analysis.has_value());
    if (a.analysis) {
      EXPECT_EQ(b.analysis->xname_canonical, a.analysis->xname_canonical);
      EXPECT_EQ(b.analysis->type3_lines, a.analysis->type3_lines);
      EXPECT_EQ(b.analysis->size, a.analysis->size);
      EXPECT_EQ(b.analysis->dialect, a.analysis->dialect);
    }
    // A rebuilt kind with the same fields, never the static record.
    EXPECT_NE(b.kind, a.kind);
    EXPECT_EQ(b.kind->id, a.kind->id);
    EXPECT_EQ(b.kind->label, a.kind->label);
    EXPECT_EQ(b.kind->noun_plural, a.kind->noun_plural);
    EXPECT_EQ(b.kind->section, a.kind->section);
    EXPECT_EQ(b.kind->body, a.kind->body);
    EXPECT_EQ(b.kind->fn_like, a.kind->fn_like);
    // Fields outside the snapshot come back empty: no lens score, no statement stream and no
    // reach.
    EXPECT_FALSE(b.lens_score);
    EXPECT_TRUE(b.stmt_stream.empty());
    EXPECT_TRUE(b.reach.empty());
  }
  // One kind record per id per load; a path of its own per definition.
  EXPECT_EQ(ld.defs[0].kind, ld.defs[3].kind);
  EXPECT_NE(ld.defs[1].file, ld.defs[3].file);

  ASSERT_EQ(lf.findings.size(), findings.size());
  for (size_t i = 0; i < findings.size(); ++i) {
    const core::Finding& a = findings[i];
    const core::Finding& b = lf.findings[i];
    EXPECT_EQ(b.pass, a.pass);
    EXPECT_EQ(b.kind->id, a.kind->id);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.severity, a.severity);
    EXPECT_EQ(b.loc, a.loc);
    EXPECT_EQ(b.args, a.args);
    EXPECT_EQ(b.notes, a.notes);
    ASSERT_EQ(b.members.size(), a.members.size());
    for (size_t m = 0; m < a.members.size(); ++m) {
      EXPECT_EQ(b.members[m].file, a.members[m].file);
      EXPECT_EQ(b.members[m].line, a.members[m].line);  // still 1-based
      EXPECT_EQ(b.members[m].col, a.members[m].col);
    }
    // The finding fields the snapshot drops (text_orig, facets and pattern) also read back empty.
    EXPECT_TRUE(b.text_orig.empty());
    EXPECT_TRUE(b.facets.empty());
    EXPECT_FALSE(b.pattern);
  }
  // Exact double equality holds because 0.85 is printed in a form that parses back to the same
  // double.
  EXPECT_EQ(lf.findings[0].min_sim, 0.85);
  EXPECT_EQ(lf.findings[0].thickness, 0.5);
  EXPECT_FALSE(lf.findings[1].min_sim);
  EXPECT_FALSE(lf.findings[2].min_sim);               // NaN was written as null
  EXPECT_TRUE(std::isnan(lf.findings[2].thickness));  // null thickness reads back as NaN
}

TEST(SnapshotConvert, KindCachePassLabelsDialectsAndSeverities) {
  SnapshotArena arena;
  KindCache kinds;
  // Both snapshots share the id "functions" but differ in every other field.
  KindSnap first{"functions", "FIRST", "firsts", 1, true, true};
  KindSnap second{"functions", "SECOND", "seconds", 9, false, false};
  const core::KindSpec* a = kind_from_snapshot(kinds, arena, first);
  // The cache is keyed by id, so the second lookup returns the first record, still labelled FIRST,
  // and ignores the second snapshot's fields.
  EXPECT_EQ(kind_from_snapshot(kinds, arena, second), a);
  EXPECT_EQ(a->label, "FIRST");
  EXPECT_NE(a, &core::KIND_FUNCTIONS);

  // Known pass names come back equal to the core constants; unknown names, including the empty
  // string, come back as the given text.
  EXPECT_EQ(intern_pass_name(arena, "name"), core::PASS_NAME);
  EXPECT_EQ(intern_pass_name(arena, "type-3"), core::PASS_TYPE3);
  EXPECT_EQ(intern_pass_name(arena, "cross-name"), core::PASS_CROSS_NAME);
  EXPECT_EQ(intern_pass_name(arena, ""), "");
  EXPECT_EQ(intern_pass_name(arena, "converge-family"), core::PASS_CONVERGE_FAMILY);
  EXPECT_EQ(intern_pass_name(arena, "whatever"), "whatever");

  using core::Dialect;
  // Matching is case-sensitive, and "rust" gives Rust whatever the flag. The flag matters only
  // when the text is empty: "other" with the flag set still gives TypeScript, while "cpython_ast"
  // gives Python even with the flag clear.
  const struct {
    const char* text;
    bool flag;
    Dialect dialect;
  } dialects[] = {
      {"rust", false, Dialect::Rust},          {"rust", true, Dialect::Rust},
      {"cpython_ast", false, Dialect::Python}, {"", true, Dialect::Python},
      {"", false, Dialect::TypeScript},        {"Rust", false, Dialect::TypeScript},
      {"other", true, Dialect::TypeScript},
  };
  for (const auto& c : dialects) {
    EXPECT_EQ(dialect_from_snapshot(c.text, c.flag), c.dialect) << c.text << " " << c.flag;
  }

  using core::Severity;
  // The values 0, 1 and 2 map to Error, Warning and Info; any larger value, up to 255, falls back
  // to Info.
  EXPECT_EQ(severity_from_snapshot(0), Severity::Error);
  EXPECT_EQ(severity_from_snapshot(1), Severity::Warning);
  EXPECT_EQ(severity_from_snapshot(2), Severity::Info);
  EXPECT_EQ(severity_from_snapshot(7), Severity::Info);
  EXPECT_EQ(severity_from_snapshot(255), Severity::Info);
}

}  // namespace
}  // namespace quorvel::report

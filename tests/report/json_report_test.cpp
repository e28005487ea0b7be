/*
 * Checks the JSON report renderer. `sample_findings` and `sample_directives` go through
 * `render_json_report`, and the result must equal `kSampleReport` byte for byte. Other tests check
 * `render_report` in JSON mode with an INFO finding, output with no findings, and allowlist keys
 * for each pass and kind. A final test reads the document back with Python's json module, checking
 * key order, duplicate keys and exact values.
 */
#include "report/json_report.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "report/human_report.h"

namespace quorvel::report {
namespace {

using core::Severity;
using testing::make_finding;

// Edge values: a name containing '/', a thickness of 0.000001 that must print in scientific form,
// and two members in one file at different lines. Their third field (0 and 2) is not emitted.
std::vector<core::Finding> sample_findings() {
  core::Finding warn =
      make_finding(core::KIND_FUNCTIONS, core::PASS_CROSS_NAME, Severity::Warning, "a/b",
                   std::nullopt, 0.000001, 4, 1, {{"ghost/x.py", 3, 0}, {"ghost/x.py", 9, 2}});
  // Only this group gets a "facets" key, written as [name, count] pairs; the groups without facets
  // have no such key in the expected text.
  warn.facets = {{"if", 2}};
  // A NaN min_sim is written as null, the same as the nullopt above. The name's quote and newline
  // come out escaped.
  core::Finding err = make_finding(core::KIND_TYPE_ALIASES, core::PASS_NAME, Severity::Error,
                                   "T\"\n", std::nan(""), 1.0, 1, 0, {{"ghost/y.py", 1, 0}});
  // The non-ASCII letter and '/' stay raw in the output; only the tab is escaped.
  err.notes = {"n1", "é/\t"};
  core::Finding pat = make_finding(core::KIND_METHODS, core::PASS_PATTERN, Severity::Warning, "m",
                                   0.5, 0.25, 7, 2, {{"ghost/z.py", 5, 0}});
  // PatternInfo fields map in order to template, signature, params, granularity, support and
  // loc_saved; only this group has a "pattern" key.
  pat.pattern = core::PatternInfo{"def _h(x):\n    pass", "(x)", 1, "whole-fn", 3, 12};
  return {warn, err, pat};
}

// `matched` is optional: nullopt prints null, while 0 stays 0. The duplicated file in a match's
// list is kept as given.
std::vector<DirectiveReportEntry> sample_directives() {
  return {
      {"suppress:<functions>a/b",
       "<inline>",
       "suppress",
       1,
       {{"dup-xname a/b", {"ghost/x.py", "ghost/x.py"}}}},
      {"set:gpu=off", "rules.txt:3", "set", std::nullopt, {}},
      {"note:zzz=later", "<inline>", "note", 0, {}},
  };
}

// Two-space indent and a fixed key order in each group. cross_name is true for the cross-name and
// pattern passes and false for the name pass. allowlist_key is "dup-xname" in those two cases and
// "dup-type_alias" for the name pass. Thickness 1.0 keeps its ".0", and the summary lists only the
// severities present, then total.
const char* kSampleReport = R"JSON({
  "groups": [
    {
      "kind": "FUNCTION",
      "name": "a/b",
      "severity": "WARNING",
      "pass": "cross-name",
      "min_sim": null,
      "cross_name": true,
      "thickness": 1e-6,
      "loc": 4,
      "args": 1,
      "members": [
        {
          "file": "ghost/x.py",
          "line": 3
        },
        {
          "file": "ghost/x.py",
          "line": 9
        }
      ],
      "allowlist_key": "dup-xname a/b",
      "notes": [],
      "facets": [
        [
          "if",
          2
        ]
      ]
    },
    {
      "kind": "TYPE_ALIAS",
      "name": "T\"\n",
      "severity": "ERROR",
      "pass": "name",
      "min_sim": null,
      "cross_name": false,
      "thickness": 1.0,
      "loc": 1,
      "args": 0,
      "members": [
        {
          "file": "ghost/y.py",
          "line": 1
        }
      ],
      "allowlist_key": "dup-type_alias T\"\n",
      "notes": [
        "n1",
        "é/\t"
      ]
    },
    {
      "kind": "METHOD",
      "name": "m",
      "severity": "WARNING",
      "pass": "pattern",
      "min_sim": 0.5,
      "cross_name": true,
      "thickness": 0.25,
      "loc": 7,
      "args": 2,
      "members": [
        {
          "file": "ghost/z.py",
          "line": 5
        }
      ],
      "allowlist_key": "dup-xname m",
      "notes": [],
      "pattern": {
        "template": "def _h(x):\n    pass",
        "signature": "(x)",
        "params": 1,
        "granularity": "whole-fn",
        "support": 3,
        "loc_saved": 12
      }
    }
  ],
  "summary": {
    "WARNING": 2,
    "ERROR": 1,
    "total": 3
  },
  "directives": [
    {
      "directive": "suppress:<functions>a/b",
      "origin": "<inline>",
      "action": "suppress",
      "matched": 1,
      "findings": [
        {
          "key": "dup-xname a/b",
          "files": [
            "ghost/x.py",
            "ghost/x.py"
          ]
        }
      ]
    },
    {
      "directive": "set:gpu=off",
      "origin": "rules.txt:3",
      "action": "set",
      "matched": null,
      "findings": []
    },
    {
      "directive": "note:zzz=later",
      "origin": "<inline>",
      "action": "note",
      "matched": 0,
      "findings": []
    }
  ]
}
)JSON";

// The root is "." and the "ghost/..." members name no file, so paths print as given.
TEST(JsonReport, SampleReportByteForByte) {
  EXPECT_EQ(render_json_report(sample_findings(), ".", sample_directives()), kSampleReport);
}

// JSON mode keeps the INFO finding that the text report would hide, and counts it under its own
// "INFO" key rather than as a WARNING. The kinds list is empty.
TEST(JsonReport, RenderReportIncludesInfoAndDirectives) {
  std::vector<core::Finding> findings = sample_findings();
  findings[1].severity = Severity::Info;
  ReportOptions options;
  options.json = true;
  const std::string text = render_report(findings, sample_directives(), options, {});
  EXPECT_NE(text.find("\"severity\": \"INFO\""), std::string::npos);
  EXPECT_NE(text.find("\"WARNING\": 2,\n    \"INFO\": 1,\n    \"total\": 3"), std::string::npos);
  EXPECT_NE(text.find("\"directives\": ["), std::string::npos);
}

// Without findings "groups" is empty and the summary holds only total. With no directives the
// "directives" key is left out entirely; with one it follows the summary after a comma.
TEST(JsonReport, NoFindings) {
  EXPECT_EQ(render_json_report({}, ".", {}),
            "{\n  \"groups\": [],\n  \"summary\": {\n    \"total\": 0\n  }\n}\n");
  const std::string with_directive = render_json_report({}, ".", {sample_directives()[2]});
  EXPECT_NE(with_directive.find("\"summary\": {\n    \"total\": 0\n  },\n  \"directives\": ["),
            std::string::npos);
}

// The cross-name, type-3 and pattern passes share "dup-xname". The name, converge and
// converge-family passes use "dup-" plus the kind's word, including the plural "lenses" and
// "type_alias".
TEST(JsonReport, AllowlistKeyWords) {
  const struct {
    std::string_view pass;
    const core::KindSpec* kind;
    const char* key;
  } cases[] = {
      {core::PASS_CROSS_NAME, &core::KIND_CLASSES, "dup-xname n"},
      {core::PASS_TYPE3, &core::KIND_METHODS, "dup-xname n"},
      {core::PASS_PATTERN, &core::KIND_FUNCTIONS, "dup-xname n"},
      {core::PASS_NAME, &core::KIND_FUNCTIONS, "dup-function n"},
      {core::PASS_NAME, &core::KIND_INTERFACES, "dup-interface n"},
      {core::PASS_CONVERGE, &core::KIND_TYPE_ALIASES, "dup-type_alias n"},
      {core::PASS_CONVERGE_FAMILY, &core::KIND_LENSES, "dup-lenses n"},
      {core::PASS_NAME, &core::KIND_CONSTANTS, "dup-constant n"},
  };
  for (const auto& c : cases) {
    core::Finding f =
        make_finding(*c.kind, c.pass, Severity::Warning, "n", std::nullopt, 0, 0, 0, {});
    EXPECT_EQ(make_allowlist_key(f), c.key);
  }
}

// An independent JSON reader checks the document: parseable, no duplicate keys,
// keys in the documented order, numbers and strings reading back exactly.
TEST(JsonReport, ReadBackByPythonJson) {
  const std::string python = testing::find_python();
  // Skipped, not failed, when no interpreter is found.
  if (python.empty()) GTEST_SKIP() << "python3 not found";
  const std::string text = render_json_report(sample_findings(), ".", sample_directives());
  const std::optional<std::string> orders =
      testing::run_python(python, testing::kKeyOrderScript, text);
  ASSERT_TRUE(orders.has_value());
  // Python's object hook fires as each object closes. So each member object comes before its
  // group, the pattern object before the third group, and the root's keys come last.
  const std::string member = "file,line\n";
  const std::string group =
      "kind,name,severity,pass,min_sim,cross_name,thickness,loc,args,"
      "members,allowlist_key,notes";
  const std::string match = "key,files\n";
  const std::string entry = "directive,origin,action,matched,findings\n";
  EXPECT_EQ(*orders, member + member + group + ",facets\n" + member + group + "\n" + member +
                         "template,signature,params,granularity,support,loc_saved\n" + group +
                         ",pattern\n" + "WARNING,ERROR,total\n" + match + entry + entry + entry +
                         "groups,summary,directives\nOK\n");

  // A second script checks that the values read back exactly: 1e-6 and 1.0, the escaped name, the
  // non-ASCII note, and the three nulls.
  const std::optional<std::string> values = testing::run_python(python, R"PY(
import json, sys
d = json.loads(sys.stdin.buffer.read().decode("utf-8"))
g = d["groups"]
assert g[0]["thickness"] == 1e-6 and g[1]["thickness"] == 1.0
assert g[1]["name"] == 'T"\n' and g[1]["notes"] == ["n1", "\u00e9/\t"]
assert g[0]["min_sim"] is None and g[1]["min_sim"] is None and g[2]["min_sim"] == 0.5
assert d["directives"][1]["matched"] is None
print("OK")
)PY",
                                                                text);
  // Any failed assert exits non-zero, and `run_python` then returns nullopt, so this comparison
  // also fails.
  EXPECT_EQ(values, std::optional<std::string>("OK\n"));
}

}  // namespace
}  // namespace quorvel::report

/*
 * Tests read_def_snaps and read_finding_snaps, which parse a snapshot JSON array from a
 * SnapshotInput into definition or finding records, or into a SnapshotReadError. The builders wrap
 * the fixed kind object and the required fields, and add caller-supplied key text before the
 * closing brace. defs_of and findings_of turn a read error into a non-fatal test failure that
 * shows the input. The cases cover defaults for optional fields, free key order, unknown keys, the
 * positional array form, numeric and string limits, and error messages with line and column.
 */
#include "report/snapshot_reader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::report {
namespace {

// These kind fields match those the snapshot writer emits for the functions kind. The raw string
// holds a newline, so every record built from it spans two lines.
constexpr std::string_view KIND = R"({"id":"functions","label":"FUNCTION","noun_plural":"functions",
  "section":1,"body":true,"fn_like":true})";

// When extra is not empty it must start with a comma, because it is spliced after the last
// required field and before the closing brace.
std::string def_object(std::string_view extra) {
  return R"({"lang":"py","kind":)" + std::string(KIND) +
         R"(,"name":"f","file":"a.py","line":2,"col":0,"loc":1,"args":0,"text_orig":"t")" +
         std::string(extra) + "}";
}

std::string finding_object(std::string_view extra) {
  return R"({"pass":"name","kind":)" + std::string(KIND) +
         R"(,"name":"f","severity":1,"loc":1,"args":0,"notes":[],"members":[["a.py",3,0]])" +
         std::string(extra) + "}";
}

std::vector<DefSnap> defs_of(std::string_view text) {
  SnapshotInput in(text);
  auto read = read_def_snaps(in);
  // On a read error the helper reports the message with the input and returns an empty vector, so
  // the caller's size assertion ends the test.
  if (auto* error = std::get_if<SnapshotReadError>(&read)) {
    ADD_FAILURE() << error->text() << "\n" << text;
    return {};
  }
  return std::get<0>(std::move(read));
}

std::vector<FindingSnap> findings_of(std::string_view text) {
  SnapshotInput in(text);
  auto read = read_finding_snaps(in);
  if (auto* error = std::get_if<SnapshotReadError>(&read)) {
    ADD_FAILURE() << error->text() << "\n" << text;
    return {};
  }
  return std::get<0>(std::move(read));
}

// A missing cluster_canonical or analysis reads the same as an explicit null: an empty optional.
// Inside analysis, a missing dialect reads as an empty string and a missing cpython_ast as false.
TEST(SnapshotReader, MissingOptionalFieldsTakeTheirDefaults) {
  std::vector<DefSnap> defs =
      defs_of("[" + def_object("") + "," +
              def_object(R"(,"cluster_canonical":null,"analysis":{"xname_canonical":"x",)"
                         R"("type3_lines":["a"],"size":3})") +
              "," +
              def_object(R"(,"analysis":{"xname_canonical":"x","type3_lines":[],"size":3,)"
                         R"("cpython_ast":true})") +
              "]");
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_FALSE(defs[0].cluster_canonical);
  EXPECT_FALSE(defs[0].analysis);
  EXPECT_FALSE(defs[1].cluster_canonical);
  ASSERT_TRUE(defs[1].analysis);
  EXPECT_EQ(defs[1].analysis->dialect, "");
  EXPECT_FALSE(defs[1].analysis->cpython_ast);
  // When dialect is empty, the cpython_ast flag decides: false gives TypeScript here (defs[1]),
  // and true gives Python for defs[2].
  EXPECT_EQ(dialect_from_snapshot(defs[1].analysis->dialect, defs[1].analysis->cpython_ast),
            core::Dialect::TypeScript);
  EXPECT_EQ(dialect_from_snapshot(defs[2].analysis->dialect, defs[2].analysis->cpython_ast),
            core::Dialect::Python);

  std::vector<FindingSnap> findings =
      findings_of("[" + finding_object(R"(,"thickness":0.5)") + "," +
                  finding_object(R"(,"thickness":null,"min_sim":null)") + "," +
                  finding_object(R"(,"min_sim":1,"thickness":2)") + "]");
  ASSERT_EQ(findings.size(), 3u);
  // A missing min_sim and a null min_sim both read as empty, but a null thickness reads as NaN
  // rather than as an empty value.
  EXPECT_FALSE(findings[0].min_sim);
  EXPECT_FALSE(findings[1].min_sim);
  EXPECT_TRUE(std::isnan(findings[1].thickness));
  EXPECT_EQ(findings[2].min_sim, 1.0);  // an integer is a number too
  EXPECT_EQ(findings[2].thickness, 2.0);
}

// The loose input holds two records that must equal the compact one. The first is an object with
// shuffled keys, spaces everywhere and unknown keys; the unknown keys include a string with
// brackets and an escaped quote that must not end the skip early. The second is the positional
// array form, where the four-item analysis array leaves cpython_ast at its default.
TEST(SnapshotReader, AnyLayoutKeyOrderUnknownKeysAndArrayForms) {
  const std::string compact = def_object(
      R"(,"cluster_canonical":"c","analysis":{"xname_canonical":"x","type3_lines":["a","b"],)"
      R"("size":4,"dialect":"rust","cpython_ast":false})");
  const std::string loose = R"(
  [ {
      "junk" : { "deep" : [ [ { "x" : [ 1 , -2.5e3 , true , null , "\"]}" ] } ] ] } ,
      "analysis" : [ "x" , [ "a" , "b" ] , 4 , "rust" ] ,
      "text_orig" : "t" , "args" : 0 , "loc" : 1 , "col" : 0 , "line" : 2 ,
      "file" : "a.py" , "name" : "f" ,
      "kind" : [ "functions" , "FUNCTION" , "functions" , 1 , true , true ] ,
      "cluster_canonical" : "c" , "lang" : "py" , "more" : [ ]
    } ,
    [ "py" , )" + std::string(KIND) +
                            R"( , "f" , "a.py" , 2 , 0 , 1 , 0 , "t" , "c" ,
      [ "x" , [ "a" , "b" ] , 4 , "rust" , false ] ]
  ]
  )";
  std::vector<DefSnap> expected = defs_of("[" + compact + "]");
  std::vector<DefSnap> got = defs_of(loose);
  ASSERT_EQ(expected.size(), 1u);
  ASSERT_EQ(got.size(), 2u);
  // Records are compared by writing both back as compact JSON, so every field the writer prints
  // must match.
  for (const DefSnap& d : got) {
    JsonWriter a(JsonStyle::compact), b(JsonStyle::compact);
    write_snapshot(a, d);
    write_snapshot(b, expected[0]);
    EXPECT_EQ(a.text(), b.text());
  }
}

// Section 65535, line UINT64_MAX and severity 255 are accepted, and -0 is taken as an unsigned
// column of 0.
TEST(SnapshotReader, NumbersAndStringsAtTheirLimits) {
  std::vector<DefSnap> defs = defs_of(
      R"([{"lang":"py","kind":{"id":"k","label":"L","noun_plural":"n","section":65535,)"
      R"("body":false,"fn_like":false},"name":"\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t",)"
      R"("file":"f","line":18446744073709551615,"col":-0,"loc":0,"args":0,"text_orig":""}])");
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].kind.section, 65535);
  // JSON escapes, including a surrogate pair, decode to UTF-8 bytes; an escaped slash becomes a
  // plain slash.
  EXPECT_EQ(defs[0].name, "\xC3\xA9\xF0\x9F\x98\x80/\"\\\b\f\n\r\t");
  EXPECT_EQ(defs[0].line, UINT64_MAX);
  EXPECT_EQ(defs[0].col, 0u);

  std::vector<FindingSnap> ok = findings_of(
      R"([{"pass":"p","kind":)" + std::string(KIND) +
      R"(,"name":"f","severity":255,"min_sim":1e-400,"loc":0,"args":0,"thickness":1E+2,)"
      R"("notes":["x"],"members":[["m",1,2]]}])");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].severity, 255);
  EXPECT_EQ(ok[0].min_sim, 0.0);  // below the smallest double: zero, not an error
  // An upper-case exponent with a sign is accepted: 1E+2 reads as 100.
  EXPECT_EQ(ok[0].thickness, 100.0);
}

TEST(SnapshotReader, ErrorsGiveLineAndColumn) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"[\n  {\"lang\": 5}]",
       "invalid type: integer `5`, expected a string in field `lang` at "
       "line 2 column 12"},
      // Columns count characters, not bytes.
      {"[{\"lang\":\"\xC3\xA9\xC3\xA9\", \"lang\":1}]",
       "duplicate field `lang` at line 1 column 16"},
      {"[\n" + def_object("") + "\n]x", "trailing characters at line 4 column 2"},
  };
  for (const auto& c : cases) {
    SnapshotInput in(c.text);
    auto read = read_def_snaps(in);
    ASSERT_TRUE(std::holds_alternative<SnapshotReadError>(read)) << c.text;
    EXPECT_EQ(std::get<SnapshotReadError>(read).text(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace quorvel::report

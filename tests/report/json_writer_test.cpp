/*
 * Checks the number formatting, string escaping and JSON writer used by the reports. JSON floats
 * get shortest round-trip digits, switching between plain and scientific form. The human
 * formatters are shortest-plain and fixed decimals, rounding half to even on the exact binary
 * value. String escaping goes through `core::lossy_utf8`, so bad bytes become U+FFFD. `JsonWriter`
 * is checked in both styles, with texts built by writers that start two levels deep and spliced in
 * with `value_text` or `take_value_texts`. Scalar roots and extreme integers are checked as well.
 */
#include "report/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text.h"
#include "report/float_text.h"

namespace quorvel::report {
namespace {

// Decimal exponents -5 to 15 print in plain form, and whole numbers keep ".0" (1e15 →
// "1000000000000000.0"). Outside that range the form is scientific with no zero padding in the
// exponent and an explicit '+' for large values: 1e-6 → "1e-6", 1e16 → "1e+16". NaN and both
// infinities become null.
TEST(JsonFloat, ShortestRoundTripWithPlainAndScientificRanges) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.85, "0.85"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {1e-5, "0.00001"},  // lowest plain exponent
      {1.25e-5, "0.0000125"},
      {0.000001, "1e-6"},  // first scientific one below
      {1e-7, "1e-7"},
      {1e15, "1000000000000000.0"},  // highest plain exponent
      {9007199254740992.0, "9007199254740992.0"},
      {123456789012345.67, "123456789012345.67"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {-1.5e16, "-1.5e+16"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_json_float(c.value), c.text) << c.text;
}

// `format_shortest_plain` never uses an exponent and drops a trailing ".0" (1.0 → "1").
// `format_fixed` rounds the stored binary value: 0.125 and 0.375 are exact ties and go to the even
// digit, while 0.835 is stored slightly below and rounds down.
TEST(HumanFloat, ShortestPlainAndFixedDecimals) {
  const struct {
    double value;
    const char* plain;
    const char* two;
  } cases[] = {
      {0.5, "0.5", "0.50"},
      {1.0, "1", "1.00"},
      {0.85, "0.85", "0.85"},
      {1e-7, "0.0000001", "0.00"},
      {1e20, "100000000000000000000", "100000000000000000000.00"},
      {0.125, "0.125", "0.12"},  // exact tie: to even
      {0.375, "0.375", "0.38"},  // exact tie: to even
      {0.835, "0.835", "0.83"},  // stored just below .835
      {0.9712, "0.9712", "0.97"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_shortest_plain(c.value), c.plain);
    EXPECT_EQ(format_fixed(c.value, 2), c.two) << c.plain;
  }
  // 0.25 is an exact tie at one decimal, so it rounds to the even digit, 0.2.
  EXPECT_EQ(format_fixed(0.30000000000000004, 1), "0.3");
  EXPECT_EQ(format_fixed(0.25, 1), "0.2");
}

TEST(JsonString, EscapesOnlyTheListedCharacters) {
  std::string out;
  append_json_string(out, "q\" b\\ \b\t\n\f\r \x01\x1f\x7f / é → 😀");
  EXPECT_EQ(out, "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f / é → 😀\"");
}

// Each case expects the same text from `lossy_utf8` and, inside quotes, from `append_json_string`.
// A truncated sequence gives one replacement, while a surrogate, an overlong form and a value
// above U+10FFFF give one replacement per byte.
TEST(JsonString, IllFormedUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xe2\x82x", r + "x"},               // truncated sequence: one replacement
      {"\xf0\x9f\x98", r},                  // truncated at the end
      {"\xed\xa0\x80", r + r + r},          // surrogate
      {"\xc0\xaf", r + r},                  // overlong
      {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"ok \xc3\xa9", "ok \xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::lossy_utf8(c.in), c.out);
    std::string json;
    append_json_string(json, c.in);
    EXPECT_EQ(json, "\"" + c.out + "\"");
  }
}

// Uses every value method once, with an empty array and object, a nested array, and an empty
// optional number that must print null.
void write_sample(JsonWriter& w) {
  w.begin_object();
  w.key("a");
  w.integer(uint64_t{1});
  w.key("b");
  w.begin_array();
  w.number(0.5);
  w.null();
  w.begin_array();
  w.end_array();
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.integer(int64_t{-3});
  w.boolean(true);
  w.end_array();
  w.end_array();
  w.key("c");
  w.begin_object();
  w.key("d");
  w.string("x");
  w.key("e");
  w.number(std::optional<double>());
  w.end_object();
  w.end_object();
}

// Pretty style indents two spaces per level, writes empty containers as [] and {}, and ends
// without a newline. Compact style has no whitespace at all.
TEST(JsonWriter, PrettyAndCompactLayouts) {
  JsonWriter pretty(JsonStyle::pretty);
  write_sample(pretty);
  EXPECT_TRUE(pretty.complete());
  EXPECT_EQ(pretty.text(),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    0.5,\n"
            "    null,\n"
            "    [],\n"
            "    {},\n"
            "    [\n"
            "      -3,\n"
            "      true\n"
            "    ]\n"
            "  ],\n"
            "  \"c\": {\n"
            "    \"d\": \"x\",\n"
            "    \"e\": null\n"
            "  }\n"
            "}");

  JsonWriter compact(JsonStyle::compact);
  write_sample(compact);
  EXPECT_EQ(compact.text(), R"({"a":1,"b":[0.5,null,[],{},[-3,true]],"c":{"d":"x","e":null}})");
}

// Writers built with depth 2 indent as if already inside the object and array, so their text,
// inserted by `value_text`, matches the document written directly.
TEST(JsonWriter, NestedWriterTextFitsInPlace) {
  JsonWriter direct(JsonStyle::pretty);
  direct.begin_object();
  direct.key("b");
  direct.begin_array();
  write_sample(direct);
  direct.begin_array();
  direct.end_array();
  direct.end_array();
  direct.end_object();

  // The same document with the array's elements written apart, two levels deep.
  JsonWriter outer(JsonStyle::pretty);
  outer.begin_object();
  outer.key("b");
  outer.begin_array();
  JsonWriter first(JsonStyle::pretty, 2);
  write_sample(first);
  outer.value_text(first.text());
  JsonWriter second(JsonStyle::pretty, 2);
  second.begin_array();
  second.end_array();
  outer.value_text(second.text());
  outer.end_array();
  outer.end_object();
  EXPECT_TRUE(outer.complete());
  EXPECT_EQ(outer.text(), direct.text());
}

// Each `take()` moves the writer's text out. `take_value_texts` must match one-by-one insertion,
// including the comma after a leading null, and must leave every source string empty. With count 0
// the array keeps only what it already had.
TEST(JsonWriter, TakenValueTextsFitInPlaceAsOneByOne) {
  // Many texts (so that the copy is split over the pool), after an entry already in the array,
  // in either style; an empty list leaves the array as it was.
  for (JsonStyle style : {JsonStyle::pretty, JsonStyle::compact}) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{1000}}) {
      for (bool lead : {false, true}) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < count; ++i) {
          JsonWriter item(style, 2);
          item.begin_array();
          item.integer(uint64_t{i});
          item.string(std::string(i % 7, 'x'));
          item.end_array();
          texts.push_back(item.take());
        }
        JsonWriter one_by_one(style), taken(style);
        for (JsonWriter* w : {&one_by_one, &taken}) {
          w->begin_object();
          w->key("groups");
          w->begin_array();
          if (lead) w->null();
        }
        for (const std::string& t : texts) one_by_one.value_text(t);
        taken.take_value_texts(texts);
        for (JsonWriter* w : {&one_by_one, &taken}) {
          w->end_array();
          w->key("n");
          w->integer(uint64_t{count});
          w->end_object();
        }
        EXPECT_EQ(taken.text(), one_by_one.text()) << count << " " << lead;
        for (const std::string& t : texts) EXPECT_TRUE(t.empty());
      }
    }
  }
}

// The full unsigned and signed 64-bit ranges print exactly. A writer is not complete before
// anything is written, and a single scalar is a complete document.
TEST(JsonWriter, ScalarRootAndExtremeIntegers) {
  JsonWriter w(JsonStyle::compact);
  w.begin_array();
  w.integer(std::numeric_limits<uint64_t>::max());
  w.integer(std::numeric_limits<int64_t>::min());
  w.end_array();
  EXPECT_EQ(w.text(), "[18446744073709551615,-9223372036854775808]");

  JsonWriter s(JsonStyle::pretty);
  EXPECT_FALSE(s.complete());
  s.string("x");
  EXPECT_TRUE(s.complete());
  EXPECT_EQ(s.take(), "\"x\"");
}

}  // namespace
}  // namespace quorvel::report

/*
 * Checks decode_literal and to_decimal against Rust literal tokens: string escapes and line
 * endings, char and byte codes, integer digits turned into base ten with the suffix split off,
 * float digits kept with their exponent, and suffixes that must give an error. Every check goes
 * through decode, which runs one decoding on a fresh arena and copies the literal's parts into
 * owned strings before that arena goes out of scope.
 */
#include "rs_canon/parse/literals.h"

#include <gtest/gtest.h>

#include <string>

namespace rs_canon {
namespace {

using ast::LitKind;

// Owned result of one decoding. An empty error means success; code holds the numeric value the
// tests read for char and byte literals.
struct Decoded {
  std::string error;
  LitKind kind = LitKind::Int;
  std::string value;
  std::string suffix;
  std::uint32_t code = 0;
};

// raw is set by the caller for the r, br and cr forms, where backslashes stay as written; kind is
// the token kind the lexer would report.
Decoded decode(std::string_view text, LitKind kind, bool raw = false) {
  ast::Arena arena;
  ast::Lit lit;
  Decoded d;
  // The fields of lit are copied even when error is non-empty, so a test can check the error alone
  // and ignore the rest.
  d.error = decode_literal(text, kind, raw, arena, lit);
  d.kind = lit.kind;
  d.value = std::string(lit.value);
  d.suffix = std::string(lit.suffix);
  d.code = lit.code;
  return d;
}

TEST(RsLiterals, StringValues) {
  struct Case {
    const char* text;
    LitKind kind;
    bool raw;
    std::string want;
  } cases[] = {
      {R"("a\tb\n\\\"\'\0")", LitKind::Str, false, std::string("a\tb\n\\\"'\0", 8)},
      {R"("\x41\u{e9}\u{1F_600}")", LitKind::Str, false, "A\xC3\xA9\xF0\x9F\x98\x80"},
      {"\"one \\\n    two\"", LitKind::Str, false, "one two"},      // line continuation
      {"\"one \\\r\n  \n  two\"", LitKind::Str, false, "one two"},  // skips blank lines too
      {"\"a\r\nb\"", LitKind::Str, false, "a\nb"},                  // CRLF becomes LF
      {"r\"a\r\nb\\n\"", LitKind::Str, true, "a\nb\\n"},            // raw: only CRLF changes
      {"r##\"x\"#y\"##", LitKind::Str, true, "x\"#y"},
      {R"(b"\xff\x00a")", LitKind::ByteStr, false, std::string("\xff\0a", 3)},
      {R"(br#"\x"#)", LitKind::ByteStr, true, "\\x"},
      {R"(c"\xff\u{e9}")", LitKind::CStr, false, "\xff\xC3\xA9"},  // no trailing NUL
      {"\"\"", LitKind::Str, false, ""},
  };
  // Streaming c.text into each expectation labels a failure with the literal that caused it.
  for (const Case& c : cases) {
    Decoded d = decode(c.text, c.kind, c.raw);
    EXPECT_EQ(d.error, "") << c.text;
    EXPECT_EQ(d.value, c.want) << c.text;
  }
}

// For a char, value holds the UTF-8 bytes and code the scalar value. For a byte, code is the byte
// itself: b'\n' is 10, b'\xff' is 255 and b'A' is 65.
TEST(RsLiterals, CharAndByteCodes) {
  Decoded d = decode("'\\u{1F600}'", LitKind::Char);
  EXPECT_EQ(d.code, 0x1F600u);
  EXPECT_EQ(d.value, "\xF0\x9F\x98\x80");
  EXPECT_EQ(decode("'\\''", LitKind::Char).value, "'");
  EXPECT_EQ(decode("b'\\n'", LitKind::Byte).code, 10u);
  EXPECT_EQ(decode("b'\\xff'", LitKind::Byte).code, 255u);
  EXPECT_EQ(decode("b'A'", LitKind::Byte).code, 65u);
}

// Every radix comes out as plain base-ten digits with underscores and leading zeros removed. For
// example, 0b1010_1010 is 128+32+8+2 = 170. Values are compared as strings, so numbers past 64
// bits, up to 2^128 - 1, are still compared exactly.
TEST(RsLiterals, IntegersInBaseTen) {
  struct Case {
    const char* text;
    const char* value;
    const char* suffix;
  } cases[] = {
      {"0", "0", ""},
      {"007", "7", ""},
      {"1_000u32", "1000", "u32"},
      {"0xff", "255", ""},
      {"0xFF_FFi64", "65535", "i64"},
      {"0o777", "511", ""},
      {"0b1010_1010u8", "170", "u8"},
      {"18446744073709551616", "18446744073709551616", ""},  // 2^64
      {"0xffffffffffffffffffffffffffffffff", "340282366920938463463374607431768211455", ""},
  };
  for (const Case& c : cases) {
    Decoded d = decode(c.text, LitKind::Int);
    EXPECT_EQ(d.error, "") << c.text;
    EXPECT_EQ(d.kind, LitKind::Int) << c.text;
    EXPECT_EQ(d.value, c.value) << c.text;
    EXPECT_EQ(d.suffix, c.suffix) << c.text;
  }
  // Beyond 128 bits rustc refuses the literal in code; the digits still convert.
  EXPECT_EQ(decode("340282366920938463463374607431768211456", LitKind::Int).error,
            "integer literal is too large");
  // to_decimal has no width limit. A 1 followed by 32 hex zeros is 16^32 = 2^128, one past what
  // decode accepts, and 40 hex f digits give 2^160 - 1.
  EXPECT_EQ(to_decimal("1_0000_0000_0000_0000_0000_0000_0000_0000", 16),
            "340282366920938463463374607431768211456");
  EXPECT_EQ(to_decimal("ffffffffffffffffffffffffffffffffffffffff", 16),
            "1461501637330902918203684832716283019655932542975");
}

// Float digits keep the text as written minus underscores and suffix, so 1.5E-3 is not normalised.
// An Int token whose suffix is f32 or f64 comes back with kind Float, which is why every case
// expects Float whatever kind it passes in.
TEST(RsLiterals, FloatDigitsKeepTheirExponent) {
  struct Case {
    const char* text;
    LitKind kind;
    const char* value;
    const char* suffix;
  } cases[] = {
      {"2_000.5f32", LitKind::Float, "2000.5", "f32"},
      {"1e10", LitKind::Float, "1e10", ""},
      {"1.5E-3_f64", LitKind::Float, "1.5E-3", "f64"},
      {"1.", LitKind::Float, "1.", ""},
      {"1f32", LitKind::Int, "1", "f32"},  // an integer token with a float suffix is a float
      {"1_0f64", LitKind::Int, "10", "f64"},
  };
  for (const Case& c : cases) {
    Decoded d = decode(c.text, c.kind);
    EXPECT_EQ(d.kind, LitKind::Float) << c.text;
    EXPECT_EQ(d.value, c.value) << c.text;
  }
  // `1.5E-3_f64`: the underscore belongs to the exponent's digits.
  EXPECT_EQ(decode("1.5E-3_f64", LitKind::Float).error, "");
}

// Covers unknown suffixes, and suffixes that do not fit the literal, such as an integer type after
// a float. usize and f128 are valid suffixes and must decode without error.
TEST(RsLiterals, SuffixErrorsOnlyRustcGives) {
  struct Case {
    const char* text;
    LitKind kind;
  } bad[] = {
      {"1xyz", LitKind::Int},        {"0x1f16x", LitKind::Int}, {"0b1f32", LitKind::Int},
      {"1.0u8", LitKind::Float},     {"\"s\"x", LitKind::Str},  {"'c'x", LitKind::Char},
      {"b\"s\"x", LitKind::ByteStr},
  };
  for (const Case& c : bad) EXPECT_NE(decode(c.text, c.kind).error, "") << c.text;
  EXPECT_EQ(decode("1usize", LitKind::Int).error, "");
  EXPECT_EQ(decode("1.0f128", LitKind::Float).error, "");
}

}  // namespace
}  // namespace rs_canon

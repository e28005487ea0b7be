#include "rs_canon/parse/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rs_canon {
namespace {

using ast::LitKind;
using ast::TokKind;

// Token texts joined by spaces, literals and lifetimes tagged, or "ERR".
std::string lex(std::string_view src) {
  LexResult r = tokenize(src, 256);
  if (!r.error.empty()) return "ERR";
  std::string out;
  for (const ast::Token& t : r.tokens) {
    if (t.kind == TokKind::Eof) break;
    if (!out.empty()) out += ' ';
    std::string text(src.substr(t.lo, t.hi - t.lo));
    switch (t.kind) {
      case TokKind::Literal: {
        static const char* kinds[] = {"bool",  "byte", "char", "int",
                                      "float", "str",  "bstr", "cstr"};
        out += std::string(kinds[static_cast<int>(t.lit)]) + ":" + text;
        break;
      }
      case TokKind::Lifetime:
        out += "lt:" + text;
        break;
      case TokKind::DocComment:
        out += std::string(t.raw ? "idoc:" : "doc:") + text;
        break;
      default:
        out += text;
    }
  }
  return out;
}

TEST(RsLexer, TokensMatchRustcsSplit) {
  struct Case {
    const char* src;
    const char* want;
  } cases[] = {
      // Lifetimes against character literals.
      {"'a 'a' '\\'' 'static '_", "lt:'a char:'a' char:'\\'' lt:'static lt:'_"},
      {"fn f<'a>(x: &'a u8)", "fn f < lt:'a > ( x : & lt:'a u8 )"},
      {"'r#fn 'é'", "lt:'r#fn char:'é'"},
      // Raw, byte and C strings; raw identifiers.
      {R"(r"a\b" r#"x"y"# br"z" b"q" c"s" cr#"t"#)",
       R"(str:r"a\b" str:r#"x"y"# bstr:br"z" bstr:b"q" cstr:c"s" cstr:cr#"t"#)"},
      {"r#match b'a' r#try", "r#match byte:b'a' r#try"},
      // Numbers: ranges, method calls and tuple indexes stay apart.
      {"1..2 1.0 1.foo() x.0.1 1e10 2.5E-3f32 0x1f32 1_000u64 0b1010",
       "int:1 .. int:2 float:1.0 int:1 . foo ( ) x . float:0.1 float:1e10 float:2.5E-3f32 "
       "int:0x1f32 int:1_000u64 int:0b1010"},
      {"1. 1.e3", "float:1. int:1 . e3"},
      // Comments: nesting, and which ones are doc comments.
      {"a /* x /* y */ z */ b", "a b"},
      {"/// d\n//// not\n//! i\n/**/ /***/ /** b */ /*! c */ x",
       "doc:/// d idoc://! i doc:/** b */ idoc:/*! c */ x"},
      // Glued punctuation, split later by the parser where needed.
      {"a<<=b>>=c..=d...e::f->g=>h<-i", "a <<= b >>= c ..= d ... e :: f -> g => h <- i"},
      {"$x ~ @ #![a]", "$ x ~ @ # ! [ a ]"},
      {"\xEF\xBB\xBF", "ERR"},  // a byte-order mark inside the text is not whitespace
      {"a\u2028b", "a b"},      // Unicode whitespace
      {"ünïcödé_ident", "ünïcödé_ident"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.src), c.want) << c.src;
}

TEST(RsLexer, RejectsWhatRustcsLexerRejects) {
  const char* bad[] = {
      "\"unterminated",
      "/* unterminated /* nested */",
      "'\\q'",           // unknown escape
      "\"\\x80\"",       // out of range in a str
      "'\\u{D800}'",     // surrogate
      "'\\u{110000}'",   // beyond Unicode
      "'\\u{_1}'",       // underscore first
      "b\"\xC3\xA9\"",   // non-ASCII in a byte string
      "br\"\xC3\xA9\"",  // non-ASCII in a raw byte string
      "b'\\u{41}'",      // unicode escape in a byte literal
      "c\"a\\0b\"",      // NUL in a C string
      "\"a\rb\"",        // bare CR
      "''",              // empty char
      "'ab'",            // more than one char
      "'\t'",            // a tab must be escaped in a char
      "0b102",           // digit out of base
      "0x",              // no digits
      "1e",              // empty exponent
      "0x1.5",           // hexadecimal float
      "'1a",             // lifetime starting with a digit
      "r#self",
      "r#_",
      "r#crate",
      "r##ident",
      "( ]",
      "{ ( }",
      ")",
      "(",
      "a \\ b",  // stray backslash
      "`",
      "/// doc\rmore\n",  // bare CR in a doc comment
  };
  for (const char* s : bad) EXPECT_EQ(lex(s), "ERR") << s;
  EXPECT_EQ(lex(std::string_view("a\0b", 3)), "ERR");  // NUL outside literals
}

TEST(RsLexer, AcceptsWhatRustcsLexerAccepts) {
  const char* good[] = {
      "\"a\\\n   b\"",  // line continuation
      "\"a\r\nb\"",     // CRLF inside a string
      "r\"a\r\nb\"",
      "'\\u{10FFFF}' '\\u{1_F600}' '\\x7f' b'\\xff'",
      "\"\\x00\" b\"\\x80\" c\"\\xff\\u{e9}\"",
      "r#\"\"# r###\"a\"##b\"###",
      "1f32 1u8 1_usize 1.0f64 1e5_f32",
      "\"s\"suffix 'c'x b'b'y",  // suffixes are tokens here; the parser rejects them in code
      "// plain comment with \r bare CR\nx",
  };
  for (const char* s : good) EXPECT_NE(lex(s), "ERR") << s;
}

TEST(RsLexer, DelimiterPartnersAndDepth) {
  LexResult r = tokenize("f(a[b{c}])", 256);
  ASSERT_TRUE(r.error.empty());
  // f ( a [ b { c } ] ) Eof
  EXPECT_EQ(r.partner[1], 9u);
  EXPECT_EQ(r.partner[3], 8u);
  EXPECT_EQ(r.partner[5], 7u);
  std::string deep(300, '(');
  deep += std::string(300, ')');
  EXPECT_FALSE(tokenize(deep, 256).error.empty());
  EXPECT_TRUE(tokenize(deep, 400).error.empty());
}

TEST(RsLexer, JointMarksAdjacentTokens) {
  LexResult r = tokenize("a+ b", 256);
  ASSERT_TRUE(r.error.empty());
  EXPECT_TRUE(r.tokens[0].joint);
  EXPECT_FALSE(r.tokens[1].joint);
}

TEST(RsLexer, DroppedPrefix) {
  struct Case {
    std::string text;
    std::uint32_t want;
  } cases[] = {
      {"fn main() {}", 0},
      {"\xEF\xBB\xBF"
       "fn main() {}",
       3},
      {"#!/usr/bin/env run\nfn main() {}", 18},
      {"#!/usr/bin/env run\r\nfn main() {}", 18},
      {"\xEF\xBB\xBF#!x\n", 6},
      {"#![allow(dead_code)]\n", 0},
      {"#! /* c */ // d\n [inner]", 0},  // whitespace and comments before `[`
      {"#!\n[attr]", 0},
      {"#! /// doc\n[x]", 10},  // a doc comment is not skipped
      {"#!", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(dropped_prefix_len(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace rs_canon

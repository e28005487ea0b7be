// Tokenizer edge cases: punctuation that depends on the next character,
// re-scans, line terminators, identifiers and numeric errors.
#include "ts_canon/parse/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ts_canon {
namespace {

// Lexes the whole source and returns each token's text in order; the constructor already holds the
// first token, so the loop records before advancing and stops at EndOfFile without recording it.
std::vector<std::string> texts(std::string_view src) {
  Lexer lex(src);
  std::vector<std::string> out;
  while (lex.tok().kind != Tok::EndOfFile) {
    out.emplace_back(lex.token_text());
    lex.next();
  }
  return out;
}

TEST(TsLexer, SplitsPunctuationAsTheCompilerDoes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(texts("a?.b"), (V{"a", "?.", "b"}));
  EXPECT_EQ(texts("a?.5:1"),
            (V{"a", "?", ".5", ":", "1"}));  // `?.` before a digit is `?` then a number
  // The input is split into adjacent literals so no trigraph sequence appears in the C++ source;
  // joined, it reads `a`, two question marks, `=`, `b`.
  EXPECT_EQ(texts("a?"
                  "?=b"),
            (V{"a",
               "?"
               "?=",
               "b"}));
  EXPECT_EQ(texts("a>>>=b"), (V{"a", ">", ">", ">", "=", "b"}));  // `>` alone until re-scanned
  EXPECT_EQ(texts("x<<=y**=z"), (V{"x", "<<=", "y", "**=", "z"}));
  EXPECT_EQ(texts("...a=>b"), (V{"...", "a", "=>", "b"}));
  EXPECT_EQ(texts("#priv in o"), (V{"#priv", "in", "o"}));
  EXPECT_EQ(texts("a/*c*/b//d\ne"), (V{"a", "b", "e"}));
}

TEST(TsLexer, RescansGreaterRegexAndTemplate) {
  // The constructor leaves `a` as the current token, so one next() reaches the first `>`;
  // rescan_greater widens it to the whole `>>>=`, and the following next() resumes after it at
  // `b`.
  Lexer lex("a >>>= b");
  lex.next();
  ASSERT_EQ(lex.tok().kind, Tok::Greater);
  lex.rescan_greater();
  EXPECT_EQ(lex.tok().kind, Tok::GreaterGreaterGreaterEq);
  lex.next();
  EXPECT_EQ(lex.token_text(), "b");

  // The lexer starts on a plain Slash, and only rescan_slash reads a regex. The `/` inside the
  // class and the escaped `\/` do not end it, and the flags stop at `.`, so `.test` stays outside
  // the token.
  Lexer re("/[/]\\/x/gi.test");
  ASSERT_EQ(re.tok().kind, Tok::Slash);
  re.rescan_slash();
  EXPECT_EQ(re.tok().kind, Tok::Regex);
  EXPECT_EQ(re.token_text(), "/[/]\\/x/gi");

  Lexer t("`a${b}c${d}e`");
  EXPECT_EQ(t.tok().kind, Tok::TemplateHead);
  // Two next() calls pass `b` and reach the `}` that closes the first substitution;
  // rescan_template_continuation re-reads from that brace as template text, up to the next `${` or
  // the closing backtick.
  t.next();
  t.next();
  ASSERT_EQ(t.tok().kind, Tok::RBrace);
  t.rescan_template_continuation();
  EXPECT_EQ(t.tok().kind, Tok::TemplateMiddle);
  EXPECT_EQ(t.token_text(), "}c${");
  t.next();
  t.next();
  t.rescan_template_continuation();
  EXPECT_EQ(t.tok().kind, Tok::TemplateTail);
  EXPECT_EQ(t.token_text(), "}e`");
}

TEST(TsLexer, TracksLineBreaksForAutomaticSemicolons) {
  struct Case {
    const char* source;
    bool newline_before_second;
  } cases[] = {
      {"a b", false},
      {"a\nb", true},
      {"a\r\nb", true},
      {"a /* x */ b", false},
      {"a /* \n */ b", true},
      {"a // x\nb", true},
      {"a \xE2\x80\xA8 b", true},           // U+2028
      {"a \xC2\xA0\xEF\xBB\xBF b", false},  // NBSP and BOM are spaces
  };
  for (const auto& c : cases) {
    Lexer lex(c.source);
    // The constructor already holds `a`; one next() moves to the second token, whose
    // newline_before says whether a line terminator came between the two.
    lex.next();
    EXPECT_EQ(lex.tok().newline_before, c.newline_before_second) << c.source;
  }
}

TEST(TsLexer, SkipsByteOrderMarkAndHashbangButKeepsOffsets) {
  Lexer lex("\xEF\xBB\xBF#!/usr/bin/env node\nlet");
  EXPECT_EQ(lex.tok().kind, Tok::Name);
  EXPECT_EQ(lex.tok().kw, Kw::Let);
  // Offsets count the skipped bytes: 3 for the BOM, 19 for the hashbang text and 1 for the
  // newline, so `let` starts at 23.
  EXPECT_EQ(lex.tok().start, 23u);
}

TEST(TsLexer, IdentifiersAndKeywords) {
  Lexer lex("caf\xC3\xA9 \\u0061wait await \xE2\x84\x98x");
  EXPECT_EQ(lex.token_text(), "caf\xC3\xA9");
  EXPECT_EQ(lex.tok().kw, Kw::None);
  lex.next();
  EXPECT_TRUE(lex.tok().escaped);
  EXPECT_EQ(lex.tok().kw, Kw::None);  // an escaped keyword is a plain name
  lex.next();
  EXPECT_EQ(lex.tok().kw, Kw::Await);
  lex.next();
  EXPECT_EQ(lex.tok().kind, Tok::Name);  // U+2118 may start an identifier
}

TEST(TsLexer, RejectsMalformedTokens) {
  for (const char* src :
       {"3in", "1_", "1__0", "0x", "0b2", "017", "08", "1.5n", "1e", "'abc", "'a\nb'", "\"\\x4\"",
        "\"\\u{110000}\"", "/* open", "`open", "a \x01 b", "#", "\"\\1\""}) {
    // The constructor runs inside the checked block, so an error found while reading the first
    // token counts as well as one found later.
    EXPECT_THROW(
        {
          Lexer lex(src);
          while (lex.tok().kind != Tok::EndOfFile) lex.next();
        },
        SyntaxError)
        << src;
  }
}

}  // namespace
}  // namespace ts_canon

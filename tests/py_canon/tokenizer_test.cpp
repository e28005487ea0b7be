#include "py_canon/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace py_canon {
namespace {

// The stream as short words: names and numbers by their text, operators by
// their text, strings as S, and N I D F< F> for NEWLINE, INDENT, DEDENT,
// FSTRING_START and FSTRING_END, M:text for FSTRING_MIDDLE; the final
// ENDMARKER is left out.
std::string words(std::string_view src) {
  TokenizeResult r = tokenize(src);
  if (!r.ok) return "ERR " + r.error;
  std::string out;
  for (const Token& t : r.tokens) {
    std::string_view text = src.substr(t.start, t.end - t.start);
    std::string w;
    switch (t.type) {
      case TokType::EndMarker:
        continue;
      case TokType::Name:
      case TokType::Number:
      case TokType::Op:
        w = std::string(text);
        break;
      case TokType::String:
        w = "S";
        break;
      case TokType::Newline:
        w = "N";
        break;
      case TokType::Indent:
        w = "I";
        break;
      case TokType::Dedent:
        w = "D";
        break;
      case TokType::FStringStart:
        w = "F<";
        break;
      case TokType::FStringMiddle:
        w = "M:" + std::string(text);
        break;
      case TokType::FStringEnd:
        w = "F>";
        break;
    }
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

TEST(Tokenizer, StreamsAsCPythonTokenizesThem) {
  struct Case {
    const char* src;
    const char* want;
  } cases[] = {
      {"if a:\n    b\nc\n", "if a : N I b N D c N"},
      // Blank and comment-only lines leave no tokens, whatever their indent.
      {"if a:\n\n        # c\n    b\n", "if a : N I b N D"},
      // No NEWLINE inside brackets; a backslash joins lines.
      {"x = (1,\n  2)\ny = 1 + \\\n 2\n", "x = ( 1 , 2 ) N y = 1 + 2 N"},
      // Lone CR and CRLF end lines; a form feed resets the indent count.
      {"a\rb\r\nc", "a N b N c N"},
      {"if a:\n\x0c    b\n", "if a : N I b N D"},
      // A BOM is skipped; a missing final line end still gives NEWLINE.
      {"\xEF\xBB\xBFx", "x N"},
      {"x = 1if y else 2", "x = 1 if y else 2 N"},
      {"a ** = -> := ... != <<= //= @=", "a ** = -> := ... != <<= //= @= N"},
      {"rb'x' Rb\"y\" u'z' bf", "S S S bf N"},
      // f-strings: literal parts, nested fields, specs, conversions, debug '='.
      {"f'a{x!r:>{w}}b'", "F< M:a { x ! r : M:> { w } } M:b F> N"},
      {"f'{x=}' f'{{}}'", "F< { x = } F> F< M:{{}} F> N"},
      {"f'{f\"{x}\"}'", "F< { F< { x } F> } F> N"},
      {"f'{x:=10}'", "F< { x : M:=10 } F> N"},
      {"f'{a[1:2]}'", "F< { a [ 1 : 2 ] } F> N"},
      {"f'\\N{DASH}{x}'", "F< M:\\N{DASH} { x } F> N"},
      {"t'{x}'", "F< { x } F> N"},
  };
  for (const Case& c : cases) EXPECT_EQ(words(c.src), c.want) << c.src;
}

TEST(Tokenizer, NumbersFollowCPythonsLexicalRules) {
  const char* accepted[] = {"0",   "00",   "0_0",  "1_000", "0x_ff",        "0o17",   "0b1_0",
                            "1.",  ".5",   "1e5",  "1E-5",  "1_0.0_1e1_0j", "0j",     "1.5J",
                            "0e0", "00.5", "09.5", "1in x", "1or 2",        "0xfor x"};
  for (const char* src : accepted) {
    TokenizeResult r = tokenize(src);
    EXPECT_TRUE(r.ok) << src << ": " << r.error;
  }
  const char* rejected[] = {"10L", "0777", "09",  "1__0", "1_", "0b2",  "0o8",
                            "0x",  "1abc", "1e+", "1_e5", "0_", "1.e_1"};
  for (const char* src : rejected) EXPECT_FALSE(tokenize(src).ok) << src;
}

TEST(Tokenizer, RejectsWhatCPythonsTokenizerRejects) {
  const char* rejected[] = {
      "if a:\n\tb\n        c\n",  // tab and spaces disagree on the indent
      "if a:\n        b\n\tc\n",  // the same the other way round
      "if a:\n    b\n  c\n",      // dedent to no outer level
      "x = 'abc\n",               // unterminated string
      "x = '''abc\n",             // unterminated triple-quoted string
      "x = (1,\n",                // bracket never closed
      "x = )\n",                  // unmatched closing bracket
      "x = (]\n",                 // mismatched bracket
      "x = 1 \\ 2\n",             // character after a continuation
      "x = \\",                   // continuation at the end of input
      "x$ = 1\n",
      "x = `1`\n",
      "a ? b\n",
      "\xE2\x82\xAC = 1\n",  // euro sign: not an identifier character
      "f'}'\n",
      "f'{x'\n",
      "f'{x:a\nb}'\n",
      "f'abc\n",
  };
  for (const char* src : rejected) EXPECT_FALSE(tokenize(src).ok) << src;
}

TEST(Tokenizer, LimitsNestingOfBracketsAndIndentation) {
  EXPECT_TRUE(tokenize(std::string(200, '(') + "x" + std::string(200, ')')).ok);
  EXPECT_EQ(tokenize(std::string(201, '(') + "x" + std::string(201, ')')).error,
            "too many nested parentheses");
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += std::string(i, ' ') + "if x:\n";
  deep += std::string(100, ' ') + "pass\n";
  EXPECT_EQ(tokenize(deep).error, "too many levels of indentation");
}

TEST(Tokenizer, RangesAreByteOffsets) {
  // "é" is two bytes: the name after it starts at byte 4.
  TokenizeResult r = tokenize("\xC3\xA9 = abc");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.tokens[0].start, 0u);
  EXPECT_EQ(r.tokens[0].end, 2u);
  EXPECT_EQ(r.tokens[2].start, 5u);
  EXPECT_EQ(r.tokens[2].end, 8u);
  EXPECT_EQ(r.tokens[2].kw, Kw::None);
  EXPECT_EQ(tokenize("lambda").tokens[0].kw, Kw::Lambda);
  EXPECT_EQ(tokenize("match").tokens[0].kw, Kw::None);  // soft keyword
}

}  // namespace
}  // namespace py_canon

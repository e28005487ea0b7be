#include "passes/type3_tokens.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

namespace quorvel::passes {
namespace {

TEST(TokenizeLine, Cases) {
  struct Case {
    std::string line;
    std::vector<std::string_view> tokens;
  } cases[] = {
      {"x=x+1", {"x", "=", "x", "+", "1"}},
      {"1.5", {"1", ".", "5"}},
      {"0x1F", {"0", "x1F"}},
      {"_a1 b_2", {"_a1", "b_2"}},
      {"return: foo(v0, 'a b')", {"return", ":", "foo", "(", "v0", ",", "'", "a", "b", "'", ")"}},
      {"a  ==\tb\n", {"a", "=", "=", "b"}},
      {"", {}},
      {" \t\r\n", {}},
      // Unicode white space separates: no-break space, ideographic space, next line, U+2000..200A.
      {"a\xc2\xa0"
       "b\xe3\x80\x80"
       "c\xc2\x85"
       "d\xe2\x80\x8a"
       "e",
       {"a", "b", "c", "d", "e"}},
      // A zero-width space is not white space: it is a token of its own.
      {"a\xe2\x80\x8b"
       "b",
       {"a", "\xe2\x80\x8b", "b"}},
      // Inside an identifier: letters of any script, and digits of any numeric category.
      {"caf\xc3\xa9 = 1", {"caf\xc3\xa9", "=", "1"}},
      {"x\xc2\xb2 x\xd9\xa3 x\xe2\x85\xab", {"x\xc2\xb2", "x\xd9\xa3", "x\xe2\x85\xab"}},
      // But only an ASCII letter or '_' starts one.
      {"\xc3\xa9t\xc3\xa9", {"\xc3\xa9", "t\xc3\xa9"}},
      {"\xce\xb1\xce\xb2", {"\xce\xb1", "\xce\xb2"}},
      {"1\xd9\xa3", {"1", "\xd9\xa3"}},  // a number runs over ASCII digits only
      {"9abc", {"9", "abc"}},
      // Symbols and punctuation outside ASCII end an identifier.
      {"a\xe2\x82\xac"
       "b",
       {"a", "\xe2\x82\xac", "b"}},
      {"a-b", {"a", "-", "b"}},
      // A byte that is not UTF-8 is a token of its own.
      {"a\xff"
       "b",
       {"a", "\xff", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenize_line(c.line), c.tokens) << c.line;
}

// The white-space table must be exactly the Unicode White_Space property.
TEST(TokenizeLine, WhiteSpaceMatchesUnicode) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_type3_white_space(static_cast<char32_t>(c)),
              static_cast<bool>(u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)))
        << std::hex << c;
  }
}

TEST(TokenizeLine, IdentifierContinuation) {
  struct Case {
    char32_t c;
    bool continues;
  } cases[] = {
      {U'_', true},       {U'a', true},      {U'Z', true},      {U'7', true},
      {U'\u00e9', true},  {U'\u4e2d', true}, {U'\u0663', true},  // é, a Han letter, Arabic-Indic 3
      {U'\u216b', true},  {U'\u00b2', true}, {U'\u00bd', true},  // Roman twelve, superscript two, ½
      {U'\u0345', true},  // a combining mark that Unicode counts as alphabetic
      {U'\u0301', false}, {U'-', false},     {U'$', false},     {U'\u20ac', false},
      {U'\u200b', false}, {U' ', false},     {0x110041, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(continues_identifier(c.c), c.continues) << std::hex << static_cast<uint32_t>(c.c);
  }
}

}  // namespace
}  // namespace quorvel::passes

/*
 * Tests the low-level text helpers: escape-aware search, trimming of Unicode White_Space only,
 * UTF-8 validation and debug-style quoting.
 */
#include "glimra/text.h"

#include <gtest/gtest.h>

namespace glimra {
namespace {

TEST(Text, FindUnescapedStepsOverEscapes) {
  // The backslash escapes the first colon, so the search goes on to index 4.
  EXPECT_EQ(find_unescaped("a\\:b:c", ':'), 4u);
  EXPECT_EQ(find_unescaped("a\\\\:b", ':'), 3u);  // an escaped backslash escapes nothing
  EXPECT_EQ(find_unescaped("a\\:", ':'), NPOS);
  // The third argument is where the search starts, so the `>` at index 1 is skipped.
  EXPECT_EQ(find_unescaped("x>y>z", '>', 2), 3u);
  // A trailing backslash counts as an escape, so it is not found itself.
  EXPECT_EQ(find_unescaped("ab\\", '\\'), NPOS);
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("\t\n\v\f\r x \u0085\u00a0"), "x");
  EXPECT_EQ(trim("\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u3000"), "x");
  EXPECT_EQ(trim("\u200bx\u200b"), "\u200bx\u200b");  // zero width space is not White_Space
  EXPECT_EQ(trim_start("  a b  "), "a b  ");
  EXPECT_EQ(trim_end("  a b  "), "  a b");
  EXPECT_EQ(trim_end("a\xa0"), "a\xa0");  // a stray continuation byte is no blank
  // A string of blanks only trims to empty.
  EXPECT_EQ(trim(" \u3000 "), "");
}

TEST(Text, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8("plain \u00e9\u20ac\U0001F600"));
  const std::string bad[] = {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                             "\xc3", "a\x80"};
  // Each string in bad is malformed or truncated UTF-8 and must be refused.
  for (const std::string& s : bad) EXPECT_FALSE(is_valid_utf8(s));
}

TEST(Text, QuoteTextEscapesLikeADebugString) {
  EXPECT_EQ(quote_text("frob"), "\"frob\"");
  EXPECT_EQ(quote_text("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quote_text("\t\r\n"), "\"\\t\\r\\n\"");
  EXPECT_EQ(quote_text(std::string("\0", 1)), "\"\\0\"");
  EXPECT_EQ(quote_text("\x7f\u00a0\u0301 x'"), "\"\\u{7f}\\u{a0}\\u{301} x'\"");
  EXPECT_EQ(quote_text("\xff"), "\"\\x{ff}\"");
}

}  // namespace
}  // namespace glimra

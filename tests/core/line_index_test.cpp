#include "core/line_index.h"

#include <gtest/gtest.h>

namespace quorvel::core {
namespace {

using LC = std::pair<uint64_t, uint64_t>;

TEST(LineIndex, EmptyText) {
  LineIndex ix = build_line_index("");
  EXPECT_EQ(ix.line_starts, std::vector<uint64_t>{0});
  EXPECT_EQ(offset_to_line_col(ix, 0), LC(0, 0));
}

TEST(LineIndex, Lookups) {
  struct Case {
    std::string text;
    uint64_t offset;
    LC expected;
  };
  const Case cases[] = {
      {"a\nb", 2, {1, 0}},
      {"a\nb", 1, {0, 1}},          // the line feed itself
      {"ab\n", 3, {1, 0}},          // the text's length starts an empty last line
      {"ab\ncd", 99, {1, 0}},       // past the end: last line, column 0
      {"\xc3\xa9x", 1, {0, 0}},     // inside a two-byte character
      {"\xc3\xa9x", 2, {0, 1}},     // columns count characters
      {"\tx", 1, {0, 1}},           // a tab is one character
      {"ab\r\ncd", 3, {0, 3}},      // the carriage return belongs to its line
      {"a\rb", 2, {0, 2}},          // a lone carriage return starts no line
  };
  for (const Case& c : cases) {
    LineIndex ix = build_line_index(c.text);
    EXPECT_EQ(offset_to_line_col(ix, c.offset), c.expected) << c.text << " @" << c.offset;
  }
  EXPECT_EQ(build_line_index("a\nb").line_starts, (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(build_line_index("ab\n").line_starts, (std::vector<uint64_t>{0, 3}));
}

// Columns far into a long line come from the character marks: they must match a plain count
// on both sides of every mark, with multi-byte characters straddling the marks.
TEST(LineIndex, LongLineColumns) {
  std::string text = "x\n";
  for (int i = 0; text.size() < 5 * LINE_INDEX_MARK_STEP; ++i)
    text += (i % 3 == 0) ? "\xe2\x82\xac" : "ab";
  text += "\nlast";
  LineIndex ix = build_line_index(text);
  auto plain_col = [&](uint64_t offset) {
    uint64_t col = 0;
    for (uint64_t i = 2; i < offset; ++i)
      col += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return col;
  };
  for (uint64_t offset = 2; offset + 5 < text.size(); offset += 97) {
    bool boundary = (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
    EXPECT_EQ(offset_to_line_col(ix, offset), LC(1, boundary ? plain_col(offset) : 0)) << offset;
  }
  EXPECT_EQ(offset_to_line_col(ix, text.size()), LC(2, 4));
}

TEST(LineIndex, CountLoc) {
  const std::pair<std::string, uint64_t> cases[] = {
      {"", 0},
      {"\n", 0},
      {"a", 1},
      {"a\n\n b \n", 2},
      {" \t\f\n\xc2\xa0\n", 0},     // spaces, tab, form feed, no-break space
      {"#\n", 1},                   // a comment line counts
      {"a\r\nb\r\n", 2},
      {"\xe3\x80\x80\n\xe2\x80\xa8", 0},  // U+3000 and U+2028 are white space
      {"\xe2\x80\x8b", 1},          // U+200B is not White_Space
  };
  for (const auto& [text, loc] : cases) EXPECT_EQ(count_loc(text), loc) << text;
}

}  // namespace
}  // namespace quorvel::core

/*
 * Maps byte offsets in a borrowed text to a 0-based line and a column in characters, and counts
 * non-blank lines. build_line_index records each line start and, every LINE_INDEX_MARK_STEP bytes,
 * the number of characters before that byte. offset_to_line_col binary-searches the starts, then
 * counts characters either from the line start or as the difference between two mark-based counts.
 */
#include "core/line_index.h"

#include "core/text.h"

#include <algorithm>
#include <cstring>

namespace quorvel::core {

namespace {

bool is_char_boundary(std::string_view text, uint64_t pos) {
  if (pos == 0 || pos == text.size()) return true;
  if (pos > text.size()) return false;
  unsigned char c = static_cast<unsigned char>(text[pos]);
  // Bytes 0x80-0xBF are UTF-8 continuation bytes and so sit inside a character; every other byte
  // starts one.
  return c < 0x80 || c > 0xBF;
}

bool line_is_blank(std::string_view line) { return leading_white_space_bytes(line) == line.size(); }

// Characters starting in [from, to): the bytes that are not UTF-8 continuation bytes.
uint64_t count_chars(std::string_view text, uint64_t from, uint64_t to) {
  uint64_t n = 0;
  for (uint64_t i = from; i < to; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    n += (c < 0x80 || c > 0xBF) ? 1 : 0;
  }
  return n;
}

// Characters starting before `offset` (at most the text's length), from the nearest mark.
uint64_t chars_before(const LineIndex& index, uint64_t offset) {
  // Mark k holds the characters before byte k * STEP, so only the rest up to the offset is
  // scanned. For example, offset 2500 with a step of 1024 takes mark 2 and counts bytes
  // 2048..2499. An offset equal to the size also has its mark, since build_line_index adds one for
  // every multiple up to and including the size.
  uint64_t k = offset / LINE_INDEX_MARK_STEP;
  return index.char_marks[k] + count_chars(index.text, k * LINE_INDEX_MARK_STEP, offset);
}

}  // namespace

LineIndex build_line_index(std::string_view text) {
  LineIndex index;
  index.text = text;
  index.line_starts.push_back(0);
  const char* base = text.data();
  const char* p = base;
  const char* end = base + text.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (!hit) break;
    p = static_cast<const char*>(hit) + 1;
    index.line_starts.push_back(static_cast<uint64_t>(p - base));
  }
  uint64_t size = text.size();
  index.char_marks.reserve(size / LINE_INDEX_MARK_STEP + 1);
  index.char_marks.push_back(0);
  uint64_t chars = 0;
  for (uint64_t at = LINE_INDEX_MARK_STEP; at <= size; at += LINE_INDEX_MARK_STEP) {
    chars += count_chars(text, at - LINE_INDEX_MARK_STEP, at);
    index.char_marks.push_back(chars);
  }
  return index;
}

std::pair<uint64_t, uint64_t> offset_to_line_col(const LineIndex& index, uint64_t offset) {
  const auto& starts = index.line_starts;
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  uint64_t line = static_cast<uint64_t>(it - starts.begin()) - 1;
  uint64_t start = starts[line];
  std::string_view text = index.text;
  if (offset > text.size() || !is_char_boundary(text, start) || !is_char_boundary(text, offset)) {
    return {line, 0};
  }
  if (offset - start > 2 * LINE_INDEX_MARK_STEP && !index.char_marks.empty()) {
    return {line, chars_before(index, offset) - chars_before(index, start)};
  }
  return {line, count_chars(text, start, offset)};
}

uint64_t count_loc(std::string_view text) {
  uint64_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
    size_t end = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r' && hit) line.remove_suffix(1);
    if (!line_is_blank(line)) ++count;
    pos = end + 1;
  }
  return count;
}

}  // namespace quorvel::core

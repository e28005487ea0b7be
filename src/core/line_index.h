// Byte offsets to 0-based lines and character columns, and non-blank line counts.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::core {

// Line starts of one text. Only the line feed ends a line; a carriage return is an ordinary
// character of its line. The text is borrowed and must outlive the index.
struct LineIndex {
  std::vector<uint64_t> line_starts;  // strictly ascending, first entry 0, never empty
  std::string_view text;
  // Characters before each multiple of LINE_INDEX_MARK_STEP bytes: a column on a very long line
  // (minified or generated code, thousands of definitions on one line) then costs a bounded
  // scan, not one of the whole line per lookup. Empty: every lookup scans from the line start.
  std::vector<uint64_t> char_marks;
};

inline constexpr uint64_t LINE_INDEX_MARK_STEP = 1024;

LineIndex build_line_index(std::string_view text);

// (line, col): col counts Unicode scalar values from the line start; it is 0 when the offset is
// past the end of the text or either end of the span is not on a character boundary.
std::pair<uint64_t, uint64_t> offset_to_line_col(const LineIndex& index, uint64_t offset);

// Lines that hold something besides Unicode White_Space.
uint64_t count_loc(std::string_view text);

}  // namespace quorvel::core

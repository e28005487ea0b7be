#include "passes/type3_tokens.h"

#include <unicode/uchar.h>

#include <cstdint>

#include "passes/code_points.h"

namespace quorvel::passes {
namespace {

bool is_ascii_letter(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(uint32_t c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool is_type3_white_space(char32_t c) {
  // The Unicode White_Space property; U+2000..U+200A are the range below.
  static constexpr char32_t kSingles[] = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                          0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  if (c >= 0x2000 && c <= 0x200A) return true;
  for (char32_t w : kSingles) {
    if (c == w) return true;
  }
  return false;
}

bool continues_identifier(char32_t c) {
  if (c < 0x80) return c == '_' || is_ascii_letter(c) || is_ascii_digit(c);
  if (c > 0x10FFFF) return false;  // a stray byte, not a character
  const UChar32 u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::string_view> tokenize_line(std::string_view line) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < line.size()) {
    uint32_t c;
    const size_t len = next_code_point(line, i, c);
    if (is_type3_white_space(c)) {
      i += len;
      continue;
    }
    const size_t start = i;
    i += len;
    if (c == '_' || is_ascii_letter(c)) {
      while (i < line.size()) {
        uint32_t n;
        const size_t nlen = next_code_point(line, i, n);
        if (!continues_identifier(n)) break;
        i += nlen;
      }
    } else if (is_ascii_digit(c)) {
      while (i < line.size() && is_ascii_digit(static_cast<unsigned char>(line[i]))) ++i;
    }
    tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

}  // namespace quorvel::passes

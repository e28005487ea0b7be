/*
 * Splits a statement line into the tokens the Type-3 pass weighs. append_line_tokens walks the
 * line one code point at a time, drops White_Space characters, and emits identifiers, ASCII digit
 * runs and single other characters as slices of the line. ASCII bytes are classed through a
 * compile-time table. Other bytes are decoded by next_code_point and classed with ICU properties
 * through is_type3_white_space and continues_identifier.
 */
#include "passes/type3_tokens.h"

#include <unicode/uchar.h>

#include <array>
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
  // Below 0x80 only space and TAB through CR count, so the list is scanned only for non-ASCII
  // input.
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c >= 0x2000 && c <= 0x200A) return true;
  for (char32_t w : kSingles) {
    if (c == w) return true;
  }
  return false;
}

bool continues_identifier(char32_t c) {
  if (c < 0x80) return c == '_' || is_ascii_letter(c) || is_ascii_digit(c);
  // Values above U+10FFFF are not code points, so they are rejected before any ICU lookup.
  if (c > 0x10FFFF) return false;  // a stray byte, not a character
  const UChar32 u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(u);
  // Numeric characters continue an identifier too: decimal digits in any script, letter numbers
  // such as Roman numerals, and other numbers such as superscripts.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

// ASCII bytes stand for themselves; anything else is decoded.
size_t code_point_at(std::string_view line, size_t i, uint32_t& c) {
  const auto b = static_cast<unsigned char>(line[i]);
  if (b < 0x80) {
    c = b;
    return 1;
  }
  // The returned byte length is how far the scan advances.
  return next_code_point(line, i, c);
}

}  // namespace

void append_line_tokens(std::string_view line, std::vector<std::string_view>& tokens) {
  // ASCII bytes: 1 white space, 2 starts and continues an identifier, 3 a digit (continues
  // an identifier too), 0 anything else.
  static constexpr auto kClass = [] {
    std::array<uint8_t, 128> c{};
    for (int b : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20}) c[b] = 1;
    for (int b = 'a'; b <= 'z'; ++b) c[b] = 2;
    for (int b = 'A'; b <= 'Z'; ++b) c[b] = 2;
    c['_'] = 2;
    for (int b = '0'; b <= '9'; ++b) c[b] = 3;
    return c;
  }();
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    uint32_t c;
    const size_t len = code_point_at(line, i, c);
    // Non-ASCII characters get class 0: they never start an identifier or a number and become
    // single tokens, so "é1" gives "é" then "1".
    const uint8_t cls = c < 0x80 ? kClass[c] : 0;
    if (cls == 1 || (c >= 0x80 && is_type3_white_space(c))) {
      i += len;
      continue;
    }
    // "x1+23ab" gives x1, +, 23, ab: a digit run stops at the first non-digit, while an identifier
    // absorbs digits.
    const size_t start = i;
    i += len;
    if (cls == 2) {
      while (i < n) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b < 0x80) {
          // White space and punctuation (classes 0 and 1) end an identifier; letters, '_' and
          // digits extend it.
          if (kClass[b] < 2) break;
          ++i;
          continue;
        }
        uint32_t next;
        const size_t next_len = next_code_point(line, i, next);
        // A non-ASCII alphabetic or numeric character extends the identifier, so "aé" stays one
        // token.
        if (!continues_identifier(next)) break;
        i += next_len;
      }
    } else if (cls == 3) {
      while (i < n && is_ascii_digit(static_cast<unsigned char>(line[i]))) ++i;
    }
    // Tokens are views into line, which must outlive them.
    tokens.push_back(line.substr(start, i - start));
  }
}

std::vector<std::string_view> tokenize_line(std::string_view line) {
  std::vector<std::string_view> tokens;
  append_line_tokens(line, tokens);
  return tokens;
}

}  // namespace quorvel::passes

#include "glimra/text.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace glimra {

namespace {

// One decoded character: its code point and byte length; length 0 marks an
// ill-formed sequence (the caller then treats a single byte).
struct Decoded {
  char32_t cp = 0;
  size_t len = 0;
};

Decoded decode_at(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // Lead bytes C0 and C1 are left out, as they could only start overlong two-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (i + len > s.size()) return {};
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80 goes past
  // 0x10FFFF, and ED A0 80 falls in the surrogate range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

// The start of the last character of a non-empty text, or NPOS when its tail is
// not a well-formed character.
Decoded decode_last(std::string_view s, size_t& start) {
  const size_t lo = s.size() >= 4 ? s.size() - 4 : 0;
  // Walks back at most four bytes, skipping continuation bytes. The first lead byte found must
  // decode to a character that ends exactly at the end of the text: for "a" C3 A9 the walk stops
  // at index 1 and decodes two bytes, so start is 1.
  for (size_t i = s.size(); i-- > lo;) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) == 0x80) continue;
    Decoded d = decode_at(s, i);
    if (d.len != 0 && i + d.len == s.size()) {
      start = i;
      return d;
    }
    return {};
  }
  return {};
}

// Characters a debug-quoted text escapes: controls, format, surrogates,
// private-use, unassigned, separators other than the blank, and combining marks
// (which would otherwise attach to the preceding quote or backslash).
bool needs_unicode_escape(char32_t c) {
  // The blank is a space separator (Zs) but is written as itself.
  if (c == U' ') return false;
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  constexpr uint32_t escaped = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK |
                               U_GC_CN_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
  if ((mask & escaped) != 0) return true;
  // Combining marks would otherwise render on the preceding quote or backslash.
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0;
}

void append_hex(std::string& out, uint32_t v) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  char buf[8];
  size_t n = 0;
  // The do-while writes "0" for zero. Eight digits cover any 32-bit value.
  do {
    buf[n++] = DIGITS[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n > 0) out.push_back(buf[--n]);
}

}  // namespace

size_t find_unescaped(std::string_view text, char delim, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // The extra step skips the escaped byte, so in `a\:b:` the search for ':' finds index 4. A
      // trailing backslash simply ends the loop.
      ++i;
    } else if (text[i] == delim) {
      return i;
    }
  }
  return NPOS;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    // Trimming stops at an ill-formed byte, so invalid bytes are never stripped.
    if (d.len == 0 || !is_white_space(d.cp)) break;
    i += d.len;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    size_t start = 0;
    const Decoded d = decode_last(text, start);
    if (d.len == 0 || !is_white_space(d.cp)) break;
    // Drops just the last character and checks again, so trailing runs of multibyte spaces such as
    // U+3000 are removed one by one.
    text = text.substr(0, start);
  }
  return text;
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (d.len == 0) {
      out += "\\x{";
      // Only the first byte of the ill-formed sequence is written as hex. The walk then resumes at
      // the next byte, so the decoding gets back in step.
      append_hex(out, static_cast<unsigned char>(text[i]));
      out += '}';
      ++i;
      continue;
    }
    switch (d.cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (needs_unicode_escape(d.cp)) {
          out += "\\u{";
          append_hex(out, static_cast<uint32_t>(d.cp));
          out += '}';
        } else {
          out.append(text.substr(i, d.len));
        }
    }
    i += d.len;
  }
  out += '"';
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (d.len == 0) return false;
    i += d.len;
  }
  return true;
}

}  // namespace glimra

/*
 * Validates UTF-8 one sequence at a time. lossy_utf8 walks the input through utf8_sequence_length,
 * copies each well-formed sequence, writes one U+FFFD for each ill-formed subpart, and then skips
 * that subpart's length.
 */
#include "report/utf8.h"

namespace quorvel::report {

size_t utf8_sequence_length(std::string_view s, size_t pos, size_t& invalid_len) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  invalid_len = 1;
  if (b0 < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < need; ++k) {
    if (pos + k >= s.size()) {
      // A sequence cut off by the end of the input counts the lead byte and the continuations
      // already accepted, so E2 82 at the end becomes one U+FFFD.
      invalid_len = k;
      return 0;
    }
    const unsigned char b = byte(pos + k);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      // A bad byte at step k ends the subpart just before it. E0 80 gives invalid_len 1, so E0 and
      // then 80 each become U+FFFD.
      invalid_len = k;
      return 0;
    }
  }
  return need;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t bad = 0;
    const size_t len = utf8_sequence_length(s, i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace quorvel::report

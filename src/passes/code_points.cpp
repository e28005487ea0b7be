#include "passes/code_points.h"

#include <cstring>

namespace quorvel::passes {

size_t next_code_point(std::string_view s, size_t i, uint32_t& out) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  // Lead byte: sequence length, value bits and the allowed range of the second byte (which
  // rules out overlong forms, surrogates and values beyond U+10FFFF).
  size_t len = 0;
  uint32_t value = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    value = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  if (len == 0 || i + len > s.size()) {
    out = STRAY_BYTE_BASE + c;
    return 1;
  }
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      out = STRAY_BYTE_BASE + c;
      return 1;
    }
    value = (value << 6) | (b & 0x3F);
  }
  out = value;
  return len;
}

std::vector<uint32_t> code_points_of(std::string_view s) {
  // Never more code points than bytes: the result is written through a cursor and cut to size.
  // Source text is mostly ASCII, which is widened eight bytes at a time.
  std::vector<uint32_t> out(s.size());
  uint32_t* o = out.data();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        for (size_t k = 0; k < 8; ++k) o[k] = static_cast<unsigned char>(s[i + k]);
        o += 8;
        i += 8;
        continue;
      }
    }
    uint32_t cp;
    i += next_code_point(s, i, cp);
    *o++ = cp;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace quorvel::passes

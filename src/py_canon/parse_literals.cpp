#include "py_canon/parse_literals.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace py_canon {

namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Lone surrogates from \ud800-style escapes are kept in the 3-byte form.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool lookup_char_name(std::string_view name, std::uint32_t& cp) {
  std::string n(name);
  UErrorCode status = U_ZERO_ERROR;
  UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, n.c_str(), &status);
  if (U_SUCCESS(status) && c >= 0) {
    cp = static_cast<std::uint32_t>(c);
    return true;
  }
  status = U_ZERO_ERROR;
  c = u_charFromName(U_CHAR_NAME_ALIAS, n.c_str(), &status);
  if (U_SUCCESS(status) && c >= 0) {
    cp = static_cast<std::uint32_t>(c);
    return true;
  }
  return false;
}

// Correctly rounded decimal to double, independent of the C locale. Values
// beyond the double range become infinity or zero, as CPython reads them.
double to_double(const std::string& t) {
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  (void)end;
  if (ec != std::errc::result_out_of_range) return v;
  // Decimal exponent of the leading significant digit decides the side.
  std::size_t e = t.find_first_of("eE");
  long exp10 = e == std::string::npos ? 0 : std::strtol(t.c_str() + e + 1, nullptr, 10);
  std::string_view m(t.data(), e == std::string::npos ? t.size() : e);
  std::size_t dot = m.find('.');
  std::string_view ip = m.substr(0, dot);
  std::size_t nz = ip.find_first_not_of('0');
  long lead;
  if (nz != std::string_view::npos) {
    lead = static_cast<long>(ip.size() - nz);
  } else {
    std::string_view fp = dot == std::string_view::npos ? std::string_view() : m.substr(dot + 1);
    std::size_t fz = fp.find_first_not_of('0');
    lead = fz == std::string_view::npos ? 0 : -static_cast<long>(fz);
  }
  return exp10 + lead > 0 ? HUGE_VAL : 0.0;
}

}  // namespace

bool decode_string_body(std::string_view body, bool raw, bool bytes, std::string& out,
                        std::string& error) {
  const std::size_t n = body.size();
  std::size_t i = 0;
  while (i < n) {
    char c = body[i];
    if (c == '\r') {
      out.push_back('\n');
      i += (i + 1 < n && body[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (bytes && static_cast<unsigned char>(c) >= 128) {
      error = "bytes can only contain ASCII literal characters";
      return false;
    }
    if (c != '\\' || raw) {
      if (raw && c == '\\' && i + 1 < n && body[i + 1] == '\r') {
        // Keep the backslash; the line end is translated on the next turn.
        out.push_back('\\');
        ++i;
        continue;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    // Escape sequence.
    if (i + 1 >= n) {
      out.push_back('\\');
      ++i;
      continue;
    }
    char e = body[i + 1];
    i += 2;
    switch (e) {
      case '\n':
        break;
      case '\r':
        if (i < n && body[i] == '\n') ++i;
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\'':
        out.push_back('\'');
        break;
      case '"':
        out.push_back('"');
        break;
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        std::uint32_t v = static_cast<std::uint32_t>(e - '0');
        for (int k = 0; k < 2 && i < n && body[i] >= '0' && body[i] <= '7'; ++k, ++i)
          v = v * 8 + static_cast<std::uint32_t>(body[i] - '0');
        if (bytes)
          out.push_back(static_cast<char>(v & 0xFF));
        else
          append_utf8(out, v);
        break;
      }
      case 'x': {
        int h1 = i < n ? hex_value(body[i]) : -1;
        int h2 = i + 1 < n ? hex_value(body[i + 1]) : -1;
        if (h1 < 0 || h2 < 0) {
          error = "truncated \\xXX escape";
          return false;
        }
        i += 2;
        std::uint32_t v = static_cast<std::uint32_t>(h1 * 16 + h2);
        if (bytes)
          out.push_back(static_cast<char>(v));
        else
          append_utf8(out, v);
        break;
      }
      case 'u':
      case 'U':
        if (bytes) {
          out.push_back('\\');
          out.push_back(e);
          break;
        } else {
          int len = e == 'u' ? 4 : 8;
          std::uint32_t v = 0;
          for (int k = 0; k < len; ++k) {
            int h = i + k < n ? hex_value(body[i + k]) : -1;
            if (h < 0) {
              error = e == 'u' ? "truncated \\uXXXX escape" : "truncated \\UXXXXXXXX escape";
              return false;
            }
            v = v * 16 + static_cast<std::uint32_t>(h);
          }
          i += static_cast<std::size_t>(len);
          if (v > 0x10FFFF) {
            error = "illegal Unicode character";
            return false;
          }
          append_utf8(out, v);
          break;
        }
      case 'N':
        if (bytes) {
          out.push_back('\\');
          out.push_back('N');
          break;
        } else {
          std::size_t close = std::string_view::npos;
          if (i < n && body[i] == '{') close = body.find('}', i + 1);
          std::uint32_t cp = 0;
          if (close == std::string_view::npos || close == i + 1 ||
              !lookup_char_name(body.substr(i + 1, close - i - 1), cp)) {
            error = "malformed \\N character escape";
            return false;
          }
          append_utf8(out, cp);
          i = close + 1;
          break;
        }
      default:
        // Unknown escapes keep their backslash (CPython only warns).
        out.push_back('\\');
        i -= 1;
        break;
    }
  }
  return true;
}

NumberValue decode_number(std::string_view text) {
  NumberValue v;
  std::string t;
  t.reserve(text.size());
  for (char c : text)
    if (c != '_') t.push_back(c);
  char last = static_cast<char>(t.back() | 0x20);
  if (last == 'j') {
    v.kind = NumberKind::Complex;
    t.pop_back();
    v.float_value = to_double(t);
    return v;
  }
  int base = 10;
  std::size_t from = 0;
  if (t.size() > 1 && t[0] == '0') {
    char b = static_cast<char>(t[1] | 0x20);
    if (b == 'x')
      base = 16;
    else if (b == 'o')
      base = 8;
    else if (b == 'b')
      base = 2;
    if (base != 10) from = 2;
  }
  if (base == 10 && t.find_first_of(".eE") != std::string::npos) {
    v.kind = NumberKind::Float;
    v.float_value = to_double(t);
    return v;
  }
  // Integer: accumulate in 64 bits, switching to decimal digit arithmetic on
  // overflow (little-endian base 10^9 limbs).
  std::uint64_t acc = 0;
  bool big = false;
  std::vector<std::uint32_t> limbs;
  for (std::size_t i = from; i < t.size(); ++i) {
    std::uint32_t d = static_cast<std::uint32_t>(hex_value(t[i]));
    if (!big) {
      unsigned __int128 next = static_cast<unsigned __int128>(acc) * base + d;
      if (next <= UINT64_MAX) {
        acc = static_cast<std::uint64_t>(next);
        continue;
      }
      big = true;
      std::uint64_t a = acc;
      while (a) {
        limbs.push_back(static_cast<std::uint32_t>(a % 1000000000u));
        a /= 1000000000u;
      }
    }
    std::uint64_t carry = d;
    for (auto& l : limbs) {
      std::uint64_t x = static_cast<std::uint64_t>(l) * static_cast<std::uint64_t>(base) + carry;
      l = static_cast<std::uint32_t>(x % 1000000000u);
      carry = x / 1000000000u;
    }
    while (carry) {
      limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000u));
      carry /= 1000000000u;
    }
  }
  if (!big) {
    v.kind = NumberKind::Int;
    v.int_value = acc;
    return v;
  }
  v.kind = NumberKind::BigInt;
  v.big = std::to_string(limbs.back());
  for (std::size_t k = limbs.size() - 1; k-- > 0;) {
    std::string part = std::to_string(limbs[k]);
    v.big.append(9 - part.size(), '0');
    v.big += part;
  }
  return v;
}

std::string nfkc_identifier(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status)) return std::string(name);
  std::vector<UChar> in(name.size() + 1);
  int32_t in_len = 0;
  u_strFromUTF8(in.data(), static_cast<int32_t>(in.size()), &in_len, name.data(),
                static_cast<int32_t>(name.size()), &status);
  if (U_FAILURE(status)) return std::string(name);
  std::vector<UChar> norm(static_cast<std::size_t>(in_len) * 18 + 4);
  int32_t norm_len = unorm2_normalize(nfkc, in.data(), in_len, norm.data(),
                                      static_cast<int32_t>(norm.size()), &status);
  if (U_FAILURE(status)) return std::string(name);
  std::string out(static_cast<std::size_t>(norm_len) * 3 + 4, '\0');
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, norm.data(), norm_len,
              &status);
  if (U_FAILURE(status)) return std::string(name);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

}  // namespace py_canon

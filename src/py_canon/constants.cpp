/*
 * Renders Python literal values as fixed texts styled after CPython's repr. Strings are decoded as
 * UTF-8, with a fast path for plain ASCII runs. Control, quote and nonprintable characters are
 * escaped, and undecodable bytes pass through unchanged via marker values above the Unicode range.
 * Floats first become shortest round-trip digits with a decimal exponent. Those are laid out
 * either positionally or in exponent form, depending on the exponent, and py_repr_number chooses
 * among the number renderings by constant kind.
 */
#include "py_canon/constants.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/text.h"

namespace py_canon {

namespace {

// Indexed by a four-bit value to give its lowercase hex digit.
constexpr char kHex[] = "0123456789abcdef";

// Single quotes are the default. Double quotes are used only when the text has a single quote and
// no double: "it's" stays double-quoted, while text with both kinds is single-quoted and its
// single quotes escaped.
char choose_quote(std::string_view value) {
  bool has_single = value.find('\'') != std::string_view::npos;
  bool has_double = value.find('"') != std::string_view::npos;
  return has_single && !has_double ? '"' : '\'';
}

// Writes `digits` hex digits, most significant first: cp 0x1F with 2 digits gives "1f".
void append_hex(std::string& out, char32_t cp, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

// Shortest round-trip digits of a finite, non-negative, non-zero value, with
// the decimal exponent of the first digit.
struct Digits {
  std::string digits;  // no leading or trailing zeros
  int exponent = 0;
};

// std::to_chars in scientific form without a precision gives the shortest round-trip digits. For
// example, 1234.5 gives "1.2345e+03", so the digits are "12345" and the exponent is 3. The value
// must be finite and non-zero, since the text is expected to contain 'e'.
Digits shortest_digits(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, res.ptr - buf);
  std::size_t e = text.find('e');
  Digits d;
  for (char c : text.substr(0, e))
    if (c != '.') d.digits += c;
  // atoi reads the exponent's sign too, so "e-05" gives -5.
  d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// d1.d2d3... x 10^exponent in positional notation.
std::string positional(const Digits& d) {
  // With digits "125": an exponent of -2 gives "0.0125", 4 gives "12500", and 1 gives "12.5".
  int n = static_cast<int>(d.digits.size());
  if (d.exponent < 0) return "0." + std::string(-d.exponent - 1, '0') + d.digits;
  if (d.exponent + 1 >= n) return d.digits + std::string(d.exponent + 1 - n, '0');
  return d.digits.substr(0, d.exponent + 1) + "." + d.digits.substr(d.exponent + 1);
}

}  // namespace

char32_t py_decode_utf8(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte decides the sequence length; bytes below 0xC2 (continuation bytes and two lead
  // values) start no sequence.
  int len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  // A bad lead byte, or a sequence that would run past the end, consumes one byte and returns the
  // marker.
  if (len == 0 || i + len > text.size()) {
    ++i;
    return kInvalidUtf8Byte + b0;
  }
  // 0x7F >> len keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t cp = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    // A missing continuation byte consumes only the lead byte, so the following byte is decoded
    // afresh.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kInvalidUtf8Byte + b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

void py_append_utf8(std::string& out, char32_t cp) {
  // Marker values map back to the single raw byte they carried.
  if (cp >= kInvalidUtf8Byte) {
    out += static_cast<char>(cp - kInvalidUtf8Byte);
  } else {
    quorvel::core::append_utf8(out, cp);
  }
}

// Counts as nonprintable: C0 controls, DEL through no-break space, the soft hyphen, and a fixed
// list of space, separator and format code points.
bool py_is_nonprintable(char32_t cp) {
  if (cp <= 0x1F || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) return true;
  if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F)) return true;
  switch (cp) {
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return false;
  }
}

void append_py_repr_str(std::string& out, std::string_view text) {
  char quote = choose_quote(text);
  out.reserve(out.size() + text.size() + 2);
  out += quote;
  for (std::size_t i = 0; i < text.size();) {
    // Printable ASCII other than the backslash and the quote passes unchanged: the common case,
    // so it skips the decoding.
    std::size_t run = i;
    // Collects the longest run of bytes that need no escape and copies it in one append.
    while (run < text.size()) {
      unsigned char b = static_cast<unsigned char>(text[run]);
      if (b < 0x20 || b >= 0x7F || b == '\\' || b == static_cast<unsigned char>(quote)) break;
      ++run;
    }
    if (run > i) {
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    // The start is kept so a printable multi-byte character can be copied byte for byte.
    std::size_t start = i;
    char32_t cp = py_decode_utf8(text, i);
    if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == static_cast<char32_t>(quote)) {
      out += '\\';
      out += quote;
    } else if (py_is_nonprintable(cp)) {
      bool narrow = cp <= 0xFF;
      out += narrow ? "\\x" : "\\u";
      append_hex(out, cp, narrow ? 2 : 4);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += quote;
}

std::string py_repr_str(std::string_view text) {
  std::string out;
  append_py_repr_str(out, text);
  return out;
}

// Works byte by byte without UTF-8 decoding, so every byte outside 0x20..0x7E that has no named
// escape prints as \x.
std::string py_repr_bytes(std::string_view bytes) {
  char quote = choose_quote(bytes);
  std::string out = "b";
  out += quote;
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b == '\t') {
      out += "\\t";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (c == quote) {
      out += '\\';
      out += quote;
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\x";
      append_hex(out, b, 2);
    } else {
      out += c;
    }
  }
  out += quote;
  return out;
}

std::string py_repr_int(std::uint64_t value) {
  return std::to_string(value);
}

// With shortest digits: 123.0 gives "123.0", 0.0001 (exponent -4) gives "0.0001", 1.5e-5 gives
// "1.5e-05", and 1e16 gives "1e+16". Exponents are padded to at least two digits.
std::string py_repr_float(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The sign bit is tested rather than value < 0, so negative zero prints as "-0.0".
  std::string sign = std::signbit(value) ? "-" : "";
  double mag = std::fabs(value);
  if (mag == 0.0) return sign + "0.0";
  Digits d = shortest_digits(mag);
  if (d.exponent >= -4 && d.exponent <= 15) {
    std::string text = positional(d);
    if (text.find('.') == std::string::npos) text += ".0";
    return sign + text;
  }
  std::string text = d.digits.substr(0, 1);
  if (d.digits.size() > 1) text += "." + d.digits.substr(1);
  int e = d.exponent;
  text += e < 0 ? "e-" : "e+";
  int abs_e = e < 0 ? -e : e;
  if (abs_e < 10) text += '0';
  text += std::to_string(abs_e);
  return sign + text;
}

// Never uses exponent form: 1e20 prints as twenty-one digits with no fraction. Zero prints as "0"
// or "-0".
std::string py_plain_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string sign = std::signbit(value) ? "-" : "";
  double mag = std::fabs(value);
  if (mag == 0.0) return sign + "0";
  return sign + positional(shortest_digits(mag));
}

std::string py_repr_imag(double real, double imag) {
  // Only an exactly zero real part drops the parentheses.
  if (real == 0.0) return py_plain_float(imag) + "j";
  return "(" + py_plain_float(real) + "+" + py_plain_float(imag) + "j)";
}

// A Complex constant holds only its imaginary part, so 2.5j prints as "2.5j". Constants of
// non-number kinds give an empty string.
std::string py_repr_number(const Constant& number) {
  switch (number.value_kind) {
    case ConstKind::Int:
      return py_repr_int(number.int_value);
    case ConstKind::BigInt:
      return std::string(number.str);
    case ConstKind::Float:
      return py_repr_float(number.float_value);
    case ConstKind::Complex:
      return py_repr_imag(0.0, number.float_value);
    default:
      return {};
  }
}

}  // namespace py_canon

/*
 * Checks and decodes Rust literal tokens. scan_body is the one walker over quoted bodies:
 * check_quoted_body runs it with no output buffer, only to validate, and decode_literal runs it
 * with one to build the decoded value. decode_literal splits a token into its symbol (the literal
 * text up to the suffix), its suffix and its value. Numbers are split by scanning their digits,
 * and quoted literals by finding the closing quote and hashes. A value equal to its source text
 * stays a view into that text; only a differing one is copied into the arena.
 */
#include "rs_canon/parse/literals.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "core/radix.h"

namespace rs_canon {

using ast::LitKind;

namespace {

// Returns the digit's value 0–15, or -1 for a non-hex character, so callers reject with `< 0`;
// e.g. 'B' gives 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_byte_kind(LitKind k) {
  return k == LitKind::Byte || k == LitKind::ByteStr;
}
// Char and Byte hold exactly one unit, so only these kinds get the one-codepoint and
// must-be-escaped checks.
bool is_single(LitKind k) {
  return k == LitKind::Char || k == LitKind::Byte;
}

// Walks a literal body, checking it and, when `out` is given, decoding it.
std::string scan_body(std::string_view b, LitKind kind, bool raw, std::string* out,
                      std::uint32_t& offset) {
  const std::size_t n = b.size();
  // Every failure leaves through here: it stores the error's offset within the body in `offset`
  // and returns the message.
  auto err = [&](std::size_t at, const char* msg) {
    offset = static_cast<std::uint32_t>(at);
    return std::string(msg);
  };
  // Raw bodies have no escapes, so bytes are copied as they are; only a bare CR, non-ASCII in a
  // raw byte string and NUL in a raw C string are refused.
  if (raw) {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(b[i]);
      // A CR followed by LF is skipped, so only the LF reaches the output; e.g. a raw body
      // "a\r\nb" decodes to "a\nb".
      if (c == '\r') {
        if (i + 1 < n && b[i + 1] == '\n') continue;  // CRLF is a newline
        return err(i, "bare CR not allowed in raw string");
      }
      if (c >= 0x80 && kind == LitKind::ByteStr)
        return err(i, "non-ASCII character in raw byte string literal");
      if (c == 0 && kind == LitKind::CStr)
        return err(i, "null characters in C string literals are not supported");
      if (out != nullptr) out->push_back(static_cast<char>(c));
    }
    return {};
  }
  // `units` counts decoded characters so Char and Byte can be held to one; a line continuation
  // takes its count back.
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    std::size_t start = i;
    ++units;
    // Checked before the unit is decoded, so 'ab' fails at the offset of b.
    if (is_single(kind) && units > 1)
      return err(start, "character literal may only contain one codepoint");
    if (c != '\\') {
      if (c == '\r') {
        // In strings CRLF becomes one LF; in Char and Byte literals even a CRLF must be escaped.
        if (i + 1 < n && b[i + 1] == '\n' && !is_single(kind)) {
          if (out != nullptr) out->push_back('\n');
          i += 2;
          continue;
        }
        return err(i, is_single(kind) ? "character constant must be escaped: `\\r`"
                                      : "bare CR not allowed in string, use `\\r` instead");
      }
      if (is_single(kind) && (c == '\'' || c == '\n' || c == '\t'))
        return err(i, "character constant must be escaped");
      // A multibyte character is copied whole: U8_NEXT moves `off` past its bytes and gives a
      // negative code point for a malformed sequence.
      if (c >= 0x80) {
        if (is_byte_kind(kind)) return err(i, "non-ASCII character in byte literal");
        std::int32_t off = static_cast<std::int32_t>(i);
        UChar32 cp;
        U8_NEXT(b.data(), off, static_cast<std::int32_t>(n), cp);
        if (cp < 0) return err(i, "invalid UTF-8");
        if (out != nullptr) out->append(b.substr(i, off - i));
        i = static_cast<std::size_t>(off);
        continue;
      }
      if (c == 0 && kind == LitKind::CStr)
        return err(i, "null characters in C string literals are not supported");
      if (out != nullptr) out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // An escape.
    if (i + 1 >= n) return err(i, "unterminated escape");
    // `e` is the character after the backslash; `i` moves past both, so each case starts just
    // after the escape letter, while `start` still marks the backslash for errors.
    char e = b[i + 1];
    i += 2;
    switch (e) {
      case 'n':
        if (out != nullptr) out->push_back('\n');
        continue;
      case 'r':
        if (out != nullptr) out->push_back('\r');
        continue;
      case 't':
        if (out != nullptr) out->push_back('\t');
        continue;
      case '\\':
      case '\'':
      case '"':
        if (out != nullptr) out->push_back(e);
        continue;
      case '0':
        if (kind == LitKind::CStr)
          return err(start, "null characters in C string literals are not supported");
        if (out != nullptr) out->push_back('\0');
        continue;
      // \x takes exactly two hex digits. In Char and Str it must be at most 0x7F and is stored as
      // UTF-8; in the byte and C string kinds any value is one raw byte, e.g. b"\xFF" gives byte
      // 0xFF while "\xFF" is an error.
      case 'x': {
        if (i + 2 > n || hex_value(b[i]) < 0 || hex_value(b[i + 1]) < 0)
          return err(start, "numeric character escape is too short");
        int v = hex_value(b[i]) * 16 + hex_value(b[i + 1]);
        i += 2;
        if (v > 0x7F && (kind == LitKind::Char || kind == LitKind::Str))
          return err(start, "out of range hex escape");
        if (v == 0 && kind == LitKind::CStr)
          return err(start, "null characters in C string literals are not supported");
        if (out != nullptr) {
          if (kind == LitKind::Char || kind == LitKind::Str)
            append_utf8(*out, static_cast<std::uint32_t>(v));
          else
            out->push_back(static_cast<char>(v));
        }
        continue;
      }
      case 'u': {
        if (is_byte_kind(kind)) return err(start, "unicode escape in byte string");
        if (i >= n || b[i] != '{') return err(start, "incorrect unicode escape sequence");
        ++i;
        if (i < n && b[i] == '_') return err(start, "invalid start of unicode escape: `_`");
        std::uint32_t v = 0;
        int digits = 0;
        bool closed = false;
        while (i < n) {
          char d = b[i];
          if (d == '}') {
            closed = true;
            ++i;
            break;
          }
          if (d == '_') {
            ++i;
            continue;
          }
          int h = hex_value(d);
          if (h < 0) return err(start, "invalid character in unicode escape");
          if (++digits > 6) return err(start, "overlong unicode escape");
          v = v * 16 + static_cast<std::uint32_t>(h);
          ++i;
        }
        if (!closed) return err(start, "unterminated unicode escape");
        if (digits == 0) return err(start, "empty unicode escape");
        // At most six digits were read, so `v` cannot overflow before this range check.
        if (v > 0x10FFFF) return err(start, "invalid unicode character escape");
        if (v >= 0xD800 && v <= 0xDFFF) return err(start, "unicode escape must not be a surrogate");
        if (v == 0 && kind == LitKind::CStr)
          return err(start, "null characters in C string literals are not supported");
        if (out != nullptr) append_utf8(*out, v);
        continue;
      }
      // A backslash before LF, or before CRLF, continues the line in strings; a backslash-CR with
      // no LF after it is an unknown escape.
      case '\n':
      case '\r':
        if (e == '\r' && !(i < n && b[i] == '\n')) return err(start, "unknown character escape");
        if (is_single(kind)) return err(start, "character literal may only contain one codepoint");
        // A line continuation: skip the newline and the ASCII whitespace after it.
        while (i < n && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r')) ++i;
        // The continuation yields no character, so the count taken at the top of the loop is
        // undone.
        --units;
        continue;
      default:
        return err(start, "unknown character escape");
    }
  }
  // An empty Char or Byte body has no units; its error points at offset 0 of the body.
  if (is_single(kind) && units == 0) return err(0, "empty character literal");
  return {};
}

bool is_int_suffix(std::string_view s) {
  static constexpr std::string_view kSuffixes[] = {"i8", "i16", "i32", "i64", "i128", "isize",
                                                   "u8", "u16", "u32", "u64", "u128", "usize"};
  return std::find(std::begin(kSuffixes), std::end(kSuffixes), s) != std::end(kSuffixes);
}
bool is_float_suffix(std::string_view s) {
  return s == "f16" || s == "f32" || s == "f64" || s == "f128";
}

// Drops every underscore, e.g. "1_000" gives "1000".
std::string without_underscores(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (c != '_') r.push_back(c);
  return r;
}

// When decoding changed nothing the source view is returned and nothing is copied; otherwise the
// decoded text is copied into the arena.
std::string_view keep(std::string_view text, const std::string& value, ast::Arena& arena) {
  if (value == text) return text;
  return arena.copy_text(value);
}

// u128::MAX in decimal, 39 digits. Digit strings of equal length compare as numbers do, so a value
// is too large when it is longer or, at equal length, greater.
constexpr std::string_view kU128Max = "340282366920938463463374607431768211455";

}  // namespace

// Validation only: no output buffer, so nothing is decoded.
std::string check_quoted_body(std::string_view body, LitKind kind, bool raw,
                              std::uint32_t& offset) {
  return scan_body(body, kind, raw, nullptr, offset);
}

std::string to_decimal(std::string_view digits, int base) {
  return quorvel::core::digits_to_decimal(digits, base);
}

std::string decode_literal(std::string_view text, LitKind kind, bool raw, ast::Arena& arena,
                           ast::Lit& out) {
  // Kind and raw are set first so `out` is filled even when an error is returned later.
  out.kind = kind;
  out.raw = raw;
  switch (kind) {
    case LitKind::Bool:
      out.symbol = text;
      out.value = text;
      return {};
    case LitKind::Int:
    case LitKind::Float: {
      int base = 10;
      std::size_t i = 0;
      // A 0x, 0o or 0b prefix sets the base and moves the digits' start to index 2; a lone "0"
      // stays decimal.
      if (text.size() > 1 && text[0] == '0') {
        if (text[1] == 'x')
          base = 16, i = 2;
        else if (text[1] == 'o')
          base = 8, i = 2;
        else if (text[1] == 'b')
          base = 2, i = 2;
      }
      std::size_t digits_lo = i;
      // Hex letters count as digits only in base 16, so in "0x1f32" all of "1f32" are digits and
      // the suffix is empty, while in "1f32" the scan stops at f. Other bases take any decimal
      // digit here.
      if (kind == LitKind::Int) {
        while (i < text.size() &&
               (text[i] == '_' ||
                (base == 16 ? hex_value(text[i]) >= 0 : (text[i] >= '0' && text[i] <= '9'))))
          ++i;
      } else {
        // Float: digits, an optional fraction, then an optional exponent with sign; e.g.
        // "2.5e-3f64" gives symbol "2.5e-3" and suffix "f64".
        auto dec = [&] {
          while (i < text.size() && (text[i] == '_' || (text[i] >= '0' && text[i] <= '9'))) ++i;
        };
        dec();
        if (i < text.size() && text[i] == '.') {
          ++i;
          dec();
        }
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
          ++i;
          if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
          dec();
        }
      }
      out.symbol = text.substr(0, i);
      out.suffix = text.substr(i);
      // The digits exclude the base prefix but keep underscores, which the conversion accepts.
      std::string_view digits = text.substr(digits_lo, i - digits_lo);
      if (kind == LitKind::Float) {
        // A float's value is its symbol without underscores; no numeric conversion happens.
        out.value = keep(out.symbol, without_underscores(out.symbol), arena);
        if (!out.suffix.empty() && !is_float_suffix(out.suffix))
          return "invalid suffix `" + std::string(out.suffix) + "` for float literal";
        return {};
      }
      // A decimal integer with a float suffix becomes a float: "1f32" gets kind Float and value
      // "1". In base 16 the f is already a digit; in base 2 or 8 the f suffix falls through to the
      // non-decimal float error below.
      if (!out.suffix.empty() && !is_int_suffix(out.suffix) && out.suffix[0] == 'f' && base == 10 &&
          is_float_suffix(out.suffix)) {
        out.kind = LitKind::Float;
        out.value = keep(out.symbol, without_underscores(out.symbol), arena);
        return {};
      }
      // The value is the base-10 form of the digits, e.g. "0x_FF" gives "255"; it is set before
      // the suffix and size checks so `out` is complete on error.
      std::string dec = to_decimal(digits, base);
      out.value = keep(digits, dec, arena);
      if (!out.suffix.empty() && !is_int_suffix(out.suffix)) {
        if (out.suffix[0] == 'f') {
          if (base != 10) return "non-decimal float literal";
          return "invalid suffix `" + std::string(out.suffix) + "` for float literal";
        }
        return "invalid suffix `" + std::string(out.suffix) + "` for number literal";
      }
      // Integers above u128::MAX are refused whatever their suffix.
      if (dec.size() > kU128Max.size() || (dec.size() == kU128Max.size() && dec > kU128Max))
        return "integer literal is too large";
      return {};
    }
    default:
      break;
  }
  // Quoted literals: [b|c][r][#...]'...' or "..." [#...], then the suffix.
  std::size_t i = 0;
  // The b or c prefix, r and hashes are skipped to reach the opening quote; `hashes` is nonzero
  // only in raw literals.
  if (text[i] == 'b' || text[i] == 'c') ++i;
  if (text[i] == 'r') ++i;
  std::size_t hashes = 0;
  while (text[i] == '#') ++hashes, ++i;
  char quote = text[i];
  std::size_t body_lo = i + 1;
  std::size_t close = raw ? text.rfind(quote, text.size() - 1) : text.size() - 1;
  if (raw) {
    // The closing quote is followed by the hashes, then the suffix.
    std::size_t k = body_lo;
    // The first quote followed by `hashes` hash signs closes a raw body, e.g. in r#"a"b"# the
    // quote after a is followed by b, so the body runs to the last quote.
    for (;;) {
      std::size_t q = text.find(quote, k);
      std::size_t m = 0;
      while (m < hashes && q + 1 + m < text.size() && text[q + 1 + m] == '#') ++m;
      if (m == hashes) {
        close = q;
        break;
      }
      k = q + 1;
    }
  } else {
    // The closing quote is the last quote before the suffix.
    std::size_t k = body_lo;
    // A backslash skips itself and the character it escapes, so an escaped quote does not close
    // the body; the first unescaped quote does.
    while (k < text.size()) {
      if (text[k] == '\\') {
        k += 2;
        continue;
      }
      if (text[k] == quote) break;
      ++k;
    }
    close = k;
  }
  // The symbol runs through the closing quote and hashes; the rest is the suffix, e.g. "abc"x
  // splits into "abc" and x.
  std::size_t sym_end = close + 1 + hashes;
  out.symbol = text.substr(0, sym_end);
  out.suffix = text.substr(sym_end);
  std::string_view body = text.substr(body_lo, close - body_lo);
  std::string value;
  value.reserve(body.size());
  std::uint32_t off = 0;
  std::string err = scan_body(body, kind, raw, &value, off);
  if (!err.empty()) return err;
  out.value = keep(body, value, arena);
  if (kind == LitKind::Byte) {
    out.code = static_cast<unsigned char>(out.value[0]);
  } else if (kind == LitKind::Char) {
    std::int32_t o = 0;
    UChar32 cp;
    U8_NEXT(out.value.data(), o, static_cast<std::int32_t>(out.value.size()), cp);
    out.code = static_cast<std::uint32_t>(cp);
  }
  // Suffix errors come after value and code are filled; the default branch covers C strings.
  if (!out.suffix.empty()) {
    switch (kind) {
      case LitKind::Char:
        return "suffixes on char literals are invalid";
      case LitKind::Byte:
        return "suffixes on byte literals are invalid";
      case LitKind::Str:
        return "suffixes on string literals are invalid";
      case LitKind::ByteStr:
        return "suffixes on byte string literals are invalid";
      default:
        return "suffixes on C string literals are invalid";
    }
  }
  return {};
}

}  // namespace rs_canon

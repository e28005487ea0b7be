// Literal decoding: string and template cooking, numeric values, BigInt
// digits, identifier escapes and JSX character references.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/radix.h"
#include "ts_canon/parse/parser_impl.h"

namespace ts_canon {
namespace {

// Gives the value of one ASCII hex digit, or -1 for any other character; callers use the -1 both
// to stop a digit run and to reject an escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes a code point; lone surrogates become their 3-byte (WTF-8) form.
void put_code_point(std::string& out, char32_t c) {
  append_utf8(out, c);
}

// Decodes the escape at s[i] (just after the backslash). Returns false when
// the escape is invalid in a template. `i` is left after the escape.
// `pending_high` carries a high surrogate waiting for its low half.
// How an escape decodes: fine, or invalid in a template (octal-like `\1`
// and `\01`, `\u{...}` beyond U+10FFFF, `\x` or `\u` without hex digits).
enum class Escape { Ok, KeepRaw, Null };

Escape decode_escape(std::string_view s, std::size_t& i, std::string& out, char32_t& pending_high,
                     bool in_template) {
  // Writes a high surrogate that found no low half as a lone code point, so it is not dropped when
  // anything other than a low surrogate follows.
  auto flush_high = [&] {
    if (pending_high) {
      put_code_point(out, pending_high);
      pending_high = 0;
    }
  };
  auto put = [&](char32_t c) {
    // A low surrogate right after a held high one joins it into a single supplementary code point
    // instead of two 3-byte halves.
    if (c >= 0xDC00 && c <= 0xDFFF && pending_high) {
      char32_t full = 0x10000 + ((pending_high - 0xD800) << 10) + (c - 0xDC00);
      pending_high = 0;
      put_code_point(out, full);
      return;
    }
    flush_high();
    // A high surrogate is held back rather than written, because the next escape may supply its
    // low half.
    if (c >= 0xD800 && c <= 0xDBFF) {
      pending_high = c;
      return;
    }
    put_code_point(out, c);
  };
  char c = s[i];
  switch (c) {
    case 'n':
      put('\n');
      ++i;
      return Escape::Ok;
    case 't':
      put('\t');
      ++i;
      return Escape::Ok;
    case 'r':
      put('\r');
      ++i;
      return Escape::Ok;
    case 'b':
      put('\b');
      ++i;
      return Escape::Ok;
    case 'f':
      put('\f');
      ++i;
      return Escape::Ok;
    case 'v':
      put('\v');
      ++i;
      return Escape::Ok;
    case '0':
      // `\0` followed by another digit is octal-like. A template marks the piece as uncookable; a
      // string writes NUL and leaves the following digit to be copied as an ordinary character.
      if (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
        if (in_template) return Escape::KeepRaw;
        // Legacy octal escapes are rejected by the tokenizer already.
      }
      put(0);
      ++i;
      return Escape::Ok;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      // In a string, `\8` or `\9` stands for the digit character itself. In a template, any `\1`
      // to `\9` leaves the piece without a cooked value.
      if (in_template) return Escape::KeepRaw;
      put(static_cast<char32_t>(c));
      ++i;
      return Escape::Ok;
    case 'x': {
      // Needs exactly two hex digits after the `x`; `\x41` writes 'A' and advances `i` by 3, over
      // the `x` and both digits.
      if (i + 2 < s.size() + 0 && hex_digit(s[i + 1]) >= 0 && i + 2 < s.size() &&
          hex_digit(s[i + 2]) >= 0) {
        put(static_cast<char32_t>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
        i += 3;
        return Escape::Ok;
      }
      return Escape::Null;
    }
    case 'u': {
      std::size_t p = i + 1;
      char32_t v = 0;
      if (p < s.size() && s[p] == '{') {
        ++p;
        int count = 0;
        while (p < s.size() && hex_digit(s[p]) >= 0) {
          v = v * 16 + hex_digit(s[p]);
          // The check runs after each digit, so it stops as soon as the value passes U+10FFFF;
          // this also keeps `v` from overflowing however many digits follow.
          if (v > 0x10FFFF) return Escape::KeepRaw;
          ++p;
          ++count;
        }
        if (count == 0 || p >= s.size() || s[p] != '}') return Escape::Null;
        i = p + 1;
      } else {
        for (int k = 0; k < 4; ++k) {
          if (p >= s.size() || hex_digit(s[p]) < 0) return Escape::Null;
          v = v * 16 + hex_digit(s[p]);
          ++p;
        }
        i = p;
      }
      put(v);
      return Escape::Ok;
    }
    // A backslash before a line break is a line continuation: it emits nothing, and CR LF is
    // consumed as one break.
    case '\r':
      ++i;
      if (i < s.size() && s[i] == '\n') ++i;
      return Escape::Ok;
    case '\n':
      ++i;
      return Escape::Ok;
    default: {
      // U+2028 / U+2029 continue the line; any other character stands for itself.
      std::uint32_t j = static_cast<std::uint32_t>(i);
      // Decoding the whole code point means a multi-byte UTF-8 character after a backslash is
      // consumed as a unit, not as a single byte.
      char32_t cp = decode_utf8(s, j);
      i = j;
      if (cp == 0x2028 || cp == 0x2029) return Escape::Ok;
      put(cp);
      return Escape::Ok;
    }
  }
}

// An empty result is a zero-length view over a string literal, so its data is non-null, unlike the
// default-constructed view cook_template uses for a piece with no cooked value; non-empty text is
// copied into the arena.
std::string_view store(Arena& arena, const std::string& s) {
  if (s.empty()) return std::string_view("", 0);
  return arena.copy(s);
}

}  // namespace

// When the token has no escapes, `raw` itself is returned with no copy. Otherwise escapes are
// decoded and every other byte is copied unchanged, including multi-byte UTF-8.
std::string_view cook_string(Arena& arena, std::string_view raw, bool escaped) {
  if (!escaped) return raw;
  std::string out;
  out.reserve(raw.size());
  char32_t high = 0;
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] == '\\') {
      if (high && raw.size() > i + 1 && raw[i + 1] != 'u') {
        append_utf8(out, high);
        high = 0;
      }
      ++i;
      decode_escape(raw, i, out, high, false);
      continue;
    }
    // A plain character between two escapes ends any pairing, so the pending high surrogate is
    // written alone first.
    if (high) {
      append_utf8(out, high);
      high = 0;
    }
    out += raw[i++];
  }
  if (high) append_utf8(out, high);
  return store(arena, out);
}

bool cook_template(Arena& arena, std::string_view inner, std::string_view& cooked,
                   std::string_view& raw) {
  bool has_cr = inner.find('\r') != std::string_view::npos;
  bool has_escape = inner.find('\\') != std::string_view::npos;
  // Fast path: with no CR and no backslash, both raw and cooked are the input view itself.
  if (!has_cr && !has_escape) {
    cooked = raw = inner.empty() ? std::string_view("", 0) : inner;
    return true;
  }
  std::string r;
  // CR and CR LF become a single LF in the raw value; for example, "a\r\nb" becomes "a\nb". A new
  // string is then built and stored in the arena.
  if (has_cr) {
    r.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] == '\r') {
        r += '\n';
        if (i + 1 < inner.size() && inner[i + 1] == '\n') ++i;
      } else {
        r += inner[i];
      }
    }
    raw = store(arena, r);
  } else {
    raw = inner;
  }
  // Cooking reads the normalized raw text, so a CR inside the piece also cooks as LF.
  std::string_view src = raw;
  std::string out;
  char32_t high = 0;
  std::size_t i = 0;
  bool valid = true;
  while (i < src.size()) {
    if (src[i] == '\\') {
      ++i;
      // Any invalid escape leaves the piece without a cooked value, as the
      // language defines it (the compiler's own text keeps some of them).
      if (decode_escape(src, i, out, high, true) != Escape::Ok) {
        // Decoding stops at the first failing escape; the cooked value becomes a default (null)
        // view and the function returns false, while `raw` stays set.
        valid = false;
        break;
      }
      continue;
    }
    if (high) {
      append_utf8(out, high);
      high = 0;
    }
    out += src[i++];
  }
  if (high) append_utf8(out, high);
  cooked = valid ? store(arena, out) : std::string_view();
  return valid;
}

// Underscore separators are removed first. Prefixed literals (0x, 0o, 0b) are converted to a hex
// digit string and parsed in hex; all others go through decimal parsing.
double number_value(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text)
    if (c != '_') digits += c;
  // `| 0x20` lowercases ASCII letters and leaves '.' unchanged. So "0.5", "0e3" and "017" take the
  // decimal path, and only a letter other than e after a leading 0 counts as a radix prefix.
  if (digits.size() > 1 && digits[0] == '0' && (digits[1] | 0x20) != '.' &&
      (digits[1] | 0x20) != 'e' && !(digits[1] >= '0' && digits[1] <= '9')) {
    char r = static_cast<char>(digits[1] | 0x20);
    std::string_view body(digits);
    body.remove_prefix(2);
    std::string hex;
    if (r == 'x') {
      hex.assign(body);
    } else {
      // Each octal digit gives 3 bits and each binary digit 1 bit, most significant bit first.
      int bits = r == 'b' ? 1 : 3;
      // Bits from the most significant end, regrouped into hex digits.
      std::string bitstr;
      for (char c : body) {
        int v = c - '0';
        for (int k = bits - 1; k >= 0; --k) bitstr += ((v >> k) & 1) ? '1' : '0';
      }
      // Zero bits are padded on the left to a multiple of four. Worked example: "0o17" gives
      // "001111", padded by (4 - 6 % 4) % 4 = 2 to "00001111", which is "0f", value 15.
      std::size_t pad = (4 - bitstr.size() % 4) % 4;
      bitstr.insert(0, pad, '0');
      for (std::size_t k = 0; k < bitstr.size(); k += 4) {
        int v = (bitstr[k] - '0') * 8 + (bitstr[k + 1] - '0') * 4 + (bitstr[k + 2] - '0') * 2 +
                (bitstr[k + 3] - '0');
        hex += "0123456789abcdef"[v];
      }
    }
    double v = 0;
    // The body holds no "0x", as from_chars in hex format expects. Routing octal and binary
    // through hex lets one parse handle all three radixes.
    std::from_chars(hex.data(), hex.data() + hex.size(), v, std::chars_format::hex);
    return v;
  }
  double v = 0;
  const char* b = digits.data();
  const char* e = b + digits.size();
  auto res = std::from_chars(b, e, v, std::chars_format::general);
  // A value too large or too small for a double is decided by the exponent sign. For example,
  // "1e400" gives infinity and "1e-400" gives 0.0.
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero.
    bool neg_exp = false;
    std::size_t epos = digits.find_first_of("eE");
    if (epos != std::string::npos && epos + 1 < digits.size() && digits[epos + 1] == '-')
      neg_exp = true;
    return neg_exp ? 0.0 : HUGE_VAL;
  }
  return v;
}

// Removes `_` separators and the trailing `n` and strips a 0x, 0o or 0b prefix. It then passes the
// digits and radix to digits_to_decimal and stores that result; for example, "0xFFn" passes "FF"
// with radix 16.
std::string_view bigint_digits(Arena& arena, std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != '_' && c != 'n') digits += c;
  int radix = 10;
  if (digits.size() > 1 && digits[0] == '0') {
    char r = static_cast<char>(digits[1] | 0x20);
    if (r == 'x') radix = 16;
    if (r == 'o') radix = 8;
    if (r == 'b') radix = 2;
    if (radix != 10) digits.erase(0, 2);
  }
  return store(arena, quorvel::core::digits_to_decimal(digits, radix));
}

std::string_view decode_identifier(Arena& arena, std::string_view text) {
  std::string out;
  std::size_t i = 0;
  char32_t high = 0;
  while (i < text.size()) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
      ++i;
      decode_escape(text, i, out, high, false);
    } else {
      out += text[i++];
    }
  }
  if (high) append_utf8(out, high);
  return store(arena, out);
}

namespace {

// One named character reference: its name as written between `&` and `;`, and the code point it
// stands for.
struct Entity {
  std::string_view name;
  char32_t cp;
};

// The XHTML character entities JSX accepts.
constexpr Entity kEntities[] = {
    {"quot", 0x22},      {"amp", 0x26},      {"apos", 0x27},      {"lt", 0x3C},
    {"gt", 0x3E},        {"nbsp", 0xA0},     {"iexcl", 0xA1},     {"cent", 0xA2},
    {"pound", 0xA3},     {"curren", 0xA4},   {"yen", 0xA5},       {"brvbar", 0xA6},
    {"sect", 0xA7},      {"uml", 0xA8},      {"copy", 0xA9},      {"ordf", 0xAA},
    {"laquo", 0xAB},     {"not", 0xAC},      {"shy", 0xAD},       {"reg", 0xAE},
    {"macr", 0xAF},      {"deg", 0xB0},      {"plusmn", 0xB1},    {"sup2", 0xB2},
    {"sup3", 0xB3},      {"acute", 0xB4},    {"micro", 0xB5},     {"para", 0xB6},
    {"middot", 0xB7},    {"cedil", 0xB8},    {"sup1", 0xB9},      {"ordm", 0xBA},
    {"raquo", 0xBB},     {"frac14", 0xBC},   {"frac12", 0xBD},    {"frac34", 0xBE},
    {"iquest", 0xBF},    {"Agrave", 0xC0},   {"Aacute", 0xC1},    {"Acirc", 0xC2},
    {"Atilde", 0xC3},    {"Auml", 0xC4},     {"Aring", 0xC5},     {"AElig", 0xC6},
    {"Ccedil", 0xC7},    {"Egrave", 0xC8},   {"Eacute", 0xC9},    {"Ecirc", 0xCA},
    {"Euml", 0xCB},      {"Igrave", 0xCC},   {"Iacute", 0xCD},    {"Icirc", 0xCE},
    {"Iuml", 0xCF},      {"ETH", 0xD0},      {"Ntilde", 0xD1},    {"Ograve", 0xD2},
    {"Oacute", 0xD3},    {"Ocirc", 0xD4},    {"Otilde", 0xD5},    {"Ouml", 0xD6},
    {"times", 0xD7},     {"Oslash", 0xD8},   {"Ugrave", 0xD9},    {"Uacute", 0xDA},
    {"Ucirc", 0xDB},     {"Uuml", 0xDC},     {"Yacute", 0xDD},    {"THORN", 0xDE},
    {"szlig", 0xDF},     {"agrave", 0xE0},   {"aacute", 0xE1},    {"acirc", 0xE2},
    {"atilde", 0xE3},    {"auml", 0xE4},     {"aring", 0xE5},     {"aelig", 0xE6},
    {"ccedil", 0xE7},    {"egrave", 0xE8},   {"eacute", 0xE9},    {"ecirc", 0xEA},
    {"euml", 0xEB},      {"igrave", 0xEC},   {"iacute", 0xED},    {"icirc", 0xEE},
    {"iuml", 0xEF},      {"eth", 0xF0},      {"ntilde", 0xF1},    {"ograve", 0xF2},
    {"oacute", 0xF3},    {"ocirc", 0xF4},    {"otilde", 0xF5},    {"ouml", 0xF6},
    {"divide", 0xF7},    {"oslash", 0xF8},   {"ugrave", 0xF9},    {"uacute", 0xFA},
    {"ucirc", 0xFB},     {"uuml", 0xFC},     {"yacute", 0xFD},    {"thorn", 0xFE},
    {"yuml", 0xFF},      {"OElig", 0x152},   {"oelig", 0x153},    {"Scaron", 0x160},
    {"scaron", 0x161},   {"Yuml", 0x178},    {"fnof", 0x192},     {"circ", 0x2C6},
    {"tilde", 0x2DC},    {"Alpha", 0x391},   {"Beta", 0x392},     {"Gamma", 0x393},
    {"Delta", 0x394},    {"Epsilon", 0x395}, {"Zeta", 0x396},     {"Eta", 0x397},
    {"Theta", 0x398},    {"Iota", 0x399},    {"Kappa", 0x39A},    {"Lambda", 0x39B},
    {"Mu", 0x39C},       {"Nu", 0x39D},      {"Xi", 0x39E},       {"Omicron", 0x39F},
    {"Pi", 0x3A0},       {"Rho", 0x3A1},     {"Sigma", 0x3A3},    {"Tau", 0x3A4},
    {"Upsilon", 0x3A5},  {"Phi", 0x3A6},     {"Chi", 0x3A7},      {"Psi", 0x3A8},
    {"Omega", 0x3A9},    {"alpha", 0x3B1},   {"beta", 0x3B2},     {"gamma", 0x3B3},
    {"delta", 0x3B4},    {"epsilon", 0x3B5}, {"zeta", 0x3B6},     {"eta", 0x3B7},
    {"theta", 0x3B8},    {"iota", 0x3B9},    {"kappa", 0x3BA},    {"lambda", 0x3BB},
    {"mu", 0x3BC},       {"nu", 0x3BD},      {"xi", 0x3BE},       {"omicron", 0x3BF},
    {"pi", 0x3C0},       {"rho", 0x3C1},     {"sigmaf", 0x3C2},   {"sigma", 0x3C3},
    {"tau", 0x3C4},      {"upsilon", 0x3C5}, {"phi", 0x3C6},      {"chi", 0x3C7},
    {"psi", 0x3C8},      {"omega", 0x3C9},   {"thetasym", 0x3D1}, {"upsih", 0x3D2},
    {"piv", 0x3D6},      {"ensp", 0x2002},   {"emsp", 0x2003},    {"thinsp", 0x2009},
    {"zwnj", 0x200C},    {"zwj", 0x200D},    {"lrm", 0x200E},     {"rlm", 0x200F},
    {"ndash", 0x2013},   {"mdash", 0x2014},  {"lsquo", 0x2018},   {"rsquo", 0x2019},
    {"sbquo", 0x201A},   {"ldquo", 0x201C},  {"rdquo", 0x201D},   {"bdquo", 0x201E},
    {"dagger", 0x2020},  {"Dagger", 0x2021}, {"bull", 0x2022},    {"hellip", 0x2026},
    {"permil", 0x2030},  {"prime", 0x2032},  {"Prime", 0x2033},   {"lsaquo", 0x2039},
    {"rsaquo", 0x203A},  {"oline", 0x203E},  {"frasl", 0x2044},   {"euro", 0x20AC},
    {"image", 0x2111},   {"weierp", 0x2118}, {"real", 0x211C},    {"trade", 0x2122},
    {"alefsym", 0x2135}, {"larr", 0x2190},   {"uarr", 0x2191},    {"rarr", 0x2192},
    {"darr", 0x2193},    {"harr", 0x2194},   {"crarr", 0x21B5},   {"lArr", 0x21D0},
    {"uArr", 0x21D1},    {"rArr", 0x21D2},   {"dArr", 0x21D3},    {"hArr", 0x21D4},
    {"forall", 0x2200},  {"part", 0x2202},   {"exist", 0x2203},   {"empty", 0x2205},
    {"nabla", 0x2207},   {"isin", 0x2208},   {"notin", 0x2209},   {"ni", 0x220B},
    {"prod", 0x220F},    {"sum", 0x2211},    {"minus", 0x2212},   {"lowast", 0x2217},
    {"radic", 0x221A},   {"prop", 0x221D},   {"infin", 0x221E},   {"ang", 0x2220},
    {"and", 0x2227},     {"or", 0x2228},     {"cap", 0x2229},     {"cup", 0x222A},
    {"int", 0x222B},     {"there4", 0x2234}, {"sim", 0x223C},     {"cong", 0x2245},
    {"asymp", 0x2248},   {"ne", 0x2260},     {"equiv", 0x2261},   {"le", 0x2264},
    {"ge", 0x2265},      {"sub", 0x2282},    {"sup", 0x2283},     {"nsub", 0x2284},
    {"sube", 0x2286},    {"supe", 0x2287},   {"oplus", 0x2295},   {"otimes", 0x2297},
    {"perp", 0x22A5},    {"sdot", 0x22C5},   {"lceil", 0x2308},   {"rceil", 0x2309},
    {"lfloor", 0x230A},  {"rfloor", 0x230B}, {"lang", 0x2329},    {"rang", 0x232A},
    {"loz", 0x25CA},     {"spades", 0x2660}, {"clubs", 0x2663},   {"hearts", 0x2665},
    {"diams", 0x2666},
};

}  // namespace

// Text without `&` is returned as is, with no copy. Otherwise named, decimal and hex references
// are replaced by their UTF-8 encoding.
std::string_view decode_jsx_entities(Arena& arena, std::string_view text) {
  if (text.find('&') == std::string_view::npos)
    return text.empty() ? std::string_view("", 0) : text;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    std::size_t semi = text.find(';', i + 1);
    // The `;` must come within 10 characters of the `&`, so a name is at most 9 characters long.
    // This bounds numeric references to 7 hex or 8 decimal digits, which cannot overflow `v`.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += text[i++];
      continue;
    }
    std::string_view name = text.substr(i + 1, semi - i - 1);
    bool done = false;
    // `&#65;` and `&#x41;` both give 'A'; `&#;` and `&#x;` have no digits and are left as text.
    if (!name.empty() && name[0] == '#') {
      char32_t v = 0;
      bool ok = name.size() > 1;
      if (name.size() > 1 && (name[1] == 'x' || name[1] == 'X')) {
        ok = name.size() > 2;
        for (std::size_t k = 2; k < name.size() && ok; ++k) {
          int h = hex_digit(name[k]);
          if (h < 0)
            ok = false;
          else
            v = v * 16 + h;
        }
      } else {
        for (std::size_t k = 1; k < name.size() && ok; ++k) {
          if (name[k] < '0' || name[k] > '9')
            ok = false;
          else
            v = v * 10 + (name[k] - '0');
        }
      }
      // A numeric reference above U+10FFFF is left in the output as written.
      if (ok && v <= 0x10FFFF) {
        append_utf8(out, v);
        done = true;
      }
    } else {
      // A linear, case-sensitive exact match against the table, so `&AMP;` is not recognized.
      for (const Entity& e : kEntities)
        if (e.name == name) {
          append_utf8(out, e.cp);
          done = true;
          break;
        }
    }
    if (done) {
      i = semi + 1;
    } else {
      // For an unrecognized reference only the `&` is copied, and scanning resumes at the next
      // character, so "&foo;" comes through unchanged.
      out += text[i++];
    }
  }
  return store(arena, out);
}

}  // namespace ts_canon

/*
 * Turns the text of literal tokens into values: string bodies, with their escapes and line ends,
 * into UTF-8 text or raw bytes; number tokens into a 64-bit integer, a decimal digit string or a
 * double; identifiers into NFKC form through ICU. \N{...} names go to ICU's character names and
 * aliases first, then to a sorted table of extra aliases, with variation selectors computed.
 * Decimal text is read with from_chars, so the C locale has no effect, and an overflowing float is
 * settled from the position of its leading digit.
 */
#include "py_canon/parse_literals.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/radix.h"
#include "core/text.h"

namespace py_canon {

using quorvel::core::append_utf8;

namespace {

// Value of one hex digit, or -1 for any other character. decode_number also passes it decimal,
// octal and binary digits and uses the result without comparing it to the base.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Name aliases that \N{...} accepts and ICU does not resolve: the control,
// abbreviation, figment and alternate aliases of Unicode's NameAliases
// (variation selectors VS1..VS256 are computed). Sorted by name.
struct AliasEntry {
  std::string_view name;
  std::uint32_t cp;
};
// Must stay sorted in byte order of name: lookup_alias searches it with lower_bound and
// string_view's operator<, so an entry out of order would not be found.
constexpr AliasEntry kAliases[] = {
    {"ACK", 0x0006},
    {"ACKNOWLEDGE", 0x0006},
    {"ALERT", 0x0007},
    {"ALM", 0x061C},
    {"APC", 0x009F},
    {"APPLICATION PROGRAM COMMAND", 0x009F},
    {"BACKSPACE", 0x0008},
    {"BEL", 0x0007},
    {"BOM", 0xFEFF},
    {"BPH", 0x0082},
    {"BREAK PERMITTED HERE", 0x0082},
    {"BS", 0x0008},
    {"BYTE ORDER MARK", 0xFEFF},
    {"CAN", 0x0018},
    {"CANCEL", 0x0018},
    {"CANCEL CHARACTER", 0x0094},
    {"CARRIAGE RETURN", 0x000D},
    {"CCH", 0x0094},
    {"CGJ", 0x034F},
    {"CHARACTER TABULATION", 0x0009},
    {"CHARACTER TABULATION SET", 0x0088},
    {"CHARACTER TABULATION WITH JUSTIFICATION", 0x0089},
    {"CONTROL SEQUENCE INTRODUCER", 0x009B},
    {"CR", 0x000D},
    {"CSI", 0x009B},
    {"DATA LINK ESCAPE", 0x0010},
    {"DC1", 0x0011},
    {"DC2", 0x0012},
    {"DC3", 0x0013},
    {"DC4", 0x0014},
    {"DCS", 0x0090},
    {"DEL", 0x007F},
    {"DELETE", 0x007F},
    {"DEVICE CONTROL FOUR", 0x0014},
    {"DEVICE CONTROL ONE", 0x0011},
    {"DEVICE CONTROL STRING", 0x0090},
    {"DEVICE CONTROL THREE", 0x0013},
    {"DEVICE CONTROL TWO", 0x0012},
    {"DLE", 0x0010},
    {"END OF GUARDED AREA", 0x0097},
    {"END OF LINE", 0x000A},
    {"END OF MEDIUM", 0x0019},
    {"END OF PROTECTED AREA", 0x0097},
    {"END OF SELECTED AREA", 0x0087},
    {"END OF TEXT", 0x0003},
    {"END OF TRANSMISSION", 0x0004},
    {"END OF TRANSMISSION BLOCK", 0x0017},
    {"ENQ", 0x0005},
    {"ENQUIRY", 0x0005},
    {"EOL", 0x000A},
    {"EOM", 0x0019},
    {"EOT", 0x0004},
    {"EPA", 0x0097},
    {"ESA", 0x0087},
    {"ESC", 0x001B},
    {"ESCAPE", 0x001B},
    {"ETB", 0x0017},
    {"ETX", 0x0003},
    {"FF", 0x000C},
    {"FILE SEPARATOR", 0x001C},
    {"FORM FEED", 0x000C},
    {"FS", 0x001C},
    {"FSI", 0x2068},
    {"FVS1", 0x180B},
    {"FVS2", 0x180C},
    {"FVS3", 0x180D},
    {"FVS4", 0x180F},
    {"GROUP SEPARATOR", 0x001D},
    {"GS", 0x001D},
    {"HIGH OCTET PRESET", 0x0081},
    {"HOP", 0x0081},
    {"HORIZONTAL TABULATION", 0x0009},
    {"HORIZONTAL TABULATION SET", 0x0088},
    {"HORIZONTAL TABULATION WITH JUSTIFICATION", 0x0089},
    {"HT", 0x0009},
    {"HTJ", 0x0089},
    {"HTS", 0x0088},
    {"IND", 0x0084},
    {"INDEX", 0x0084},
    {"INFORMATION SEPARATOR FOUR", 0x001C},
    {"INFORMATION SEPARATOR ONE", 0x001F},
    {"INFORMATION SEPARATOR THREE", 0x001D},
    {"INFORMATION SEPARATOR TWO", 0x001E},
    {"LF", 0x000A},
    {"LINE FEED", 0x000A},
    {"LINE TABULATION", 0x000B},
    {"LINE TABULATION SET", 0x008A},
    {"LOCKING-SHIFT ONE", 0x000E},
    {"LOCKING-SHIFT ZERO", 0x000F},
    {"LRE", 0x202A},
    {"LRI", 0x2066},
    {"LRM", 0x200E},
    {"LRO", 0x202D},
    {"MESSAGE WAITING", 0x0095},
    {"MMSP", 0x205F},
    {"MVS", 0x180E},
    {"MW", 0x0095},
    {"NAK", 0x0015},
    {"NBH", 0x0083},
    {"NBSP", 0x00A0},
    {"NEGATIVE ACKNOWLEDGE", 0x0015},
    {"NEL", 0x0085},
    {"NEW LINE", 0x000A},
    {"NEXT LINE", 0x0085},
    {"NL", 0x000A},
    {"NNBSP", 0x202F},
    {"NO BREAK HERE", 0x0083},
    {"NUL", 0x0000},
    {"NULL", 0x0000},
    {"OPERATING SYSTEM COMMAND", 0x009D},
    {"OSC", 0x009D},
    {"PAD", 0x0080},
    {"PADDING CHARACTER", 0x0080},
    {"PARTIAL LINE BACKWARD", 0x008C},
    {"PARTIAL LINE DOWN", 0x008B},
    {"PARTIAL LINE FORWARD", 0x008B},
    {"PARTIAL LINE UP", 0x008C},
    {"PDF", 0x202C},
    {"PDI", 0x2069},
    {"PLD", 0x008B},
    {"PLU", 0x008C},
    {"PM", 0x009E},
    {"PRIVACY MESSAGE", 0x009E},
    {"PRIVATE USE ONE", 0x0091},
    {"PRIVATE USE TWO", 0x0092},
    {"PRIVATE USE-1", 0x0091},
    {"PRIVATE USE-2", 0x0092},
    {"PU1", 0x0091},
    {"PU2", 0x0092},
    {"RECORD SEPARATOR", 0x001E},
    {"REVERSE INDEX", 0x008D},
    {"REVERSE LINE FEED", 0x008D},
    {"RI", 0x008D},
    {"RLE", 0x202B},
    {"RLI", 0x2067},
    {"RLM", 0x200F},
    {"RLO", 0x202E},
    {"RS", 0x001E},
    {"SCI", 0x009A},
    {"SET TRANSMIT STATE", 0x0093},
    {"SGC", 0x0099},
    {"SHIFT IN", 0x000F},
    {"SHIFT OUT", 0x000E},
    {"SHY", 0x00AD},
    {"SI", 0x000F},
    {"SINGLE CHARACTER INTRODUCER", 0x009A},
    {"SINGLE GRAPHIC CHARACTER INTRODUCER", 0x0099},
    {"SINGLE SHIFT THREE", 0x008F},
    {"SINGLE SHIFT TWO", 0x008E},
    {"SINGLE-SHIFT-2", 0x008E},
    {"SINGLE-SHIFT-3", 0x008F},
    {"SO", 0x000E},
    {"SOH", 0x0001},
    {"SOS", 0x0098},
    {"SP", 0x0020},
    {"SPA", 0x0096},
    {"SS2", 0x008E},
    {"SS3", 0x008F},
    {"SSA", 0x0086},
    {"ST", 0x009C},
    {"START OF GUARDED AREA", 0x0096},
    {"START OF HEADING", 0x0001},
    {"START OF PROTECTED AREA", 0x0096},
    {"START OF SELECTED AREA", 0x0086},
    {"START OF STRING", 0x0098},
    {"START OF TEXT", 0x0002},
    {"STRING TERMINATOR", 0x009C},
    {"STS", 0x0093},
    {"STX", 0x0002},
    {"SUB", 0x001A},
    {"SUBSTITUTE", 0x001A},
    {"SYN", 0x0016},
    {"SYNCHRONOUS IDLE", 0x0016},
    {"TAB", 0x0009},
    {"UNIT SEPARATOR", 0x001F},
    {"US", 0x001F},
    {"VERTICAL TABULATION", 0x000B},
    {"VERTICAL TABULATION SET", 0x008A},
    {"VT", 0x000B},
    {"VTS", 0x008A},
    {"WJ", 0x2060},
    {"ZWJ", 0x200D},
    {"ZWNBSP", 0xFEFF},
    {"ZWNJ", 0x200C},
    {"ZWSP", 0x200B},
};

// Takes an upper-case name. VS plus a decimal number is computed, not listed: VS1 to VS16 run from
// 0xFE00 and VS17 to VS256 from 0xE0100, so VS3 gives 0xFE02 and VS20 gives 0xE0103.
bool lookup_alias(std::string_view upper, std::uint32_t& cp) {
  if (upper.size() > 2 && upper.substr(0, 2) == "VS") {
    std::uint32_t k = 0;
    for (char c : upper.substr(2)) {
      // A non-digit ends the search; the k > 1000 test stops a long digit run before k can
      // overflow, since such a value is out of range anyway.
      if (c < '0' || c > '9' || k > 1000) return false;
      k = k * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // A leading zero (VS01) and numbers outside 1..256 are refused, so each selector has one
    // spelling.
    if (upper[2] == '0' || k < 1 || k > 256) return false;
    cp = k <= 16 ? 0xFE00 + k - 1 : 0xE0100 + k - 17;
    return true;
  }
  const AliasEntry* end = kAliases + std::size(kAliases);
  const AliasEntry* it = std::lower_bound(
      kAliases, end, upper, [](const AliasEntry& e, std::string_view n) { return e.name < n; });
  if (it == end || it->name != upper) return false;
  cp = it->cp;
  return true;
}

// ICU's standard character names are tried first, then its name aliases; the table is searched
// only when both fail, after ASCII letters are upper-cased to match its entries.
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
  for (char& ch : n)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return lookup_alias(n, cp);
}

// Correctly rounded decimal to double, independent of the C locale. Values
// beyond the double range become infinity or zero, as CPython reads them.
double to_double(const std::string& t) {
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  (void)end;
  // Unless the value is out of range, v is the answer. On result_out_of_range from_chars leaves v
  // untouched, so the direction is worked out from the text instead.
  if (ec != std::errc::result_out_of_range) return v;
  // Decimal exponent of the leading significant digit decides the side.
  std::size_t e = t.find_first_of("eE");
  long exp10 = e == std::string::npos ? 0 : std::strtol(t.c_str() + e + 1, nullptr, 10);
  std::string_view m(t.data(), e == std::string::npos ? t.size() : e);
  std::size_t dot = m.find('.');
  std::string_view ip = m.substr(0, dot);
  // lead counts the integer digits after leading zeros, so the magnitude grows with exp10 + lead:
  // '00123e400' gives lead 3 and a sum of 403.
  std::size_t nz = ip.find_first_not_of('0');
  long lead;
  if (nz != std::string_view::npos) {
    lead = static_cast<long>(ip.size() - nz);
  } else {
    // With an all-zero integer part, lead is minus the count of zeros after the point before the
    // first nonzero digit: '0.0005e-400' gives lead -3 and a sum of -403; no nonzero digit at all
    // gives lead 0.
    std::string_view fp = dot == std::string_view::npos ? std::string_view() : m.substr(dot + 1);
    std::size_t fz = fp.find_first_not_of('0');
    lead = fz == std::string_view::npos ? 0 : -static_cast<long>(fz);
  }
  // A positive sum is overflow and yields HUGE_VAL, anything else underflow to 0.0: '1e400' sums
  // to 401, '1e-400' to -399.
  return exp10 + lead > 0 ? HUGE_VAL : 0.0;
}

}  // namespace

// Walks the body once, copying plain characters and replacing escapes where they stand; out is
// only appended to, so after a failure it may hold a partly decoded value.
bool decode_string_body(std::string_view body, bool raw, bool bytes, std::string& out,
                        std::string& error) {
  const std::size_t n = body.size();
  std::size_t i = 0;
  while (i < n) {
    char c = body[i];
    // CR and CRLF become one '\n' before anything else, in raw and bytes bodies as well.
    if (c == '\r') {
      out.push_back('\n');
      i += (i + 1 < n && body[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    // Only source characters are checked: an escape such as \xff still gives a byte of 128 or
    // more.
    if (bytes && static_cast<unsigned char>(c) >= 128) {
      error = "bytes can only contain ASCII literal characters";
      return false;
    }
    // In a raw body every character, backslash included, is copied as it stands.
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
      // Backslash before a line end is a continuation and produces nothing; for CRLF the '\n' is
      // skipped too.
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
        // At most three octal digits in all. In a str the value is a code point, so \101 is 'A'
        // and \777 is U+01FF; bytes keep only its low eight bits.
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
        // Exactly two hex digits must follow; a missing or non-hex one, as in a trailing \x4, is
        // an error.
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
          // The name runs from the '{' right after N to the first '}'; a missing brace, an empty
          // name and an unknown name give the same error.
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
        // Stepping back one makes the next turn read the escape letter as plain text: '\q' yields
        // '\' then 'q'.
        i -= 1;
        break;
    }
  }
  return true;
}

// A trailing j or J makes a complex with a double imaginary part, a point or exponent in base 10
// makes a float, and the rest is an integer kept in 64 bits or else as decimal digits.
NumberValue decode_number(std::string_view text) {
  NumberValue v;
  std::string t;
  t.reserve(text.size());
  // Underscores only separate digits: '1_000' reads as 1000.
  for (char c : text)
    if (c != '_') t.push_back(c);
  // OR-ing 0x20 folds an ASCII letter to lower case, so 'J' and 'j' are one test; the text must
  // not be empty.
  char last = static_cast<char>(t.back() | 0x20);
  if (last == 'j') {
    v.kind = NumberKind::Complex;
    t.pop_back();
    v.float_value = to_double(t);
    return v;
  }
  int base = 10;
  std::size_t from = 0;
  // A 0x, 0o or 0b prefix in either case sets the base and is skipped; a zero followed by anything
  // else, as in '0' or '0.5', stays base 10.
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
  // Only base-10 text can be a float: in hex 'e' is a digit, so '0x1e' stays the integer 30.
  if (base == 10 && t.find_first_of(".eE") != std::string::npos) {
    v.kind = NumberKind::Float;
    v.float_value = to_double(t);
    return v;
  }
  // Integer: 64 bits when it fits, else the decimal digits of the whole value.
  std::uint64_t acc = 0;
  // Each digit is folded in through a 128-bit product, so the first step past 2^64-1 is caught
  // before anything wraps and the whole digit string goes to digits_to_decimal:
  // '18446744073709551616' switches at its last digit.
  for (std::size_t i = from; i < t.size(); ++i) {
    std::uint32_t d = static_cast<std::uint32_t>(hex_value(t[i]));
    unsigned __int128 next = static_cast<unsigned __int128>(acc) * base + d;
    if (next > UINT64_MAX) {
      v.kind = NumberKind::BigInt;
      v.big = quorvel::core::digits_to_decimal(std::string_view(t).substr(from), base);
      return v;
    }
    acc = static_cast<std::uint64_t>(next);
  }
  v.kind = NumberKind::Int;
  v.int_value = acc;
  return v;
}

// Converts UTF-8 to UTF-16, normalises and converts back; any ICU failure returns the name
// unchanged rather than an error.
std::string nfkc_identifier(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status)) return std::string(name);
  // UTF-8 never needs more UTF-16 units than it has bytes, so name.size() + 1 units are enough.
  std::vector<UChar> in(name.size() + 1);
  int32_t in_len = 0;
  u_strFromUTF8(in.data(), static_cast<int32_t>(in.size()), &in_len, name.data(),
                static_cast<int32_t>(name.size()), &status);
  if (U_FAILURE(status)) return std::string(name);
  // The buffer is a fixed multiple of the input length; if ICU needs more it reports overflow
  // through status and the name is returned as given.
  std::vector<UChar> norm(static_cast<std::size_t>(in_len) * 18 + 4);
  int32_t norm_len = unorm2_normalize(nfkc, in.data(), in_len, norm.data(),
                                      static_cast<int32_t>(norm.size()), &status);
  if (U_FAILURE(status)) return std::string(name);
  // One UTF-16 unit needs at most three UTF-8 bytes, so this buffer holds any result.
  std::string out(static_cast<std::size_t>(norm_len) * 3 + 4, '\0');
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, norm.data(), norm_len,
              &status);
  if (U_FAILURE(status)) return std::string(name);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

}  // namespace py_canon

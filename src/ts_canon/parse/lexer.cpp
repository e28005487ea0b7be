/*
 * Turns source text into tokens one at a time. The constructor skips leading trivia and scans the
 * first token into tok_, and next() records the previous token's end before scanning the following
 * one. scan() skips whitespace and comments while noting newline_before, then picks an identifier,
 * number, string, template or punctuator by the first byte. Tokens whose meaning depends on
 * context come out in a short form, and the parser calls a rescan method to turn `/` into a regex,
 * widen `>`, split `<<` or continue a template after `}`. JSX text, dashed names and attribute
 * strings have their own entry points, and every lexical error throws SyntaxError with a byte
 * offset.
 */
#include "ts_canon/parse/lexer.h"

#include <unicode/uchar.h>

#include <array>
#include <cstring>

namespace ts_canon {
namespace {

// One keyword spelling paired with its Kw value.
struct KwEntry {
  std::string_view text;
  Kw kw;
};

// Must stay grouped by first letter, because KwIndex assumes each letter's keywords are
// contiguous.
constexpr KwEntry kKeywords[] = {
    {"abstract", Kw::Abstract},
    {"accessor", Kw::Accessor},
    {"any", Kw::Any},
    {"as", Kw::As},
    {"assert", Kw::Assert},
    {"asserts", Kw::Asserts},
    {"async", Kw::Async},
    {"await", Kw::Await},
    {"bigint", Kw::Bigint},
    {"boolean", Kw::Boolean},
    {"break", Kw::Break},
    {"case", Kw::Case},
    {"catch", Kw::Catch},
    {"class", Kw::Class},
    {"const", Kw::Const},
    {"constructor", Kw::Constructor},
    {"continue", Kw::Continue},
    {"debugger", Kw::Debugger},
    {"declare", Kw::Declare},
    {"default", Kw::Default},
    {"defer", Kw::Defer},
    {"delete", Kw::Delete},
    {"do", Kw::Do},
    {"else", Kw::Else},
    {"enum", Kw::Enum},
    {"export", Kw::Export},
    {"extends", Kw::Extends},
    {"false", Kw::False},
    {"finally", Kw::Finally},
    {"for", Kw::For},
    {"from", Kw::From},
    {"function", Kw::Function},
    {"get", Kw::Get},
    {"global", Kw::Global},
    {"if", Kw::If},
    {"implements", Kw::Implements},
    {"import", Kw::Import},
    {"in", Kw::In},
    {"infer", Kw::Infer},
    {"instanceof", Kw::Instanceof},
    {"interface", Kw::Interface},
    {"intrinsic", Kw::Intrinsic},
    {"is", Kw::Is},
    {"keyof", Kw::Keyof},
    {"let", Kw::Let},
    {"module", Kw::Module},
    {"namespace", Kw::Namespace},
    {"never", Kw::Never},
    {"new", Kw::New},
    {"null", Kw::Null},
    {"number", Kw::Number},
    {"object", Kw::Object},
    {"of", Kw::Of},
    {"out", Kw::Out},
    {"override", Kw::Override},
    {"package", Kw::Package},
    {"private", Kw::Private},
    {"protected", Kw::Protected},
    {"public", Kw::Public},
    {"readonly", Kw::Readonly},
    {"require", Kw::Require},
    {"return", Kw::Return},
    {"satisfies", Kw::Satisfies},
    {"set", Kw::Set},
    {"static", Kw::Static},
    {"string", Kw::String},
    {"super", Kw::Super},
    {"switch", Kw::Switch},
    {"symbol", Kw::Symbol},
    {"this", Kw::This},
    {"throw", Kw::Throw},
    {"true", Kw::True},
    {"try", Kw::Try},
    {"type", Kw::Type},
    {"typeof", Kw::Typeof},
    {"undefined", Kw::Undefined},
    {"unique", Kw::Unique},
    {"unknown", Kw::Unknown},
    {"using", Kw::Using},
    {"var", Kw::Var},
    {"void", Kw::Void},
    {"while", Kw::While},
    {"with", Kw::With},
    {"yield", Kw::Yield},
};

// Keywords bucketed by first letter (the table above is sorted).
struct KwIndex {
  // first[c] is the index of the first keyword beginning with 'a'+c, and first[c+1] marks the end
  // of that run; first[26] is the table size. Here first[0] is 0 and first[1] is 8, covering the
  // eight entries from abstract to await. A letter with no keywords gets an empty run, and the
  // uint8_t entries cap the table at 255 entries.
  std::array<std::uint8_t, 27> first{};
  KwIndex() {
    std::size_t n = sizeof(kKeywords) / sizeof(kKeywords[0]);
    std::size_t i = 0;
    for (int c = 0; c < 26; ++c) {
      first[c] = static_cast<std::uint8_t>(i);
      while (i < n && kKeywords[i].text[0] == 'a' + c) ++i;
    }
    first[26] = static_cast<std::uint8_t>(n);
  }
};
const KwIndex kKwIndex;

bool is_line_break(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// Whitespace other than line terminators, which skip_trivia checks against decoded non-ASCII
// characters.
bool is_single_line_space(char32_t c) {
  return c == ' ' || c == '\t' || c == 0x0B || c == 0x0C || c == 0xA0 || c == 0x85 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool is_ascii_id_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool is_ascii_id_part(unsigned char c) {
  return is_ascii_id_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
// -1 marks a character that is not a hex digit; callers test for a negative result.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Returns Kw::None for any name not in the table. Lengths outside 2 to 11 (from "as" up to
// "constructor") and names not starting with a lowercase ASCII letter are rejected without a
// search. Within a letter's run, the second character is compared before the full memcmp.
Kw keyword_of(std::string_view name) {
  if (name.size() < 2 || name.size() > 11) return Kw::None;
  unsigned char c = static_cast<unsigned char>(name[0]);
  if (c < 'a' || c > 'z') return Kw::None;
  for (std::size_t i = kKwIndex.first[c - 'a']; i < kKwIndex.first[c - 'a' + 1]; ++i) {
    const std::string_view k = kKeywords[i].text;
    if (k.size() == name.size() && k[1] == name[1] &&
        std::memcmp(k.data(), name.data(), k.size()) == 0)
      return kKeywords[i].kw;
  }
  return Kw::None;
}

// Requires i < s.size(). It returns the code point at i and advances i past it. A lone
// continuation byte, or a sequence cut short by the end of the text, yields U+FFFD and advances
// one byte. The lead byte keeps the bits under 0x7F >> len (for three bytes 0x0F, four bits), and
// each following byte adds six.
char32_t decode_utf8(std::string_view s, std::uint32_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (len == 1 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// ASCII is decided by the character checks above; everything else uses the ICU ID_Start property.
bool is_id_start(char32_t c) {
  if (c < 0x80) return is_ascii_id_start(static_cast<unsigned char>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
}

// ICU ID_Continue plus the zero-width non-joiner and joiner, which ECMAScript allows after an
// identifier's first character.
bool is_id_part(char32_t c) {
  if (c < 0x80) return is_ascii_id_part(static_cast<unsigned char>(c));
  return c == 0x200C || c == 0x200D ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

Lexer::Lexer(std::string_view text) : text_(text) {
  // A byte-order mark and a `#!` line are trivia at the very start.
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  // The `#!` line runs up to but not including its line break, so that break is still seen as
  // trivia by the first scan.
  if (text_.substr(pos_, 2) == "#!") {
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
  }
  // Primes tok_ so the parser can inspect the first token before any call to next().
  scan();
}

// Never returns, and callers rely on it: scan's `#` case would otherwise fall into the next case.
void Lexer::error(std::uint32_t pos, const char* message) const {
  throw SyntaxError{pos, message};
}

void Lexer::next() {
  // prev_end_ lets the parser end a node at the last consumed token rather than at the start of
  // the current one.
  prev_end_ = tok_.end;
  scan();
}

// Advances pos_ past whitespace and comments, setting tok_.newline_before whenever a line break is
// crossed, including one inside a block comment. It stops at the first character that can start a
// token.
void Lexer::skip_trivia() {
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  while (pos_ < n) {
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == ' ' || c == '\t') {
      ++pos_;
    } else if (c == '\n' || c == '\r') {
      tok_.newline_before = true;
      ++pos_;
    } else if (c == '/') {
      // A line comment stops before its line break, so the break is seen on the next pass and sets
      // newline_before.
      if (pos_ + 1 < n && text_[pos_ + 1] == '/') {
        pos_ += 2;
        while (pos_ < n) {
          unsigned char d = static_cast<unsigned char>(text_[pos_]);
          if (d == '\n' || d == '\r') break;
          if (d == 0xE2 && pos_ + 2 < n && static_cast<unsigned char>(text_[pos_ + 1]) == 0x80 &&
              (static_cast<unsigned char>(text_[pos_ + 2]) == 0xA8 ||
               static_cast<unsigned char>(text_[pos_ + 2]) == 0xA9))
            break;
          ++pos_;
        }
      } else if (pos_ + 1 < n && text_[pos_ + 1] == '*') {
        std::uint32_t start = pos_;
        pos_ += 2;
        bool closed = false;
        while (pos_ < n) {
          unsigned char d = static_cast<unsigned char>(text_[pos_]);
          if (d == '*' && pos_ + 1 < n && text_[pos_ + 1] == '/') {
            pos_ += 2;
            closed = true;
            break;
          }
          if (d == '\n' || d == '\r') {
            tok_.newline_before = true;
          } else if (d == 0xE2 && pos_ + 2 < n &&
                     static_cast<unsigned char>(text_[pos_ + 1]) == 0x80 &&
                     (static_cast<unsigned char>(text_[pos_ + 2]) == 0xA8 ||
                      static_cast<unsigned char>(text_[pos_ + 2]) == 0xA9)) {
            tok_.newline_before = true;
          }
          ++pos_;
        }
        // An unclosed block comment is reported at its opening, not at the end of input.
        if (!closed) error(start, "'*/' expected.");
      } else {
        return;
      }
    } else if (c == '<' || c == '>' || c == '=' || c == '|') {
      // Merge conflict markers are reported by the compiler.
      if ((pos_ == 0 || text_[pos_ - 1] == '\n' || text_[pos_ - 1] == '\r') && pos_ + 7 <= n) {
        bool marker = true;
        for (int k = 1; k < 7; ++k)
          if (static_cast<unsigned char>(text_[pos_ + k]) != c) marker = false;
        if (marker && (c == '=' || pos_ + 7 == n || text_[pos_ + 7] == ' '))
          error(pos_, "Merge conflict marker encountered.");
      }
      return;
    } else if (c >= 0x80) {
      // A non-ASCII character is decoded only to classify it; anything other than a space or a
      // line separator is left for scan.
      std::uint32_t i = pos_;
      char32_t cp = decode_utf8(text_, i);
      if (is_single_line_space(cp)) {
        pos_ = i;
      } else if (cp == 0x2028 || cp == 0x2029) {
        tok_.newline_before = true;
        pos_ = i;
      } else {
        return;
      }
    } else if (c == 0x0B || c == 0x0C) {
      ++pos_;
    } else {
      return;
    }
  }
}

// Per-token flags are reset before trivia is skipped, so skip_trivia can set newline_before and
// nothing carries over from the previous token.
void Lexer::scan() {
  tok_.newline_before = false;
  tok_.escaped = false;
  tok_.invalid_escape = false;
  tok_.kw = Kw::None;
  skip_trivia();
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  tok_.start = pos_;
  if (pos_ >= n) {
    tok_.kind = Tok::EndOfFile;
    tok_.end = pos_;
    return;
  }
  unsigned char c = static_cast<unsigned char>(text_[pos_]);
  // at(k) reads k bytes ahead and yields 0 past the end, so the punctuator lookahead never reads
  // out of bounds.
  auto at = [&](std::uint32_t k) -> unsigned char {
    return pos_ + k < n ? static_cast<unsigned char>(text_[pos_ + k]) : 0;
  };
  auto punct = [&](Tok kind, std::uint32_t len) {
    tok_.kind = kind;
    pos_ += len;
    tok_.end = pos_;
  };
  // Pure-ASCII identifiers take a fast path. If a non-ASCII byte or `\` follows, the whole
  // identifier is rescanned from its start by scan_identifier_rest.
  if (is_ascii_id_start(c)) {
    std::uint32_t start = pos_;
    ++pos_;
    while (pos_ < n && is_ascii_id_part(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ < n && (static_cast<unsigned char>(text_[pos_]) >= 0x80 || text_[pos_] == '\\')) {
      scan_identifier_rest(start, false);
      return;
    }
    tok_.kind = Tok::Name;
    tok_.end = pos_;
    tok_.kw = keyword_of(text_.substr(start, pos_ - start));
    return;
  }
  if (is_digit(c)) {
    scan_number();
    return;
  }
  switch (c) {
    case '"':
    case '\'':
      scan_string(static_cast<char>(c));
      return;
    case '`':
      ++pos_;
      scan_template(true);
      return;
    case '{':
      return punct(Tok::LBrace, 1);
    case '}':
      return punct(Tok::RBrace, 1);
    case '(':
      return punct(Tok::LParen, 1);
    case ')':
      return punct(Tok::RParen, 1);
    case '[':
      return punct(Tok::LBracket, 1);
    case ']':
      return punct(Tok::RBracket, 1);
    case ';':
      return punct(Tok::Semicolon, 1);
    case ',':
      return punct(Tok::Comma, 1);
    case ':':
      return punct(Tok::Colon, 1);
    case '~':
      return punct(Tok::Tilde, 1);
    case '@':
      return punct(Tok::At, 1);
    case '.':
      // `.5` is a number, `...` is a spread, and anything else is a dot.
      if (is_digit(at(1))) {
        scan_number();
        return;
      }
      if (at(1) == '.' && at(2) == '.') return punct(Tok::DotDotDot, 3);
      return punct(Tok::Dot, 1);
    case '<':
      if (at(1) == '<') return at(2) == '=' ? punct(Tok::LessLessEq, 3) : punct(Tok::LessLess, 2);
      if (at(1) == '=') return punct(Tok::LessEq, 2);
      return punct(Tok::Less, 1);
    // Only a single `>` is produced here. rescan_greater widens it to `>>`, `>=` and the like on
    // request, so a type argument list can close one `>` at a time.
    case '>':
      return punct(Tok::Greater, 1);
    case '=':
      if (at(1) == '=') return at(2) == '=' ? punct(Tok::EqEqEq, 3) : punct(Tok::EqEq, 2);
      if (at(1) == '>') return punct(Tok::Arrow, 2);
      return punct(Tok::Eq, 1);
    case '!':
      if (at(1) == '=') return at(2) == '=' ? punct(Tok::NotEqEq, 3) : punct(Tok::NotEq, 2);
      return punct(Tok::Bang, 1);
    case '+':
      if (at(1) == '+') return punct(Tok::PlusPlus, 2);
      if (at(1) == '=') return punct(Tok::PlusEq, 2);
      return punct(Tok::Plus, 1);
    case '-':
      if (at(1) == '-') return punct(Tok::MinusMinus, 2);
      if (at(1) == '=') return punct(Tok::MinusEq, 2);
      return punct(Tok::Minus, 1);
    case '*':
      if (at(1) == '*') return at(2) == '=' ? punct(Tok::StarStarEq, 3) : punct(Tok::StarStar, 2);
      if (at(1) == '=') return punct(Tok::StarEq, 2);
      return punct(Tok::Star, 1);
    // Always division here; rescan_slash turns it into a regex when the parser expects an operand.
    case '/':
      if (at(1) == '=') return punct(Tok::SlashEq, 2);
      return punct(Tok::Slash, 1);
    case '%':
      if (at(1) == '=') return punct(Tok::PercentEq, 2);
      return punct(Tok::Percent, 1);
    case '&':
      if (at(1) == '&') return at(2) == '=' ? punct(Tok::AmpAmpEq, 3) : punct(Tok::AmpAmp, 2);
      if (at(1) == '=') return punct(Tok::AmpEq, 2);
      return punct(Tok::Amp, 1);
    case '|':
      if (at(1) == '|') return at(2) == '=' ? punct(Tok::BarBarEq, 3) : punct(Tok::BarBar, 2);
      if (at(1) == '=') return punct(Tok::BarEq, 2);
      return punct(Tok::Bar, 1);
    case '^':
      if (at(1) == '=') return punct(Tok::CaretEq, 2);
      return punct(Tok::Caret, 1);
    case '?':
      if (at(1) == '?')
        return at(2) == '=' ? punct(Tok::QuestionQuestionEq, 3) : punct(Tok::QuestionQuestion, 2);
      // `?.` followed by a digit stays `?`, so `a?.5:b` reads as a conditional with the operand
      // `.5`.
      if (at(1) == '.' && !is_digit(at(2))) return punct(Tok::QuestionDot, 2);
      return punct(Tok::Question, 1);
    // `#x` is scanned like an identifier from after the `#`, then its start is moved back onto the
    // `#`. Its keyword is cleared, so `#if` is a plain private name.
    case '#': {
      std::uint32_t start = pos_;
      ++pos_;
      if (pos_ < n) {
        std::uint32_t i = pos_;
        char32_t cp = text_[pos_] == '\\' ? U'\\' : decode_utf8(text_, i);
        if (cp == U'\\' || is_id_start(cp)) {
          scan_identifier_rest(pos_, false);
          tok_.kind = Tok::PrivateName;
          tok_.start = start;
          tok_.kw = Kw::None;
          return;
        }
      }
      error(start, "Invalid character.");
    }
    case '\\':
      scan_identifier_rest(pos_, false);
      return;
    default:
      break;
  }
  // A non-ASCII character that can start an identifier takes the slow path; every other character
  // is invalid.
  if (c >= 0x80) {
    std::uint32_t i = pos_;
    char32_t cp = decode_utf8(text_, i);
    if (is_id_start(cp)) {
      scan_identifier_rest(pos_, false);
      return;
    }
  }
  error(pos_, "Invalid character.");
}

// Scans an identifier from `start` with escapes or non-ASCII characters.
void Lexer::scan_identifier_rest(std::uint32_t start, bool) {
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  pos_ = start;
  bool first = true;
  bool escaped = false;
  while (pos_ < n) {
    char32_t cp;
    std::uint32_t i = pos_;
    if (text_[pos_] == '\\') {
      if (pos_ + 1 >= n || text_[pos_ + 1] != 'u') error(pos_, "Invalid character.");
      i = pos_ + 2;
      cp = 0;
      if (i < n && text_[i] == '{') {
        ++i;
        int digits = 0;
        while (i < n && hex_value(static_cast<unsigned char>(text_[i])) >= 0) {
          cp = cp * 16 + hex_value(static_cast<unsigned char>(text_[i]));
          // Checked after each digit, so an overlong escape fails as soon as its value passes
          // 0x10FFFF instead of growing further.
          if (cp > 0x10FFFF)
            error(pos_,
                  "An extended Unicode escape value must be between 0x0 and 0x10FFFF inclusive.");
          ++i;
          ++digits;
        }
        if (digits == 0 || i >= n || text_[i] != '}') error(pos_, "Hexadecimal digit expected.");
        ++i;
      } else {
        for (int k = 0; k < 4; ++k) {
          int h = i < n ? hex_value(static_cast<unsigned char>(text_[i])) : -1;
          if (h < 0) error(pos_, "Hexadecimal digit expected.");
          cp = cp * 16 + h;
          ++i;
        }
      }
      if (!(first ? is_id_start(cp) : is_id_part(cp))) error(pos_, "Invalid character.");
      escaped = true;
    } else {
      cp = decode_utf8(text_, i);
      if (!(first ? is_id_start(cp) : is_id_part(cp))) break;
    }
    pos_ = i;
    first = false;
  }
  tok_.kind = Tok::Name;
  tok_.start = start;
  tok_.end = pos_;
  tok_.escaped = escaped;
  tok_.kw = keyword_of(text_.substr(start, pos_ - start));
  if (escaped) {
    // Only the decoded spelling tells a reserved word; contextual keywords
    // spelled with escapes stay plain names.
    std::string decoded;
    // Decodes the escapes already validated above into their plain spelling, copying every other
    // byte unchanged.
    for (std::uint32_t i = start; i < pos_;) {
      if (text_[i] == '\\') {
        i += 2;
        char32_t cp = 0;
        if (text_[i] == '{') {
          for (++i; text_[i] != '}'; ++i)
            cp = cp * 16 + hex_value(static_cast<unsigned char>(text_[i]));
          ++i;
        } else {
          for (int k = 0; k < 4; ++k, ++i)
            cp = cp * 16 + hex_value(static_cast<unsigned char>(text_[i]));
        }
        append_utf8(decoded, cp);
      } else {
        decoded += text_[i++];
      }
    }
    Kw k = keyword_of(decoded);
    // A decoded word that comes before Kw::EscapedReserved in Kw is marked EscapedReserved; later
    // words and words not in the table become Kw::None.
    tok_.kw = k != Kw::None && k < Kw::EscapedReserved ? Kw::EscapedReserved : Kw::None;
  }
}

// Covers decimals, `0x`, `0b` and `0o` forms, leading-dot forms, exponents and the `n` suffix. It
// then checks that no identifier character or digit follows directly.
void Lexer::scan_number() {
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  const std::uint32_t start = pos_;
  auto ch = [&](std::uint32_t p) -> unsigned char {
    return p < n ? static_cast<unsigned char>(text_[p]) : 0;
  };
  // Digits of one radix with `_` separators between digits.
  auto digits = [&](auto is_digit_fn) -> int {
    int count = 0;
    bool prev_sep = false;
    while (pos_ < n) {
      unsigned char c = ch(pos_);
      if (c == '_') {
        if (count == 0 || prev_sep) {
          if (prev_sep) error(pos_, "Multiple consecutive numeric separators are not permitted.");
          error(pos_, "Numeric separators are not allowed here.");
        }
        prev_sep = true;
        ++pos_;
        continue;
      }
      if (!is_digit_fn(c)) break;
      prev_sep = false;
      ++count;
      ++pos_;
    }
    if (prev_sep) error(pos_ - 1, "Numeric separators are not allowed here.");
    return count;
  };
  bool is_integer = true;
  bool radix = false;
  // `| 0x20` lowercases an ASCII letter, so `0X` and `0x` both match.
  if (ch(pos_) == '0' && (ch(pos_ + 1) | 0x20) == 'x') {
    pos_ += 2;
    if (digits([](unsigned char c) { return hex_value(c) >= 0; }) == 0)
      error(pos_, "Hexadecimal digit expected.");
    radix = true;
  } else if (ch(pos_) == '0' && (ch(pos_ + 1) | 0x20) == 'b') {
    pos_ += 2;
    if (digits([](unsigned char c) { return c == '0' || c == '1'; }) == 0)
      error(pos_, "Binary digit expected.");
    radix = true;
  } else if (ch(pos_) == '0' && (ch(pos_ + 1) | 0x20) == 'o') {
    pos_ += 2;
    if (digits([](unsigned char c) { return c >= '0' && c <= '7'; }) == 0)
      error(pos_, "Octal digit expected.");
    radix = true;
  } else if (ch(pos_) == '0' && is_digit(ch(pos_ + 1))) {
    // Legacy octal (`017`) and decimals with a leading zero (`08`) are errors in TypeScript.
    std::uint32_t p = pos_ + 1;
    bool octal = true;
    while (is_digit(ch(p))) {
      if (ch(p) >= '8') octal = false;
      ++p;
    }
    error(start, octal ? "Octal literals are not allowed."
                       : "Decimals with leading zeros are not allowed.");
  } else {
    // A number that starts with `.` has no integer part to read.
    if (ch(pos_) != '.') digits([](unsigned char c) { return is_digit(c); });
    if (ch(pos_) == '.') {
      ++pos_;
      is_integer = false;
      if (ch(pos_) == '_') error(pos_, "Numeric separators are not allowed here.");
      digits([](unsigned char c) { return is_digit(c); });
    }
    if ((ch(pos_) | 0x20) == 'e') {
      is_integer = false;
      ++pos_;
      if (ch(pos_) == '+' || ch(pos_) == '-') ++pos_;
      if (ch(pos_) == '_') error(pos_, "Numeric separators are not allowed here.");
      if (digits([](unsigned char c) { return is_digit(c); }) == 0) error(pos_, "Digit expected.");
    }
  }
  tok_.kind = Tok::Number;
  // Radix literals keep is_integer true, so `0xFFn` is a bigint, while `1.5n` and `1e3n` fail.
  if (ch(pos_) == 'n') {
    if (!is_integer) error(start, "A bigint literal must be an integer.");
    ++pos_;
    tok_.kind = Tok::BigInt;
  }
  (void)radix;
  if (pos_ < n) {
    std::uint32_t i = pos_;
    // A backslash counts as an identifier start here, so an escaped identifier glued to the number
    // is also rejected. `3in` fails while `3 in` passes.
    char32_t cp = ch(pos_) == '\\' ? U'a' : decode_utf8(text_, i);
    if (is_id_start(cp) || is_digit(ch(pos_)))
      error(pos_, "An identifier or keyword cannot immediately follow a numeric literal.");
  }
  tok_.end = pos_;
}

// Checks the escapes and sets tok_.escaped if any backslash appears. The string's value is not
// decoded here.
void Lexer::scan_string(char quote) {
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  const std::uint32_t start = pos_;
  ++pos_;
  while (true) {
    if (pos_ >= n) error(start, "Unterminated string literal.");
    char c = text_[pos_];
    if (c == quote) {
      ++pos_;
      break;
    }
    // An unescaped line break is an error. A backslash before a line break is a continuation: `\r`
    // takes a following `\n` with it, and `\n` is skipped by the last branch.
    if (c == '\n' || c == '\r') error(start, "Unterminated string literal.");
    if (c != '\\') {
      ++pos_;
      continue;
    }
    tok_.escaped = true;
    ++pos_;
    if (pos_ >= n) error(start, "Unterminated string literal.");
    unsigned char e = static_cast<unsigned char>(text_[pos_]);
    // `\0` is allowed only when no digit follows, so `\01` counts as an octal escape.
    if (e == '0') {
      if (pos_ + 1 < n && is_digit(static_cast<unsigned char>(text_[pos_ + 1])))
        error(pos_ - 1, "Octal escape sequences are not allowed.");
      ++pos_;
    } else if (e >= '1' && e <= '7') {
      error(pos_ - 1, "Octal escape sequences are not allowed.");
    } else if (e == '8' || e == '9') {
      error(pos_ - 1, "Escape sequence is not allowed.");
    } else if (e == 'x') {
      if (pos_ + 2 >= n || hex_value(static_cast<unsigned char>(text_[pos_ + 1])) < 0 ||
          hex_value(static_cast<unsigned char>(text_[pos_ + 2])) < 0)
        error(pos_, "Hexadecimal digit expected.");
      pos_ += 3;
    } else if (e == 'u') {
      ++pos_;
      if (pos_ < n && text_[pos_] == '{') {
        ++pos_;
        std::uint32_t v = 0;
        int count = 0;
        while (pos_ < n && hex_value(static_cast<unsigned char>(text_[pos_])) >= 0) {
          v = v * 16 + hex_value(static_cast<unsigned char>(text_[pos_]));
          if (v > 0x10FFFF)
            error(pos_,
                  "An extended Unicode escape value must be between 0x0 and 0x10FFFF inclusive.");
          ++pos_;
          ++count;
        }
        if (count == 0) error(pos_, "Hexadecimal digit expected.");
        if (pos_ >= n || text_[pos_] != '}') error(pos_, "Unterminated Unicode escape sequence.");
        ++pos_;
      } else {
        for (int k = 0; k < 4; ++k) {
          if (pos_ >= n || hex_value(static_cast<unsigned char>(text_[pos_])) < 0)
            error(pos_, "Hexadecimal digit expected.");
          ++pos_;
        }
      }
    } else if (e == '\r') {
      ++pos_;
      if (pos_ < n && text_[pos_] == '\n') ++pos_;
    } else {
      // Any other escaped character, multi-byte ones included, is skipped as one code point.
      std::uint32_t i = pos_;
      decode_utf8(text_, i);
      pos_ = i;
    }
  }
  tok_.kind = Tok::String;
  tok_.end = pos_;
}

// Scans template text after "`" or "}" up to "`" or "${".
void Lexer::scan_template(bool head) {
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  while (true) {
    if (pos_ >= n) error(tok_.start, "Unterminated template literal.");
    char c = text_[pos_];
    if (c == '`') {
      ++pos_;
      tok_.kind = head ? Tok::NoSubstTemplate : Tok::TemplateTail;
      break;
    }
    if (c == '$' && pos_ + 1 < n && text_[pos_ + 1] == '{') {
      pos_ += 2;
      tok_.kind = head ? Tok::TemplateHead : Tok::TemplateMiddle;
      break;
    }
    if (c != '\\') {
      ++pos_;
      continue;
    }
    // Bad escapes here do not throw. They set tok_.invalid_escape and leave the decision to the
    // parser, since tagged templates may contain them.
    tok_.escaped = true;
    ++pos_;
    if (pos_ >= n) error(tok_.start, "Unterminated template literal.");
    unsigned char e = static_cast<unsigned char>(text_[pos_]);
    if (e == '0') {
      if (pos_ + 1 < n && is_digit(static_cast<unsigned char>(text_[pos_ + 1])))
        tok_.invalid_escape = true;
      ++pos_;
    } else if (e >= '1' && e <= '9') {
      tok_.invalid_escape = true;
      ++pos_;
    } else if (e == 'x') {
      // On a bad escape, pos_ stays before the following characters, and they are scanned as plain
      // text on the next pass.
      ++pos_;
      if (pos_ + 1 < n && hex_value(static_cast<unsigned char>(text_[pos_])) >= 0 &&
          hex_value(static_cast<unsigned char>(text_[pos_ + 1])) >= 0)
        pos_ += 2;
      else
        tok_.invalid_escape = true;
    } else if (e == 'u') {
      ++pos_;
      if (pos_ < n && text_[pos_] == '{') {
        std::uint32_t p = pos_ + 1;
        std::uint32_t v = 0;
        int count = 0;
        bool bad = false;
        while (p < n && hex_value(static_cast<unsigned char>(text_[p])) >= 0) {
          v = v * 16 + hex_value(static_cast<unsigned char>(text_[p]));
          if (v > 0x10FFFF) bad = true;
          ++p;
          ++count;
        }
        if (count == 0 || bad || p >= n || text_[p] != '}') {
          tok_.invalid_escape = true;
        } else {
          pos_ = p + 1;
        }
      } else {
        std::uint32_t p = pos_;
        int k = 0;
        while (k < 4 && p < n && hex_value(static_cast<unsigned char>(text_[p])) >= 0) {
          ++p;
          ++k;
        }
        if (k < 4)
          tok_.invalid_escape = true;
        else
          pos_ = p;
      }
    } else {
      std::uint32_t i = pos_;
      decode_utf8(text_, i);
      pos_ = i;
    }
  }
  tok_.end = pos_;
}

// Called with the current token a `/` or `/=`. Scanning restarts just after the first `/`, so the
// `=` of `/=` joins the pattern. The body ends at a `/` outside a character class, and the
// trailing identifier characters are taken as flags, so `/[/]/g` is one token.
void Lexer::rescan_slash() {
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  pos_ = tok_.start + 1;
  bool in_class = false;
  while (true) {
    if (pos_ >= n) error(tok_.start, "Unterminated regular expression literal.");
    std::uint32_t i = pos_;
    char32_t c = decode_utf8(text_, i);
    if (is_line_break(c)) error(tok_.start, "Unterminated regular expression literal.");
    // A backslash takes the next code point with it, so `\/` does not end the regex, but an
    // escaped line break is still an error.
    if (c == '\\') {
      pos_ = i;
      if (pos_ >= n) error(tok_.start, "Unterminated regular expression literal.");
      std::uint32_t j = pos_;
      char32_t d = decode_utf8(text_, j);
      if (is_line_break(d)) error(tok_.start, "Unterminated regular expression literal.");
      pos_ = j;
      continue;
    }
    pos_ = i;
    if (c == '/' && !in_class) break;
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
  }
  while (pos_ < n) {
    std::uint32_t i = pos_;
    char32_t c = decode_utf8(text_, i);
    if (!is_id_part(c)) break;
    pos_ = i;
  }
  tok_.kind = Tok::Regex;
  tok_.end = pos_;
}

// Acts only on a Greater token. It widens `>` to the longest of `>>>=`, `>>>`, `>>=`, `>>` or `>=`
// present in the text; with none, the token stays a single `>`.
void Lexer::rescan_greater() {
  if (tok_.kind != Tok::Greater) return;
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  std::uint32_t p = tok_.start + 1;
  auto ch = [&](std::uint32_t q) -> char { return q < n ? text_[q] : 0; };
  if (ch(p) == '>') {
    if (ch(p + 1) == '>') {
      if (ch(p + 2) == '=') {
        tok_.kind = Tok::GreaterGreaterGreaterEq;
        pos_ = p + 3;
      } else {
        tok_.kind = Tok::GreaterGreaterGreater;
        pos_ = p + 2;
      }
    } else if (ch(p + 1) == '=') {
      tok_.kind = Tok::GreaterGreaterEq;
      pos_ = p + 2;
    } else {
      tok_.kind = Tok::GreaterGreater;
      pos_ = p + 1;
    }
  } else if (ch(p) == '=') {
    tok_.kind = Tok::GreaterEq;
    pos_ = p + 1;
  }
  tok_.end = pos_;
}

// Shrinks a `<<` or `<<=` token to its first `<`, leaving pos_ there so the rest is scanned as the
// next token.
void Lexer::rescan_less() {
  if (tok_.kind == Tok::LessLess || tok_.kind == Tok::LessLessEq) {
    tok_.kind = Tok::Less;
    pos_ = tok_.start + 1;
    tok_.end = pos_;
  }
}

// tok_.start stays on the `}` so errors point there. The flags are cleared here because scan() is
// not called.
void Lexer::rescan_template_continuation() {
  // The current token is `}`.
  pos_ = tok_.start + 1;
  tok_.escaped = false;
  tok_.invalid_escape = false;
  scan_template(false);
}

// Child scanning starts exactly where the last token ended, with no trivia skipped, because
// whitespace is part of JSX text.
void Lexer::next_jsx_child() {
  prev_end_ = tok_.end;
  tok_.start = tok_.end;
  pos_ = tok_.end;
  scan_jsx_child();
}

// Rereads the current child token starting from the end of the previous token.
void Lexer::rescan_jsx_child() {
  tok_.start = prev_end_;
  pos_ = prev_end_;
  scan_jsx_child();
}

// A child token is `<`, `</`, `{` or a run of text up to the next `{` or `<`. A bare `>` or `}` in
// the text is an error.
void Lexer::scan_jsx_child() {
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  tok_.newline_before = false;
  tok_.kw = Kw::None;
  if (pos_ >= n) {
    tok_.kind = Tok::EndOfFile;
    tok_.end = pos_;
    return;
  }
  char c = text_[pos_];
  if (c == '<') {
    if (pos_ + 1 < n && text_[pos_ + 1] == '/') {
      tok_.kind = Tok::LessSlash;
      pos_ += 2;
    } else {
      tok_.kind = Tok::Less;
      ++pos_;
    }
    tok_.end = pos_;
    return;
  }
  if (c == '{') {
    tok_.kind = Tok::LBrace;
    ++pos_;
    tok_.end = pos_;
    return;
  }
  // Text may run to the end of input, in which case the next child scan returns EndOfFile.
  while (pos_ < n && text_[pos_] != '{' && text_[pos_] != '<') {
    if (text_[pos_] == '>') error(pos_, "Unexpected token. Did you mean `{'>'}` or `&gt;`?");
    if (text_[pos_] == '}') error(pos_, "Unexpected token. Did you mean `{'}'}` or `&rbrace;`?");
    ++pos_;
  }
  tok_.kind = Tok::JsxText;
  tok_.end = pos_;
}

// Called with the current token a Name and pos_ at its end. It extends the token over `-` and
// identifier characters, so `data-x` becomes one Name, and the keyword is looked up again only if
// the token grew.
void Lexer::scan_jsx_identifier() {
  if (tok_.kind != Tok::Name) return;
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  bool extended = false;
  while (pos_ < n) {
    if (text_[pos_] == '-') {
      ++pos_;
      extended = true;
      continue;
    }
    std::uint32_t i = pos_;
    char32_t cp = decode_utf8(text_, i);
    if (!is_id_part(cp)) break;
    pos_ = i;
    extended = true;
  }
  if (extended) {
    tok_.end = pos_;
    tok_.kw = keyword_of(token_text());
  }
}

// Quoted values are scanned without escape handling: a backslash is literal, and the string ends
// at the first matching quote, even across lines. Any other value is scanned as an ordinary token
// such as `{` or `<`.
void Lexer::scan_jsx_attribute_value() {
  // The current token is `=`; scan what follows it.
  pos_ = tok_.end;
  prev_end_ = tok_.end;
  tok_.newline_before = false;
  skip_trivia();
  const std::uint32_t n = static_cast<std::uint32_t>(text_.size());
  tok_.start = pos_;
  if (pos_ < n && (text_[pos_] == '"' || text_[pos_] == '\'')) {
    char q = text_[pos_];
    ++pos_;
    while (pos_ < n && text_[pos_] != q) ++pos_;
    if (pos_ >= n) error(tok_.start, "Unterminated string literal.");
    ++pos_;
    tok_.kind = Tok::String;
    tok_.escaped = false;
    tok_.kw = Kw::None;
    tok_.end = pos_;
    return;
  }
  scan();
}

}  // namespace ts_canon

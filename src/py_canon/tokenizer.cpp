/*
 * Turns Python source bytes into the flat token list the parser reads, each token carrying start
 * and end byte offsets, plus keyword tags and f-string flags where they apply. run skips a UTF-8
 * BOM and calls step until end of input or the first error. step scans f-string literal text,
 * measures indentation at the start of a logical line, skips blanks and comments, or lexes one
 * token. Between steps the state lives in three stacks: indents_ and alt_indents_ for open
 * indentation levels, parens_ for open brackets and field braces, and fstack_ for open f-strings,
 * each remembering the bracket depth it opened at.
 */
#include "py_canon/tokenizer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstring>

namespace py_canon {

namespace {

// A tab moves col to the next multiple of 8: from col 3 it jumps to 8, from col 8 to 16. The other
// two cap the indentation stack, base level included, and the number of open brackets.
constexpr int kTabSize = 8;
constexpr std::size_t kMaxIndent = 100;
constexpr std::size_t kMaxParen = 200;

struct KwEntry {
  std::string_view text;
  Kw kw;
};

// Only hard keywords; match, case, type and _ are absent, so they are lexed as plain names.
// Entries must stay grouped by first byte for kKeywordRanges.
constexpr KwEntry kKeywords[] = {
    {"False", Kw::False_},
    {"None", Kw::None_},
    {"True", Kw::True_},
    {"and", Kw::And},
    {"as", Kw::As},
    {"assert", Kw::Assert},
    {"async", Kw::Async},
    {"await", Kw::Await},
    {"break", Kw::Break},
    {"class", Kw::Class},
    {"continue", Kw::Continue},
    {"def", Kw::Def},
    {"del", Kw::Del},
    {"elif", Kw::Elif},
    {"else", Kw::Else},
    {"except", Kw::Except},
    {"finally", Kw::Finally},
    {"for", Kw::For},
    {"from", Kw::From},
    {"global", Kw::Global},
    {"if", Kw::If},
    {"import", Kw::Import},
    {"in", Kw::In},
    {"is", Kw::Is},
    {"lambda", Kw::Lambda},
    {"nonlocal", Kw::Nonlocal},
    {"not", Kw::Not},
    {"or", Kw::Or},
    {"pass", Kw::Pass},
    {"raise", Kw::Raise},
    {"return", Kw::Return},
    {"try", Kw::Try},
    {"while", Kw::While},
    {"with", Kw::With},
    {"yield", Kw::Yield},
};

// For each first byte, the run of kKeywords that starts with it (the table is sorted), so a
// name is compared with at most a handful of keywords.
struct KwRange {
  // Half-open index range into kKeywords; an end of 0 marks a byte that starts no keyword.
  std::uint8_t begin = 0;
  std::uint8_t end = 0;
};

constexpr bool keywords_grouped_by_first_byte() {
  for (std::size_t i = 1; i < std::size(kKeywords); ++i) {
    if (kKeywords[i - 1].text[0] > kKeywords[i].text[0]) return false;
  }
  return true;
}
// Checks at compile time that first bytes never decrease along the table, so each byte's keywords
// form one contiguous run.
static_assert(keywords_grouped_by_first_byte());

// The first keyword seen for a byte sets begin while end is still 0, and each one moves end past
// itself. For 'a', the entries and, as, assert, async and await sit at indices 3 to 7, giving
// begin 3 and end 8.
constexpr std::array<KwRange, 128> make_keyword_ranges() {
  std::array<KwRange, 128> ranges{};
  for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
    auto c = static_cast<unsigned char>(kKeywords[i].text[0]);
    if (ranges[c].end == 0) ranges[c].begin = static_cast<std::uint8_t>(i);
    ranges[c].end = static_cast<std::uint8_t>(i + 1);
  }
  return ranges;
}

constexpr std::array<KwRange, 128> kKeywordRanges = make_keyword_ranges();

Kw keyword_of(std::string_view s) {
  // No keyword is shorter than 2 or longer than 8 bytes (as, continue), so other lengths skip the
  // table; a non-ASCII first byte cannot start one either.
  if (s.size() < 2 || s.size() > 8) return Kw::None;
  auto c = static_cast<unsigned char>(s[0]);
  if (c >= 128) return Kw::None;
  for (std::size_t i = kKeywordRanges[c].begin; i < kKeywordRanges[c].end; ++i) {
    if (kKeywords[i].text == s) return kKeywords[i].kw;
  }
  return Kw::None;
}

// Any byte from 128 up is accepted provisionally as part of a name; verify_identifier decodes and
// checks such names afterwards.
bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128;
}
bool is_ident_char(unsigned char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_xdigit(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct Paren {
  char ch;
  bool fstring_brace;  // the '{' of an f-string replacement field
  bool in_spec;        // past the ':' of that field
};

// One open f-string or t-string: its quote, whether triple-quoted or raw, and paren_base, the size
// of parens_ when it opened. Bracket depth equal to paren_base means the scanner is in its literal
// text.
struct FCtx {
  char quote;
  bool triple;
  bool raw;
  std::size_t paren_base;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view src) : s_(src), n_(src.size()) {}

  TokenizeResult run() {
    TokenizeResult r;
    // A leading UTF-8 BOM is skipped, so the first token starts at offset 3. Larger sources are
    // refused because every offset is stored in 32 bits.
    if (n_ >= 3 && std::memcmp(s_.data(), "\xEF\xBB\xBF", 3) == 0) p_ = 3;
    if (n_ > 0xFFFFFFF0u) return fail(r, "source too large", 0);
    toks_.reserve(n_ / 4 + 16);
    // Level 0 sits at the bottom of both indentation stacks and is never popped, since every pop
    // loop stops at size 1.
    indents_.push_back(0);
    alt_indents_.push_back(0);
    while (true) {
      if (!step()) {
        r.error = err_;
        r.error_offset = err_at_;
        return r;
      }
      if (done_) break;
    }
    r.tokens = std::move(toks_);
    r.ok = true;
    return r;
  }

 private:
  std::string_view s_;
  std::size_t n_;
  std::size_t p_ = 0;
  std::vector<Token> toks_;
  std::vector<int> indents_, alt_indents_;
  std::vector<Paren> parens_;
  std::vector<FCtx> fstack_;
  bool at_bol_ = true;
  bool line_has_content_ = false;  // a token was emitted on this logical line
  bool done_ = false;
  std::string err_;
  std::uint32_t err_at_ = 0;

  TokenizeResult& fail(TokenizeResult& r, const char* msg, std::size_t at) {
    r.error = msg;
    r.error_offset = static_cast<std::uint32_t>(at);
    return r;
  }
  bool error(const char* msg, std::size_t at) {
    err_ = msg;
    err_at_ = static_cast<std::uint32_t>(at);
    return false;
  }

  // Past the end it returns -1, which matches no character test, so lookahead needs no separate
  // bounds check.
  int peek(std::size_t k = 0) const {
    return p_ + k < n_ ? static_cast<unsigned char>(s_[p_ + k]) : -1;
  }

  void emit(TokType t, std::size_t a, std::size_t b, Op op = Op::None) {
    // Filled in place: a token built on the stack and copied in is read back with one wide
    // load right after its narrow stores, which stalls.
    Token& tk = toks_.emplace_back();
    tk.type = t;
    tk.op = op;
    tk.start = static_cast<std::uint32_t>(a);
    tk.end = static_cast<std::uint32_t>(b);
    // Layout tokens do not count as content, so NEWLINE follows only a line that produced a real
    // token.
    if (t != TokType::Newline && t != TokType::Indent && t != TokType::Dedent)
      line_has_content_ = true;
  }

  // Length of a line end at position i (0 when none).
  std::size_t eol_len(std::size_t i) const {
    // A CR LF pair is one line end of length 2; a lone CR or LF has length 1.
    if (i >= n_) return 0;
    if (s_[i] == '\n') return 1;
    if (s_[i] == '\r') return (i + 1 < n_ && s_[i + 1] == '\n') ? 2 : 1;
    return 0;
  }

  // True when bracket depth equals the f-string's paren_base, which means directly in its text, or
  // when the top bracket is its field brace past ':', which means in format-spec text.
  bool in_fstring_literal() const {
    if (fstack_.empty()) return false;
    const FCtx& f = fstack_.back();
    if (parens_.size() == f.paren_base) return true;
    const Paren& top = parens_.back();
    return parens_.size() > f.paren_base && top.fstring_brace && top.in_spec;
  }

  // In `f"{x:=5}"` this holds at the ':', so it starts a spec with text "=5"; in `f"{(x:=5)}"` the
  // top bracket is '(' and ':=' is one operator.
  bool at_fstring_field_top() const {
    return !fstack_.empty() && parens_.size() > fstack_.back().paren_base &&
           parens_.back().fstring_brace && !parens_.back().in_spec;
  }

  bool step() {
    // Literal text is checked first because blanks, '#' and line ends inside it are text, not
    // layout.
    if (in_fstring_literal()) return fstring_literal();
    if (at_bol_ && parens_.empty()) {
      at_bol_ = false;
      if (!indentation()) return false;
      if (done_) return true;
    }
    // Skip blanks, comments and line continuations.
    while (true) {
      int c = peek();
      if (c == ' ' || c == '\t' || c == '\f') {
        ++p_;
        continue;
      }
      if (c == '#') {
        while (p_ < n_ && s_[p_] != '\n' && s_[p_] != '\r') ++p_;
        continue;
      }
      // A backslash continues the line only when a line end follows at once; anything else after
      // it is an error, as is input ending right after the continuation.
      if (c == '\\') {
        std::size_t e = eol_len(p_ + 1);
        if (e == 0) {
          if (p_ + 1 >= n_) return error("unexpected EOF while parsing", p_);
          return error("unexpected character after line continuation character", p_);
        }
        p_ += 1 + e;
        if (p_ >= n_) return error("unexpected EOF while parsing", p_);
        continue;
      }
      break;
    }
    if (p_ >= n_) return end_of_input();
    std::size_t e = eol_len(p_);
    if (e) {
      std::size_t at = p_;
      p_ += e;
      // Inside brackets a line end is dropped. Outside, it ends the logical line, and the next
      // step measures indentation.
      if (parens_.empty()) {
        if (line_has_content_) {
          emit(TokType::Newline, at, at + e);
          line_has_content_ = false;
        }
        at_bol_ = true;
      }
      return true;
    }
    return token();
  }

  // An open f-string or bracket at the end is an error. Otherwise the last line is closed, one
  // DEDENT is emitted per open level above 0, then ENDMARKER, and done_ stops run.
  bool end_of_input() {
    if (!fstack_.empty()) return error("unterminated f-string literal", p_);
    if (!parens_.empty()) return error("'(' was never closed", p_);
    if (line_has_content_) {
      emit(TokType::Newline, n_, n_);
      line_has_content_ = false;
    }
    while (indents_.size() > 1) {
      indents_.pop_back();
      alt_indents_.pop_back();
      emit(TokType::Dedent, n_, n_);
    }
    emit(TokType::EndMarker, n_, n_);
    done_ = true;
    return true;
  }

  // At the start of a logical line outside brackets: measure the indent and
  // emit INDENT / DEDENT tokens, skipping blank and comment-only lines.
  bool indentation() {
    while (true) {
      // col counts tab stops of 8 and alt counts each tab as one column, so a tab and eight spaces
      // agree on col but not on alt; each check below demands that both move the same way. A form
      // feed resets both to 0.
      int col = 0, alt = 0;
      std::size_t q = p_;
      while (q < n_) {
        char c = s_[q];
        if (c == ' ') {
          ++col;
          ++alt;
        } else if (c == '\t') {
          col = (col / kTabSize + 1) * kTabSize;
          ++alt;
        } else if (c == '\f') {
          col = alt = 0;
        } else {
          break;
        }
        ++q;
      }
      if (q >= n_) {
        p_ = q;
        return end_of_input();
      }
      char c = s_[q];
      // A blank or comment-only line produces no tokens, and its indentation is never checked.
      if (c == '#' || c == '\n' || c == '\r') {
        // Blank line: skip it entirely.
        while (q < n_ && s_[q] != '\n' && s_[q] != '\r') ++q;
        std::size_t e = eol_len(q);
        if (e == 0) {
          p_ = q;
          return end_of_input();
        }
        p_ = q + e;
        continue;
      }
      p_ = q;
      if (col == indents_.back()) {
        if (alt != alt_indents_.back())
          return error("inconsistent use of tabs and spaces in indentation", q);
      } else if (col > indents_.back()) {
        // The stack size includes the base level, so at most 99 levels can be open.
        if (indents_.size() >= kMaxIndent) return error("too many levels of indentation", q);
        if (alt <= alt_indents_.back())
          return error("inconsistent use of tabs and spaces in indentation", q);
        indents_.push_back(col);
        alt_indents_.push_back(alt);
        emit(TokType::Indent, q, q);
        line_has_content_ = false;
      } else {
        // With stack 0, 4, 8 and col 2, levels 8 and 4 are popped with two DEDENTs; the top is
        // then 0, not 2, which gives the unindent error.
        while (indents_.size() > 1 && col < indents_.back()) {
          indents_.pop_back();
          alt_indents_.pop_back();
          emit(TokType::Dedent, q, q);
        }
        line_has_content_ = false;
        if (col != indents_.back())
          return error("unindent does not match any outer indentation level", q);
        if (alt != alt_indents_.back())
          return error("inconsistent use of tabs and spaces in indentation", q);
      }
      return true;
    }
  }

  // Decodes the range with ICU; malformed UTF-8 gives a negative code point. The first code point
  // must be '_' or XID_Start, the rest '_' or XID_Continue. A first character that could not even
  // continue an identifier gets the shorter "invalid character" message.
  bool verify_identifier(std::size_t a, std::size_t b) {
    std::size_t i = a;
    bool first = true;
    while (i < b) {
      UChar32 cp;
      std::int32_t off = static_cast<std::int32_t>(i);
      U8_NEXT(s_.data(), off, static_cast<std::int32_t>(b), cp);
      std::size_t at = i;
      i = static_cast<std::size_t>(off);
      if (cp < 0) return error("invalid character in identifier", at);
      bool ok = cp == '_' || u_hasBinaryProperty(cp, first ? UCHAR_XID_START : UCHAR_XID_CONTINUE);
      if (!ok) {
        if (first && cp >= 128 && !u_hasBinaryProperty(cp, UCHAR_XID_CONTINUE))
          return error("invalid character", at);
        return error("invalid character in identifier", at);
      }
      first = false;
    }
    return true;
  }

  bool token() {
    std::size_t a = p_;
    unsigned char c = static_cast<unsigned char>(s_[p_]);
    if (is_ident_start(c)) {
      // String prefixes: the letters CPython allows before a quote.
      bool saw_b = false, saw_r = false, saw_u = false, saw_f = false, saw_t = false;
      std::size_t q = p_;
      // Each letter may appear once, in either case: b combines only with r, u with nothing, f and
      // t only with r. A string starts only if a quote directly follows an accepted letter, so
      // rb'x' is raw bytes and Rf'x' a raw f-string, while in ub'x' the b stops the scan and ub
      // becomes a name.
      while (q < n_) {
        char ch = s_[q];
        char lc = static_cast<char>(ch | 0x20);
        if (!(saw_b || saw_u || saw_f || saw_t) && lc == 'b' && ch != '_') {
          saw_b = true;
        } else if (!(saw_b || saw_u || saw_r || saw_f || saw_t) && lc == 'u' && ch != '_') {
          saw_u = true;
        } else if (!(saw_r || saw_u) && lc == 'r' && ch != '_') {
          saw_r = true;
        } else if (!(saw_f || saw_b || saw_u || saw_t) && lc == 'f' && ch != '_') {
          saw_f = true;
        } else if (!(saw_f || saw_b || saw_u || saw_t) && lc == 't' && ch != '_') {
          saw_t = true;
        } else {
          break;
        }
        ++q;
        if (q < n_ && (s_[q] == '"' || s_[q] == '\'')) {
          p_ = q;
          if (saw_f || saw_t) return fstring_start(a, saw_r, saw_t);
          return string(a, saw_r);
        }
      }
      // Not a string, so the whole name is scanned from a, prefix letters included. Only all-ASCII
      // names are looked up as keywords; others are validated and never keywords.
      std::size_t b = p_;
      bool ascii = true;
      while (b < n_ && is_ident_char(static_cast<unsigned char>(s_[b]))) {
        if (static_cast<unsigned char>(s_[b]) >= 128) ascii = false;
        ++b;
      }
      if (!ascii && !verify_identifier(a, b)) return false;
      p_ = b;
      emit(TokType::Name, a, b);
      toks_.back().kw = ascii ? keyword_of(s_.substr(a, b - a)) : Kw::None;
      return true;
    }
    if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return number();
    if (c == '"' || c == '\'') return string(a, false);
    return operator_token();
  }

  // Checks what follows a number literal, as CPython does: a keyword that
  // may follow a number is allowed, other identifier characters are not.
  bool verify_end_of_number(const char* kind) {
    int c = peek();
    auto ahead = [&](const char* rest) {
      std::size_t len = std::strlen(rest);
      return p_ + 1 + len <= n_ && s_.compare(p_ + 1, len, rest) == 0;
    };
    bool r = false;
    if (c == 'a')
      r = ahead("nd");
    else if (c == 'e')
      r = ahead("lse");
    else if (c == 'f')
      r = ahead("or");
    else if (c == 'i')
      r = peek(1) == 'f' || peek(1) == 'n' || peek(1) == 's';
    else if (c == 'o')
      r = ahead("r");
    else if (c == 'n')
      r = ahead("ot");
    // Only the first letters are checked, and for 'i' only the second byte, so `1if x else 2` ends
    // the number at 1, while `1abc` is an invalid decimal literal.
    if (r) return true;
    if (c >= 0 && c < 128 && is_ident_char(static_cast<unsigned char>(c))) {
      err_ = std::string("invalid ") + kind + " literal";
      err_at_ = static_cast<std::uint32_t>(p_);
      return false;
    }
    return true;
  }

  // Digits with single underscores between them; p_ at the first digit.
  bool decimal_tail() {
    // `1_000` passes; `1__0` and a trailing `1_` fail, because each underscore must be followed by
    // a digit.
    while (true) {
      while (is_digit(peek())) ++p_;
      if (peek() != '_') return true;
      ++p_;
      if (!is_digit(peek())) return error("invalid decimal literal", p_);
    }
  }

  // One underscore may follow the prefix, so `0x_ff` is accepted. With no valid digit, `0x` alone
  // is an invalid hexadecimal literal; a decimal digit out of range, as in `0b12` or `0o8`, is an
  // invalid digit in literal.
  bool radix_digits(int base, const char* kind) {
    auto ok = [&](int c) {
      if (base == 16) return is_xdigit(c);
      if (base == 8) return c >= '0' && c <= '7';
      return c == '0' || c == '1';
    };
    while (true) {
      if (peek() == '_') ++p_;
      if (!ok(peek())) {
        if (is_digit(peek())) return error("invalid digit in literal", p_);
        err_ = std::string("invalid ") + kind + " literal";
        err_at_ = static_cast<std::uint32_t>(p_);
        return false;
      }
      while (ok(peek())) ++p_;
      if (peek() != '_') break;
    }
    if (is_digit(peek())) return error("invalid digit in literal", p_);
    return verify_end_of_number(kind);
  }

  // A small state machine joined by goto: integer part, fraction, exponent, then an optional j
  // suffix, each entered only when its lead character is seen; every successful path passes
  // verify_end_of_number before the token is emitted.
  bool number() {
    std::size_t a = p_;
    auto finish = [&]() {
      emit(TokType::Number, a, p_);
      return true;
    };
    if (peek() == '.') goto fraction_start;
    if (peek() == '0') {
      int x = peek(1) | 0x20;
      if (x == 'x' || x == 'o' || x == 'b') {
        p_ += 2;
        int base = x == 'x' ? 16 : x == 'o' ? 8 : 2;
        const char* kind = x == 'x' ? "hexadecimal" : x == 'o' ? "octal" : "binary";
        if (!radix_digits(base, kind)) return false;
        return finish();
      }
      // After leading zeros, further digits are allowed only if a '.', exponent or j follows:
      // `0777` is rejected, while `0777.5`, `0777e1` and `0777j` pass, and `000` is plain zero.
      bool nonzero = false;
      ++p_;
      while (true) {
        if (peek() == '_') {
          ++p_;
          if (!is_digit(peek())) return error("invalid decimal literal", p_);
        }
        if (peek() != '0') break;
        ++p_;
      }
      if (is_digit(peek())) {
        nonzero = true;
        if (!decimal_tail()) return false;
      }
      if (peek() == '.') {
        ++p_;
        goto fraction;
      }
      if ((peek() | 0x20) == 'e') goto exponent;
      if ((peek() | 0x20) == 'j') goto imaginary;
      if (nonzero)
        return error(
            "leading zeros in decimal integer literals are not permitted; use an 0o prefix for "
            "octal integers",
            a);
      if (!verify_end_of_number("decimal")) return false;
      return finish();
    }
    if (!decimal_tail()) return false;
    if (peek() == '.') {
      ++p_;
      goto fraction;
    }
    goto exponent;
  fraction_start:
    ++p_;
  fraction:
    if (is_digit(peek()) && !decimal_tail()) return false;
  exponent:
    if ((peek() | 0x20) == 'e') {
      std::size_t e = p_;
      ++p_;
      if (peek() == '+' || peek() == '-') {
        ++p_;
        if (!is_digit(peek())) return error("invalid decimal literal", p_);
      } else if (!is_digit(peek())) {
        // An 'e' with no digit after it is not an exponent: the position backs up so the 'e' is
        // judged as a following word, which lets `1else` through and rejects `1ex`.
        p_ = e;
        if (!verify_end_of_number("decimal")) return false;
        return finish();
      }
      if (!decimal_tail()) return false;
    }
    if ((peek() | 0x20) == 'j') goto imaginary;
    if (!verify_end_of_number("decimal")) return false;
    return finish();
  imaginary:
    ++p_;
    if (!verify_end_of_number("imaginary")) return false;
    return finish();
  }

  // A plain string or bytes literal; p_ at the opening quote.
  bool string(std::size_t a, bool /*raw*/) {
    // Only finds where the literal ends; escapes are not decoded. Any backslash skips the next
    // character or a whole line end, raw or not, so an escaped quote never closes the string, and
    // a bare line end inside a single-quoted string is an error.
    char q = s_[p_];
    bool triple = p_ + 2 < n_ && s_[p_ + 1] == q && s_[p_ + 2] == q;
    p_ += triple ? 3 : 1;
    while (true) {
      if (p_ >= n_)
        return error(
            triple ? "unterminated triple-quoted string literal" : "unterminated string literal",
            a);
      char c = s_[p_];
      if (c == q) {
        if (!triple) {
          ++p_;
          break;
        }
        if (p_ + 2 < n_ && s_[p_ + 1] == q && s_[p_ + 2] == q) {
          p_ += 3;
          break;
        }
        ++p_;
        continue;
      }
      if (c == '\\') {
        ++p_;
        if (p_ < n_) {
          std::size_t e = eol_len(p_);
          p_ += e ? e : 1;
        }
        continue;
      }
      if (!triple && (c == '\n' || c == '\r')) return error("unterminated string literal", a);
      ++p_;
    }
    emit(TokType::String, a, p_);
    return true;
  }

  // Emits FStringStart with its raw and template flags and pushes a context at the current bracket
  // depth, which makes the next step scan literal text.
  bool fstring_start(std::size_t a, bool raw, bool templ) {
    char q = s_[p_];
    bool triple = p_ + 2 < n_ && s_[p_ + 1] == q && s_[p_ + 2] == q;
    p_ += triple ? 3 : 1;
    emit(TokType::FStringStart, a, p_);
    toks_.back().fs_raw = raw;
    toks_.back().fs_template = templ;
    if (fstack_.size() >= 150) return error("too many nested f-strings", a);
    fstack_.push_back(FCtx{q, triple, raw, parens_.size()});
    return true;
  }

  // Literal text of an f-string (or of a format spec), up to the next
  // replacement field, the end of the spec, or the closing quote.
  bool fstring_literal() {
    // Copied rather than referenced, since fstack_ is popped below. Each call emits one token and
    // returns: pending text is flushed as FStringMiddle before the quote, brace or line end that
    // stopped it, and that delimiter is handled by the next call.
    const FCtx f = fstack_.back();
    bool in_spec = parens_.size() != f.paren_base;
    std::size_t a = p_;
    while (true) {
      if (p_ >= n_)
        return error(f.triple ? "unterminated triple-quoted f-string literal"
                              : "unterminated f-string literal",
                     a);
      char c = s_[p_];
      if (c == f.quote &&
          (!f.triple || (p_ + 2 < n_ && s_[p_ + 1] == f.quote && s_[p_ + 2] == f.quote))) {
        if (p_ > a) {
          emit(TokType::FStringMiddle, a, p_);
          return true;
        }
        if (in_spec) return error("f-string: expecting '}'", p_);
        std::size_t e = p_ + (f.triple ? 3 : 1);
        emit(TokType::FStringEnd, p_, e);
        p_ = e;
        fstack_.pop_back();
        return true;
      }
      if (!f.triple && (c == '\n' || c == '\r')) {
        if (!in_spec) return error("unterminated f-string literal", a);
        // A line end ends the spec of a single-quoted f-string; only blanks
        // may stand before the closing brace.
        if (p_ > a) {
          emit(TokType::FStringMiddle, a, p_);
          return true;
        }
        while (p_ < n_ && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\f' || s_[p_] == '\n' ||
                           s_[p_] == '\r'))
          ++p_;
        if (p_ >= n_ || s_[p_] != '}') return error("f-string: expecting '}'", p_);
        a = p_;
        continue;
      }
      if (c == '{') {
        // Outside a spec, doubled braces stay in the literal text as written; in a spec every '{'
        // opens a nested field.
        if (!in_spec && p_ + 1 < n_ && s_[p_ + 1] == '{') {
          p_ += 2;
          continue;
        }
        if (p_ > a) {
          emit(TokType::FStringMiddle, a, p_);
          return true;
        }
        if (parens_.size() >= kMaxParen) return error("too many nested parentheses", p_);
        // Fields nest through format specs at most three deep.
        if (parens_.size() - f.paren_base >= 3)
          return error("f-string: expressions nested too deeply", p_);
        // The field brace is pushed, so the next step lexes expression tokens until ':' or '}'. In
        // f'{a:{b:{c}}}' the field holding c is the third level, the deepest allowed.
        emit(TokType::Op, p_, p_ + 1, Op::LBrace);
        parens_.push_back(Paren{'{', true, false});
        ++p_;
        return true;
      }
      if (c == '}') {
        // Outside a spec a '}' is literal only when doubled; a '}' that closes a field without a
        // spec never arrives here, because operator_token lexes it.
        if (!in_spec) {
          if (p_ + 1 < n_ && s_[p_ + 1] == '}') {
            p_ += 2;
            continue;
          }
          return error("f-string: single '}' is not allowed", p_);
        }
        if (p_ > a) {
          emit(TokType::FStringMiddle, a, p_);
          return true;
        }
        emit(TokType::Op, p_, p_ + 1, Op::RBrace);
        parens_.pop_back();
        ++p_;
        return true;
      }
      if (c == '\\' && !f.raw) {
        // A named escape like \N{...} is skipped whole so its braces open no field; with no
        // closing '}' on the line, only the backslash and N are passed.
        if (p_ + 1 < n_ && s_[p_ + 1] == 'N' && p_ + 2 < n_ && s_[p_ + 2] == '{') {
          std::size_t q = p_ + 3;
          while (q < n_ && s_[q] != '}' && s_[q] != f.quote && s_[q] != '\n') ++q;
          if (q < n_ && s_[q] == '}') {
            p_ = q + 1;
            continue;
          }
          p_ += 2;
          continue;
        }
        // Other escapes skip the backslash plus an escaped backslash, quote or line end; any other
        // character after it is scanned normally.
        ++p_;
        if (p_ < n_ && (s_[p_] == '\\' || s_[p_] == f.quote)) {
          ++p_;
        } else if (std::size_t e = eol_len(p_)) {
          p_ += e;
        }
        continue;
      }
      if (c == '\\' && f.raw) {
        // A raw backslash still keeps the next quote from ending the literal.
        ++p_;
        if (p_ < n_ && (s_[p_] == f.quote || s_[p_] == '\\')) ++p_;
        continue;
      }
      ++p_;
    }
  }

  // Longest match over one to three bytes, then bracket bookkeeping: openers are pushed up to
  // kMaxParen, a closer must match the top, and a ':' directly under a field brace switches that
  // field into its spec.
  bool operator_token() {
    std::size_t a = p_;
    auto c0 = s_[p_];
    int c1 = peek(1), c2 = peek(2);
    Op op = Op::None;
    int len = 1;
    switch (c0) {
      case '(':
        op = Op::LPar;
        break;
      case ')':
        op = Op::RPar;
        break;
      case '[':
        op = Op::LSqb;
        break;
      case ']':
        op = Op::RSqb;
        break;
      case '{':
        op = Op::LBrace;
        break;
      case '}':
        op = Op::RBrace;
        break;
      case ',':
        op = Op::Comma;
        break;
      case ';':
        op = Op::Semi;
        break;
      case '~':
        op = Op::Tilde;
        break;
      case ':':
        // In a replacement field, ':' always starts the format spec.
        if (c1 == '=' && !at_fstring_field_top())
          op = Op::ColonEqual, len = 2;
        else
          op = Op::Colon;
        break;
      case '.':
        if (c1 == '.' && c2 == '.')
          op = Op::Ellipsis, len = 3;
        else
          op = Op::Dot;
        break;
      case '+':
        op = c1 == '=' ? (len = 2, Op::PlusEqual) : Op::Plus;
        break;
      case '-':
        if (c1 == '=')
          op = Op::MinEqual, len = 2;
        else if (c1 == '>')
          op = Op::RArrow, len = 2;
        else
          op = Op::Minus;
        break;
      case '*':
        if (c1 == '*')
          op = c2 == '=' ? (len = 3, Op::DoubleStarEqual) : (len = 2, Op::DoubleStar);
        else if (c1 == '=')
          op = Op::StarEqual, len = 2;
        else
          op = Op::Star;
        break;
      case '/':
        if (c1 == '/')
          op = c2 == '=' ? (len = 3, Op::DoubleSlashEqual) : (len = 2, Op::DoubleSlash);
        else if (c1 == '=')
          op = Op::SlashEqual, len = 2;
        else
          op = Op::Slash;
        break;
      case '|':
        op = c1 == '=' ? (len = 2, Op::VBarEqual) : Op::VBar;
        break;
      case '&':
        op = c1 == '=' ? (len = 2, Op::AmperEqual) : Op::Amper;
        break;
      case '^':
        op = c1 == '=' ? (len = 2, Op::CircumflexEqual) : Op::Circumflex;
        break;
      case '%':
        op = c1 == '=' ? (len = 2, Op::PercentEqual) : Op::Percent;
        break;
      case '@':
        op = c1 == '=' ? (len = 2, Op::AtEqual) : Op::At;
        break;
      case '=':
        op = c1 == '=' ? (len = 2, Op::EqEqual) : Op::Equal;
        break;
      case '!':
        op = c1 == '=' ? (len = 2, Op::NotEqual) : Op::Exclamation;
        break;
      case '<':
        if (c1 == '<')
          op = c2 == '=' ? (len = 3, Op::LeftShiftEqual) : (len = 2, Op::LeftShift);
        else if (c1 == '=')
          op = Op::LessEqual, len = 2;
        else
          op = Op::Less;
        break;
      case '>':
        if (c1 == '>')
          op = c2 == '=' ? (len = 3, Op::RightShiftEqual) : (len = 2, Op::RightShift);
        else if (c1 == '=')
          op = Op::GreaterEqual, len = 2;
        else
          op = Op::Greater;
        break;
      default:
        // Bytes from 128 up never get here, since names take them; an ASCII byte with no meaning
        // here, such as '$' or '?', does.
        return error("invalid character", a);
    }
    p_ += len;
    if (op == Op::LPar || op == Op::LSqb || op == Op::LBrace) {
      if (parens_.size() >= kMaxParen) return error("too many nested parentheses", a);
      parens_.push_back(Paren{c0, false, false});
    } else if (op == Op::RPar || op == Op::RSqb || op == Op::RBrace) {
      if (parens_.empty()) return error("unmatched closing bracket", a);
      if (!fstack_.empty() && parens_.size() == fstack_.back().paren_base)
        return error("f-string: unmatched closing bracket", a);
      // `(]` fails here: the top opener is '(' but ']' wants '['.
      char open = parens_.back().ch;
      char want = op == Op::RPar ? '(' : op == Op::RSqb ? '[' : '{';
      if (open != want) return error("closing bracket does not match", a);
      parens_.pop_back();
    } else if (op == Op::Colon && !fstack_.empty() && !parens_.empty() &&
               parens_.size() > fstack_.back().paren_base && parens_.back().fstring_brace &&
               !parens_.back().in_spec) {
      // The ':' that starts a format spec.
      parens_.back().in_spec = true;
    }
    emit(TokType::Op, a, p_, op);
    return true;
  }
};

}  // namespace

TokenizeResult tokenize(std::string_view source) {
  return Tokenizer(source).run();
}

// False for an all-ASCII name, true as soon as any byte is 128 or above.
bool needs_normalisation(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 128) return true;
  return false;
}

}  // namespace py_canon

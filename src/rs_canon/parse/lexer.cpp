/*
 * Turns source text into a flat token vector with byte spans, a partner table linking each closing
 * delimiter to its opener and back, and a first-error message with its byte offset. tokenize
 * builds one Lexer per call, and Lexer::run walks the bytes once. run hands off to helpers for
 * comments, numbers, quoted and raw literals, lifetimes and glued punctuation; each helper adds
 * tokens through push and reports errors through fail. open and close share a stack of opener
 * token indices that both limits nesting depth and fills the partner table. dropped_prefix_len
 * works separately and measures a leading byte-order mark plus a leading "#!" line that is not an
 * inner attribute.
 */
#include "rs_canon/parse/lexer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "rs_canon/parse/literals.h"

namespace rs_canon {

using ast::LitKind;
using ast::Token;
using ast::TokKind;

namespace {

// ASCII-only tests; bytes of 0x80 and above are routed to the ICU-based code point checks in Lexer
// instead.
bool is_ascii_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ascii_ident_continue(unsigned char c) {
  return is_ascii_ident_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Single-use lexing state that writes straight into the caller's LexResult; each helper returns
// false after recording an error so the caller can stop at once.
class Lexer {
 public:
  Lexer(std::string_view src, int max_depth, LexResult& out)
      : s_(src), max_depth_(max_depth), out_(out) {}

  void run();

 private:
  // Code point at `i` and its length; -1 for invalid UTF-8 or end of text.
  std::int32_t cp_at(std::size_t i, int& len) const {
    // Reading past the end gives len 0 and -1, so lookahead at the end of text never matches an
    // identifier character.
    if (i >= s_.size()) {
      len = 0;
      return -1;
    }
    unsigned char c = static_cast<unsigned char>(s_[i]);
    if (c < 0x80) {
      len = 1;
      return c;
    }
    // U8_NEXT advances `off` past the sequence it decodes and yields a negative code point for
    // malformed input, so len is the number of bytes consumed either way.
    std::int32_t off = static_cast<std::int32_t>(i);
    UChar32 cp;
    U8_NEXT(s_.data(), off, static_cast<std::int32_t>(s_.size()), cp);
    len = off - static_cast<std::int32_t>(i);
    return cp;
  }
  bool ident_start_at(std::size_t i, int& len) const {
    std::int32_t cp = cp_at(i, len);
    if (cp < 0) return false;
    if (cp < 0x80) return is_ascii_ident_start(static_cast<unsigned char>(cp));
    // Non-ASCII identifier starts follow the Unicode XID_Start property.
    return u_hasBinaryProperty(cp, UCHAR_XID_START);
  }
  bool ident_continue_at(std::size_t i, int& len) const {
    std::int32_t cp = cp_at(i, len);
    if (cp < 0) return false;
    if (cp < 0x80) return is_ascii_ident_continue(static_cast<unsigned char>(cp));
    return u_hasBinaryProperty(cp, UCHAR_XID_CONTINUE);
  }
  // Out-of-range reads return NUL, which matches no case the lexer tests, so multi-byte lookahead
  // needs no separate bounds checks.
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  // Eats identifier-continue characters from `i`; returns the end.
  std::size_t eat_ident_continue(std::size_t i) const {
    for (;;) {
      // ASCII fast path avoids decoding; non-ASCII bytes fall through to full code point decoding.
      if (i < s_.size() && static_cast<unsigned char>(s_[i]) < 0x80) {
        if (!is_ascii_ident_continue(static_cast<unsigned char>(s_[i]))) return i;
        ++i;
        continue;
      }
      int len;
      if (!ident_continue_at(i, len)) return i;
      i += len;
    }
  }
  // A literal suffix such as the "u8" in 1u8 is taken only when an identifier start follows;
  // otherwise the end is unchanged.
  std::size_t eat_suffix(std::size_t i) const {
    int len;
    if (ident_start_at(i, len)) return eat_ident_continue(i + len);
    return i;
  }

  // Only the first error is kept, so a later failure cannot overwrite the original message or
  // offset; returning false lets callers write `return fail(...)`.
  bool fail(std::string msg, std::size_t off) {
    if (out_.error.empty()) {
      out_.error = std::move(msg);
      out_.error_offset = static_cast<std::uint32_t>(off);
    }
    return false;
  }

  void push(TokKind k, std::size_t lo, std::size_t hi, LitKind lit = LitKind::Int,
            bool raw = false) {
    Token t;
    t.kind = k;
    t.lit = lit;
    t.raw = raw;
    t.lo = static_cast<std::uint32_t>(lo);
    t.hi = static_cast<std::uint32_t>(hi);
    // Marks the previous token joint when the new one starts exactly where it ended with no
    // whitespace or comment between; for example "a+=" yields Ident then PlusEq, and Ident is
    // marked joint.
    if (!out_.tokens.empty() && last_end_ == lo && last_was_token_) out_.tokens.back().joint = true;
    out_.tokens.push_back(t);
    last_end_ = hi;
    last_was_token_ = true;
  }

  bool lex_number(std::size_t i, std::size_t& end);
  bool lex_quoted(std::size_t body_lo, char quote, LitKind kind, std::size_t tok_lo,
                  std::size_t& end);
  bool lex_raw_string(std::size_t hash_lo, LitKind kind, std::size_t tok_lo, std::size_t& end);
  bool lex_quote_start(std::size_t i, std::size_t& end);
  bool block_comment(std::size_t i, std::size_t& end);
  bool open(TokKind k, std::size_t i);
  bool close(TokKind k, std::size_t i);

  std::string_view s_;
  int max_depth_;
  LexResult& out_;
  // Indices into out_.tokens of the currently unclosed openers, innermost last.
  std::vector<std::uint32_t> stack_;
  // Starts at the largest size_t so the first pushed token can never look adjacent to a previous
  // one.
  std::size_t last_end_ = static_cast<std::size_t>(-1);
  // Cleared by whitespace and comments, which breaks jointness even when byte offsets touch.
  bool last_was_token_ = false;
};

bool Lexer::open(TokKind k, std::size_t i) {
  // The check runs before pushing, so max_depth 2 accepts "(()" but rejects a third nested opener;
  // max_depth 0 rejects every opener.
  if (static_cast<int>(stack_.size()) >= max_depth_) return fail("nesting too deep", i);
  // Records the index the opener is about to receive, so close can find it later.
  stack_.push_back(static_cast<std::uint32_t>(out_.tokens.size()));
  push(k, i, i + 1);
  return true;
}

bool Lexer::close(TokKind k, std::size_t i) {
  // Maps each closing kind to the opener it must match; anything other than paren or bracket is
  // treated as a brace.
  TokKind want = k == TokKind::CloseParen     ? TokKind::OpenParen
                 : k == TokKind::CloseBracket ? TokKind::OpenBracket
                                              : TokKind::OpenBrace;
  if (stack_.empty()) return fail("unexpected closing delimiter", i);
  std::uint32_t o = stack_.back();
  if (out_.tokens[o].kind != want) return fail("mismatched closing delimiter", i);
  stack_.pop_back();
  std::uint32_t c = static_cast<std::uint32_t>(out_.tokens.size());
  push(k, i, i + 1);
  // Grows partner to twice the token count when it is too short, which limits reallocations; run
  // trims it to the exact size at the end.
  if (out_.partner.size() < out_.tokens.size()) out_.partner.resize(out_.tokens.size() * 2);
  // Links the pair in both directions; entries for tokens without a partner stay zero from resize.
  out_.partner[o] = c;
  out_.partner[c] = o;
  return true;
}

bool Lexer::block_comment(std::size_t i, std::size_t& end) {
  // `i` is at "/*"; block comments nest.
  int depth = 0;
  std::size_t j = i;
  while (j < s_.size()) {
    if (s_[j] == '/' && at(j + 1) == '*') {
      ++depth;
      j += 2;
    } else if (s_[j] == '*' && at(j + 1) == '/') {
      --depth;
      j += 2;
      if (depth == 0) {
        end = j;
        return true;
      }
    } else {
      ++j;
    }
  }
  // Reaching end of text with depth still above zero reports the comment's start.
  return fail("unterminated block comment", i);
}

bool Lexer::lex_number(std::size_t i, std::size_t& end) {
  auto eat_dec = [&](std::size_t& j) {
    bool any = false;
    while (j < s_.size()) {
      char c = s_[j];
      if (c == '_') {
        ++j;
      } else if (is_digit(c)) {
        any = true;
        ++j;
      } else {
        break;
      }
    }
    return any;
  };
  auto eat_hex = [&](std::size_t& j) {
    bool any = false;
    while (j < s_.size()) {
      char c = s_[j];
      if (c == '_') {
        ++j;
      } else if (is_hex(c)) {
        any = true;
        ++j;
      } else {
        break;
      }
    }
    return any;
  };
  std::size_t lo = i;
  int base = 10;
  // j starts after the first digit; the leading byte is examined separately to detect base
  // prefixes.
  std::size_t j = i + 1;
  bool is_float = false;
  bool done_int = false;
  if (s_[i] == '0') {
    char c = at(j);
    if (c == 'b' || c == 'o') {
      base = c == 'b' ? 2 : 8;
      ++j;
      std::size_t d = j;
      if (!eat_dec(j)) return fail("no valid digits found for number", lo);
      // Binary and octal digits are scanned as decimal and then range-checked, so "0b102" fails at
      // the '2' with a base-2 message.
      for (std::size_t k = d; k < j; ++k)
        if (s_[k] != '_' && s_[k] - '0' >= base)
          return fail("invalid digit for a base " + std::to_string(base) + " literal", k);
    } else if (c == 'x') {
      base = 16;
      ++j;
      // Hex needs at least one digit after the prefix; "0x" alone or "0x_" fails at the literal
      // start.
      if (!eat_hex(j)) return fail("no valid digits found for number", lo);
    } else if (is_digit(c) || c == '_') {
      eat_dec(j);
    } else if (c == '.' || c == 'e' || c == 'E') {
    } else {
      // A lone '0' followed by anything else, as in "0u8" or "0)", skips the float check and goes
      // straight to the suffix.
      done_int = true;
    }
  } else {
    eat_dec(j);
  }
  if (!done_int) {
    char c = at(j);
    int len;
    // A dot makes a float only when it is not part of ".." and not followed by an identifier
    // start, so "1..2" stays a range and "1.max(2)" stays a method call, while "1." alone is a
    // float.
    if (c == '.' && at(j + 1) != '.' && !ident_start_at(j + 1, len)) {
      is_float = true;
      ++j;
      // The exponent is only looked for after fractional digits, so "1.5e3" is one float, while
      // "1.e3" never reaches here because 'e' after the dot is an identifier start.
      if (is_digit(at(j))) {
        eat_dec(j);
        if (at(j) == 'e' || at(j) == 'E') {
          ++j;
          if (at(j) == '+' || at(j) == '-') ++j;
          if (!eat_dec(j)) return fail("expected at least one digit in exponent", lo);
        }
      }
    } else if (c == 'e' || c == 'E') {
      is_float = true;
      ++j;
      if (at(j) == '+' || at(j) == '-') ++j;
      if (!eat_dec(j)) return fail("expected at least one digit in exponent", lo);
    }
  }
  // Floats in other bases are rejected; for example "0x1.5" reaches here with base 16. For hex,
  // 'e' is a hex digit, so only a dot can make it a float.
  if (is_float && base != 10) {
    return fail(base == 16  ? "hexadecimal float literal is not supported"
                : base == 8 ? "octal float literal is not supported"
                            : "binary float literal is not supported",
                lo);
  }
  j = eat_suffix(j);
  push(TokKind::Literal, lo, j, is_float ? LitKind::Float : LitKind::Int);
  end = j;
  return true;
}

// `body_lo` is just past the opening quote.
bool Lexer::lex_quoted(std::size_t body_lo, char quote, LitKind kind, std::size_t tok_lo,
                       std::size_t& end) {
  // The scan only finds the closing quote, jumping two bytes at each backslash so an escaped quote
  // does not end the literal; validation of the body is left to check_quoted_body.
  std::size_t j = body_lo;
  for (;;) {
    if (j >= s_.size())
      return fail(
          quote == '"' ? "unterminated double quote string" : "unterminated character literal",
          tok_lo);
    char c = s_[j];
    if (c == quote) break;
    if (c == '\\') {
      j += 2;
      continue;
    }
    ++j;
  }
  std::uint32_t off = 0;
  std::string err = check_quoted_body(s_.substr(body_lo, j - body_lo), kind, false, off);
  // The validator's offset is relative to the body, so it is rebased onto the source.
  if (!err.empty()) return fail(err, body_lo + off);
  // Skips the closing quote before taking any suffix.
  j = eat_suffix(j + 1);
  push(TokKind::Literal, tok_lo, j, kind);
  end = j;
  return true;
}

// `hash_lo` is at the first '#' or the opening quote after the `r`.
bool Lexer::lex_raw_string(std::size_t hash_lo, LitKind kind, std::size_t tok_lo,
                           std::size_t& end) {
  std::size_t j = hash_lo;
  std::size_t hashes = 0;
  while (at(j) == '#') ++hashes, ++j;
  if (at(j) != '"')
    return fail("found invalid character; only `#` is allowed in raw string delimitation", j);
  if (hashes > 255)
    return fail("too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols",
                tok_lo);
  std::size_t body_lo = ++j;
  for (;;) {
    // Tries each later double quote in turn; for r##"a"#b"## the quote before "#b" has only one
    // '#', so the search resumes and ends at the final quote.
    std::size_t q = s_.find('"', j);
    if (q == std::string_view::npos) return fail("unterminated raw string", tok_lo);
    std::size_t k = q + 1;
    std::size_t n = 0;
    while (n < hashes && at(k) == '#') ++n, ++k;
    if (n == hashes) {
      std::uint32_t off = 0;
      std::string err = check_quoted_body(s_.substr(body_lo, q - body_lo), kind, true, off);
      if (!err.empty()) return fail(err, body_lo + off);
      k = eat_suffix(k);
      // Raw literals are flagged raw so consumers know the body holds no escapes.
      push(TokKind::Literal, tok_lo, k, kind, true);
      end = k;
      return true;
    }
    j = q + 1;
  }
}

// At a `'`: a lifetime or a char literal.
bool Lexer::lex_quote_start(std::size_t i, std::size_t& end) {
  int len1;
  std::int32_t first = cp_at(i + 1, len1);
  bool can_be_lifetime;
  int l;
  // A single code point directly followed by a quote, as in 'a', is always a char literal, even
  // when that code point could start a lifetime.
  if (first >= 0 && at(i + 1 + len1) == '\'') {
    can_be_lifetime = false;
  } else {
    // Otherwise a quote followed by an identifier start or a digit is treated as a possible
    // lifetime.
    can_be_lifetime = ident_start_at(i + 1, l) || is_digit(at(i + 1));
  }
  if (!can_be_lifetime) {
    // A char literal; find its end the way rustc's lexer does.
    std::size_t j = i + 1;
    // Single non-backslash code point fast path; otherwise scan to the closing quote, skipping
    // escaped pairs.
    if (first >= 0 && first != '\\' && at(i + 1 + len1) == '\'') {
      j = i + 1 + len1;
    } else {
      for (;;) {
        if (j >= s_.size()) return fail("unterminated character literal", i);
        char c = s_[j];
        if (c == '\'') break;
        // A '/' or a newline not immediately followed by the closing quote ends the scan as
        // unterminated, so a stray quote cannot swallow following lines or comments.
        if (c == '/') return fail("unterminated character literal", i);
        if (c == '\n' && at(j + 1) != '\'') return fail("unterminated character literal", i);
        if (c == '\\') {
          j += 2;
          continue;
        }
        ++j;
      }
    }
    std::uint32_t off = 0;
    std::string err = check_quoted_body(s_.substr(i + 1, j - i - 1), LitKind::Char, false, off);
    if (!err.empty()) return fail(err, i + 1 + off);
    j = eat_suffix(j + 1);
    push(TokKind::Literal, i, j, LitKind::Char);
    end = j;
    return true;
  }
  // 'r#name is a raw lifetime; the listed reserved names are rejected.
  if (at(i + 1) == 'r' && at(i + 2) == '#' && ident_start_at(i + 3, l)) {
    std::size_t j = eat_ident_continue(i + 3 + l);
    std::string_view name = s_.substr(i + 3, j - i - 3);
    if (name == "_" || name == "self" || name == "Self" || name == "super" || name == "crate" ||
        name == "static")
      return fail("lifetime name cannot be a raw lifetime", i);
    push(TokKind::Lifetime, i, j, LitKind::Int, true);
    end = j;
    return true;
  }
  bool starts_with_number = is_digit(at(i + 1));
  // Lifetime names starting with a digit are consumed too, so a closing quote can still make them
  // a char literal such as '1a'.
  std::size_t j = eat_ident_continue(i + 1 + (starts_with_number ? 1 : l));
  if (at(j) == '\'') {
    // 'ab' : a char literal with more than one character.
    std::uint32_t off = 0;
    std::string err = check_quoted_body(s_.substr(i + 1, j - i - 1), LitKind::Char, false, off);
    if (!err.empty()) return fail(err, i + 1 + off);
    j = eat_suffix(j + 1);
    push(TokKind::Literal, i, j, LitKind::Char);
    end = j;
    return true;
  }
  // Only reached when no closing quote follows, so "'1a" without a closing quote reports a
  // lifetime error rather than an unterminated literal.
  if (starts_with_number) return fail("lifetimes cannot start with a number", i);
  push(TokKind::Lifetime, i, j);
  end = j;
  return true;
}

// Extends a punctuation kind by one more character, with Eof meaning no extension; chaining gives
// longest match, for example '<' then '<' gives Shl, then '=' gives ShlEq.
TokKind glue(TokKind k, char c) {
  switch (k) {
    case TokKind::Eq:
      return c == '=' ? TokKind::EqEq : c == '>' ? TokKind::FatArrow : TokKind::Eof;
    case TokKind::Lt:
      return c == '='   ? TokKind::Le
             : c == '<' ? TokKind::Shl
             : c == '-' ? TokKind::LArrow
                        : TokKind::Eof;
    case TokKind::Shl:
      return c == '=' ? TokKind::ShlEq : TokKind::Eof;
    case TokKind::Gt:
      return c == '=' ? TokKind::Ge : c == '>' ? TokKind::Shr : TokKind::Eof;
    case TokKind::Shr:
      return c == '=' ? TokKind::ShrEq : TokKind::Eof;
    case TokKind::Not:
      return c == '=' ? TokKind::Ne : TokKind::Eof;
    case TokKind::And:
      return c == '&' ? TokKind::AndAnd : c == '=' ? TokKind::AndEq : TokKind::Eof;
    case TokKind::Or:
      return c == '|' ? TokKind::OrOr : c == '=' ? TokKind::OrEq : TokKind::Eof;
    case TokKind::Minus:
      return c == '=' ? TokKind::MinusEq : c == '>' ? TokKind::RArrow : TokKind::Eof;
    case TokKind::Plus:
      return c == '=' ? TokKind::PlusEq : TokKind::Eof;
    case TokKind::Star:
      return c == '=' ? TokKind::StarEq : TokKind::Eof;
    case TokKind::Slash:
      return c == '=' ? TokKind::SlashEq : TokKind::Eof;
    case TokKind::Percent:
      return c == '=' ? TokKind::PercentEq : TokKind::Eof;
    case TokKind::Caret:
      return c == '=' ? TokKind::CaretEq : TokKind::Eof;
    case TokKind::Dot:
      return c == '.' ? TokKind::DotDot : TokKind::Eof;
    case TokKind::DotDot:
      return c == '.' ? TokKind::DotDotDot : c == '=' ? TokKind::DotDotEq : TokKind::Eof;
    case TokKind::Colon:
      return c == ':' ? TokKind::PathSep : TokKind::Eof;
    default:
      return TokKind::Eof;
  }
}

// Maps a lone ASCII punctuation byte to its kind, with Eof meaning the byte starts no token;
// delimiters and quotes are handled earlier in run.
TokKind single_punct(char c) {
  switch (c) {
    case '=':
      return TokKind::Eq;
    case '<':
      return TokKind::Lt;
    case '>':
      return TokKind::Gt;
    case '!':
      return TokKind::Not;
    case '~':
      return TokKind::Tilde;
    case '+':
      return TokKind::Plus;
    case '-':
      return TokKind::Minus;
    case '*':
      return TokKind::Star;
    case '/':
      return TokKind::Slash;
    case '%':
      return TokKind::Percent;
    case '^':
      return TokKind::Caret;
    case '&':
      return TokKind::And;
    case '|':
      return TokKind::Or;
    case '@':
      return TokKind::At;
    case '.':
      return TokKind::Dot;
    case ',':
      return TokKind::Comma;
    case ';':
      return TokKind::Semi;
    case ':':
      return TokKind::Colon;
    case '#':
      return TokKind::Pound;
    case '$':
      return TokKind::Dollar;
    case '?':
      return TokKind::Question;
    default:
      return TokKind::Eof;
  }
}

// The non-ASCII code points run treats as whitespace, in addition to the ASCII whitespace bytes it
// handles directly.
bool is_unicode_whitespace(std::int32_t cp) {
  return cp == 0x85 || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029;
}

void Lexer::run() {
  // Pre-sizes the token vector with a rough estimate of one token per four bytes.
  out_.tokens.reserve(s_.size() / 4 + 16);
  std::size_t i = 0;
  const std::size_t n = s_.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s_[i]);
    std::size_t end = i;
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\v':
      case '\f':
        ++i;
        last_was_token_ = false;
        continue;
      case '/':
        if (at(i + 1) == '/') {
          std::size_t e = s_.find('\n', i);
          if (e == std::string_view::npos) e = n;
          char d = at(i + 2);
          // "///" is an outer doc comment but "////" or more is plain; "//!" is inner.
          bool outer = d == '/' && at(i + 3) != '/';
          bool inner = d == '!';
          if (outer || inner) {
            std::size_t text_end = e;
            // A trailing CR of a CRLF line ending is excluded from the token span; any other CR in
            // the comment is an error.
            if (text_end > i && s_[text_end - 1] == '\r') --text_end;
            for (std::size_t k = i; k < text_end; ++k)
              if (s_[k] == '\r') {
                fail("bare CR not allowed in doc-comment", k);
                return;
              }
            // For doc comments the raw flag carries whether the comment is inner.
            push(TokKind::DocComment, i, text_end, LitKind::Int, inner);
          }
          last_was_token_ = false;
          i = e;
          continue;
        }
        if (at(i + 1) == '*') {
          if (!block_comment(i, end)) return;
          char d = at(i + 2);
          bool inner = d == '!';
          bool outer = d == '*' && at(i + 3) != '*' && end - i > 4;
          if (inner || outer) {
            for (std::size_t k = i; k < end; ++k)
              if (s_[k] == '\r' && at(k + 1) != '\n') {
                fail("bare CR not allowed in block doc-comment", k);
                return;
              }
            push(TokKind::DocComment, i, end, LitKind::Int, inner);
          }
          last_was_token_ = false;
          i = end;
          continue;
        }
        // A '/' that starts no comment is handled as punctuation below.
        break;
      case '(':
        if (!open(TokKind::OpenParen, i)) return;
        ++i;
        continue;
      case '[':
        if (!open(TokKind::OpenBracket, i)) return;
        ++i;
        continue;
      case '{':
        if (!open(TokKind::OpenBrace, i)) return;
        ++i;
        continue;
      case ')':
        if (!close(TokKind::CloseParen, i)) return;
        ++i;
        continue;
      case ']':
        if (!close(TokKind::CloseBracket, i)) return;
        ++i;
        continue;
      case '}':
        if (!close(TokKind::CloseBrace, i)) return;
        ++i;
        continue;
      case '"':
        if (!lex_quoted(i + 1, '"', LitKind::Str, i, end)) return;
        i = end;
        continue;
      case '\'':
        if (!lex_quote_start(i, end)) return;
        i = end;
        continue;
      // The b, c and r prefixes start byte, C-string and raw literals only when a quote or '#'
      // follows; otherwise they break out and lex as ordinary identifiers.
      case 'b':
        if (at(i + 1) == '"') {
          if (!lex_quoted(i + 2, '"', LitKind::ByteStr, i, end)) return;
          i = end;
          continue;
        }
        if (at(i + 1) == '\'') {
          if (!lex_quoted(i + 2, '\'', LitKind::Byte, i, end)) return;
          i = end;
          continue;
        }
        // "br" and "cr" are raw strings; hash_lo points at the '#' or quote after the 'r'.
        if (at(i + 1) == 'r' && (at(i + 2) == '"' || at(i + 2) == '#')) {
          if (!lex_raw_string(i + 2, LitKind::ByteStr, i, end)) return;
          i = end;
          continue;
        }
        break;
      case 'c':
        if (at(i + 1) == '"') {
          if (!lex_quoted(i + 2, '"', LitKind::CStr, i, end)) return;
          i = end;
          continue;
        }
        if (at(i + 1) == 'r' && (at(i + 2) == '"' || at(i + 2) == '#')) {
          if (!lex_raw_string(i + 2, LitKind::CStr, i, end)) return;
          i = end;
          continue;
        }
        break;
      case 'r':
        if (at(i + 1) == '"') {
          if (!lex_raw_string(i + 1, LitKind::Str, i, end)) return;
          i = end;
          continue;
        }
        // After "r#", an identifier start means a raw identifier such as r#match; anything else is
        // lexed as a raw string with hashes.
        if (at(i + 1) == '#') {
          int l;
          if (ident_start_at(i + 2, l)) {
            std::size_t e = eat_ident_continue(i + 2 + l);
            std::string_view name = s_.substr(i + 2, e - i - 2);
            // These names are rejected as raw identifiers; "static" is allowed here, unlike raw
            // lifetimes.
            if (name == "_" || name == "self" || name == "Self" || name == "super" ||
                name == "crate") {
              fail("`" + std::string(name) + "` cannot be a raw identifier", i);
              return;
            }
            push(TokKind::Ident, i, e, LitKind::Int, true);
            i = e;
            continue;
          }
          if (!lex_raw_string(i + 1, LitKind::Str, i, end)) return;
          i = end;
          continue;
        }
        break;
      default:
        break;
    }
    if (c < 0x80) {
      if (is_ascii_ident_start(c)) {
        std::size_t e = eat_ident_continue(i + 1);
        push(TokKind::Ident, i, e);
        i = e;
        continue;
      }
      if (is_digit(static_cast<char>(c))) {
        if (!lex_number(i, end)) return;
        i = end;
        continue;
      }
      TokKind k = single_punct(static_cast<char>(c));
      if (k == TokKind::Eof) {
        fail("unknown start of token", i);
        return;
      }
      std::size_t e = i + 1;
      // Greedily glues following bytes while glue accepts them, so "..=" becomes one DotDotEq
      // token and "->" one RArrow.
      for (;;) {
        if (e >= n) break;
        char d = s_[e];
        // `/` followed by `/` or `*` opens a comment, never a glued token.
        if (d == '/' && (at(e + 1) == '/' || at(e + 1) == '*')) break;
        TokKind g = glue(k, d);
        if (g == TokKind::Eof) break;
        k = g;
        ++e;
      }
      push(k, i, e);
      i = e;
      continue;
    }
    int len;
    std::int32_t cp = cp_at(i, len);
    if (cp < 0) {
      fail("invalid UTF-8", i);
      return;
    }
    // Non-ASCII whitespace also breaks jointness, just like ASCII whitespace.
    if (is_unicode_whitespace(cp)) {
      i += len;
      last_was_token_ = false;
      continue;
    }
    if (u_hasBinaryProperty(cp, UCHAR_XID_START)) {
      std::size_t e = eat_ident_continue(i + len);
      push(TokKind::Ident, i, e);
      i = e;
      continue;
    }
    // Any other non-ASCII code point, such as a symbol or emoji, cannot start a token.
    fail("unknown start of token", i);
    return;
  }
  if (!stack_.empty()) {
    // Reports the innermost unclosed opener, taken from the top of the stack.
    fail("this file contains an unclosed delimiter", out_.tokens[stack_.back()].lo);
    return;
  }
  // An empty Eof token at the end of text terminates every successful stream; partner is then
  // trimmed to match the token count.
  push(TokKind::Eof, n, n);
  out_.partner.resize(out_.tokens.size());
}

}  // namespace

// On any error the tokens and partner table are discarded, so callers get either a complete stream
// or only an error with its offset.
LexResult tokenize(std::string_view source, int max_depth) {
  LexResult r;
  Lexer(source, max_depth, r).run();
  if (!r.error.empty()) {
    r.tokens.clear();
    r.partner.clear();
  }
  return r;
}

// Returns how many leading bytes to drop: 3 for a UTF-8 byte-order mark, plus a first line
// starting "#!" unless it is an inner attribute such as "#![...]".
std::uint32_t dropped_prefix_len(std::string_view text) {
  std::uint32_t bom = 0;
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    bom = 3;
  std::string_view t = text.substr(bom);
  // Without "#!" only the byte-order mark, if any, is dropped.
  if (t.size() < 2 || t[0] != '#' || t[1] != '!') return bom;
  // Skip whitespace and ordinary comments after "#!"; a "[" there starts an
  // inner attribute, which keeps the line.
  std::size_t i = 2;
  while (i < t.size()) {
    char c = t[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      ++i;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      // A doc comment stops the skip, so the "#!" line is dropped, not treated as an attribute.
      bool doc = (i + 2 < t.size() && t[i + 2] == '!') ||
                 (i + 2 < t.size() && t[i + 2] == '/' && !(i + 3 < t.size() && t[i + 3] == '/'));
      if (doc) break;
      std::size_t e = t.find('\n', i);
      i = e == std::string_view::npos ? t.size() : e;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      bool doc = (i + 2 < t.size() && t[i + 2] == '!') ||
                 (i + 2 < t.size() && t[i + 2] == '*' && !(i + 3 < t.size() && t[i + 3] == '*') &&
                  !(i + 3 < t.size() && t[i + 3] == '/'));
      if (doc) break;
      int depth = 0;
      std::size_t j = i;
      while (j < t.size()) {
        if (t[j] == '/' && j + 1 < t.size() && t[j + 1] == '*') {
          ++depth;
          j += 2;
        } else if (t[j] == '*' && j + 1 < t.size() && t[j + 1] == '/') {
          j += 2;
          if (--depth == 0) break;
        } else {
          ++j;
        }
      }
      // An unterminated block comment leaves i at the end, so the "#!" line is dropped.
      i = j;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      // Unicode whitespace (U+0085, U+200E/F, U+2028/9) is skipped too.
      UChar32 cp;
      std::int32_t off = static_cast<std::int32_t>(i);
      U8_NEXT(t.data(), off, static_cast<std::int32_t>(t.size()), cp);
      // A non-whitespace or malformed code point ends the skip.
      if (!is_unicode_whitespace(cp)) break;
      i = static_cast<std::size_t>(off);
    } else {
      break;
    }
  }
  // A '[' after the skipped whitespace and comments marks an inner attribute, so no line is
  // dropped.
  if (i < t.size() && t[i] == '[') return bom;
  std::size_t e = t.find('\n');
  std::size_t line = e == std::string_view::npos ? t.size() : e;
  // The newline and a CR just before it are kept; for a byte-order mark followed by "#!x\r\nfn"
  // this returns 3 + 3 = 6.
  if (e != std::string_view::npos && line > 0 && t[line - 1] == '\r') --line;
  return bom + static_cast<std::uint32_t>(line);
}

}  // namespace rs_canon

// Python tokenizer producing the token stream of CPython 3.12+: INDENT and
// DEDENT with CPython's tab rules, f-strings and t-strings split into
// FSTRING_START / FSTRING_MIDDLE / FSTRING_END with their replacement fields
// tokenized in place, implicit line joining inside brackets, explicit joining
// with a backslash, and \n, \r\n or a lone \r as line ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace py_canon {

enum class TokType : std::uint8_t {
  EndMarker,
  Name,
  Number,
  String,
  Newline,
  Indent,
  Dedent,
  Op,
  FStringStart,   // prefix and opening quote of an f-string or t-string
  FStringMiddle,  // literal text (raw source, escapes undecoded)
  FStringEnd,     // closing quote
};

// Operator and delimiter tokens.
enum class Op : std::uint8_t {
  None,
  LPar,
  RPar,
  LSqb,
  RSqb,
  Colon,
  Comma,
  Semi,
  Plus,
  Minus,
  Star,
  Slash,
  VBar,
  Amper,
  Less,
  Greater,
  Equal,
  Dot,
  Percent,
  LBrace,
  RBrace,
  EqEqual,
  NotEqual,
  LessEqual,
  GreaterEqual,
  Tilde,
  Circumflex,
  LeftShift,
  RightShift,
  DoubleStar,
  PlusEqual,
  MinEqual,
  StarEqual,
  SlashEqual,
  PercentEqual,
  AmperEqual,
  VBarEqual,
  CircumflexEqual,
  LeftShiftEqual,
  RightShiftEqual,
  DoubleStarEqual,
  DoubleSlash,
  DoubleSlashEqual,
  At,
  AtEqual,
  RArrow,
  Ellipsis,
  ColonEqual,
  Exclamation
};

// Reserved words, recognised on NAME tokens. Soft keywords (match, case,
// type, _) stay names.
enum class Kw : std::uint8_t {
  None,
  False_,
  None_,
  True_,
  And,
  As,
  Assert,
  Async,
  Await,
  Break,
  Class,
  Continue,
  Def,
  Del,
  Elif,
  Else,
  Except,
  Finally,
  For,
  From,
  Global,
  If,
  Import,
  In,
  Is,
  Lambda,
  Nonlocal,
  Not,
  Or,
  Pass,
  Raise,
  Return,
  Try,
  While,
  With,
  Yield
};

struct Token {
  TokType type = TokType::EndMarker;
  Op op = Op::None;
  Kw kw = Kw::None;
  // For FStringStart: the f-string nesting is known from the stream; these
  // flags describe the literal's prefix.
  bool fs_raw = false;
  bool fs_template = false;
  std::uint32_t start = 0;  // byte offsets into the source
  std::uint32_t end = 0;
};

struct TokenizeResult {
  std::vector<Token> tokens;  // ends with EndMarker when ok
  bool ok = false;
  std::string error;  // message when !ok
  std::uint32_t error_offset = 0;
};

// Tokenizes a whole module. The source must be valid UTF-8 without NUL
// bytes; a leading UTF-8 BOM is skipped.
TokenizeResult tokenize(std::string_view source);

// Whether the NAME token text needs NFKC normalisation (holds non-ASCII).
bool needs_normalisation(std::string_view name);

}  // namespace py_canon

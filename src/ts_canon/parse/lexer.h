// The TypeScript tokenizer. It scans one token at a time on demand, as the
// parser asks: whether `/` starts a regular expression, whether `>` joins
// into `>>`/`>=`, where a template continues after `}` and how JSX text is
// split depend on the grammar, so the parser re-scans in those places.
// Tokens are spans of the text; nothing is copied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"

namespace ts_canon {

enum class Tok : std::uint8_t {
  EndOfFile,
  Name,  // identifier or keyword; see `Kw`
  PrivateName,
  String,
  Number,
  BigInt,
  Regex,
  NoSubstTemplate,  // `...`
  TemplateHead,     // `...${
  TemplateMiddle,   // }...${
  TemplateTail,     // }...`
  JsxText,
  // Punctuation
  LBrace,
  RBrace,
  LParen,
  RParen,
  LBracket,
  RBracket,
  Dot,
  DotDotDot,
  Semicolon,
  Comma,
  Less,
  Greater,
  LessEq,
  GreaterEq,
  EqEq,
  NotEq,
  EqEqEq,
  NotEqEq,
  Arrow,
  Plus,
  Minus,
  Star,
  StarStar,
  Slash,
  Percent,
  PlusPlus,
  MinusMinus,
  LessLess,
  GreaterGreater,
  GreaterGreaterGreater,
  Amp,
  Bar,
  Caret,
  Bang,
  Tilde,
  AmpAmp,
  BarBar,
  Question,
  QuestionQuestion,
  QuestionDot,
  Colon,
  At,
  Hash,
  Eq,
  PlusEq,
  MinusEq,
  StarEq,
  StarStarEq,
  SlashEq,
  PercentEq,
  LessLessEq,
  GreaterGreaterEq,
  GreaterGreaterGreaterEq,
  AmpEq,
  BarEq,
  CaretEq,
  AmpAmpEq,
  BarBarEq,
  QuestionQuestionEq,
  LessSlash,  // `</` in JSX children
};

// Keywords and contextual keywords. Everything up to `LastReserved` can
// never be an identifier.
enum class Kw : std::uint8_t {
  None,
  Break,
  Case,
  Catch,
  Class,
  Const,
  Continue,
  Debugger,
  Default,
  Delete,
  Do,
  Else,
  Enum,
  Export,
  Extends,
  False,
  Finally,
  For,
  Function,
  If,
  Import,
  In,
  Instanceof,
  New,
  Null,
  Return,
  Super,
  Switch,
  This,
  Throw,
  True,
  Try,
  Typeof,
  Var,
  Void,
  While,
  With,
  // A reserved word spelled with \u escapes: a property name, but neither a
  // keyword nor an identifier.
  EscapedReserved,
  LastReserved = EscapedReserved,
  // Strict-mode reserved words: identifiers as far as the parser goes.
  Implements,
  Interface,
  Let,
  Package,
  Private,
  Protected,
  Public,
  Static,
  Yield,
  // Contextual keywords.
  Abstract,
  Accessor,
  As,
  Asserts,
  Assert,
  Any,
  Async,
  Await,
  Bigint,
  Boolean,
  Constructor,
  Declare,
  Defer,
  Get,
  Infer,
  Intrinsic,
  Is,
  Keyof,
  Module,
  Namespace,
  Never,
  Out,
  Readonly,
  Require,
  Number,
  Object,
  Satisfies,
  Set,
  String,
  Symbol,
  Type,
  Undefined,
  Unique,
  Unknown,
  Using,
  From,
  Global,
  Of,
  Override,
};

struct Token {
  Tok kind = Tok::EndOfFile;
  Kw kw = Kw::None;
  bool newline_before = false;
  bool escaped = false;         // an identifier spelled with \u escapes, or a string with escapes
  bool invalid_escape = false;  // a template piece with an invalid escape
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Thrown on the first syntax error; the parse gives up.
struct SyntaxError {
  std::uint32_t pos;
  std::string message;
};

class Lexer {
 public:
  struct State {
    std::uint32_t pos;
    std::uint32_t prev_end;
    Token tok;
  };

  explicit Lexer(std::string_view text);

  const Token& tok() const { return tok_; }
  std::string_view text() const { return text_; }
  std::string_view token_text() const { return text_.substr(tok_.start, tok_.end - tok_.start); }
  std::uint32_t prev_end() const { return prev_end_; }

  // Consumes the current token and scans the next one.
  void next();

  State save() const { return {pos_, prev_end_, tok_}; }
  void restore(const State& s) {
    pos_ = s.pos;
    prev_end_ = s.prev_end;
    tok_ = s.tok;
  }

  // Re-scans a `/` or `/=` token as a regular expression.
  void rescan_slash();
  // Re-scans `>` into `>>`, `>=`, `>>>=`, ... when the characters follow.
  void rescan_greater();
  // Splits `<<` or `<<=` into `<` (type arguments).
  void rescan_less();
  // Re-scans the `}` token as the middle or tail of a template.
  void rescan_template_continuation();
  // JSX children: consumes the current token and scans text up to `{` or
  // `<` (or `</`) right after it; or re-scans from the end of the previous
  // token.
  void next_jsx_child();
  void rescan_jsx_child();
  // JSX: extends the current name token over `-` (tag and attribute names).
  void scan_jsx_identifier();
  // JSX: scans an attribute value string (no escapes) after `=`.
  void scan_jsx_attribute_value();

 private:
  void scan();
  void skip_trivia();
  void scan_identifier_rest(std::uint32_t start, bool escaped_start);
  void scan_number();
  void scan_string(char quote);
  void scan_template(bool head);
  void scan_jsx_child();
  [[noreturn]] void error(std::uint32_t pos, const char* message) const;

  std::string_view text_;
  std::uint32_t pos_ = 0;
  std::uint32_t prev_end_ = 0;
  Token tok_;
};

// Keyword of an identifier text (Kw::None for plain names).
Kw keyword_of(std::string_view name);

// Decodes a code point at `i` (advancing it); invalid UTF-8 gives U+FFFD.
char32_t decode_utf8(std::string_view s, std::uint32_t& i);
using quorvel::core::append_utf8;
bool is_id_start(char32_t c);
bool is_id_part(char32_t c);

}  // namespace ts_canon

#include "rs_canon/parse/parser.h"

#include <unicode/utf8.h>

#include "rs_canon/parse/lexer.h"
#include "rs_canon/parse/literals.h"
#include "rs_canon/parse/parser_impl.h"

namespace rs_canon {

namespace detail {

Kw keyword_of(std::string_view t) {
  switch (t.size()) {
    case 1:
      if (t == "_") return Kw::Underscore;
      break;
    case 2:
      if (t == "as") return Kw::As;
      if (t == "fn") return Kw::Fn;
      if (t == "if") return Kw::If;
      if (t == "in") return Kw::In;
      if (t == "do") return Kw::Do;
      break;
    case 3:
      if (t == "for") return Kw::For;
      if (t == "let") return Kw::Let;
      if (t == "mod") return Kw::Mod;
      if (t == "mut") return Kw::Mut;
      if (t == "pub") return Kw::Pub;
      if (t == "ref") return Kw::Ref;
      if (t == "use") return Kw::Use;
      if (t == "box") return Kw::Box;
      if (t == "dyn") return Kw::Dyn;
      if (t == "try") return Kw::Try;
      if (t == "gen") return Kw::Gen;
      if (t == "raw") return Kw::Raw;
      break;
    case 4:
      if (t == "else") return Kw::Else;
      if (t == "enum") return Kw::Enum;
      if (t == "impl") return Kw::Impl;
      if (t == "loop") return Kw::Loop;
      if (t == "move") return Kw::Move;
      if (t == "self") return Kw::SelfLower;
      if (t == "Self") return Kw::SelfUpper;
      if (t == "true") return Kw::True;
      if (t == "type") return Kw::Type;
      if (t == "auto") return Kw::Auto;
      if (t == "priv") return Kw::Priv;
      if (t == "safe") return Kw::Safe;
      break;
    case 5:
      if (t == "break") return Kw::Break;
      if (t == "const") return Kw::Const;
      if (t == "crate") return Kw::Crate;
      if (t == "false") return Kw::False;
      if (t == "match") return Kw::Match;
      if (t == "super") return Kw::Super;
      if (t == "trait") return Kw::Trait;
      if (t == "where") return Kw::Where;
      if (t == "while") return Kw::While;
      if (t == "async") return Kw::Async;
      if (t == "await") return Kw::Await;
      if (t == "final") return Kw::Final;
      if (t == "macro") return Kw::Macro;
      if (t == "union") return Kw::Union;
      if (t == "yield") return Kw::Yield;
      break;
    case 6:
      if (t == "extern") return Kw::Extern;
      if (t == "return") return Kw::Return;
      if (t == "static") return Kw::Static;
      if (t == "struct") return Kw::Struct;
      if (t == "unsafe") return Kw::Unsafe;
      if (t == "become") return Kw::Become;
      if (t == "typeof") return Kw::Typeof;
      break;
    case 7:
      if (t == "unsized") return Kw::Unsized;
      if (t == "virtual") return Kw::Virtual;
      if (t == "default") return Kw::Default;
      break;
    case 8:
      if (t == "continue") return Kw::Continue;
      if (t == "abstract") return Kw::Abstract;
      if (t == "override") return Kw::Override;
      break;
    case 11:
      if (t == "macro_rules") return Kw::MacroRules;
      break;
    default:
      break;
  }
  return Kw::None;
}

Parser::Parser(Tree& tree, const std::vector<std::uint32_t>& partner)
    : tree_(tree), arena_(tree.arena), src_(tree.source), toks_(tree.tokens), partner_(partner) {
  kw_.resize(toks_.size(), Kw::None);
  for (std::size_t i = 0; i < toks_.size(); ++i)
    if (toks_[i].kind == TokKind::Ident && !toks_[i].raw) kw_[i] = keyword_of(text_of(toks_[i]));
  cur_ = toks_[0];
}

void Parser::bump() {
  prev_hi_ = cur_.hi;
  prev_kind_ = cur_.kind;
  if (cur_.kind == TokKind::Eof) return;
  ++pos_;
  cur_ = toks_[pos_];
}

void Parser::fail(const std::string& msg) const {
  throw SyntaxError{msg, cur_.lo};
}
void Parser::fail_at(const std::string& msg, std::uint32_t offset) const {
  throw SyntaxError{msg, offset};
}

void Parser::expect(TokKind k, const char* what) {
  if (!eat(k)) fail(std::string("expected ") + what);
}
void Parser::expect_kw(Kw k, const char* what) {
  if (!eat_kw(k)) fail(std::string("expected `") + what + "`");
}

// Breaking a glued token: the current token keeps its tail.
bool Parser::check_gt() const {
  switch (cur_.kind) {
    case TokKind::Gt:
    case TokKind::Shr:
    case TokKind::Ge:
    case TokKind::ShrEq:
      return true;
    default:
      return false;
  }
}

bool Parser::eat_gt() {
  TokKind rest;
  switch (cur_.kind) {
    case TokKind::Gt:
      bump();
      return true;
    case TokKind::Shr:
      rest = TokKind::Gt;
      break;
    case TokKind::Ge:
      rest = TokKind::Eq;
      break;
    case TokKind::ShrEq:
      rest = TokKind::Ge;
      break;
    default:
      return false;
  }
  prev_hi_ = cur_.lo + 1;
  prev_kind_ = TokKind::Gt;
  cur_.lo += 1;
  cur_.kind = rest;
  return true;
}

bool Parser::eat_lt() {
  TokKind rest;
  switch (cur_.kind) {
    case TokKind::Lt:
      bump();
      return true;
    case TokKind::Shl:
      rest = TokKind::Lt;
      break;
    case TokKind::LArrow:
      rest = TokKind::Minus;
      break;
    case TokKind::Le:
      rest = TokKind::Eq;
      break;
    case TokKind::ShlEq:
      rest = TokKind::Le;
      break;
    default:
      return false;
  }
  prev_hi_ = cur_.lo + 1;
  prev_kind_ = TokKind::Lt;
  cur_.lo += 1;
  cur_.kind = rest;
  return true;
}

bool Parser::eat_and() {
  if (cur_.kind == TokKind::And) {
    bump();
    return true;
  }
  if (cur_.kind != TokKind::AndAnd) return false;
  prev_hi_ = cur_.lo + 1;
  prev_kind_ = TokKind::And;
  cur_.lo += 1;
  cur_.kind = TokKind::And;
  return true;
}

bool Parser::eat_or() {
  if (cur_.kind == TokKind::Or) {
    bump();
    return true;
  }
  if (cur_.kind != TokKind::OrOr) return false;
  prev_hi_ = cur_.lo + 1;
  prev_kind_ = TokKind::Or;
  cur_.lo += 1;
  cur_.kind = TokKind::Or;
  return true;
}

bool Parser::is_reserved(Kw k) const {
  switch (k) {
    case Kw::None:
    case Kw::Async:
    case Kw::Await:
    case Kw::Dyn:
    case Kw::Try:
    case Kw::Gen:
    case Kw::Union:
    case Kw::Auto:
    case Kw::Default:
    case Kw::Safe:
    case Kw::Raw:
    case Kw::MacroRules:
      return false;
    default:
      return true;
  }
}

bool Parser::is_ident() const {
  if (cur_.kind != TokKind::Ident) return false;
  if (cur_.raw) return true;
  return !is_reserved(kw_[pos_]);
}

bool Parser::is_path_segment_start() const {
  if (cur_.kind != TokKind::Ident) return false;
  if (cur_.raw) return true;
  Kw k = kw_[pos_];
  return !is_reserved(k) || k == Kw::SelfLower || k == Kw::SelfUpper || k == Kw::Super ||
         k == Kw::Crate;
}

Ident Parser::take_ident() {
  Ident id{text_of(cur_), Span{cur_.lo, cur_.hi}};
  bump();
  return id;
}

Ident Parser::parse_ident(const char* what) {
  if (!is_ident()) fail(std::string("expected ") + what);
  return take_ident();
}

Parser::DepthGuard::DepthGuard(Parser& parser) : p(parser) {
  if (++p.depth_ > kMaxNesting) p.fail("nesting too deep");
}

Lit Parser::lit_of(const Token& t) {
  Lit l;
  l.span = Span{t.lo, t.hi};
  std::string err = decode_literal(text_of(t), t.lit, t.raw, arena_, l);
  if (!err.empty()) fail_at(err, t.lo);
  return l;
}

Lit* Parser::make_lit(const Token& t) {
  Lit* l = make<Lit>();
  *l = lit_of(t);
  return l;
}

void Parser::parse_crate() {
  std::vector<Attribute> attrs;
  parse_inner_attrs(attrs);
  std::vector<Item*> items;
  parse_items_until(TokKind::Eof, items, ItemCtx::Module);
  tree_.crate.attrs = seq(attrs);
  tree_.crate.items = seq(items);
  tree_.crate.span = Span{0, static_cast<std::uint32_t>(src_.size())};
}

}  // namespace detail

namespace {

bool valid_utf8(std::string_view s) {
  std::int32_t i = 0;
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

ParseResult parse_file_diag(std::string_view text) {
  ParseResult r;
  if (!valid_utf8(text)) {
    r.error = "invalid UTF-8";
    return r;
  }
  std::uint32_t prefix = dropped_prefix_len(text);
  auto tree = std::make_unique<ast::Tree>();
  tree->prefix_len = prefix;
  tree->source.assign(text.substr(prefix));
  LexResult lex = tokenize(tree->source, kMaxNesting);
  if (!lex.error.empty()) {
    r.error = lex.error;
    r.error_offset = lex.error_offset + prefix;
    return r;
  }
  tree->tokens = std::move(lex.tokens);
  try {
    detail::Parser p(*tree, lex.partner);
    p.parse_crate();
  } catch (const detail::SyntaxError& e) {
    r.error = e.message;
    r.error_offset = e.offset + prefix;
    return r;
  }
  r.tree = std::move(tree);
  return r;
}

std::unique_ptr<ast::Tree> parse_file(std::string_view text) {
  return std::move(parse_file_diag(text).tree);
}

}  // namespace rs_canon

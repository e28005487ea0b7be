/*
 * Parses a whole file. parse_file_diag checks UTF-8, drops the prefix, tokenizes the rest and runs
 * detail::Parser over the tokens. It turns any SyntaxError thrown during parsing into a message
 * and an offset moved back into the text as read. The Parser keeps a cursor (`pos_`, `cur_`) over
 * the tokens, plus the end and kind of the last consumed token. `kw_` holds, for each token, the
 * keyword that a non-raw identifier spells, found once at construction. The eat_* helpers can
 * split a glued operator by consuming its first character and leaving the rest in `cur_`.
 */
#include "rs_canon/parse/parser.h"

#include <unicode/utf8.h>

#include <cstring>

#include "rs_canon/parse/lexer.h"
#include "rs_canon/parse/literals.h"
#include "rs_canon/parse/parser_impl.h"

namespace rs_canon {

namespace detail {

Kw keyword_of(std::string_view t) {
  // The longest keyword, macro_rules, has 11 characters, and empty text has no first letter to
  // switch on.
  if (t.size() < 1 || t.size() > 11) return Kw::None;
  struct Entry {
    std::string_view text;
    Kw kw;
  };
  // Keywords by first letter; most identifiers fail on the first compare.
  static constexpr Entry a[] = {{"as", Kw::As},
                                {"async", Kw::Async},
                                {"await", Kw::Await},
                                {"abstract", Kw::Abstract},
                                {"auto", Kw::Auto}};
  static constexpr Entry b[] = {{"break", Kw::Break}, {"box", Kw::Box}, {"become", Kw::Become}};
  static constexpr Entry c[] = {
      {"const", Kw::Const}, {"continue", Kw::Continue}, {"crate", Kw::Crate}};
  static constexpr Entry d[] = {{"dyn", Kw::Dyn}, {"do", Kw::Do}, {"default", Kw::Default}};
  static constexpr Entry e[] = {{"else", Kw::Else}, {"enum", Kw::Enum}, {"extern", Kw::Extern}};
  static constexpr Entry f[] = {
      {"fn", Kw::Fn}, {"for", Kw::For}, {"false", Kw::False}, {"final", Kw::Final}};
  static constexpr Entry g[] = {{"gen", Kw::Gen}};
  static constexpr Entry i[] = {{"if", Kw::If}, {"impl", Kw::Impl}, {"in", Kw::In}};
  static constexpr Entry l[] = {{"let", Kw::Let}, {"loop", Kw::Loop}};
  static constexpr Entry m[] = {{"mut", Kw::Mut},     {"match", Kw::Match},
                                {"mod", Kw::Mod},     {"move", Kw::Move},
                                {"macro", Kw::Macro}, {"macro_rules", Kw::MacroRules}};
  static constexpr Entry o[] = {{"override", Kw::Override}};
  static constexpr Entry p[] = {{"pub", Kw::Pub}, {"priv", Kw::Priv}};
  static constexpr Entry r[] = {{"ref", Kw::Ref}, {"return", Kw::Return}, {"raw", Kw::Raw}};
  static constexpr Entry s[] = {{"self", Kw::SelfLower},
                                {"struct", Kw::Struct},
                                {"static", Kw::Static},
                                {"super", Kw::Super},
                                {"safe", Kw::Safe}};
  static constexpr Entry S[] = {{"Self", Kw::SelfUpper}};
  static constexpr Entry tt[] = {{"type", Kw::Type},
                                 {"true", Kw::True},
                                 {"trait", Kw::Trait},
                                 {"try", Kw::Try},
                                 {"typeof", Kw::Typeof}};
  static constexpr Entry u[] = {
      {"use", Kw::Use}, {"unsafe", Kw::Unsafe}, {"union", Kw::Union}, {"unsized", Kw::Unsized}};
  static constexpr Entry v[] = {{"virtual", Kw::Virtual}};
  static constexpr Entry w[] = {{"where", Kw::Where}, {"while", Kw::While}};
  static constexpr Entry y[] = {{"yield", Kw::Yield}};
  auto find = [&](const Entry* begin, const Entry* end) {
    for (const Entry* it = begin; it != end; ++it)
      if (it->text == t) return it->kw;
    return Kw::None;
  };
#define RS_KW_CASE(ch, table) \
  case ch:                    \
    return find(std::begin(table), std::end(table));
  // Dispatch on the first letter; `_` alone is the underscore keyword, and a letter with no table
  // gives None.
  switch (t[0]) {
    case '_':
      return t.size() == 1 ? Kw::Underscore : Kw::None;
      RS_KW_CASE('a', a)
      RS_KW_CASE('b', b)
      RS_KW_CASE('c', c)
      RS_KW_CASE('d', d)
      RS_KW_CASE('e', e)
      RS_KW_CASE('f', f)
      RS_KW_CASE('g', g)
      RS_KW_CASE('i', i)
      RS_KW_CASE('l', l)
      RS_KW_CASE('m', m)
      RS_KW_CASE('o', o)
      RS_KW_CASE('p', p)
      RS_KW_CASE('r', r)
      RS_KW_CASE('s', s)
      RS_KW_CASE('S', S)
      RS_KW_CASE('t', tt)
      RS_KW_CASE('u', u)
      RS_KW_CASE('v', v)
      RS_KW_CASE('w', w)
      RS_KW_CASE('y', y)
    default:
      return Kw::None;
  }
#undef RS_KW_CASE
}

// The token list ends with an Eof token, so toks_[0] exists even for an empty file.
Parser::Parser(Tree& tree, const std::vector<std::uint32_t>& partner)
    : tree_(tree), arena_(tree.arena), src_(tree.source), toks_(tree.tokens), partner_(partner) {
  kw_.resize(toks_.size(), Kw::None);
  for (std::size_t i = 0; i < toks_.size(); ++i)
    if (toks_[i].kind == TokKind::Ident && !toks_[i].raw) kw_[i] = keyword_of(text_of(toks_[i]));
  cur_ = toks_[0];
}

// Records the consumed token's end and kind first; at Eof the cursor stays put, so pos_ never
// passes the last token and extra bumps do no harm.
void Parser::bump() {
  prev_hi_ = cur_.hi;
  prev_kind_ = cur_.kind;
  if (cur_.kind == TokKind::Eof) return;
  ++pos_;
  cur_ = toks_[pos_];
}

// Errors unwind to parse_file_diag's catch; the offset is the current token's start.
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
  // Any token that begins with `>` can close a generic list.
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

// Consumes one `>`. A glued token is narrowed in `cur_` instead: `>>=` becomes `>=` starting one
// byte later, and prev_hi_/prev_kind_ read as if a lone `>` had been eaten. pos_ stays, so the
// next bump skips the whole original token.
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

// The same for `<`: `<<` leaves `<`, `<-` leaves `-`, `<=` leaves `=`, and `<<=` leaves `<=`.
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

// Lets `&&` be consumed as two `&`, one call each.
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

// Lets `||` be consumed as two `|`, one call each.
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

// The listed keywords are not reserved and can still be identifiers, as can a plain identifier
// (None); any other keyword cannot.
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

// Path segments also accept self, Self, super and crate, which is_ident refuses.
bool Parser::is_path_segment_start() const {
  if (cur_.kind != TokKind::Ident) return false;
  if (cur_.raw) return true;
  Kw k = kw_[pos_];
  return !is_reserved(k) || k == Kw::SelfLower || k == Kw::SelfUpper || k == Kw::Super ||
         k == Kw::Crate;
}

// Takes the current token without checking it; callers check first.
Ident Parser::take_ident() {
  Ident id{text_of(cur_), Span{cur_.lo, cur_.hi}};
  bump();
  return id;
}

Ident Parser::parse_ident(const char* what) {
  if (!is_ident()) fail(std::string("expected ") + what);
  return take_ident();
}

// Raises depth_ on entry and throws once it passes kMaxNesting.
Parser::DepthGuard::DepthGuard(Parser& parser) : p(parser) {
  if (++p.depth_ > kMaxNesting) p.fail("nesting too deep");
}

Lit Parser::lit_of(const Token& t) {
  Lit l;
  l.span = Span{t.lo, t.hi};
  // rustc checks suffixes and sizes only after parsing.
  decode_literal(text_of(t), t.lit, t.raw, arena_, l);
  return l;
}

Lit* Parser::make_lit(const Token& t) {
  // An ABI string: its suffix is a syntax error.
  Lit* l = make<Lit>();
  l->span = Span{t.lo, t.hi};
  // Here a decode error becomes a syntax error at the token's start.
  std::string err = decode_literal(text_of(t), t.lit, t.raw, arena_, *l);
  if (!err.empty()) fail_at(err, t.lo);
  return l;
}

void Parser::parse_crate() {
  std::vector<Attribute> attrs;
  // Inner attributes must come before any item.
  parse_inner_attrs(attrs);
  std::vector<Item*> items;
  parse_items_until(TokKind::Eof, items, ItemCtx::Module);
  tree_.crate.attrs = seq(attrs);
  tree_.crate.items = seq(items);
  // The crate span covers the whole text after the dropped prefix.
  tree_.crate.span = Span{0, static_cast<std::uint32_t>(src_.size())};
}

}  // namespace detail

namespace {

// Checks the whole text before lexing. An 8-byte word with no high bit set is all ASCII and
// skipped at once; otherwise bytes go one at a time, and U8_NEXT gives a negative value for a
// malformed sequence.
bool valid_utf8(std::string_view s) {
  std::int32_t i = 0;
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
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
  // Spans index the text after the prefix, so each error offset adds the prefix back; e.g. behind
  // a 3-byte byte-order mark, a lexer error at 10 is reported at 13.
  tree->source.assign(text.substr(prefix));
  // The same limit bounds delimiter depth in the tokenizer.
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
  // Keeps only the tree, which is null on any failure.
  return std::move(parse_file_diag(text).tree);
}

}  // namespace rs_canon

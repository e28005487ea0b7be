// Attributes (doc comments included) and visibilities.
#include "rs_canon/parse/parser_impl.h"

namespace rs_canon::detail {

// A doc comment token counts as outer only when its raw flag is clear; check_inner_attr accepts
// exactly the doc comments this rejects. Otherwise an outer attribute needs `#` directly followed
// by `[`, checked by lookahead without consuming anything.
bool Parser::check_outer_attr() const {
  if (cur_.kind == TokKind::DocComment) return !cur_.raw;
  return cur_.kind == TokKind::Pound && look_is(1, TokKind::OpenBracket);
}

// The inner form needs the three tokens `#`, `!`, `[` in a row, so `#!` without a bracket is not
// taken as an attribute.
bool Parser::check_inner_attr() const {
  if (cur_.kind == TokKind::DocComment) return cur_.raw;
  return cur_.kind == TokKind::Pound && look_is(1, TokKind::Not) &&
         look_is(2, TokKind::OpenBracket);
}

// Consumes consecutive outer attributes and stops at the first token that cannot start one. If
// there are none, `out` is left unchanged.
void Parser::parse_outer_attrs(std::vector<Attribute>& out) {
  while (check_outer_attr()) out.push_back(parse_attr(AttrStyle::Outer));
}

void Parser::parse_inner_attrs(std::vector<Attribute>& out) {
  while (check_inner_attr()) out.push_back(parse_attr(AttrStyle::Inner));
}

// The group is not parsed. It is skipped in one step: partner_ maps the opening token's index to
// its matching closer. For `(` at index 5 with `)` at 9, begin is 6 and end is 9, so the contents
// are the token range from begin up to end.
void Parser::parse_delim_tokens(Delim& delim, std::uint32_t& begin, std::uint32_t& end,
                                Span& span) {
  switch (cur_.kind) {
    case TokKind::OpenParen:
      delim = Delim::Paren;
      break;
    case TokKind::OpenBracket:
      delim = Delim::Bracket;
      break;
    case TokKind::OpenBrace:
      delim = Delim::Brace;
      break;
    default:
      fail("expected one of `(`, `[`, or `{`");
  }
  std::uint32_t lo = cur_.lo;
  begin = static_cast<std::uint32_t>(pos_ + 1);
  end = partner_[pos_];
  // cur_ is reloaded from toks_ because moving pos_ alone would leave cur_ describing the opening
  // token. bump then consumes the closer, so prev_hi_ ends the span at the closing delimiter.
  pos_ = end;
  cur_ = toks_[pos_];
  bump();
  span = Span{lo, prev_hi_};
}

Attribute Parser::parse_attr(AttrStyle style) {
  Attribute a;
  a.style = style;
  std::uint32_t lo = cur_.lo;
  if (cur_.kind == TokKind::DocComment) {
    a.kind = AttrKind::DocComment;
    std::string_view t = text_of(cur_);
    if (t[1] == '/') {
      a.comment_kind = CommentKind::Line;
      a.doc = t.substr(3);
    } else {
      a.comment_kind = CommentKind::Block;
      a.doc = t.substr(3, t.size() - 5);
    }
    bump();
    a.span = span_from(lo);
    return a;
  }
  // The marker tokens need no check here, because check_outer_attr or check_inner_attr already
  // matched them.
  bump();                                 // #
  if (style == AttrStyle::Inner) bump();  // !
  expect(TokKind::OpenBracket, "`[`");
  bool unsafe_wrapper = false;
  // `#[unsafe(path ...)]` consumes `unsafe` and `(`. Its closing `)` is then required before the
  // `]`.
  if (is_kw(Kw::Unsafe) && look_is(1, TokKind::OpenParen)) {
    bump();
    bump();
    unsafe_wrapper = true;
    a.unsafety = Safety::Unsafe;
  }
  a.path = parse_path(PathStyle::Mod);
  // A delimited argument group is stored as a token range. `= expr` is parsed as an expression.
  // With neither, args_kind keeps its default.
  if (check(TokKind::OpenParen) || check(TokKind::OpenBracket) || check(TokKind::OpenBrace)) {
    a.args_kind = AttrArgsKind::Delimited;
    Span s;
    parse_delim_tokens(a.delim, a.tok_begin, a.tok_end, s);
  } else if (eat(TokKind::Eq)) {
    a.args_kind = AttrArgsKind::Eq;
    a.value = parse_expr();
  }
  if (unsafe_wrapper) expect(TokKind::CloseParen, "`)`");
  expect(TokKind::CloseBracket, "`]`");
  a.span = span_from(lo);
  return a;
}

Visibility Parser::parse_visibility() {
  Visibility v;
  // With no `pub`, the visibility has an empty span at the current token and its kinds keep their
  // defaults.
  if (!is_kw(Kw::Pub)) {
    v.span = Span{cur_.lo, cur_.lo};
    return v;
  }
  std::uint32_t lo = cur_.lo;
  bump();
  v.kind = VisibilityKind::Public;
  if (check(TokKind::OpenParen)) {
    Kw k = look_kw(1);
    // `pub(crate)`, `pub(self)` and `pub(super)` need a non-raw keyword directly followed by `)`.
    // Any other `(` after `pub`, except `pub(in ...)`, is left for the caller and the visibility
    // stays plain Public.
    if ((k == Kw::Crate || k == Kw::SelfLower || k == Kw::Super) && !look(1).raw &&
        look_is(2, TokKind::CloseParen)) {
      // Only the `(` is consumed here, so the keyword itself becomes a one-segment path.
      bump();
      v.kind = VisibilityKind::Restricted;
      v.shorthand = true;
      v.path = parse_path(PathStyle::Mod);
      expect(TokKind::CloseParen, "`)`");
    } else if (k == Kw::In) {
      bump();
      bump();
      v.kind = VisibilityKind::Restricted;
      v.path = parse_path(PathStyle::Mod);
      expect(TokKind::CloseParen, "`)`");
    }
  }
  v.span = span_from(lo);
  return v;
}

}  // namespace rs_canon::detail

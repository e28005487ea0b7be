// Patterns.
#include "rs_canon/parse/parser_impl.h"

namespace rs_canon::detail {

// The span of a `PatOr` begins at the optional leading `|`, because `lo` is taken before it is
// eaten. A single alternative is returned unwrapped. `||` is one token and would never be read as
// two separators, so it is rejected both before and after the pattern.
Pat* Parser::parse_pat_top() {
  std::uint32_t lo = cur_.lo;
  if (check(TokKind::OrOr)) fail("unexpected `||` before pattern");
  eat(TokKind::Or);
  Pat* first = parse_pat_no_top();
  if (!check(TokKind::Or)) {
    if (check(TokKind::OrOr)) fail("unexpected token `||` in pattern");
    return first;
  }
  std::vector<Pat*> alts{first};
  while (eat(TokKind::Or)) alts.push_back(parse_pat_no_top());
  if (check(TokKind::OrOr)) fail("unexpected token `||` in pattern");
  auto* o = mk_pat<PatOr>(lo);
  o->alts = seq(alts);
  return o;
}

// Decides whether the token after a range separator starts an upper bound. `<` and `<<` start
// qualified paths, `::` starts global paths, and `const` counts only when `{` follows. In `[a,
// 0.., b]` the `,` makes this false, so `0..` stays half-open.
bool Parser::can_begin_pat_range_end() const {
  switch (cur_.kind) {
    case TokKind::Literal:
    case TokKind::Minus:
    case TokKind::PathSep:
    case TokKind::Lt:
    case TokKind::Shl:
      return true;
    case TokKind::Ident:
      if (is_kw(Kw::Const)) return look_is(1, TokKind::OpenBrace);
      return is_path_segment_start() || is_kw(Kw::True) || is_kw(Kw::False);
    default:
      return false;
  }
}

// A bound is a literal (with `-` handled by `parse_lit_expr`), a `const` block, or a plain or
// qualified path. Any other token ends in `parse_path`'s "expected identifier" failure.
Expr* Parser::parse_pat_range_bound() {
  std::uint32_t lo = cur_.lo;
  if (check(TokKind::Literal) || check(TokKind::Minus) || is_kw(Kw::True) || is_kw(Kw::False))
    return parse_lit_expr();
  if (is_kw(Kw::Const)) {
    bump();
    auto* c = make<ExprConstBlock>();
    c->kind = ExprKind::ConstBlock;
    c->block = parse_block(nullptr, BlockCheckMode::Default);
    c->span = span_from(lo);
    return c;
  }
  auto* p = make<ExprPath>();
  p->kind = ExprKind::Path;
  if (is_qpath_start())
    p->qself = parse_qpath(PathStyle::Expr, p->path);
  else
    p->path = parse_path(PathStyle::Expr);
  p->span = span_from(lo);
  return p;
}

// The separators of range patterns: `..=`, `...` and `..`.
static bool is_range_sep(TokKind k) {
  return k == TokKind::DotDot || k == TokKind::DotDotEq || k == TokKind::DotDotDot;
}

// The sub-pattern after `@` is a single alternative. In `x @ A | B`, the `| B` is therefore left
// to the enclosing `parse_pat_top` as a second alternative.
Pat* Parser::parse_pat_ident(std::uint32_t lo, bool by_ref, Mutability ref_mut, Mutability mutbl) {
  auto* p = make<PatIdent>();
  p->kind = PatKind::Ident;
  p->by_ref = by_ref;
  p->ref_mut = ref_mut;
  p->mutbl = mutbl;
  p->ident = parse_ident("identifier");
  if (eat(TokKind::At)) p->sub = parse_pat_no_top();
  p->span = span_from(lo);
  return p;
}

// The token after the path chooses the pattern. `!` makes a macro call (only without a qualified
// self), `(` a tuple struct, `{` a struct, and a range separator a range with the path as its
// start. Anything else leaves a plain path pattern.
Pat* Parser::finish_pat_path(std::uint32_t lo, QSelf* qself, Path path) {
  if (qself == nullptr && check(TokKind::Not)) {
    bump();
    auto* m = make<PatMacCall>();
    m->kind = PatKind::MacCall;
    m->mac = parse_mac_args(path, lo);
    m->span = span_from(lo);
    return m;
  }
  if (check(TokKind::OpenParen)) {
    bump();
    std::vector<Pat*> elems;
    // Each element goes through `parse_pat_top`, so it may be an or-pattern. A trailing comma is
    // accepted.
    while (!check(TokKind::CloseParen)) {
      elems.push_back(parse_pat_top());
      if (!eat(TokKind::Comma)) break;
    }
    expect(TokKind::CloseParen, "`)`");
    auto* t = mk_pat<PatTupleStruct>(lo);
    t->qself = qself;
    t->path = path;
    t->elems = seq(elems);
    return t;
  }
  if (check(TokKind::OpenBrace)) {
    bump();
    auto* s = make<PatStruct>();
    s->kind = PatKind::Struct;
    s->qself = qself;
    s->path = path;
    std::vector<PatField> fields;
    while (!check(TokKind::CloseBrace)) {
      std::uint32_t flo = cur_.lo;
      std::vector<Attribute> attrs;
      parse_outer_attrs(attrs);
      // `..` must be the last entry. Attributes written before it are kept as `rest_attrs`. Any
      // token other than `}` after it fails with the same message.
      if (check(TokKind::DotDot)) {
        bump();
        s->has_rest = true;
        s->rest_attrs = seq(attrs);
        if (!check(TokKind::CloseBrace)) fail("expected `}`, found `,`");
        break;
      }
      PatField f;
      f.attrs = seq(attrs);
      // An integer field name such as `0: x` serves tuple structs. A suffixed index such as `0u8`
      // is rejected, and the literal token itself is stored as the field's ident.
      if (check(TokKind::Literal) && cur_.lit == LitKind::Int) {
        if (!lit_of(cur_).suffix.empty()) fail("suffixes on a tuple index are invalid");
        f.ident = take_ident();
        expect(TokKind::Colon, "`:`");
        f.pat = parse_pat_top();
      } else if (is_ident() && look_is(1, TokKind::Colon)) {
        f.ident = take_ident();
        bump();
        f.pat = parse_pat_top();
      } else {
        // Shorthand: [box] [ref] [mut] ident
        std::uint32_t plo = cur_.lo;
        bool is_box = eat_kw(Kw::Box);
        bool by_ref = eat_kw(Kw::Ref);
        Mutability mutbl = eat_kw(Kw::Mut) ? Mutability::Mut : Mutability::Not;
        Mutability ref_mut = Mutability::Not;
        // In `ref mut x` the `mut` belongs to the reference, giving by_ref=true, ref_mut=Mut and
        // mutbl=Not.
        if (by_ref && mutbl == Mutability::Mut) ref_mut = Mutability::Mut, mutbl = Mutability::Not;
        auto* id = make<PatIdent>();
        id->kind = PatKind::Ident;
        id->by_ref = by_ref;
        id->ref_mut = ref_mut;
        id->mutbl = mutbl;
        id->ident = parse_ident("identifier");
        id->span = span_from(plo);
        f.ident = id->ident;
        f.is_shorthand = true;
        // `box` wraps the binding in a `PatBox` that spans from `box`. The field's name is still
        // the binding's identifier.
        if (is_box) {
          auto* b = mk_pat<PatBox>(plo);
          b->inner = id;
          f.pat = b;
        } else {
          f.pat = id;
        }
      }
      f.span = span_from(flo);
      fields.push_back(f);
      if (!eat(TokKind::Comma)) break;
    }
    expect(TokKind::CloseBrace, "`}`");
    s->fields = seq(fields);
    s->span = span_from(lo);
    return s;
  }
  // The parsed path becomes an `ExprPath` start, as in `A..=B`. An end may be left out only after
  // `..`. `..=` and `...` without an end fail.
  if (is_range_sep(cur_.kind)) {
    auto* start = make<ExprPath>();
    start->kind = ExprKind::Path;
    start->qself = qself;
    start->path = path;
    start->span = span_from(lo);
    TokKind k = cur_.kind;
    bump();
    auto* r = make<PatRange>();
    r->kind = PatKind::Range;
    r->start = start;
    r->end_kind = k == TokKind::DotDot     ? RangeEnd::Excluded
                  : k == TokKind::DotDotEq ? RangeEnd::Included
                                           : RangeEnd::IncludedDotDotDot;
    if (can_begin_pat_range_end())
      r->end = parse_pat_range_bound();
    else if (k != TokKind::DotDot)
      fail("inclusive range with no end");
    r->span = span_from(lo);
    return r;
  }
  auto* p = mk_pat<PatPath>(lo);
  p->qself = qself;
  p->path = path;
  return p;
}

// Reads one alternative, dispatching first on the token kind and then, for identifiers, on the
// keyword. Each call adds a nesting level through `DepthGuard`. `range_from_expr` turns a
// literal-like start into a `PatExpr`, unless a range separator follows, in which case it builds a
// `PatRange` the same way `finish_pat_path` does.
Pat* Parser::parse_pat_no_top() {
  if (quorvel::core::stack_room_low()) return on_fresh_stack([&] { return parse_pat_no_top(); });
  DepthGuard guard(*this);
  std::uint32_t lo = cur_.lo;
  auto range_from_expr = [&](Expr* start) -> Pat* {
    if (!is_range_sep(cur_.kind)) {
      auto* p = mk_pat<PatExpr>(lo);
      p->expr = start;
      return p;
    }
    TokKind k = cur_.kind;
    bump();
    auto* r = make<PatRange>();
    r->kind = PatKind::Range;
    r->start = start;
    r->end_kind = k == TokKind::DotDot     ? RangeEnd::Excluded
                  : k == TokKind::DotDotEq ? RangeEnd::Included
                                           : RangeEnd::IncludedDotDotDot;
    if (can_begin_pat_range_end())
      r->end = parse_pat_range_bound();
    else if (k != TokKind::DotDot)
      fail("inclusive range with no end");
    r->span = span_from(lo);
    return r;
  };
  switch (cur_.kind) {
    case TokKind::And:
    case TokKind::AndAnd: {
      // `eat_and` splits `&&`, so `&&x` is read as two nested `PatRef`s.
      eat_and();
      auto* r = make<PatRef>();
      r->kind = PatKind::Ref;
      if (eat_kw(Kw::Mut)) r->mutbl = Mutability::Mut;
      r->inner = parse_pat_no_top();
      // `&0..=9` is rejected only when the range has both bounds. `&(0..=9)` passes, since its
      // inner pattern is a `PatParen`.
      if (r->inner->kind == PatKind::Range && r->inner->as<PatRange>().start != nullptr &&
          r->inner->as<PatRange>().end != nullptr)
        fail("the range pattern here has ambiguous interpretation");
      r->span = span_from(lo);
      return r;
    }
    case TokKind::OpenParen: {
      bump();
      std::vector<Pat*> elems;
      bool trailing = false;
      while (!check(TokKind::CloseParen)) {
        elems.push_back(parse_pat_top());
        trailing = false;
        if (!eat(TokKind::Comma)) break;
        trailing = true;
      }
      expect(TokKind::CloseParen, "`)`");
      // `trailing` records whether the last element was followed by a comma. So `(p)` is a
      // `PatParen`, while `(p,)`, `()` and `(..)` are tuples.
      if (elems.size() == 1 && !trailing && elems[0]->kind != PatKind::Rest) {
        auto* p = mk_pat<PatParen>(lo);
        p->inner = elems[0];
        return p;
      }
      auto* t = mk_pat<PatTuple>(lo);
      t->elems = seq(elems);
      return t;
    }
    case TokKind::OpenBracket: {
      bump();
      std::vector<Pat*> elems;
      while (!check(TokKind::CloseBracket)) {
        elems.push_back(parse_pat_top());
        if (!eat(TokKind::Comma)) break;
      }
      expect(TokKind::CloseBracket, "`]`");
      auto* s = mk_pat<PatSlice>(lo);
      s->elems = seq(elems);
      return s;
    }
    case TokKind::DotDot:
    case TokKind::DotDotEq:
    case TokKind::DotDotDot: {
      TokKind k = cur_.kind;
      bump();
      // A bare `..` with no bound after it is a rest pattern, as in `[first, ..]`. `..5` and
      // `..=5` are ranges with only an end, and `...5` is rejected.
      if (k == TokKind::DotDot && !can_begin_pat_range_end()) return mk_pat<PatRest>(lo);
      if (k == TokKind::DotDotDot) fail("range-to patterns with `...` are not allowed");
      auto* r = make<PatRange>();
      r->kind = PatKind::Range;
      r->end_kind = k == TokKind::DotDot ? RangeEnd::Excluded : RangeEnd::Included;
      r->end = parse_pat_range_bound();
      r->span = span_from(lo);
      return r;
    }
    case TokKind::Minus:
    case TokKind::Literal:
      return range_from_expr(parse_lit_expr());
    case TokKind::Not:
      bump();
      return mk_pat<PatNever>(lo);
    case TokKind::Lt:
    case TokKind::Shl: {
      Path path;
      QSelf* q = parse_qpath(PathStyle::Expr, path);
      return finish_pat_path(lo, q, path);
    }
    case TokKind::PathSep:
      return finish_pat_path(lo, nullptr, parse_path(PathStyle::Expr));
    case TokKind::Ident:
      break;
    default:
      fail("expected pattern");
  }
  switch (kw()) {
    case Kw::Underscore:
      bump();
      return mk_pat<PatWild>(lo);
    case Kw::True:
    case Kw::False:
      return range_from_expr(parse_lit_expr());
    case Kw::Ref: {
      bump();
      Mutability m = eat_kw(Kw::Mut) ? Mutability::Mut : Mutability::Not;
      return parse_pat_ident(lo, true, m, Mutability::Not);
    }
    case Kw::Mut: {
      bump();
      if (is_kw(Kw::Ref)) fail("the order of `mut` and `ref` is incorrect");
      return parse_pat_ident(lo, false, Mutability::Not, Mutability::Mut);
    }
    case Kw::Box:
      // `box` followed by `::` or `!` is a path or macro named `box`, and is left to the path
      // branch below.
      if (!look_is(1, TokKind::PathSep) && !look_is(1, TokKind::Not)) {
        bump();
        auto* b = make<PatBox>();
        b->kind = PatKind::Box;
        b->inner = parse_pat_no_top();
        b->span = span_from(lo);
        return b;
      }
      break;
    case Kw::Const:
      // A `const { ... }` block may stand alone or start a range.
      if (look_is(1, TokKind::OpenBrace)) return range_from_expr(parse_pat_range_bound());
      break;
    default:
      break;
  }
  // A plain name is a binding unless the next token turns it into a path pattern: `(`, `{`, a
  // range separator, `::` or `!`. A lone `None` also becomes a `PatIdent`; nothing here tells
  // bindings from constants.
  if (is_ident()) {
    TokKind n = look(1).kind;
    bool ident_pat = n != TokKind::OpenParen && n != TokKind::OpenBrace &&
                     n != TokKind::DotDotDot && n != TokKind::DotDotEq && n != TokKind::DotDot &&
                     n != TokKind::PathSep && n != TokKind::Not;
    if (ident_pat && kw() != Kw::In)
      return parse_pat_ident(lo, false, Mutability::Not, Mutability::Not);
  }
  // This covers `Some(x)`, `S { .. }`, `a::B`, and names that are path keywords, such as `Self`.
  if (is_path_segment_start()) return finish_pat_path(lo, nullptr, parse_path(PathStyle::Expr));
  fail("expected pattern");
}

}  // namespace rs_canon::detail

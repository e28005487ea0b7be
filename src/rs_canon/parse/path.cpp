// Paths, qualified paths and generic arguments.
#include "rs_canon/parse/parser_impl.h"

namespace rs_canon::detail {

// A leading `::` sets `global` before any segment is read. The segments are gathered in a local
// vector and copied into the arena by `seq`. The span runs from the first token to the end of the
// last token consumed, so `::a::b` gives global=true and two segments.
Path Parser::parse_path(PathStyle style) {
  Path p;
  std::uint32_t lo = cur_.lo;
  p.global = eat(TokKind::PathSep);
  std::vector<PathSegment> segs;
  parse_path_segments(style, segs);
  p.segments = seq(segs);
  p.span = span_from(lo);
  return p;
}

// Each pass of the loop reads one segment, then decides whether a following `::` continues the
// path. Generic arguments depend on the style. Type paths take `<...>` or `(...)` directly.
// Expression paths take them only after `::`. Mod paths take none.
void Parser::parse_path_segments(PathStyle style, std::vector<PathSegment>& segs) {
  for (;;) {
    if (!is_path_segment_start()) fail("expected identifier");
    PathSegment s;
    s.ident = take_ident();
    if (style == PathStyle::Type) {
      // In type paths a `::` before `<`, `<<` or `(` is optional and is skipped, so `Vec::<u8>`
      // reads the same as `Vec<u8>`.
      if (check(TokKind::PathSep) && (look(1).kind == TokKind::Lt || look(1).kind == TokKind::Shl ||
                                      look(1).kind == TokKind::OpenParen)) {
        bump();
      }
      // `is_args_start` also accepts the glued `<<` and `<-`; `parse_generic_args_angle` splits
      // off the first `<` with `eat_lt`.
      if (is_args_start()) {
        s.args = parse_generic_args_angle();
      } else if (check(TokKind::OpenParen)) {
        s.args = parse_generic_args_paren();
      }
    } else if (style == PathStyle::Expr) {
      // In expression paths a bare `<` would be a comparison, so arguments are taken only in the
      // turbofish form, as in `a::<T>` or `f::(x)`.
      TokKind n = look(1).kind;
      if (check(TokKind::PathSep) && (n == TokKind::Lt || n == TokKind::Shl ||
                                      n == TokKind::LArrow || n == TokKind::OpenParen)) {
        bump();
        // `f::(x)` parses (rustc rejects parenthesized arguments only later).
        s.args =
            check(TokKind::OpenParen) ? parse_generic_args_paren() : parse_generic_args_angle();
      }
    }
    segs.push_back(s);
    // A `::` continues the path only if a segment can follow it. That means a raw identifier, a
    // non-reserved identifier, or one of the path keywords `self`, `Self`, `super` or `crate`.
    if (check(TokKind::PathSep)) {
      const Token& n = look(1);
      bool seg_next =
          n.kind == TokKind::Ident &&
          (n.raw || !is_reserved(look_kw(1)) || look_kw(1) == Kw::SelfLower ||
           look_kw(1) == Kw::SelfUpper || look_kw(1) == Kw::Super || look_kw(1) == Kw::Crate);
      if (seg_next) {
        bump();
        continue;
      }
      // The `::` stays current, so the use-tree parser that called this still sees it before its
      // `{` or `*`.
      if (style == PathStyle::Mod) return;  // `::{` and `::*` of use trees
      if (n.kind == TokKind::Ident) {
        // Stepping past `::` first makes the keyword the current token when `fail` is called.
        bump();
        fail("expected identifier, found keyword");
      }
      if (style == PathStyle::Expr && (n.kind == TokKind::Lt || n.kind == TokKind::Shl)) continue;
      // Any other token after `::` is an error, raised once `::` has been consumed.
      bump();
      fail("expected identifier");
    }
    return;
  }
}

// The caller must be at a token that begins with `<`. Each comma-separated argument is classified
// in turn as a lifetime, an associated-item constraint, a braced const, a literal const or a type.
// A trailing comma is accepted because the loop tests for `>` again before each argument. When
// stack room is low, the same call is rerun on a fresh stack.
GenericArgs* Parser::parse_generic_args_angle() {
  if (quorvel::core::stack_room_low())
    return on_fresh_stack([&] { return parse_generic_args_angle(); });
  GenericArgs* ga = make<GenericArgs>();
  std::uint32_t lo = cur_.lo;
  eat_lt();
  std::vector<AngleBracketedArg> args;
  // `check_gt` also accepts glued closers. In `Vec<Vec<u8>>`, the inner list's `eat_gt` splits
  // `>>` and leaves one `>` to close the outer list.
  while (!check_gt()) {
    AngleBracketedArg a;
    // A constraint's value follows its name. After `=` comes a const (block, literal, `-`, `true`
    // or `false`) or else a type. After `:` come bounds. Here a `-` alone is enough to pick the
    // literal branch.
    auto parse_constraint_value = [&](AssocItemConstraint* c) {
      if (eat(TokKind::Eq)) {
        c->is_equality = true;
        if (check(TokKind::OpenBrace) || check(TokKind::Literal) || check(TokKind::Minus) ||
            is_kw(Kw::True) || is_kw(Kw::False)) {
          if (check(TokKind::OpenBrace)) {
            std::uint32_t blo = cur_.lo;
            Block* b = parse_block(nullptr, BlockCheckMode::Default);
            auto* e = mk_expr<ExprBlock>(blo);
            e->block = b;
            c->expr = e;
          } else {
            c->expr = parse_lit_expr();
          }
        } else {
          c->ty = parse_ty();
        }
      } else {
        expect(TokKind::Colon, "`:` or `=`");
        // `A<B: C<D: ...>>` nests without passing through a type.
        DepthGuard guard(*this);
        std::vector<GenericBound> bounds;
        parse_bounds(bounds, true);
        c->bounds = seq(bounds);
      }
    };
    if (check(TokKind::Lifetime)) {
      a.arg.kind = GenericArgKind::Lifetime;
      a.arg.lifetime = take_ident();
    } else if (is_ident() && (look_is(1, TokKind::Eq) || look_is(1, TokKind::Colon))) {
      std::uint32_t clo = cur_.lo;
      auto* c = make<AssocItemConstraint>();
      c->ident = take_ident();
      parse_constraint_value(c);
      c->span = span_from(clo);
      a.is_constraint = true;
      a.constraint = c;
    } else if (check(TokKind::OpenBrace)) {
      std::uint32_t blo = cur_.lo;
      Block* b = parse_block(nullptr, BlockCheckMode::Default);
      auto* e = mk_expr<ExprBlock>(blo);
      e->block = b;
      a.arg.kind = GenericArgKind::Const;
      a.arg.expr = e;
    } else if (check(TokKind::Literal) || is_kw(Kw::True) || is_kw(Kw::False) ||
               (check(TokKind::Minus) && look_is(1, TokKind::Literal))) {
      a.arg.kind = GenericArgKind::Const;
      a.arg.expr = parse_lit_expr();
    } else {
      std::uint32_t tlo = cur_.lo;
      Ty* t = parse_ty();
      // A type followed by `=` or `:` is turned into a constraint, but only if it is a
      // one-segment, unqualified, non-global path. The segment's own arguments become `gen_args`,
      // so `Item<'a> = &'a u8` keeps its `<'a>`. The constraint's span starts at the type.
      if ((check(TokKind::Eq) || check(TokKind::Colon)) && t->kind == TyKind::Path &&
          t->as<TyPath>().qself == nullptr && t->as<TyPath>().path.segments.size() == 1 &&
          !t->as<TyPath>().path.global) {
        const PathSegment& s = t->as<TyPath>().path.segments[0];
        auto* c = make<AssocItemConstraint>();
        c->ident = s.ident;
        c->gen_args = s.args;
        parse_constraint_value(c);
        c->span = span_from(tlo);
        a.is_constraint = true;
        a.constraint = c;
      } else {
        a.arg.kind = GenericArgKind::Type;
        a.arg.ty = t;
      }
    }
    args.push_back(a);
    if (!eat(TokKind::Comma)) break;
  }
  // `eat_gt` consumes just one `>` from a glued closer, leaving the rest for enclosing lists.
  if (!eat_gt()) fail("expected `>`");
  ga->kind = GenericArgsKind::AngleBracketed;
  ga->args = seq(args);
  ga->span = span_from(lo);
  return ga;
}

// The current token must be `(`, because it is consumed without a check. `(..)` produces
// `ParenthesizedElided` with no inputs. Otherwise the inputs are types separated by commas, and an
// output is set only when `->` follows the `)`.
GenericArgs* Parser::parse_generic_args_paren() {
  GenericArgs* ga = make<GenericArgs>();
  std::uint32_t lo = cur_.lo;
  bump();  // (
  if (check(TokKind::DotDot) && look_is(1, TokKind::CloseParen)) {
    bump();
    bump();
    ga->kind = GenericArgsKind::ParenthesizedElided;
    ga->span = span_from(lo);
    return ga;
  }
  std::vector<Ty*> inputs;
  while (!check(TokKind::CloseParen)) {
    inputs.push_back(parse_ty());
    if (!eat(TokKind::Comma)) break;
  }
  expect(TokKind::CloseParen, "`)`");
  ga->kind = GenericArgsKind::Parenthesized;
  ga->inputs = seq(inputs);
  if (eat(TokKind::RArrow)) ga->output = parse_ret_ty();
  ga->span = span_from(lo);
  return ga;
}

// In `<T as Trait>::rest`, the trait's segments come first in `path` and `position` counts them.
// For example, `<Vec<u8> as IntoIterator>::Item` gives segments [IntoIterator, Item] with
// position=1. Without `as`, position is 0 and `global` stays false. `path_span` ends at the `>`. A
// `::` must follow, and the remaining segments are read in the caller's style.
QSelf* Parser::parse_qpath(PathStyle style, Path& path) {
  std::uint32_t lo = cur_.lo;
  eat_lt();
  auto* q = make<QSelf>();
  q->ty = parse_ty();
  std::vector<PathSegment> segs;
  bool global = false;
  if (eat_kw(Kw::As)) {
    Path tr = parse_path(PathStyle::Type);
    global = tr.global;
    for (const PathSegment& s : tr.segments) segs.push_back(s);
  }
  q->position = static_cast<std::uint32_t>(segs.size());
  if (!eat_gt()) fail("expected `>`");
  q->path_span = span_from(lo);
  expect(TokKind::PathSep, "`::`");
  parse_path_segments(style, segs);
  path.global = global;
  path.segments = seq(segs);
  path.span = span_from(lo);
  return q;
}

}  // namespace rs_canon::detail

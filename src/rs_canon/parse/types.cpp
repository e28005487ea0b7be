// Types, generic parameters, where clauses and bounds.
#include "rs_canon/parse/parser_impl.h"

namespace rs_canon::detail {

// Full type position: a following `+` may turn a path into a bare trait object such as `Trait +
// Send`, and `...` is rejected.
Ty* Parser::parse_ty() {
  return parse_ty_common(true, false);
}
// Used where a `+` after the type would be ambiguous, such as behind `&`, `*` or a fn-pointer
// `->`. Any `+` is left in the stream for the caller.
Ty* Parser::parse_ty_no_plus() {
  return parse_ty_common(false, false);
}
// Return types parse exactly like parse_ty_no_plus, so in `-> A + B` this call stops before the
// `+`.
Ty* Parser::parse_ret_ty() {
  return parse_ty_common(false, false);
}

// Only peeks at the current token and never consumes it. parse_bounds uses it as its stop test.
// `Lt` and `Shl` admit a qualified path that starts with `<` or `<<`, and `Not` admits a negative
// bound such as `!Trait`.
bool Parser::can_begin_bound() const {
  switch (cur_.kind) {
    case TokKind::Lifetime:
    case TokKind::Question:
    case TokKind::Tilde:
    case TokKind::OpenParen:
    case TokKind::PathSep:
    case TokKind::Lt:
    case TokKind::Shl:
    case TokKind::Not:
      return true;
    case TokKind::Ident: {
      // An identifier can start a bound when it can start a path segment or is one of the modifier
      // keywords `for`, `const`, `async` or `use`.
      Kw k = kw();
      return is_path_segment_start() || k == Kw::For || k == Kw::Const || k == Kw::Async ||
             k == Kw::Use;
    }
    default:
      return false;
  }
}

// Parses a `for<...>` binder and appends its parameters to out, so entries the caller already put
// in out stay at the front. A missing `<` or closing `>` raises fail.
void Parser::parse_for_binder(std::vector<GenericParam>& out) {
  expect_kw(Kw::For, "for");
  if (!check(TokKind::Lt)) fail("expected `<`");
  bump();
  parse_generic_params(out);
  if (!eat_gt()) fail("expected `>`");
}

// Tries these forms in order: a bare lifetime, a `use<...>` capture list, a parenthesised
// lifetime, and otherwise a trait reference. A trait reference may carry a binder, constness,
// asyncness and polarity before its path. The span starts at the first token, including an opening
// parenthesis.
GenericBound Parser::parse_bound() {
  GenericBound b;
  std::uint32_t lo = cur_.lo;
  if (check(TokKind::Lifetime)) {
    b.kind = GenericBoundKind::Outlives;
    b.lifetime = take_ident();
    b.span = span_from(lo);
    return b;
  }
  // `use` is taken as a capture list only when `<` directly follows it. Any other `use` goes on to
  // the trait-reference branch below.
  if (is_kw(Kw::Use) && look_is(1, TokKind::Lt)) {
    bump();
    bump();
    std::vector<Ident> args;
    // The loop admits an empty `use<>` and a trailing comma. For example, `use<'a, T,>` yields two
    // args, because check_gt ends the loop after the last comma.
    while (!check_gt()) {
      if (check(TokKind::Lifetime) || is_path_segment_start())
        args.push_back(take_ident());
      else
        fail("expected lifetime or type parameter");
      // Without a comma the list must end here, and eat_gt then demands the `>`.
      if (!eat(TokKind::Comma)) break;
    }
    if (!eat_gt()) fail("expected `>`");
    b.kind = GenericBoundKind::Use;
    b.use_args = seq(args);
    b.span = span_from(lo);
    return b;
  }
  // The parenthesis is eaten before the binder and the modifiers. So `(?Sized)` keeps parens on
  // the PolyTraitRef, and the matching `)` is expected after the path.
  bool parens = eat(TokKind::OpenParen);
  if (parens && check(TokKind::Lifetime)) {
    // `('a)` is accepted by the parser as an outlives bound.
    b.kind = GenericBoundKind::Outlives;
    b.lifetime = take_ident();
    expect(TokKind::CloseParen, "`)`");
    b.span = span_from(lo);
    return b;
  }
  auto* ptr = make<PolyTraitRef>();
  ptr->parens = parens;
  std::vector<GenericParam> binder;
  // A binder may come first, as in `for<'a> ?Tr`, or after the modifiers (see below).
  if (is_kw(Kw::For)) parse_for_binder(binder);
  ptr->bound_generic_params = seq(binder);
  // `~const` is recognised only when the tilde is directly followed by the `const` keyword. A
  // plain `const` gives Always.
  if (check(TokKind::Tilde) && look_kw(1) == Kw::Const) {
    bump();
    bump();
    ptr->constness = BoundConstness::Maybe;
  } else if (is_kw(Kw::Const)) {
    bump();
    ptr->constness = BoundConstness::Always;
  }
  // `async` followed by `::` is left as the start of the path instead of being read as a modifier.
  if (is_kw(Kw::Async) && !look_is(1, TokKind::PathSep)) {
    bump();
    ptr->asyncness = BoundAsyncness::Async;
  }
  // `?` and `!` are exclusive: at most one polarity token is taken.
  if (eat(TokKind::Question)) {
    ptr->polarity = BoundPolarity::Maybe;
  } else if (eat(TokKind::Not)) {
    ptr->polarity = BoundPolarity::Negative;
  }
  // A binder placed after the modifiers, as in `const for<'a> Tr<'a>`, is accepted only when none
  // came before. A second `for` after an earlier binder is left for parse_path.
  if (ptr->bound_generic_params.empty() && is_kw(Kw::For)) {
    parse_for_binder(binder);
    ptr->bound_generic_params = seq(binder);
  }
  ptr->trait_ref = parse_path(PathStyle::Type);
  if (parens) expect(TokKind::CloseParen, "`)`");
  ptr->span = span_from(lo);
  b.kind = GenericBoundKind::Trait;
  b.trait = ptr;
  b.span = ptr->span;
  return b;
}

// Appends bounds while the next token can begin one. With allow_plus false, at most one bound is
// read and any `+` stays in the stream. The list may stay empty. A dangling `+`, as in `T: Copy
// +`, ends the loop quietly because the next token fails can_begin_bound.
void Parser::parse_bounds(std::vector<GenericBound>& out, bool allow_plus) {
  for (;;) {
    if (!can_begin_bound()) break;
    out.push_back(parse_bound());
    if (!allow_plus || !eat(TokKind::Plus)) break;
  }
}

// Reads comma-separated lifetime, const and type parameters into out. It stops at the first token
// that starts none of them, so both an empty list and a trailing comma parse. The caller consumes
// the closing `>`.
void Parser::parse_generic_params(std::vector<GenericParam>& out) {
  for (;;) {
    GenericParam gp;
    std::uint32_t lo = cur_.lo;
    std::vector<Attribute> attrs;
    parse_outer_attrs(attrs);
    gp.attrs = seq(attrs);
    if (check(TokKind::Lifetime)) {
      gp.kind = GenericParamKind::Lifetime;
      gp.ident = take_ident();
      if (eat(TokKind::Colon)) {
        std::vector<GenericBound> bounds;
        // Lifetime parameters take only lifetime bounds. For example, `'a: 'b + 'c` yields two
        // Outlives bounds, while `'a:` with nothing after it yields an empty list.
        while (check(TokKind::Lifetime)) {
          GenericBound b;
          b.kind = GenericBoundKind::Outlives;
          // The span is captured before take_ident advances, so it covers exactly the lifetime
          // token.
          b.span = Span{cur_.lo, cur_.hi};
          b.lifetime = take_ident();
          bounds.push_back(b);
          if (!eat(TokKind::Plus)) break;
        }
        gp.bounds = seq(bounds);
      }
    } else if (is_kw(Kw::Const)) {
      bump();
      gp.kind = GenericParamKind::Const;
      gp.ident = parse_ident("identifier");
      expect(TokKind::Colon, "`:`");
      gp.ty = parse_ty();
      // A const default takes one of three forms: a braced block, a literal (including a leading
      // minus, `true` or `false`), or a path. Any other token after `=` is handed to parse_path.
      if (eat(TokKind::Eq)) {
        if (check(TokKind::OpenBrace)) {
          std::uint32_t blo = cur_.lo;
          Block* b = parse_block(nullptr, BlockCheckMode::Default);
          auto* e = mk_expr<ExprBlock>(blo);
          e->block = b;
          gp.default_expr = e;
        } else if (check(TokKind::Literal) || check(TokKind::Minus) || is_kw(Kw::True) ||
                   is_kw(Kw::False)) {
          gp.default_expr = parse_lit_expr();
        } else {
          std::uint32_t plo = cur_.lo;
          Path p = parse_path(PathStyle::Expr);
          auto* e = mk_expr<ExprPath>(plo);
          e->path = p;
          gp.default_expr = e;
        }
      }
    } else if (is_ident()) {
      gp.kind = GenericParamKind::Type;
      gp.ident = take_ident();
      if (eat(TokKind::Colon)) {
        std::vector<GenericBound> bounds;
        parse_bounds(bounds, true);
        gp.bounds = seq(bounds);
      }
      if (eat(TokKind::Eq)) gp.ty = parse_ty();
    } else {
      // Attributes that were read with no parameter after them are an error. Without attributes,
      // the list simply ends here.
      if (!attrs.empty()) fail("attribute without generic parameters");
      break;
    }
    gp.span = span_from(lo);
    out.push_back(gp);
    if (!eat(TokKind::Comma)) break;
  }
}

// With no `<`, returns empty Generics whose span has zero width at prev_hi_, the end of the
// previous token.
Generics Parser::parse_generics() {
  Generics g;
  if (!check(TokKind::Lt)) {
    g.span = Span{prev_hi_, prev_hi_};
    return g;
  }
  std::uint32_t lo = cur_.lo;
  bump();
  std::vector<GenericParam> params;
  parse_generic_params(params);
  if (!eat_gt()) fail("expected `>`");
  g.params = seq(params);
  g.span = span_from(lo);
  return g;
}

// Does nothing unless the current token is `where`. The predicate loop stops, like
// parse_generic_params, at a token that starts no predicate, so a trailing comma is accepted.
void Parser::parse_where_clause(WhereClause& wc) {
  if (!is_kw(Kw::Where)) return;
  std::uint32_t lo = cur_.lo;
  bump();
  wc.has_where_token = true;
  std::vector<WherePredicate> preds;
  for (;;) {
    WherePredicate wp;
    std::uint32_t plo = cur_.lo;
    std::vector<Attribute> attrs;
    parse_outer_attrs(attrs);
    wp.attrs = seq(attrs);
    // Region predicate such as `'a: 'b + 'c`. Unlike a lifetime generic parameter, the colon is
    // required here.
    if (check(TokKind::Lifetime)) {
      wp.kind = WherePredicateKind::Region;
      wp.lifetime = take_ident();
      expect(TokKind::Colon, "`:`");
      std::vector<GenericBound> bounds;
      while (check(TokKind::Lifetime)) {
        GenericBound b;
        b.kind = GenericBoundKind::Outlives;
        b.span = Span{cur_.lo, cur_.hi};
        b.lifetime = take_ident();
        bounds.push_back(b);
        if (!eat(TokKind::Plus)) break;
      }
      wp.bounds = seq(bounds);
    } else if (is_kw(Kw::For) || check(TokKind::OpenParen) || check(TokKind::OpenBracket) ||
               check(TokKind::And) || check(TokKind::AndAnd) || check(TokKind::Star) ||
               check(TokKind::Not) || check(TokKind::PathSep) || is_qpath_start() ||
               is_path_segment_start() || is_kw(Kw::Fn) || is_kw(Kw::Unsafe) || is_kw(Kw::Extern) ||
               is_kw(Kw::Impl) || is_kw(Kw::Dyn) || is_kw(Kw::Underscore)) {
      std::vector<GenericParam> binder;
      // `for` is read as a binder only when `<` follows it. Otherwise it is left to parse_ty.
      if (is_kw(Kw::For) && look_is(1, TokKind::Lt)) parse_for_binder(binder);
      wp.bound_generic_params = seq(binder);
      wp.bounded_ty = parse_ty();
      if (eat(TokKind::Colon)) {
        wp.kind = WherePredicateKind::Bound;
        std::vector<GenericBound> bounds;
        parse_bounds(bounds, true);
        wp.bounds = seq(bounds);
      } else if (eat(TokKind::Eq) || eat(TokKind::EqEq)) {
        wp.kind = WherePredicateKind::Eq;
        wp.rhs_ty = parse_ty();
      } else {
        fail("expected `:`");
      }
    } else {
      if (!attrs.empty()) fail("attribute without where predicate");
      break;
    }
    wp.span = span_from(plo);
    preds.push_back(wp);
    if (!eat(TokKind::Comma)) break;
  }
  wc.predicates = seq(preds);
  wc.span = span_from(lo);
}

// Parses a fn-pointer type from its qualifiers onward. lo is the start of the whole type, so a
// binder the caller already read, as in `for<'a> fn(&'a u8)`, falls inside the span.
TyFnPtr* Parser::parse_fn_ptr(std::uint32_t lo, std::vector<GenericParam> binder) {
  auto* f = make<TyFnPtr>();
  f->kind = TyKind::FnPtr;
  f->generic_params = seq(binder);
  if (eat_kw(Kw::Unsafe))
    f->safety = Safety::Unsafe;
  else if (is_kw(Kw::Safe) && look_kw(1) != Kw::None)
    bump(), f->safety = Safety::Safe;
  // A bare `extern` gives Implicit. A string literal after it, as in `extern "C" fn()`, gives
  // Explicit and is stored as abi.
  if (eat_kw(Kw::Extern)) {
    f->ext = ExternKind::Implicit;
    if (check(TokKind::Literal) && (tok().lit == LitKind::Str)) {
      f->ext = ExternKind::Explicit;
      f->abi = make_lit(tok());
      bump();
    }
  }
  expect_kw(Kw::Fn, "fn");
  f->decl = parse_fn_decl(ParamNames::UnlessTypeOnly, false);
  // The output is parsed without `+`, so in `fn() -> A + B` the `+` is left for the caller.
  if (eat(TokKind::RArrow)) f->decl->output = parse_ty_no_plus();
  f->span = span_from(lo);
  return f;
}

Ty* Parser::parse_bare_trait_object(std::uint32_t lo, Ty* first, bool allow_plus) {
  // `Trait + Send` without `dyn` (2015): the path becomes the first bound.
  std::vector<GenericBound> bounds;
  // first, when given, must be a TyPath, because its path becomes the first bound's trait_ref.
  // More bounds are read only when `+` is allowed and present.
  if (first != nullptr) {
    GenericBound b;
    auto* ptr = make<PolyTraitRef>();
    ptr->trait_ref = first->as<TyPath>().path;
    ptr->span = first->span;
    b.kind = GenericBoundKind::Trait;
    b.trait = ptr;
    b.span = first->span;
    bounds.push_back(b);
    if (allow_plus && eat(TokKind::Plus)) parse_bounds(bounds, true);
  } else {
    parse_bounds(bounds, allow_plus);
  }
  auto* t = mk_ty<TyTraitObject>(lo);
  t->syntax = TraitObjectSyntax::None;
  t->bounds = seq(bounds);
  return t;
}

// Picks the type form from the first token, then from a keyword, then falls back to a path. When
// stack room is low, the same call runs again on a fresh stack and its result is returned, so the
// depth guard and parsing happen there.
Ty* Parser::parse_ty_common(bool allow_plus, bool allow_cvarargs) {
  if (quorvel::core::stack_room_low())
    return on_fresh_stack([&] { return parse_ty_common(allow_plus, allow_cvarargs); });
  DepthGuard guard(*this);
  std::uint32_t lo = cur_.lo;
  switch (cur_.kind) {
    case TokKind::OpenParen: {
      bump();
      std::vector<Ty*> elems;
      bool trailing = false;
      // `()` gives an empty tuple and `(T)` gives TyParen. `(T,)` gives a one-element tuple,
      // because the trailing flag is set by the final comma.
      while (!check(TokKind::CloseParen)) {
        elems.push_back(parse_ty());
        trailing = false;
        if (!eat(TokKind::Comma)) break;
        trailing = true;
      }
      expect(TokKind::CloseParen, "`)`");
      if (elems.size() == 1 && !trailing) {
        auto* p = mk_ty<TyParen>(lo);
        p->inner = elems[0];
        // A `+` after a parenthesised type becomes a trait object only when plus is allowed and
        // the inner type is a path or trait object.
        if (allow_plus && check(TokKind::Plus) &&
            (elems[0]->kind == TyKind::Path || elems[0]->kind == TyKind::TraitObject)) {
          // `(Trait) + Send`
          bump();
          std::vector<GenericBound> bounds;
          parse_bounds(bounds, true);
          auto* t = mk_ty<TyTraitObject>(lo);
          t->syntax = TraitObjectSyntax::None;
          t->bounds = seq(bounds);
          return t;
        }
        return p;
      }
      auto* t = mk_ty<TyTup>(lo);
      t->elems = seq(elems);
      return t;
    }
    case TokKind::Not: {
      bump();
      return mk_ty<TyNever>(lo);
    }
    case TokKind::Star: {
      bump();
      auto* t = make<TyPtr>();
      t->kind = TyKind::Ptr;
      // `*` must be followed by `mut` or `const`. For `const`, mutbl keeps its default.
      if (eat_kw(Kw::Mut))
        t->mutbl = Mutability::Mut;
      else if (!eat_kw(Kw::Const))
        fail("expected `mut` or `const` keyword in raw pointer type");
      t->pointee = parse_ty_no_plus();
      t->span = span_from(lo);
      return t;
    }
    case TokKind::OpenBracket: {
      bump();
      Ty* elem = parse_ty();
      // `[T; N]` becomes an array whose length is a full expression, and `[T]` becomes a slice.
      if (eat(TokKind::Semi)) {
        auto* t = make<TyArray>();
        t->kind = TyKind::Array;
        t->elem = elem;
        t->len = parse_expr();
        expect(TokKind::CloseBracket, "`]`");
        t->span = span_from(lo);
        return t;
      }
      expect(TokKind::CloseBracket, "`]`");
      auto* t = mk_ty<TySlice>(lo);
      t->elem = elem;
      return t;
    }
    case TokKind::And:
    case TokKind::AndAnd: {
      // Both `&` and `&&` arrive here, so `&&T` starts through eat_and. The lifetime comes before
      // `mut`, as in `&'a mut T`.
      eat_and();
      auto* t = make<TyRef>();
      t->kind = TyKind::Ref;
      if (check(TokKind::Lifetime)) t->lifetime = take_ident();
      if (eat_kw(Kw::Mut)) t->mutbl = Mutability::Mut;
      t->referent = parse_ty_no_plus();
      t->span = span_from(lo);
      return t;
    }
    // `...` is accepted only when the caller allows C varargs. All three wrappers above pass
    // false.
    case TokKind::DotDotDot:
      if (!allow_cvarargs) fail("unexpected `...`");
      bump();
      return mk_ty<TyCVarArgs>(lo);
    // A leading `<` or `<<` starts a qualified path. parse_qpath fills t->path and returns the
    // qself part.
    case TokKind::Lt:
    case TokKind::Shl: {
      auto* t = make<TyPath>();
      t->kind = TyKind::Path;
      t->qself = parse_qpath(PathStyle::Type, t->path);
      t->span = span_from(lo);
      return t;
    }
    // A leading lifetime forms a bare trait object only when `+` follows it, as in `'a + Trait`.
    case TokKind::Lifetime:
      if (!look_is(1, TokKind::Plus))
        fail("lifetimes must be followed by `+` to form a trait object type");
      return parse_bare_trait_object(lo, nullptr, allow_plus);
    case TokKind::Question:
      return parse_bare_trait_object(lo, nullptr, allow_plus);
    case TokKind::Tilde:
      return parse_bare_trait_object(lo, nullptr, allow_plus);
    default:
      break;
  }
  Kw k = kw();
  if (k == Kw::Underscore) {
    bump();
    return mk_ty<TyInfer>(lo);
  }
  if (k == Kw::Fn || k == Kw::Unsafe || k == Kw::Extern) return parse_fn_ptr(lo, {});
  // `safe` starts a fn pointer only directly before `fn`.
  if (k == Kw::Safe && look_kw(1) == Kw::Fn) return parse_fn_ptr(lo, {});
  if (k == Kw::For) {
    std::vector<GenericParam> binder;
    parse_for_binder(binder);
    // After the binder, a fn-pointer qualifier means a fn pointer. Otherwise the binder belongs to
    // the first bound of a bare trait object.
    if (is_kw(Kw::Fn) || is_kw(Kw::Unsafe) || is_kw(Kw::Extern)) return parse_fn_ptr(lo, binder);
    // `for<'a> Trait<'a>`: a bare trait object with a higher-ranked bound.
    GenericBound b;
    auto* ptr = make<PolyTraitRef>();
    ptr->bound_generic_params = seq(binder);
    ptr->trait_ref = parse_path(PathStyle::Type);
    ptr->span = span_from(lo);
    b.kind = GenericBoundKind::Trait;
    b.trait = ptr;
    b.span = ptr->span;
    std::vector<GenericBound> bounds{b};
    if (allow_plus && eat(TokKind::Plus)) parse_bounds(bounds, true);
    auto* t = mk_ty<TyTraitObject>(lo);
    t->syntax = TraitObjectSyntax::None;
    t->bounds = seq(bounds);
    return t;
  }
  if (k == Kw::Async && (look(1).kind == TokKind::Ident || look_is(1, TokKind::PathSep))) {
    // `async Fn()`: a bound with the async modifier starts a trait object.
    return parse_bare_trait_object(lo, nullptr, allow_plus);
  }
  if (k == Kw::Impl) {
    bump();
    std::vector<GenericBound> bounds;
    parse_bounds(bounds, allow_plus);  // `impl` alone parses; rustc rejects it later
    // With allow_plus false, parse_bounds stops before a `+`. So a remaining `+`, as in `&impl A +
    // B`, is reported as ambiguous.
    if (!allow_plus && check(TokKind::Plus)) fail("ambiguous `+` in a type");
    auto* t = mk_ty<TyImplTrait>(lo);
    t->bounds = seq(bounds);
    return t;
  }
  if (k == Kw::Dyn) {
    const Token& n = look(1);
    // `dyn` is a keyword only when the next token can begin a bound and does not continue a path.
    // For example, `dyn Trait` becomes a trait object, while `dyn::x` and `dyn<T>` fall through to
    // path parsing.
    bool next_not_path_cont =
        n.kind != TokKind::PathSep && n.kind != TokKind::Lt && n.kind != TokKind::Shl;
    bool next_bound = n.kind == TokKind::Lifetime || n.kind == TokKind::Question ||
                      n.kind == TokKind::OpenParen || n.kind == TokKind::Tilde ||
                      n.kind == TokKind::PathSep || n.kind == TokKind::Lt ||
                      n.kind == TokKind::Shl || n.kind == TokKind::Star || n.kind == TokKind::Ident;
    if (next_bound && next_not_path_cont) {
      bump();
      std::vector<GenericBound> bounds;
      parse_bounds(bounds, allow_plus);
      // `*` passes next_bound but fails can_begin_bound. So `dyn *T` leaves bounds empty and fails
      // here.
      if (bounds.empty()) fail("at least one trait is required for an object type");
      if (!allow_plus && check(TokKind::Plus)) fail("ambiguous `+` in a type");
      auto* t = mk_ty<TyTraitObject>(lo);
      t->syntax = TraitObjectSyntax::Dyn;
      t->bounds = seq(bounds);
      return t;
    }
  }
  if (check(TokKind::PathSep) || is_path_segment_start()) {
    Path p = parse_path(PathStyle::Type);
    // `!` not followed by `=` makes a macro call, but only when no segment has generic args. For
    // example, `m!(...)` is a macro call, while `Foo<T>!` stays a path.
    if (check(TokKind::Not) && !look_is(1, TokKind::Eq)) {
      bool has_args = false;
      for (const PathSegment& s : p.segments) has_args |= s.args != nullptr;
      if (!has_args) {
        bump();
        auto* t = make<TyMacCall>();
        t->kind = TyKind::MacCall;
        t->mac = parse_mac_args(p, lo);
        t->span = span_from(lo);
        return t;
      }
    }
    auto* t = mk_ty<TyPath>(lo);
    t->path = p;
    // A path followed by an allowed `+` becomes the first bound of a bare trait object.
    if (allow_plus && check(TokKind::Plus)) return parse_bare_trait_object(lo, t, true);
    return t;
  }
  fail("expected type");
}

}  // namespace rs_canon::detail

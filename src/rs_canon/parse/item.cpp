// Items: module items, associated items of traits and impls, foreign items.
#include "rs_canon/parse/parser_impl.h"

namespace rs_canon::detail {

namespace {

template <class T>
T* init_item(T* it, Visibility vis) {
  it->kind = T::kKind;
  it->vis = vis;
  return it;
}

}  // namespace

bool Parser::is_fn_front_matter() const {
  for (std::size_t i = 0;; ++i) {
    Kw k = look_kw(i);
    switch (k) {
      case Kw::Fn:
        return true;
      case Kw::Const:
      case Kw::Async:
      case Kw::Unsafe:
      case Kw::Safe:
        continue;
      case Kw::Extern:
        if (look(i + 1).kind == TokKind::Literal && look(i + 1).lit == LitKind::Str) ++i;
        continue;
      default:
        return false;
    }
  }
}

bool Parser::is_item_start(ItemCtx) const {
  Kw k = kw();
  Kw n = look_kw(1);
  const Token& t1 = look(1);
  switch (k) {
    case Kw::Use:
    case Kw::Fn:
    case Kw::Struct:
    case Kw::Enum:
    case Kw::Trait:
    case Kw::Impl:
    case Kw::Type:
    case Kw::Mod:
    case Kw::Pub:
    case Kw::Macro:
      return true;
    case Kw::Extern:
      return true;
    case Kw::Static:
      return t1.kind == TokKind::Ident && n != Kw::Move && n != Kw::Async;
    case Kw::Const:
      if (t1.kind == TokKind::OpenBrace || t1.kind == TokKind::Or || t1.kind == TokKind::OrOr)
        return false;
      return n != Kw::Move && n != Kw::Static && !(n == Kw::Async && !is_fn_front_matter());
    case Kw::Unsafe:
      return n == Kw::Fn || n == Kw::Trait || n == Kw::Impl || n == Kw::Extern || n == Kw::Auto ||
             n == Kw::Mod || n == Kw::Const || n == Kw::Async || n == Kw::Safe;
    case Kw::Async:
      return is_fn_front_matter();
    case Kw::Union:
      return t1.kind == TokKind::Ident && !is_reserved(n);
    case Kw::Auto:
      return n == Kw::Trait;
    case Kw::MacroRules:
      return t1.kind == TokKind::Not && look(2).kind == TokKind::Ident;
    default:
      return false;
  }
}

// Loops until the `close` token is current and leaves that token unconsumed, so each caller that
// passes `CloseBrace` bumps it afterwards. Every item is parsed with `required` set to true, after
// its outer attributes have been read here.
void Parser::parse_items_until(TokKind close, std::vector<Item*>& items, ItemCtx ctx) {
  for (;;) {
    if (check(close)) return;
    std::vector<Attribute> attrs;
    parse_outer_attrs(attrs);
    // Attributes with nothing after them are an error, with a separate message when the last one
    // is a doc comment. Reaching `Eof` only ends the list quietly when `Eof` is itself the closing
    // token.
    if (check(close) || check(TokKind::Eof)) {
      if (!attrs.empty() && attrs.back().kind == AttrKind::DocComment)
        fail("expected item after doc comment");
      if (!attrs.empty()) fail("expected item after attributes");
      if (check(TokKind::Eof) && close != TokKind::Eof) fail("expected `}`");
      return;
    }
    if (check_inner_attr()) fail("an inner attribute is not permitted in this context");
    items.push_back(parse_item(attrs, ctx, true));
  }
}

// Records the delimiter, the token range and the span of the delimited arguments, then spans the
// whole call from `lo` to the last consumed token.
MacCall* Parser::parse_mac_args(Path path, std::uint32_t lo) {
  auto* m = make<MacCall>();
  m->path = path;
  parse_delim_tokens(m->delim, m->tok_begin, m->tok_end, m->args_span);
  m->span = span_from(lo);
  return m;
}

// Eats qualifiers only in the fixed order `const async unsafe|safe extern ["abi"]`. `async const
// fn` passes `is_fn_front_matter` but fails here with "expected `fn`". The `fn` keyword is left
// for the caller to bump.
FnHeader Parser::parse_fn_header() {
  FnHeader h;
  std::uint32_t lo = cur_.lo;
  if (eat_kw(Kw::Const)) h.constness = Constness::Const;
  if (eat_kw(Kw::Async)) h.coroutine = CoroutineKind::Async;
  if (eat_kw(Kw::Unsafe))
    h.safety = Safety::Unsafe;
  else if (eat_kw(Kw::Safe))
    h.safety = Safety::Safe;
  if (eat_kw(Kw::Extern)) {
    // A bare `extern` is Implicit. `extern "C"` is Explicit and keeps the string literal as the
    // ABI.
    h.ext = ExternKind::Implicit;
    if (check(TokKind::Literal) && cur_.lit == LitKind::Str) {
      h.ext = ExternKind::Explicit;
      h.abi = make_lit(cur_);
      bump();
    }
  }
  if (!is_kw(Kw::Fn)) fail("expected `fn`");
  h.span = span_from(lo);
  return h;
}

// Whether a pattern followed by `:` starts here: read ahead, then undone.
bool Parser::param_pattern_then_colon() {
  const std::size_t pos = pos_;
  const Token cur = cur_;
  const std::uint32_t prev_hi = prev_hi_;
  const TokKind prev_kind = prev_kind_;
  bool colon = false;
  try {
    parse_pat_no_top();
    colon = check(TokKind::Colon);
  } catch (const SyntaxError&) {
    // Not a pattern: a type, or an error the type's parse reports.
  }
  pos_ = pos;
  cur_ = cur;
  prev_hi_ = prev_hi;
  prev_kind_ = prev_kind;
  return colon;
}

// Parses one parameter: a self form, a C variadic `...`, `pattern: Type`, or a bare type. The bare
// type is allowed only when `names` is not Required. `late_pattern` is or-ed with true when a
// pattern was accepted only through lookahead.
Param Parser::parse_param(bool first, bool allow_self, ParamNames names, bool& late_pattern) {
  Param p;
  std::uint32_t lo = cur_.lo;
  std::vector<Attribute> attrs;
  parse_outer_attrs(attrs);
  p.attrs = seq(attrs);
  if (first && allow_self) {
    // self, mut self, &self, &mut self, &'a self, &'a mut self, [mut] self: T
    std::size_t i = 0;
    bool region = false;
    Ident lifetime;
    Mutability ref_mut = Mutability::Not;
    if (look(0).kind == TokKind::And) {
      region = true;
      i = 1;
      if (look(i).kind == TokKind::Lifetime) ++i;
      if (look_kw(i) == Kw::Mut) ++i;
    } else if (look_kw(0) == Kw::Mut) {
      i = 1;
    }
    // `self::` begins a path type rather than a receiver, so it falls through to the general
    // parameter forms.
    if (look_kw(i) == Kw::SelfLower && look(i + 1).kind != TokKind::PathSep) {
      Mutability mutbl = Mutability::Not;
      std::uint32_t tlo = cur_.lo;
      if (region) {
        // Consumes the `&` so the lifetime and `mut` checks below see the same tokens the
        // lookahead saw.
        bump();
        if (check(TokKind::Lifetime)) lifetime = take_ident();
        if (eat_kw(Kw::Mut)) ref_mut = Mutability::Mut;
      } else if (eat_kw(Kw::Mut)) {
        mutbl = Mutability::Mut;
      }
      std::uint32_t slo = cur_.lo;
      auto* pat = make<PatIdent>();
      pat->kind = PatKind::Ident;
      pat->mutbl = mutbl;
      pat->ident = take_ident();
      // For the reference forms `tlo` is at the `&`, so the pattern span covers `&'a mut self` and
      // not only `self`.
      pat->span = span_from(tlo);
      p.pat = pat;
      if (region) {
        // `&self` becomes a reference type wrapping an implicit-self type, with the lifetime and
        // mutability that were read above.
        auto* s = mk_ty<TyImplicitSelf>(slo);
        auto* r = mk_ty<TyRef>(tlo);
        r->lifetime = lifetime;
        r->mutbl = ref_mut;
        r->referent = s;
        p.ty = r;
        p.self_kind = SelfKind::Region;
      } else if (eat(TokKind::Colon)) {
        p.ty = parse_ty();
        p.self_kind = SelfKind::Explicit;
      } else {
        p.ty = mk_ty<TyImplicitSelf>(slo);
        p.self_kind = SelfKind::Value;
      }
      p.span = span_from(lo);
      return p;
    }
  }
  // A C variadic `...` has no pattern, only a `TyCVarArgs` type.
  if (check(TokKind::DotDotDot)) {
    std::uint32_t tlo = cur_.lo;
    bump();
    p.ty = mk_ty<TyCVarArgs>(tlo);
    p.span = span_from(lo);
    return p;
  }
  bool named = names == ParamNames::Required;
  if (!named) {
    // The 2015 rule for parameters that may be a bare type: named only as `ident:`, `&ident:`
    // or `mut ident:`.
    std::size_t off = 0;
    TokKind k0 = look(0).kind;
    // One leading `&`, `&&` or `mut` is skipped before testing for `ident :`. So `mut x: u8`
    // counts as named, and `Vec<u8>` does not.
    if (k0 == TokKind::And || k0 == TokKind::AndAnd || look_kw(0) == Kw::Mut) off = 1;
    named = look(off).kind == TokKind::Ident && look(off + 1).kind == TokKind::Colon;
    // `fn(x: T)` needs the name to be a plain binding.
    if (named && off == 0 && is_reserved(look_kw(0)) && look_kw(0) != Kw::Underscore) named = false;
    // A trait function of edition 2018 on takes any pattern before the `:`, `(a, b): (u8, u8)`
    // or `S { a }: S`; a 2015 one reads such a parameter as a type and fails at the `:`. The
    // editions agree on everything else, so a pattern followed by `:` is a pattern.
    if (!named && names == ParamNames::TraitFn) {
      named = param_pattern_then_colon();
      late_pattern |= named;
    }
  }
  if (named) {
    p.pat = parse_pat_no_top();
    expect(TokKind::Colon, "`:`");
    p.ty = parse_ty_common(true, true);
  } else {
    p.ty = parse_ty_common(true, true);
  }
  p.span = span_from(lo);
  return p;
}

// Parses `( params )` and accepts a trailing comma, because the loop stops at `)` before parsing
// another parameter. Only the first parameter may be a self form.
FnDecl* Parser::parse_fn_decl(ParamNames names, bool allow_self) {
  auto* d = make<FnDecl>();
  std::uint32_t lo = cur_.lo;
  expect(TokKind::OpenParen, "`(`");
  std::vector<Param> params;
  bool late_pattern = false;
  bool anonymous = false;
  while (!check(TokKind::CloseParen)) {
    params.push_back(parse_param(params.empty(), allow_self, names, late_pattern));
    const Param& p = params.back();
    anonymous |= names == ParamNames::TraitFn && p.pat == nullptr && p.ty->kind != TyKind::CVarArgs;
    if (!eat(TokKind::Comma)) break;
  }
  // No edition reads both: 2015 has no patterns there, 2018 on no anonymous parameters.
  if (late_pattern && anonymous) fail("a pattern parameter beside an anonymous one");
  expect(TokKind::CloseParen, "`)`");
  d->inputs = seq(params);
  d->span = span_from(lo);
  return d;
}

// Parses the signature up to the where clause and leaves the body or `;` to `parse_item`. Trait
// functions are parsed with the relaxed parameter-name rules.
Item* Parser::parse_fn(std::uint32_t lo, ItemCtx ctx) {
  auto* f = make<ItemFn>();
  f->kind = ItemKind::Fn;
  std::uint32_t slo = cur_.lo;
  f->sig.header = parse_fn_header();
  bump();  // fn
  f->ident = parse_ident("identifier");
  f->generics = parse_generics();
  f->sig.decl =
      parse_fn_decl(ctx == ItemCtx::Trait ? ParamNames::TraitFn : ParamNames::Required, true);
  if (eat(TokKind::RArrow)) f->sig.decl->output = parse_ty();
  // Re-extends the declaration span so it covers the return type. The where clause parsed next
  // falls only inside the signature span.
  f->sig.decl->span = span_from(f->sig.decl->span.lo);
  parse_where_clause(f->generics.where_clause);
  f->sig.span = span_from(slo);
  (void)lo;
  return f;
}

// Each field is `attrs vis [unsafe] name: Type [= default]`, with an optional trailing comma. The
// closing `}` is required even after a trailing comma.
void Parser::parse_named_fields(std::vector<FieldDef>& fields) {
  expect(TokKind::OpenBrace, "`{`");
  while (!check(TokKind::CloseBrace)) {
    FieldDef fd;
    std::uint32_t lo = cur_.lo;
    std::vector<Attribute> attrs;
    parse_outer_attrs(attrs);
    fd.attrs = seq(attrs);
    // Attributes directly before `}` document nothing, so this is an error, with a specific
    // message for doc comments.
    if (check(TokKind::CloseBrace)) {
      if (!attrs.empty() && attrs.back().kind == AttrKind::DocComment)
        fail("found a documentation comment that doesn't document anything");
      fail("expected identifier, found `}`");
    }
    fd.vis = parse_visibility();
    // `unsafe` is taken as the field's safety only when an identifier-kind token follows it.
    if (is_kw(Kw::Unsafe) && look(1).kind == TokKind::Ident) {
      bump();
      fd.safety = Safety::Unsafe;
    }
    fd.ident = parse_ident("field name");
    expect(TokKind::Colon, "`:`");
    fd.ty = parse_ty();
    if (eat(TokKind::Eq)) fd.default_value = parse_expr();
    fd.span = span_from(lo);
    fields.push_back(fd);
    if (!eat(TokKind::Comma)) break;
  }
  expect(TokKind::CloseBrace, "`}`");
}

// Tuple fields carry only attributes, visibility and a type: no names, no `unsafe`, no default
// values.
void Parser::parse_tuple_fields(std::vector<FieldDef>& fields) {
  expect(TokKind::OpenParen, "`(`");
  while (!check(TokKind::CloseParen)) {
    FieldDef fd;
    std::uint32_t lo = cur_.lo;
    std::vector<Attribute> attrs;
    parse_outer_attrs(attrs);
    fd.attrs = seq(attrs);
    fd.vis = parse_visibility();
    fd.ty = parse_ty();
    fd.span = span_from(lo);
    fields.push_back(fd);
    if (!eat(TokKind::Comma)) break;
  }
  expect(TokKind::CloseParen, "`)`");
}

// A union takes a where clause and then named fields only. A tuple struct takes its fields before
// the where clause and must end with `;`. Any other struct takes the where clause first, then `;`
// or braces.
Item* Parser::parse_struct_or_union(std::uint32_t, bool is_union) {
  bump();  // struct / union
  Ident name = parse_ident("identifier");
  Generics g = parse_generics();
  VariantData data;
  std::vector<FieldDef> fields;
  if (is_union) {
    parse_where_clause(g.where_clause);
    parse_named_fields(fields);
    data.kind = VariantDataKind::Struct;
  } else if (check(TokKind::OpenParen)) {
    parse_tuple_fields(fields);
    data.kind = VariantDataKind::Tuple;
    parse_where_clause(g.where_clause);
    expect(TokKind::Semi, "`;`");
  } else {
    parse_where_clause(g.where_clause);
    if (eat(TokKind::Semi)) {
      data.kind = VariantDataKind::Unit;
    } else if (check(TokKind::OpenBrace)) {
      parse_named_fields(fields);
      data.kind = VariantDataKind::Struct;
    } else {
      fail("expected `where`, `{`, `(`, or `;` after struct name");
    }
  }
  data.fields = seq(fields);
  if (is_union) {
    auto* u = make<ItemUnion>();
    u->kind = ItemKind::Union;
    u->ident = name;
    u->generics = g;
    u->data = data;
    return u;
  }
  auto* s = make<ItemStruct>();
  s->kind = ItemKind::Struct;
  s->ident = name;
  s->generics = g;
  s->data = data;
  return s;
}

// Each variant is `attrs vis name` plus optional brace or paren fields and an optional `=
// discriminant`. A variant without fields keeps the data kind it was constructed with.
Item* Parser::parse_enum(std::uint32_t) {
  bump();  // enum
  auto* e = make<ItemEnum>();
  e->kind = ItemKind::Enum;
  e->ident = parse_ident("identifier");
  e->generics = parse_generics();
  parse_where_clause(e->generics.where_clause);
  expect(TokKind::OpenBrace, "`{`");
  std::vector<Variant> variants;
  while (!check(TokKind::CloseBrace)) {
    Variant v;
    std::uint32_t lo = cur_.lo;
    std::vector<Attribute> attrs;
    parse_outer_attrs(attrs);
    v.attrs = seq(attrs);
    v.vis = parse_visibility();
    v.ident = parse_ident("identifier");
    std::vector<FieldDef> fields;
    if (check(TokKind::OpenBrace)) {
      parse_named_fields(fields);
      v.data.kind = VariantDataKind::Struct;
    } else if (check(TokKind::OpenParen)) {
      parse_tuple_fields(fields);
      v.data.kind = VariantDataKind::Tuple;
    }
    v.data.fields = seq(fields);
    if (eat(TokKind::Eq)) v.disr_expr = parse_expr();
    v.span = span_from(lo);
    variants.push_back(v);
    if (!eat(TokKind::Comma)) break;
  }
  expect(TokKind::CloseBrace, "`}`");
  e->variants = seq(variants);
  return e;
}

// Reads the `const`, `unsafe` and `auto` modifiers in that order, then `trait Name<G>`. `trait A =
// B + C;` becomes an alias that records none of those modifiers and consumes its `;`. A regular
// trait returns only its header, and `parse_item` parses the body.
Item* Parser::parse_trait(std::uint32_t) {
  Constness constness = eat_kw(Kw::Const) ? Constness::Const : Constness::NotConst;
  Safety safety = eat_kw(Kw::Unsafe) ? Safety::Unsafe : Safety::Default;
  bool is_auto = eat_kw(Kw::Auto);
  expect_kw(Kw::Trait, "trait");
  Ident name = parse_ident("identifier");
  Generics g = parse_generics();
  if (eat(TokKind::Eq)) {
    auto* a = make<ItemTraitAlias>();
    a->kind = ItemKind::TraitAlias;
    a->ident = name;
    std::vector<GenericBound> bounds;
    parse_bounds(bounds, true);
    a->bounds = seq(bounds);
    parse_where_clause(g.where_clause);
    a->generics = g;
    expect(TokKind::Semi, "`;`");
    return a;
  }
  auto* t = make<ItemTrait>();
  t->kind = ItemKind::Trait;
  t->constness = constness;
  t->safety = safety;
  t->is_auto = is_auto;
  t->ident = name;
  if (eat(TokKind::Colon)) {
    std::vector<GenericBound> bounds;
    parse_bounds(bounds, true);
    t->bounds = seq(bounds);
  }
  parse_where_clause(g.where_clause);
  t->generics = g;
  return t;
}

// After `impl`, a `<` may open generics or a qualified-path type. `impl<T: Clone> S<T>` has Ident
// then `:`, so it is read as generics. `impl <Vec<u8> as Tr>::A` has Ident then `<`, so it is read
// as a type.
bool Parser::choose_generics_over_qpath() const {
  if (cur_.kind != TokKind::Lt) return false;
  const Token& a = look(1);
  if (a.kind == TokKind::Pound || a.kind == TokKind::Gt) return true;
  if (look_kw(1) == Kw::Const) return true;
  if (a.kind == TokKind::Lifetime || a.kind == TokKind::Ident) {
    TokKind b = look(2).kind;
    return b == TokKind::Gt || b == TokKind::Comma || b == TokKind::Colon || b == TokKind::Eq;
  }
  return false;
}

// Reads `[unsafe] impl [<G>] [const] [!] Type [for Type] [where ...]`. A `const` or `!` that is
// directly followed by `{` is left for the type parse.
Item* Parser::parse_impl(std::uint32_t) {
  auto* im = make<ItemImpl>();
  im->kind = ItemKind::Impl;
  if (eat_kw(Kw::Unsafe)) im->safety = Safety::Unsafe;
  expect_kw(Kw::Impl, "impl");
  if (choose_generics_over_qpath()) im->generics = parse_generics();
  if (is_kw(Kw::Const) && !look_is(1, TokKind::OpenBrace)) {
    bump();
    im->constness = Constness::Const;
  }
  if (check(TokKind::Not) && !look_is(1, TokKind::OpenBrace)) {
    bump();
    im->polarity = ImplPolarity::Negative;
  }
  Ty* first = parse_ty();
  // With `for`, the first type must be an unqualified path, and its path is copied into
  // `of_trait`.
  if (eat_kw(Kw::For)) {
    if (first->kind != TyKind::Path || first->as<TyPath>().qself != nullptr)
      fail("expected a trait, found type");
    auto* p = make<Path>();
    *p = first->as<TyPath>().path;
    im->of_trait = p;
    im->self_ty = parse_ty();
  } else {
    // Without `for` the impl is inherent, and a `!` seen earlier is rejected.
    if (im->polarity == ImplPolarity::Negative) fail("inherent impls cannot be negative");
    im->self_ty = first;
  }
  parse_where_clause(im->generics.where_clause);
  return im;
}

UseTree* Parser::parse_use_tree() {
  // When stack room is low, the same call is re-entered through `on_fresh_stack`. The depth guard
  // then bounds recursion through nested `{}` groups.
  if (quorvel::core::stack_room_low()) return on_fresh_stack([&] { return parse_use_tree(); });
  DepthGuard guard(*this);
  auto* t = make<UseTree>();
  std::uint32_t lo = cur_.lo;
  // Consumes `{`, parses comma-separated subtrees recursively (a trailing comma is allowed), and
  // turns `t` into a Nested tree.
  auto nested = [&]() {
    bump();  // {
    std::vector<UseTree*> trees;
    while (!check(TokKind::CloseBrace)) {
      trees.push_back(parse_use_tree());
      if (!eat(TokKind::Comma)) break;
    }
    expect(TokKind::CloseBrace, "`}`");
    t->kind = UseTreeKind::Nested;
    t->nested = seq(trees);
  };
  // Handles trees with an empty prefix: `{..}`, `*`, `::{..}` and `::*`. The leading `::` marks
  // the prefix global, and the prefix span covers only that `::`.
  if (check(TokKind::OpenBrace) || check(TokKind::Star) ||
      (check(TokKind::PathSep) && (look_is(1, TokKind::OpenBrace) || look_is(1, TokKind::Star)))) {
    if (eat(TokKind::PathSep)) t->prefix.global = true;
    t->prefix.span = span_from(lo);
    if (check(TokKind::OpenBrace)) {
      nested();
    } else {
      bump();
      t->kind = UseTreeKind::Glob;
    }
    t->span = span_from(lo);
    return t;
  }
  // In `use a::{b, c::*};` the prefix is `a` and the braces hold `b` and a glob under `c`. A path
  // with neither `::` nor `as` after it keeps its constructed kind.
  t->prefix = parse_path(PathStyle::Mod);
  if (eat(TokKind::PathSep)) {
    if (check(TokKind::OpenBrace)) {
      nested();
    } else if (eat(TokKind::Star)) {
      t->kind = UseTreeKind::Glob;
    } else {
      fail("expected identifier");
    }
  } else if (eat_kw(Kw::As)) {
    // The rename may be `_`, which is taken directly because it is not an ordinary identifier.
    if (is_kw(Kw::Underscore))
      t->rename = take_ident();
    else
      t->rename = parse_ident("identifier");
  }
  t->span = span_from(lo);
  return t;
}

// Dispatches on the leading keywords after visibility and an optional `default`. The branch order
// matters: function front matter is tested before the `extern`, `static`, `const` and `unsafe`
// branches. So `const fn`, `unsafe fn` and `extern "C" fn` are functions, while `extern "C" {`
// reaches the extern-block branch.
Item* Parser::parse_item(std::vector<Attribute>& attrs, ItemCtx ctx, bool required) {
  if (quorvel::core::stack_room_low())
    return on_fresh_stack([&] { return parse_item(attrs, ctx, required); });
  DepthGuard guard(*this);
  // The item span starts at the first outer attribute when there is one, so it covers the
  // attributes.
  std::uint32_t lo = attrs.empty() ? cur_.lo : attrs[0].span.lo;
  Visibility vis = parse_visibility();
  Defaultness defaultness = Defaultness::Final;
  // `default` is a qualifier only before one of the listed keywords. Otherwise it is left for the
  // later branches.
  if (is_kw(Kw::Default)) {
    Kw n = look_kw(1);
    if (n == Kw::Fn || n == Kw::Const || n == Kw::Async || n == Kw::Unsafe || n == Kw::Extern ||
        n == Kw::Impl || n == Kw::Type || n == Kw::Pub || n == Kw::Safe || n == Kw::Static) {
      bump();
      defaultness = Defaultness::Default;
    }
  }
  bool assoc = ctx == ItemCtx::Trait || ctx == ItemCtx::Impl;
  bool foreign = ctx == ItemCtx::Foreign;
  // Rejects item kinds that may not appear inside trait, impl or extern-block item lists.
  auto not_here = [&](const char* what) {
    if (assoc || foreign) fail(std::string(what) + " is not supported in this item list");
  };
  std::vector<Attribute> inner;
  Item* item = nullptr;
  Kw k = kw();
  if (k == Kw::Use) {
    not_here("`use`");
    bump();
    auto* u = make<ItemUse>();
    u->kind = ItemKind::Use;
    u->tree = parse_use_tree();
    expect(TokKind::Semi, "`;`");
    item = u;
  } else if (is_fn_front_matter()) {
    auto* f = static_cast<ItemFn*>(parse_fn(lo, ctx));
    f->defaultness = defaultness;
    // A function ends with either a body block, whose inner attributes go into `inner`, or `;`.
    if (check(TokKind::OpenBrace)) {
      f->body = parse_block(&inner, BlockCheckMode::Default);
    } else {
      expect(TokKind::Semi, "`;` or `{`");
    }
    item = f;
  } else if (k == Kw::Extern && look_kw(1) == Kw::Crate) {
    not_here("`extern crate`");
    bump();
    bump();
    auto* e = make<ItemExternCrate>();
    e->kind = ItemKind::ExternCrate;
    if (is_kw(Kw::SelfLower))
      e->ident = take_ident();
    else
      e->ident = parse_ident("identifier");
    if (eat_kw(Kw::As)) {
      e->orig_name = e->ident;
      if (is_kw(Kw::Underscore))
        e->ident = take_ident();
      else
        e->ident = parse_ident("identifier");
    }
    expect(TokKind::Semi, "`;`");
    item = e;
  } else if ((k == Kw::Extern || (k == Kw::Unsafe && look_kw(1) == Kw::Extern))) {
    not_here("`extern` block");
    auto* m = make<ItemForeignMod>();
    m->kind = ItemKind::ForeignMod;
    // `[unsafe] extern ["abi"] { items }`. Its items are parsed in Foreign context, and `bump`
    // then consumes the `}` at which that parse stopped.
    if (eat_kw(Kw::Unsafe)) m->safety = Safety::Unsafe;
    bump();  // extern
    if (check(TokKind::Literal) && cur_.lit == LitKind::Str) {
      m->abi = make_lit(cur_);
      bump();
    }
    expect(TokKind::OpenBrace, "`{`");
    parse_inner_attrs(inner);
    std::vector<Item*> items;
    parse_items_until(TokKind::CloseBrace, items, ItemCtx::Foreign);
    bump();
    m->items = seq(items);
    item = m;
  } else if (k == Kw::Static || ((k == Kw::Safe || k == Kw::Unsafe) && look_kw(1) == Kw::Static)) {
    if (assoc) fail("associated `static` items are not allowed");
    auto* s = make<ItemStatic>();
    s->kind = ItemKind::Static;
    if (eat_kw(Kw::Safe))
      s->safety = Safety::Safe;
    else if (eat_kw(Kw::Unsafe))
      s->safety = Safety::Unsafe;
    bump();  // static
    if (eat_kw(Kw::Mut)) s->mutbl = Mutability::Mut;
    s->ident = parse_ident("identifier");
    expect(TokKind::Colon, "`:`");
    s->ty = parse_ty();
    if (eat(TokKind::Eq)) s->expr = parse_expr();
    expect(TokKind::Semi, "`;`");
    item = s;
  } else if (k == Kw::Const && look_kw(1) != Kw::Trait && look_kw(1) != Kw::Unsafe &&
             look_kw(1) != Kw::Impl) {
    if (foreign) fail("extern items cannot be `const`");
    bump();
    auto* c = make<ItemConst>();
    c->kind = ItemKind::Const;
    c->defaultness = defaultness;
    if (is_kw(Kw::Underscore))
      c->ident = take_ident();
    else
      c->ident = parse_ident("identifier");
    c->generics = parse_generics();
    if (!eat(TokKind::Colon)) fail("missing type for `const` item");
    c->ty = parse_ty();
    if (eat(TokKind::Eq)) c->expr = parse_expr();
    parse_where_clause(c->generics.where_clause);
    expect(TokKind::Semi, "`;`");
    item = c;
  } else if (k == Kw::Trait || (k == Kw::Auto && look_kw(1) == Kw::Trait) ||
             (k == Kw::Unsafe && (look_kw(1) == Kw::Trait || look_kw(1) == Kw::Auto)) ||
             (k == Kw::Const && look_kw(1) == Kw::Trait)) {
    not_here("`trait`");
    Item* t = parse_trait(lo);
    // An alias already consumed its `;` in `parse_trait`, so only a real trait reads a braced
    // body.
    if (t->kind == ItemKind::Trait) {
      auto* tr = static_cast<ItemTrait*>(t);
      expect(TokKind::OpenBrace, "`{`");
      parse_inner_attrs(inner);
      std::vector<Item*> items;
      parse_items_until(TokKind::CloseBrace, items, ItemCtx::Trait);
      bump();
      tr->items = seq(items);
    }
    item = t;
  } else if (k == Kw::Impl || (k == Kw::Unsafe && look_kw(1) == Kw::Impl) ||
             (k == Kw::Const && look_kw(1) == Kw::Impl)) {
    not_here("`impl`");
    // For `const impl`, `const` is consumed here so that `parse_impl` sees `impl`, and constness
    // is set after it returns. `impl const` sets it inside `parse_impl`.
    if (k == Kw::Const) bump();
    auto* im = static_cast<ItemImpl*>(parse_impl(lo));
    if (k == Kw::Const) im->constness = Constness::Const;
    im->defaultness = defaultness;
    expect(TokKind::OpenBrace, "`{`");
    parse_inner_attrs(inner);
    std::vector<Item*> items;
    parse_items_until(TokKind::CloseBrace, items, ItemCtx::Impl);
    bump();
    im->items = seq(items);
    item = im;
  } else if (k == Kw::Mod || (k == Kw::Unsafe && look_kw(1) == Kw::Mod)) {
    not_here("`mod`");
    auto* m = make<ItemMod>();
    m->kind = ItemKind::Mod;
    if (eat_kw(Kw::Unsafe)) m->safety = Safety::Unsafe;
    bump();
    m->ident = parse_ident("identifier");
    // `mod name;` is Unloaded with no items. An inline module records `inner_span` from its `{`.
    if (eat(TokKind::Semi)) {
      m->mod_kind = ModKind::Unloaded;
    } else {
      std::uint32_t ilo = cur_.lo;
      expect(TokKind::OpenBrace, "`;` or `{`");
      parse_inner_attrs(inner);
      std::vector<Item*> items;
      parse_items_until(TokKind::CloseBrace, items, ItemCtx::Module);
      bump();
      m->items = seq(items);
      m->inner_span = span_from(ilo);
    }
    item = m;
  } else if (k == Kw::Type) {
    bump();
    auto* t = make<ItemTyAlias>();
    t->kind = ItemKind::TyAlias;
    t->defaultness = defaultness;
    t->ident = parse_ident("identifier");
    t->generics = parse_generics();
    if (eat(TokKind::Colon)) {
      std::vector<GenericBound> bounds;
      parse_bounds(bounds, true);
      t->bounds = seq(bounds);
    }
    parse_where_clause(t->generics.where_clause);
    if (eat(TokKind::Eq)) t->ty = parse_ty();
    parse_where_clause(t->after_where);
    expect(TokKind::Semi, "`;`");
    item = t;
  } else if (k == Kw::Enum) {
    not_here("`enum`");
    item = parse_enum(lo);
  } else if (k == Kw::Struct ||
             (k == Kw::Union && look(1).kind == TokKind::Ident && !is_reserved(look_kw(1)))) {
    not_here(k == Kw::Struct ? "`struct`" : "`union`");
    item = parse_struct_or_union(lo, k == Kw::Union);
  } else if (k == Kw::MacroRules && look_is(1, TokKind::Not) && look(2).kind == TokKind::Ident) {
    not_here("`macro_rules!`");
    bump();
    bump();
    auto* m = make<ItemMacroDef>();
    m->kind = ItemKind::MacroDef;
    m->macro_rules = true;
    m->ident = parse_ident("identifier");
    Path p;
    m->body = parse_mac_args(p, cur_.lo);
    if (m->body->delim != Delim::Brace) expect(TokKind::Semi, "`;`");
    item = m;
  } else if (k == Kw::Macro && look(1).kind == TokKind::Ident) {
    not_here("`macro`");
    bump();
    auto* m = make<ItemMacroDef>();
    m->kind = ItemKind::MacroDef;
    m->ident = parse_ident("identifier");
    Path p;
    std::uint32_t blo = cur_.lo;
    if (check(TokKind::OpenParen)) {
      parse_mac_args(p, blo);
      if (!check(TokKind::OpenBrace)) fail("expected `{`");
      m->body = parse_mac_args(p, blo);
    } else {
      if (!check(TokKind::OpenBrace)) fail("expected `{`");
      m->body = parse_mac_args(p, blo);
    }
    item = m;
  } else if ((check(TokKind::PathSep) || is_path_segment_start()) &&
             vis.kind == VisibilityKind::Inherited && defaultness == Defaultness::Final) {
    std::uint32_t plo = cur_.lo;
    Path path = parse_path(PathStyle::Mod);
    if (!check(TokKind::Not)) fail("expected item");
    bump();
    auto* m = make<ItemMacCall>();
    m->kind = ItemKind::MacCall;
    m->mac = parse_mac_args(path, plo);
    if (m->mac->delim != Delim::Brace) expect(TokKind::Semi, "`;`");
    item = m;
  } else {
    (void)required;
    if (check(TokKind::Semi)) fail("expected item, found `;`");
    fail("expected item");
  }
  // Shared tail for every branch: inner attributes from a body are appended after the outer ones,
  // and the span runs from `lo` to the last consumed token.
  item->vis = vis;
  if (!inner.empty()) attrs.insert(attrs.end(), inner.begin(), inner.end());
  item->attrs = seq(attrs);
  item->span = span_from(lo);
  return item;
}

}  // namespace rs_canon::detail

/*
 * Walks the syntax tree built by the parser, one node kind per walk method. Each walk calls the
 * visit hooks for that node's children, mostly in source order, and loops over each sequence. The
 * walks for items, blocks, expressions, patterns, types, generic args and use trees rerun
 * themselves on a fresh stack when room is low. Some parts are deliberately not descended into:
 * only Trait bounds, Normal attributes and macro-call paths are followed, and lifetimes and
 * identifiers are never visited.
 */
#include "rs_canon/parse/visit.h"

#include "core/stack_room.h"

namespace rs_canon::ast {

using quorvel::core::run_on_fresh_stack;
using quorvel::core::stack_room_low;

// Every way down the tree (and around an `else if` chain, which nests once per link) passes
// through one of the walks that check for room, so a visitor follows any tree the parser built
// without overflowing its thread's stack.

void Visitor::walk_attrs(const Seq<Attribute>& attrs) {
  for (const Attribute& a : attrs) visit_attribute(a);
}

void Visitor::walk_attribute(const Attribute& attr) {
  // Attributes of any other kind are skipped entirely. A Normal attribute has its path visited
  // first, then its value expression if present.
  if (attr.kind != AttrKind::Normal) return;
  visit_path(attr.path);
  if (attr.value != nullptr) visit_expr(*attr.value);
}

void Visitor::walk_path(const Path& path) {
  // Only the generic args of each segment are walked. The segment identifiers themselves are not
  // visited.
  for (const PathSegment& s : path.segments)
    if (s.args != nullptr) walk_generic_args(*s.args);
}

void Visitor::walk_mac_call(const MacCall& mac) {
  // Only the macro's path is visited. Its arguments are not walked.
  visit_path(mac.path);
}

void Visitor::walk_qself(const QSelf* qself) {
  // Accepts null, and also ignores a qself whose ty is null.
  if (qself != nullptr && qself->ty != nullptr) visit_ty(*qself->ty);
}

void Visitor::walk_generic_args(const GenericArgs& args) {
  // Covers both argument forms. The angle-bracketed args come first, then parenthesised inputs and
  // the output, as in `Fn(A) -> B`. Lifetime args match neither branch and are skipped.
  if (stack_room_low()) return run_on_fresh_stack([&] { walk_generic_args(args); });
  for (const AngleBracketedArg& a : args.args) {
    if (a.is_constraint) {
      // A constraint may carry nested generic args, a type or an expression, and bounds. Each part
      // that is present is walked in that order.
      const AssocItemConstraint& c = *a.constraint;
      if (c.gen_args != nullptr) walk_generic_args(*c.gen_args);
      if (c.ty != nullptr) visit_ty(*c.ty);
      if (c.expr != nullptr) visit_expr(*c.expr);
      walk_bounds(c.bounds);
    } else if (a.arg.kind == GenericArgKind::Type) {
      visit_ty(*a.arg.ty);
    } else if (a.arg.kind == GenericArgKind::Const) {
      visit_expr(*a.arg.expr);
    }
  }
  for (const Ty* t : args.inputs) visit_ty(*t);
  if (args.output != nullptr) visit_ty(*args.output);
}

void Visitor::walk_bounds(const Seq<GenericBound>& bounds) {
  for (const GenericBound& b : bounds) {
    // Outlives and Use bounds are skipped. For trait bounds only the path is visited, not the
    // binder parameters.
    if (b.kind != GenericBoundKind::Trait) continue;
    visit_path(b.trait->trait_ref);
  }
}

void Visitor::walk_generics(const Generics& generics) {
  // For each parameter: attributes, bounds, then p.ty, which holds a const parameter's type or a
  // type parameter's default, then any const default expression. The where clause stored in the
  // generics follows all parameters.
  for (const GenericParam& p : generics.params) {
    walk_attrs(p.attrs);
    walk_bounds(p.bounds);
    if (p.ty != nullptr) visit_ty(*p.ty);
    if (p.default_expr != nullptr) visit_expr(*p.default_expr);
  }
  walk_where(generics.where_clause);
}

void Visitor::walk_where(const WhereClause& where) {
  for (const WherePredicate& w : where.predicates) {
    walk_attrs(w.attrs);
    if (w.bounded_ty != nullptr) visit_ty(*w.bounded_ty);
    walk_bounds(w.bounds);
    if (w.rhs_ty != nullptr) visit_ty(*w.rhs_ty);
  }
}

void Visitor::walk_fn_decl(const FnDecl& decl) {
  // Each parameter's pattern is visited before its type. Either may be null and is then skipped.
  for (const Param& p : decl.inputs) {
    walk_attrs(p.attrs);
    if (p.pat != nullptr) visit_pat(*p.pat);
    if (p.ty != nullptr) visit_ty(*p.ty);
  }
  if (decl.output != nullptr) visit_ty(*decl.output);
}

void Visitor::walk_use_tree(const UseTree& tree) {
  if (stack_room_low()) return run_on_fresh_stack([&] { walk_use_tree(tree); });
  // The prefix path is visited, then each nested tree, through the room-checking recursion.
  visit_path(tree.prefix);
  for (const UseTree* t : tree.nested) walk_use_tree(*t);
}

void Visitor::walk_visibility(const Visibility& vis) {
  // Only a Restricted visibility carries a path to visit.
  if (vis.kind == VisibilityKind::Restricted) visit_path(vis.path);
}

void Visitor::walk_variant_data(const VariantData& data) {
  // Each field's ty is dereferenced without a null check, so every field must have a type.
  for (const FieldDef& f : data.fields) {
    walk_attrs(f.attrs);
    walk_visibility(f.vis);
    visit_ty(*f.ty);
    if (f.default_value != nullptr) visit_expr(*f.default_value);
  }
}

void Visitor::walk_item(const Item& item) {
  if (stack_room_low()) return run_on_fresh_stack([&] { walk_item(item); });
  // Attributes and visibility are walked for every item kind before the kind-specific parts.
  // ExternCrate and MacroDef add nothing more.
  walk_attrs(item.attrs);
  walk_visibility(item.vis);
  switch (item.kind) {
    case ItemKind::ExternCrate:
      break;
    case ItemKind::Use:
      walk_use_tree(*item.as<ItemUse>().tree);
      break;
    case ItemKind::Static: {
      const auto& s = item.as<ItemStatic>();
      visit_ty(*s.ty);
      if (s.expr != nullptr) visit_expr(*s.expr);
      break;
    }
    case ItemKind::Const: {
      const auto& c = item.as<ItemConst>();
      walk_generics(c.generics);
      if (c.ty != nullptr) visit_ty(*c.ty);
      if (c.expr != nullptr) visit_expr(*c.expr);
      break;
    }
    case ItemKind::Fn: {
      const auto& f = item.as<ItemFn>();
      walk_generics(f.generics);
      walk_fn_decl(*f.sig.decl);
      if (f.body != nullptr) visit_block(*f.body);
      break;
    }
    case ItemKind::Mod:
      // Nested items go through visit_item, so an overriding visitor sees each one.
      for (const Item* i : item.as<ItemMod>().items) visit_item(*i);
      break;
    case ItemKind::ForeignMod:
      for (const Item* i : item.as<ItemForeignMod>().items) visit_item(*i);
      break;
    case ItemKind::TyAlias: {
      const auto& t = item.as<ItemTyAlias>();
      walk_generics(t.generics);
      walk_bounds(t.bounds);
      if (t.ty != nullptr) visit_ty(*t.ty);
      // The where clause after the aliased type is kept apart from generics.where_clause, so it is
      // walked separately after the type.
      walk_where(t.after_where);
      break;
    }
    case ItemKind::Enum: {
      const auto& e = item.as<ItemEnum>();
      walk_generics(e.generics);
      for (const Variant& v : e.variants) {
        walk_attrs(v.attrs);
        walk_variant_data(v.data);
        if (v.disr_expr != nullptr) visit_expr(*v.disr_expr);
      }
      break;
    }
    case ItemKind::Struct:
      walk_generics(item.as<ItemStruct>().generics);
      walk_variant_data(item.as<ItemStruct>().data);
      break;
    case ItemKind::Union:
      walk_generics(item.as<ItemUnion>().generics);
      walk_variant_data(item.as<ItemUnion>().data);
      break;
    case ItemKind::Trait: {
      const auto& t = item.as<ItemTrait>();
      walk_generics(t.generics);
      walk_bounds(t.bounds);
      for (const Item* i : t.items) visit_item(*i);
      break;
    }
    case ItemKind::TraitAlias:
      walk_generics(item.as<ItemTraitAlias>().generics);
      walk_bounds(item.as<ItemTraitAlias>().bounds);
      break;
    case ItemKind::Impl: {
      const auto& im = item.as<ItemImpl>();
      walk_generics(im.generics);
      // The trait path of an impl is visited before its self type, then the associated items.
      if (im.of_trait != nullptr) visit_path(*im.of_trait);
      visit_ty(*im.self_ty);
      for (const Item* i : im.items) visit_item(*i);
      break;
    }
    case ItemKind::MacCall:
      visit_mac_call(*item.as<ItemMacCall>().mac);
      break;
    case ItemKind::MacroDef:
      break;
  }
}

void Visitor::walk_block(const Block& block) {
  if (stack_room_low()) return run_on_fresh_stack([&] { walk_block(block); });
  for (const Stmt& s : block.stmts) visit_stmt(s);
}

void Visitor::walk_stmt(const Stmt& stmt) {
  switch (stmt.kind) {
    // A let statement visits attributes, pattern, optional type, optional initializer, then the
    // optional else block.
    case StmtKind::Let: {
      const Local& l = *stmt.local;
      walk_attrs(l.attrs);
      visit_pat(*l.pat);
      if (l.ty != nullptr) visit_ty(*l.ty);
      if (l.init != nullptr) visit_expr(*l.init);
      if (l.els != nullptr) visit_block(*l.els);
      break;
    }
    case StmtKind::Item:
      visit_item(*stmt.item);
      break;
    case StmtKind::Expr:
    case StmtKind::Semi:
      visit_expr(*stmt.expr);
      break;
    case StmtKind::Empty:
      break;
    case StmtKind::MacCall:
      walk_attrs(stmt.mac->attrs);
      visit_mac_call(*stmt.mac->mac);
      break;
  }
}

void Visitor::walk_expr(const Expr& expr) {
  if (stack_room_low()) return run_on_fresh_stack([&] { walk_expr(expr); });
  // Attributes are walked before the kind-specific children. sub skips null children, while all
  // dereferences every element without a check.
  walk_attrs(expr.attrs);
  auto sub = [&](const Expr* e) {
    if (e != nullptr) visit_expr(*e);
  };
  auto all = [&](const Seq<Expr*>& es) {
    for (const Expr* e : es) visit_expr(*e);
  };
  switch (expr.kind) {
    case ExprKind::Array:
      all(expr.as<ExprArray>().elems);
      break;
    case ExprKind::ConstBlock:
      visit_block(*expr.as<ExprConstBlock>().block);
      break;
    case ExprKind::Call:
      sub(expr.as<ExprCall>().func);
      all(expr.as<ExprCall>().args);
      break;
    case ExprKind::MethodCall: {
      const auto& m = expr.as<ExprMethodCall>();
      sub(m.receiver);
      // A method call's turbofish args are walked between the receiver and the call arguments.
      if (m.seg.args != nullptr) walk_generic_args(*m.seg.args);
      all(m.args);
      break;
    }
    case ExprKind::Tup:
      all(expr.as<ExprTup>().elems);
      break;
    case ExprKind::Binary:
      sub(expr.as<ExprBinary>().lhs);
      sub(expr.as<ExprBinary>().rhs);
      break;
    case ExprKind::Unary:
      sub(expr.as<ExprUnary>().operand);
      break;
    case ExprKind::Lit:
      break;
    case ExprKind::Cast:
      sub(expr.as<ExprCast>().expr);
      visit_ty(*expr.as<ExprCast>().ty);
      break;
    case ExprKind::Let:
      visit_pat(*expr.as<ExprLet>().pat);
      sub(expr.as<ExprLet>().scrutinee);
      break;
    case ExprKind::If: {
      const auto& i = expr.as<ExprIf>();
      sub(i.cond);
      visit_block(*i.then_block);
      sub(i.else_expr);
      break;
    }
    case ExprKind::While:
      sub(expr.as<ExprWhile>().cond);
      visit_block(*expr.as<ExprWhile>().body);
      break;
    case ExprKind::ForLoop: {
      const auto& f = expr.as<ExprForLoop>();
      visit_pat(*f.pat);
      sub(f.iter);
      visit_block(*f.body);
      break;
    }
    case ExprKind::Loop:
      visit_block(*expr.as<ExprLoop>().body);
      break;
    case ExprKind::Match: {
      const auto& m = expr.as<ExprMatch>();
      sub(m.scrutinee);
      // Each arm visits its attributes, pattern, optional guard and body, in that order.
      for (const Arm& a : m.arms) {
        walk_attrs(a.attrs);
        visit_pat(*a.pat);
        sub(a.guard);
        sub(a.body);
      }
      break;
    }
    case ExprKind::Closure:
      walk_fn_decl(*expr.as<ExprClosure>().decl);
      sub(expr.as<ExprClosure>().body);
      break;
    case ExprKind::Block:
      visit_block(*expr.as<ExprBlock>().block);
      break;
    case ExprKind::Gen:
      visit_block(*expr.as<ExprGen>().block);
      break;
    case ExprKind::Await:
      sub(expr.as<ExprAwait>().expr);
      break;
    case ExprKind::TryBlock:
      visit_block(*expr.as<ExprTryBlock>().block);
      break;
    case ExprKind::Assign:
      sub(expr.as<ExprAssign>().lhs);
      sub(expr.as<ExprAssign>().rhs);
      break;
    case ExprKind::AssignOp:
      sub(expr.as<ExprAssignOp>().lhs);
      sub(expr.as<ExprAssignOp>().rhs);
      break;
    case ExprKind::Field:
      sub(expr.as<ExprField>().expr);
      break;
    case ExprKind::Index:
      sub(expr.as<ExprIndex>().expr);
      sub(expr.as<ExprIndex>().index);
      break;
    case ExprKind::Range:
      sub(expr.as<ExprRange>().start);
      sub(expr.as<ExprRange>().end);
      break;
    case ExprKind::Underscore:
      break;
    case ExprKind::Path:
      walk_qself(expr.as<ExprPath>().qself);
      visit_path(expr.as<ExprPath>().path);
      break;
    case ExprKind::AddrOf:
      sub(expr.as<ExprAddrOf>().expr);
      break;
    case ExprKind::Break:
      sub(expr.as<ExprBreak>().value);
      break;
    case ExprKind::Continue:
      break;
    case ExprKind::Ret:
      sub(expr.as<ExprRet>().value);
      break;
    case ExprKind::MacCall:
      visit_mac_call(*expr.as<ExprMacCall>().mac);
      break;
    case ExprKind::Struct: {
      const auto& s = expr.as<ExprStruct>();
      walk_qself(s.qself);
      visit_path(s.path);
      // Field initializers are visited in order, followed by the optional base expression after
      // `..`.
      for (const FieldInit& f : s.fields) {
        walk_attrs(f.attrs);
        sub(f.expr);
      }
      sub(s.base);
      break;
    }
    case ExprKind::Repeat:
      sub(expr.as<ExprRepeat>().elem);
      sub(expr.as<ExprRepeat>().count);
      break;
    case ExprKind::Paren:
      sub(expr.as<ExprParen>().inner);
      break;
    case ExprKind::Try:
      sub(expr.as<ExprTry>().expr);
      break;
    case ExprKind::Yield:
      sub(expr.as<ExprYield>().value);
      break;
    case ExprKind::Become:
      sub(expr.as<ExprBecome>().value);
      break;
  }
}

void Visitor::walk_pat(const Pat& pat) {
  if (stack_room_low()) return run_on_fresh_stack([&] { walk_pat(pat); });
  switch (pat.kind) {
    case PatKind::Wild:
    case PatKind::Rest:
    case PatKind::Never:
      break;
    case PatKind::Ident:
      // Only a binding with a sub-pattern has anything to walk.
      if (pat.as<PatIdent>().sub != nullptr) visit_pat(*pat.as<PatIdent>().sub);
      break;
    case PatKind::Struct: {
      const auto& s = pat.as<PatStruct>();
      walk_qself(s.qself);
      visit_path(s.path);
      for (const PatField& f : s.fields) {
        walk_attrs(f.attrs);
        visit_pat(*f.pat);
      }
      break;
    }
    case PatKind::TupleStruct: {
      const auto& t = pat.as<PatTupleStruct>();
      walk_qself(t.qself);
      visit_path(t.path);
      for (const Pat* p : t.elems) visit_pat(*p);
      break;
    }
    case PatKind::Or:
      for (const Pat* p : pat.as<PatOr>().alts) visit_pat(*p);
      break;
    case PatKind::Path:
      walk_qself(pat.as<PatPath>().qself);
      visit_path(pat.as<PatPath>().path);
      break;
    case PatKind::Tuple:
      for (const Pat* p : pat.as<PatTuple>().elems) visit_pat(*p);
      break;
    case PatKind::Box:
      visit_pat(*pat.as<PatBox>().inner);
      break;
    case PatKind::Ref:
      visit_pat(*pat.as<PatRef>().inner);
      break;
    case PatKind::Expr:
      visit_expr(*pat.as<PatExpr>().expr);
      break;
    case PatKind::Range:
      // Either end of a range pattern may be absent and is then skipped.
      if (pat.as<PatRange>().start != nullptr) visit_expr(*pat.as<PatRange>().start);
      if (pat.as<PatRange>().end != nullptr) visit_expr(*pat.as<PatRange>().end);
      break;
    case PatKind::Slice:
      for (const Pat* p : pat.as<PatSlice>().elems) visit_pat(*p);
      break;
    case PatKind::Paren:
      visit_pat(*pat.as<PatParen>().inner);
      break;
    case PatKind::MacCall:
      visit_mac_call(*pat.as<PatMacCall>().mac);
      break;
  }
}

void Visitor::walk_ty(const Ty& ty) {
  if (stack_room_low()) return run_on_fresh_stack([&] { walk_ty(ty); });
  // A fn pointer's parameters and output go through walk_fn_decl. Trait objects and impl trait
  // visit only their trait paths, and the leaf kinds at the end have no children.
  switch (ty.kind) {
    case TyKind::Slice:
      visit_ty(*ty.as<TySlice>().elem);
      break;
    case TyKind::Array:
      visit_ty(*ty.as<TyArray>().elem);
      visit_expr(*ty.as<TyArray>().len);
      break;
    case TyKind::Ptr:
      visit_ty(*ty.as<TyPtr>().pointee);
      break;
    case TyKind::Ref:
      visit_ty(*ty.as<TyRef>().referent);
      break;
    case TyKind::FnPtr:
      walk_fn_decl(*ty.as<TyFnPtr>().decl);
      break;
    case TyKind::Tup:
      for (const Ty* t : ty.as<TyTup>().elems) visit_ty(*t);
      break;
    case TyKind::Path:
      walk_qself(ty.as<TyPath>().qself);
      visit_path(ty.as<TyPath>().path);
      break;
    case TyKind::TraitObject:
      walk_bounds(ty.as<TyTraitObject>().bounds);
      break;
    case TyKind::ImplTrait:
      walk_bounds(ty.as<TyImplTrait>().bounds);
      break;
    case TyKind::Paren:
      visit_ty(*ty.as<TyParen>().inner);
      break;
    case TyKind::MacCall:
      visit_mac_call(*ty.as<TyMacCall>().mac);
      break;
    case TyKind::Never:
    case TyKind::Infer:
    case TyKind::ImplicitSelf:
    case TyKind::CVarArgs:
      break;
  }
}

}  // namespace rs_canon::ast

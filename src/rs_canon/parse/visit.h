// A walk over the Rust tree that visits every nested node. Override the
// visits you care about and call the matching `walk_*` to go on into the
// children (or do not, to skip them).
#pragma once

#include "rs_canon/parse/ast.h"

namespace rs_canon::ast {

class Visitor {
 public:
  virtual ~Visitor() = default;

  virtual void visit_item(const Item& item) { walk_item(item); }
  virtual void visit_stmt(const Stmt& stmt) { walk_stmt(stmt); }
  virtual void visit_block(const Block& block) { walk_block(block); }
  virtual void visit_expr(const Expr& expr) { walk_expr(expr); }
  virtual void visit_pat(const Pat& pat) { walk_pat(pat); }
  virtual void visit_ty(const Ty& ty) { walk_ty(ty); }
  // Every path: of expressions, patterns, types, struct literals, macro
  // invocations, trait bounds, `impl Trait for`, use trees, visibilities.
  virtual void visit_path(const Path& path) { walk_path(path); }
  virtual void visit_mac_call(const MacCall& mac) { walk_mac_call(mac); }
  virtual void visit_attribute(const Attribute& attr) { walk_attribute(attr); }

  void walk_item(const Item& item);
  void walk_stmt(const Stmt& stmt);
  void walk_block(const Block& block);
  void walk_expr(const Expr& expr);
  void walk_pat(const Pat& pat);
  void walk_ty(const Ty& ty);
  void walk_path(const Path& path);
  void walk_mac_call(const MacCall& mac);
  void walk_attribute(const Attribute& attr);

  // Pieces the walks above share; callable from overrides.
  void walk_generics(const Generics& generics);
  void walk_where(const WhereClause& where);
  void walk_generic_args(const GenericArgs& args);
  void walk_bounds(const Seq<GenericBound>& bounds);
  void walk_fn_decl(const FnDecl& decl);
  void walk_qself(const QSelf* qself);
  void walk_use_tree(const UseTree& tree);
  void walk_variant_data(const VariantData& data);
  void walk_visibility(const Visibility& vis);
  void walk_attrs(const Seq<Attribute>& attrs);
};

}  // namespace rs_canon::ast

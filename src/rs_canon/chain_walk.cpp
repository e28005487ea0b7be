/*
 * Splits each chain link into two parts: the child that visit_rs_chain follows in a loop, and the
 * rest it walks afterwards, innermost link first. This lets a long left-leaning chain be visited
 * without recursion. The two functions must agree on kinds: Await, Field, Try and Paren have a
 * child but no rest, so their rest adds nothing.
 */
#include "rs_canon/chain_walk.h"

namespace rs_canon {

using namespace ast;

// Returns the leftmost child. For `a.b().c` the loop goes from the field, to the method call, to
// `a`, where null ends it.
const Expr* rs_chain_child(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Call:
      return e.as<ExprCall>().func;
    case ExprKind::MethodCall:
      return e.as<ExprMethodCall>().receiver;
    case ExprKind::Binary:
      return e.as<ExprBinary>().lhs;
    case ExprKind::Cast:
      return e.as<ExprCast>().expr;
    case ExprKind::Await:
      return e.as<ExprAwait>().expr;
    case ExprKind::Field:
      return e.as<ExprField>().expr;
    case ExprKind::Index:
      return e.as<ExprIndex>().expr;
    case ExprKind::Try:
      return e.as<ExprTry>().expr;
    case ExprKind::Paren:
      return e.as<ExprParen>().inner;
    default:
      return nullptr;
  }
}

// Only what comes after the child is walked here: call arguments, method generic arguments and
// arguments, the right operand, the cast type, and the index.
void walk_rs_chain_rest(Visitor& v, const Expr& e) {
  switch (e.kind) {
    case ExprKind::Call:
      for (const Expr* a : e.as<ExprCall>().args) v.visit_expr(*a);
      return;
    case ExprKind::MethodCall: {
      const auto& m = e.as<ExprMethodCall>();
      if (m.seg.args != nullptr) v.walk_generic_args(*m.seg.args);
      for (const Expr* a : m.args) v.visit_expr(*a);
      return;
    }
    case ExprKind::Binary:
      if (const Expr* r = e.as<ExprBinary>().rhs) v.visit_expr(*r);
      return;
    case ExprKind::Cast:
      if (const Ty* t = e.as<ExprCast>().ty) v.visit_ty(*t);
      return;
    case ExprKind::Index:
      if (const Expr* i = e.as<ExprIndex>().index) v.visit_expr(*i);
      return;
    default:
      return;
  }
}

}  // namespace rs_canon

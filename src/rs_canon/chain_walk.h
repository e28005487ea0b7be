// Left-leaning expression chains (operators, calls, method calls, fields, indexes, casts,
// `.await`, `?`) can be as long as a file; the parser builds them without nesting limits.
// Visitors follow them in a loop with these helpers, so a chain costs one stack frame.
#pragma once

#include "core/stack_room.h"
#include "rs_canon/parse/visit.h"

namespace rs_canon {

// The first child of an expression that continues a chain, or null.
const ast::Expr* rs_chain_child(const ast::Expr& e);

// Everything the parser's walk visits of a chain link after its first child, in source order.
void walk_rs_chain_rest(ast::Visitor& v, const ast::Expr& e);

// Visits an expression as the parser's walk does, chain links in a loop: `pre` runs on each
// link, outermost first, before its attributes and children; the chain's innermost expression
// goes to `v.visit_expr`.
template <class Pre>
void visit_rs_chain(ast::Visitor& v, const ast::Expr& e, Pre&& pre) {
  // Calls nest through their arguments, `f(f(f(a)))`, without passing through `walk_expr`.
  if (quorvel::core::stack_room_low()) {
    return quorvel::core::run_on_fresh_stack([&] { visit_rs_chain(v, e, pre); });
  }
  std::vector<const ast::Expr*> links;
  const ast::Expr* cur = &e;
  while (const ast::Expr* child = rs_chain_child(*cur)) {
    links.push_back(cur);
    pre(*cur);
    v.walk_attrs(cur->attrs);
    cur = child;
  }
  v.visit_expr(*cur);
  for (size_t i = links.size(); i-- > 0;) walk_rs_chain_rest(v, *links[i]);
}

}  // namespace rs_canon

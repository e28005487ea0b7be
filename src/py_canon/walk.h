// A generic walk over every expression under a statement, the way `ast.walk` reaches them:
// decorators, annotations, defaults, type parameters, bases, bodies at every depth, handlers,
// match subjects, guards and the expressions inside patterns, f-string values and format specs.
#pragma once

#include <functional>

#include "py_canon/ast.h"

namespace py_canon {

using ExprVisit = std::function<void(const Expr&)>;

void walk_stmt_exprs(const Stmt& stmt, const ExprVisit& visit);
void walk_expr(const Expr& expr, const ExprVisit& visit);

}  // namespace py_canon

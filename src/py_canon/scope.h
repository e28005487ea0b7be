// Scope sets: the names a Python function binds (parameters and locals),
// which the name-normalised printers write as "_v" placeholders. Membership
// only; numbering is left to the printers.
#pragma once

#include "core/naming.h"
#include "py_canon/ast.h"

namespace py_canon {

// Adds the names of every parameter: positional-only, regular, *, keyword-only
// and **.
void bind_py_parameter_names(quorvel::core::ScopeSet& scope, const arguments& args);

// Adds the names one binding target binds: a Name, the elements of a Tuple or
// List (recursively), the value under a Starred. Attributes and subscripts
// bind nothing.
void bind_py_target_names(quorvel::core::ScopeSet& scope, const Expr* target);

// Walks the whole statement and adds every name it binds: assignment, for,
// with and named-expression targets, except-handler names, imports, lambda
// parameters (not * and **) and comprehension targets, at any depth, nested
// functions and classes included. Never the names of definitions, the
// parameters of nested functions, match captures, global/nonlocal names,
// del targets or type parameters.
void collect_py_bound_names(quorvel::core::ScopeSet& scope, const Stmt* stmt);

}  // namespace py_canon

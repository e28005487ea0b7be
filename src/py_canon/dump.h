// The CPython-style AST dump: one statement or expression as a single line in
// the notation of ast.dump(annotate_fields=False), with docstrings and the
// outermost decorators left out, and names replaced by placeholders as the
// context asks. It is the canonical text of Python definitions.
#pragma once

#include <string>
#include <string_view>

#include "py_canon/ast.h"
#include "py_canon/canon_context.h"

namespace py_canon {

// Renders one statement; adds one to `ctx.node_count` per node printed.
std::string dump_py_stmt(CanonContext& ctx, const Stmt& stmt);

// Renders one expression (the uses lens renders single expressions).
std::string dump_py_expr(CanonContext& ctx, const Expr& expr);

// The identifier rule for parameter names, Name ids and handler names:
// the placeholder from `rename_set`, else from `module_names`, else the name.
std::string dump_py_identifier(CanonContext& ctx, std::string_view name);

// True when `expr` is a Name whose id equals `name` byte for byte.
bool is_py_name_with_id(const Expr* expr, std::string_view name);

}  // namespace py_canon

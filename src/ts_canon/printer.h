// The TypeScript canonical printer: one statement of a parsed text, with everything below it,
// as a one-line labelled tree such as Var('const', [Decl(Bind('x'), Num(1))]).
//
// Every operation appends nothing to shared state but the context it is given: its rename map,
// own-name flag and node counter. `source` is the text the tree was parsed from; the printer
// reads it only to see parentheses around types, which the tree does not keep.
#pragma once

#include <string>
#include <string_view>

#include "ts_canon/canon_text.h"
#include "ts_canon/parse/ast.h"

namespace ts_canon {

using ast::Node;
using ast::NodeList;

// The first statement of a re-parsed definition text: a function or class in top position,
// an exported declaration without its export wrapper, anything else as a statement.
std::string print_ts_top_statement(CanonContext& cx, const Node* stmt, std::string_view source);
std::string print_ts_stmt(CanonContext& cx, const Node* stmt, std::string_view source);
std::string print_ts_var_decl(CanonContext& cx, const Node* decl, std::string_view source);
// A list node "Block" over the statements (directive prologue skipped).
std::string print_ts_block(CanonContext& cx, const NodeList& stmts, std::string_view source);

std::string print_ts_expr(CanonContext& cx, const Node* expr, std::string_view source);
std::string print_ts_binding(CanonContext& cx, const Node* pattern, std::string_view source);
std::string print_ts_simple_target(CanonContext& cx, const Node* target, std::string_view source);
std::string print_ts_assign_target(CanonContext& cx, const Node* pattern, std::string_view source);

// Params(...) over a function's parameter list (a `this` parameter is left out).
std::string print_ts_params(CanonContext& cx, const NodeList& params, std::string_view source);
std::string print_ts_class_body(CanonContext& cx, const Node* element, std::string_view source);
std::string print_ts_type(CanonContext& cx, const Node* type, std::string_view source);

}  // namespace ts_canon

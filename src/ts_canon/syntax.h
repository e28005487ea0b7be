// Small questions about the TypeScript tree that the printers, the walk and the analysis share.
#pragma once

#include <string_view>
#include <vector>

#include "ts_canon/parse/ast.h"

namespace ts_canon {

using ast::Node;
using ast::NodeList;

// A statement list without its leading directive prologue ("use strict" and the like).
struct StmtRange {
  Node* const* first = nullptr;
  Node* const* last = nullptr;
  Node* const* begin() const { return first; }
  Node* const* end() const { return last; }
  bool empty() const { return first == last; }
  size_t size() const { return static_cast<size_t>(last - first); }
};
StmtRange without_directives(const NodeList& body);

// A function's parameters as the printers count them: the formal parameters (a `this`
// parameter left out, parameter properties unwrapped) and the rest parameter.
struct ParamsView {
  std::vector<const Node*> formals;
  const Node* rest = nullptr;  // a RestElement
  uint64_t count() const { return formals.size() + (rest ? 1 : 0); }
};
ParamsView split_params(const NodeList& params);

// The parameter list, body (null when absent), flags of any function-like node.
struct FunctionView {
  const NodeList* params = nullptr;
  const Node* body = nullptr;  // BlockStatement, or the expression of an expression-bodied arrow
  const Node* id = nullptr;
  const Node* return_type = nullptr;  // TSTypeAnnotation or null
  bool async = false;
  bool generator = false;
  bool arrow = false;
  bool expression_body = false;
};
bool is_function_like(const Node* n);
FunctionView function_view(const Node* n);

// The statements of a function body (directive prologue skipped); empty without a body. An
// expression-bodied arrow has no statement list: see `FunctionView::expression_body`.
StmtRange body_statements(const FunctionView& f);

// Identifier name, or empty.
std::string_view identifier_name(const Node* n);

// The type inside a TSTypeAnnotation, or the node itself.
const Node* unwrap_annotation(const Node* n);

}  // namespace ts_canon

/*
 * Answers small structural questions about the TypeScript tree that the printers and the analysis
 * share: where a statement list's directive prologue ends, which parameters count as formals, and
 * how to read any function-like node through one uniform view. function_view gathers a function's
 * parameter list, body, name, return type and flags whatever its node type. body_statements then
 * takes that view to a statement range through without_directives, so callers walk any function's
 * statements without switching on node type.
 */
#include "ts_canon/syntax.h"

namespace ts_canon {

using namespace ast;

StmtRange without_directives(const NodeList& body) {
  Node* const* first = body.begin();
  // Only the leading run is skipped; a directive-shaped statement after the first ordinary one
  // stays in the range.
  while (first != body.end() && (*first)->is<ExpressionStatement>() &&
         !(*first)->as<ExpressionStatement>().directive.empty()) {
    ++first;
  }
  return StmtRange{first, body.end()};
}

ParamsView split_params(const NodeList& params) {
  ParamsView v;
  v.formals.reserve(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const Node* p = params[i];
    // A rest element goes to `rest` rather than the formals; when more than one appears, the later
    // one overwrites the earlier.
    if (p->is<RestElement>()) {
      v.rest = p;
      continue;
    }
    // `this` is dropped only in first position, e.g. (this, a, ...r) gives formals [a] and rest r,
    // so count() is 2.
    if (i == 0 && p->is<Identifier>() && p->as<Identifier>().name == "this") continue;
    // A constructor parameter property is replaced by its inner parameter, so the printers see a
    // plain parameter.
    if (p->is<TSParameterProperty>()) p = p->as<TSParameterProperty>().parameter;
    v.formals.push_back(p);
  }
  return v;
}

bool is_function_like(const Node* n) {
  if (n == nullptr) return false;
  switch (n->type) {
    case NodeType::FunctionDeclaration:
    case NodeType::FunctionExpression:
    case NodeType::ArrowFunctionExpression:
    case NodeType::TSDeclareFunction:
    case NodeType::TSEmptyBodyFunctionExpression:
      return true;
    default:
      return false;
  }
}

namespace {
// Copies the fields every function node type shares under the same names; function_view then
// corrects what differs by kind.
template <class T>
FunctionView view_of(const T& f) {
  FunctionView v;
  v.params = &f.params;
  v.body = f.body;
  v.id = f.id;
  v.return_type = f.returnType;
  v.async = f.async;
  v.generator = f.generator;
  return v;
}
}  // namespace

FunctionView function_view(const Node* n) {
  switch (n->type) {
    case NodeType::FunctionDeclaration:
      return view_of(n->as<FunctionDeclaration>());
    case NodeType::FunctionExpression:
      return view_of(n->as<FunctionExpression>());
    case NodeType::TSDeclareFunction: {
      FunctionView v = view_of(n->as<TSDeclareFunction>());
      // A declared function has no body, whatever the shared field holds.
      v.body = nullptr;
      return v;
    }
    case NodeType::TSEmptyBodyFunctionExpression: {
      FunctionView v = view_of(n->as<TSEmptyBodyFunctionExpression>());
      v.body = nullptr;
      return v;
    }
    case NodeType::ArrowFunctionExpression: {
      const auto& a = n->as<ArrowFunctionExpression>();
      FunctionView v = view_of(a);
      v.arrow = true;
      // An arrow is never a generator, so the flag is forced off.
      v.generator = false;
      // A non-block body marks an expression-bodied arrow such as x => x + 1; a null body counts
      // as no expression body.
      v.expression_body = a.body != nullptr && !a.body->is<BlockStatement>();
      return v;
    }
    default:
      // A node that is not function-like gives an empty view whose params pointer is null.
      return FunctionView{};
  }
}

StmtRange body_statements(const FunctionView& f) {
  // No body, or an arrow's expression body, gives an empty range.
  if (f.body == nullptr || !f.body->is<BlockStatement>()) return StmtRange{};
  return without_directives(f.body->as<BlockStatement>().body);
}

std::string_view identifier_name(const Node* n) {
  if (n != nullptr && n->is<Identifier>()) return n->as<Identifier>().name;
  return {};
}

const Node* unwrap_annotation(const Node* n) {
  if (n != nullptr && n->is<TSTypeAnnotation>()) return n->as<TSTypeAnnotation>().typeAnnotation;
  return n;
}

}  // namespace ts_canon

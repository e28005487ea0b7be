// The printer's shared machinery: one output buffer written left to right, so placeholder
// numbers follow the order of the printed text and a node is never copied into its parent.
#pragma once

#include <string>
#include <string_view>

#include "ts_canon/canon_text.h"
#include "ts_canon/parse/ast.h"
#include "ts_canon/syntax.h"

namespace ts_canon {

class Printer {
 public:
  Printer(CanonContext& cx, std::string_view source, std::string& out)
      : cx_(cx), source_(source), out_(out) {}

  // Statements and declarations.
  void top_statement(const Node* n);
  void stmt(const Node* n);
  void declaration(const Node* n);
  void var_decl(const Node* n);
  void declarator(const Node* n);
  void block(StmtRange stmts);
  void switch_case(const Node* n);
  void type_alias(const Node* n);

  // Expressions, targets and patterns.
  void expr(const Node* n);
  void member(const Node* n, bool forced_opt);
  void template_literal(const Node* n);
  void argument(const Node* n);
  void arguments(const NodeList& args);
  void simple_target(const Node* n);
  void assign_target(const Node* n);
  // Any target of an assignment or a for-in/of head: simple, a pattern, or the unknown leaf.
  void any_target(const Node* n);
  void target_maybe_default(const Node* n);
  void target_property(const Node* n);
  void binding(const Node* n);

  // Functions, classes, interfaces, keys and types.
  void function(const Node* n, bool top);
  void params(const NodeList& params);
  void param(const Node* n);
  void klass(const Node* n, bool top);
  void class_body(const Node* n);
  void interface(const Node* n);
  void signature(const Node* n);
  void property_key(const Node* key, bool computed);
  void type(const Node* n);
  void type_single(const Node* n);
  void type_name(const Node* n);

  // Node notation.
  void open(std::string_view label) {
    out_.append(label);
    out_.push_back('(');
  }
  void close() {
    out_.push_back(')');
    ++cx_.node_count;
  }
  void leaf(std::string_view label) {
    out_.append(label);
    out_.append("()");
    ++cx_.node_count;
  }
  void sep() { out_.append(", "); }
  void word(std::string_view w) { out_.append(w); }
  void quoted(std::string_view s) { append_quoted_ts_str(out_, s); }
  void name(std::string_view s) { quoted(normalize_ts_name(cx_, s)); }

  // Is the type written in parentheses? The tree drops them; the source keeps them.
  bool parenthesized(const Node* n) const;

 private:
  void left_spine(const Node* n);
  void right_spine_prefix(const Node* n);
  void expr_leaf(const Node* n);
  void chain_prefix(const Node* n);
  void chain_suffix(const Node* n, bool forced_opt);
  void function_named(const Node* n, std::string_view own, bool top);

  CanonContext& cx_;
  std::string_view source_;
  std::string& out_;
};

// Spellings of the operators as the canonical text names them; "" for an unknown operator.
std::string_view assign_op_name(std::string_view op);
std::string_view binary_op_name(std::string_view op);
std::string_view logical_op_name(std::string_view op);
std::string_view unary_op_name(std::string_view op);

}  // namespace ts_canon

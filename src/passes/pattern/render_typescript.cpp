// TypeScript-like one-line skeletons of templates read from the TypeScript front end's trees.
#include "passes/pattern/dialect.h"

namespace quorvel::passes::pattern {
namespace {

using Children = std::vector<TemplateNode>;

struct OpRow {
  std::string_view name, text;
};

constexpr OpRow kBinary[] = {
    {"Addition", "+"},           {"Subtraction", "-"},       {"Multiplication", "*"},
    {"Division", "/"},           {"Remainder", "%"},         {"Exponential", "**"},
    {"ShiftLeft", "<<"},         {"ShiftRight", ">>"},       {"ShiftRightZeroFill", ">>>"},
    {"BitwiseAnd", "&"},         {"BitwiseXOR", "^"},        {"BitwiseOR", "|"},
    {"Equality", "=="},          {"Inequality", "!="},       {"StrictEquality", "==="},
    {"StrictInequality", "!=="}, {"LessThan", "<"},          {"LessEqualThan", "<="},
    {"GreaterThan", ">"},        {"GreaterEqualThan", ">="}, {"In", "in"},
    {"Instanceof", "instanceof"}};
constexpr OpRow kLogical[] = {{"Or", "||"}, {"And", "&&"}, {"Coalesce", "??"}};
constexpr OpRow kUnary[] = {{"UnaryNegation", "-"}, {"UnaryPlus", "+"},    {"LogicalNot", "!"},
                            {"BitwiseNot", "~"},    {"Typeof", "typeof "}, {"Void", "void "},
                            {"Delete", "delete "}};
constexpr OpRow kAssign[] = {
    {"Addition", "+="},    {"Subtraction", "-="}, {"Multiplication", "*="},
    {"Division", "/="},    {"Remainder", "%="},   {"Exponential", "**="},
    {"ShiftLeft", "<<="},  {"ShiftRight", ">>="}, {"ShiftRightZeroFill", ">>>="},
    {"BitwiseAnd", "&="},  {"BitwiseXOR", "^="},  {"BitwiseOR", "|="},
    {"LogicalAnd", "&&="}, {"LogicalOr", "||="},  {"LogicalNullish", "?\?="}};

template <size_t N>
std::string_view lookup_op(const OpRow (&table)[N], std::string_view name,
                           std::string_view fallback) {
  for (const OpRow& r : table) {
    if (r.name == name) return r.text;
  }
  return fallback;
}

template <size_t N>
std::string child_leaf_symbol(const TemplateNode* v, const OpRow (&table)[N]) {
  if (v == nullptr || !v->is_leaf()) return "?";
  const std::string_view name = strip_quotes(v->text);
  return std::string(lookup_op(table, name, name));
}

std::string assign_operator_symbol(const TemplateNode* v) {
  if (v == nullptr || !v->is_leaf()) return "=";
  return std::string(lookup_op(kAssign, strip_quotes(v->text), "="));
}

const TemplateNode* child(const Children& c, size_t i) {
  return i < c.size() ? &c[i] : nullptr;
}

void render_e(const Children& c, size_t i, std::string& out, RenderBudget& budget) {
  static const TemplateNode kHole = TemplateNode::hole();
  render_ts_node(i < c.size() ? c[i] : kHole, out, budget);
}

void render_body(const TemplateNode* v, std::string& out, RenderBudget& budget) {
  if (v == nullptr) {
    out += "{}";
  } else if (v->is_node_named("Block")) {
    out += "{ ";
    render_budgeted_join(typescript_dialect(), v->children, 0, "; ", out, budget);
    out += " }";
  } else {
    render_ts_node(*v, out, budget);
  }
}

void render_args(const TemplateNode* v, std::string& out, RenderBudget& budget) {
  if (v != nullptr && v->is_list()) {
    render_budgeted_join(typescript_dialect(), v->children, 0, ", ", out, budget);
  }
}

void render_params(const Children& c, size_t i, std::string& out, RenderBudget& budget) {
  if (i >= c.size()) return;
  if (c[i].is_node_named("Params")) {
    render_budgeted_join(typescript_dialect(), c[i].children, 0, ", ", out, budget);
  } else {
    render_ts_node(c[i], out, budget);
  }
}

void render_key(const Children& c, std::string& out, RenderBudget& budget) {
  if (c.empty()) {
    out += '?';
  } else if (c[0].is_leaf()) {
    out += strip_quotes(c[0].text);
  } else {
    render_ts_node(c[0], out, budget);
  }
}

void render_jump_label(const Children& c, std::string& out) {
  if (c.empty() || !c[0].is_leaf()) return;
  const std::string_view label = strip_quotes(c[0].text);
  if (label.empty()) return;
  out += ' ';
  out += label;
}

void render_skeleton(std::string_view label, const Children& c, std::string& out,
                     RenderBudget& budget) {
  const size_t n = c.size();
  auto e = [&](size_t i) { render_e(c, i, out, budget); };
  auto body = [&](size_t i) { render_body(child(c, i), out, budget); };
  auto leaf = [&](size_t i) { out += child_leaf_text(child(c, i)); };
  auto all = [&](std::string_view sep) {
    render_budgeted_join(typescript_dialect(), c, 0, sep, out, budget);
  };
  auto wrap_all = [&](std::string_view open, std::string_view sep, std::string_view close) {
    out += open;
    all(sep);
    out += close;
  };
  // Statements.
  if (label == "Block") {
    wrap_all("{ ", "; ", " }");
  } else if (label == "Expr" || label == "Chain") {
    e(0);
  } else if (label == "Var") {
    out += n >= 1 && c[0].is_leaf() ? std::string(strip_quotes(c[0].text)) : "var";
    out += ' ';
    if (n >= 2) {
      if (c[1].is_list()) {
        render_budgeted_join(typescript_dialect(), c[1].children, 0, ", ", out, budget);
      } else {
        render_ts_node(c[1], out, budget);
      }
    }
  } else if (label == "Decl" || label == "Param") {
    e(0);
    if (n >= 2) {
      out += " = ";
      render_ts_node(c[1], out, budget);
    }
  } else if (label == "If") {
    out += "if (";
    e(0);
    out += ") ";
    body(1);
    if (n >= 3) {
      out += " else ";
      body(2);
    }
  } else if (label == "For") {
    out += "for (";
    e(0);
    out += "; ";
    e(1);
    out += "; ";
    e(2);
    out += ") ";
    body(3);
  } else if (label == "ForIn" || label == "ForOf" || label == "ForAwaitOf") {
    out += label == "ForAwaitOf" ? "for await (" : "for (";
    e(0);
    out += label == "ForIn" ? " in " : " of ";
    e(1);
    out += ") ";
    body(2);
  } else if (label == "While") {
    out += "while (";
    e(0);
    out += ") ";
    body(1);
  } else if (label == "DoWhile") {
    out += "do ";
    body(0);
    out += " while (";
    e(1);
    out += ')';
  } else if (label == "Switch") {
    out += "switch (";
    e(0);
    out += ") { ";
    render_budgeted_join(typescript_dialect(), c, 1, ", ", out, budget);
    out += " }";
  } else if (label == "Case") {
    if (n >= 1 && (c[0].is_node() || c[0].is_hole())) {
      out += "case ";
      render_ts_node(c[0], out, budget);
      out += ": ";
    } else {
      out += "default: ";
    }
    body(1);
  } else if (label == "Try") {
    out += "try ";
    body(0);
    if (n >= 2 && c[1].is_node()) {
      out += ' ';
      render_ts_node(c[1], out, budget);
    }
    if (n >= 3 && c[2].is_node()) {
      out += " finally ";
      body(2);
    }
  } else if (label == "Catch" || label == "With") {
    out += label == "Catch" ? "catch (" : "with (";
    e(0);
    out += ") ";
    body(1);
  } else if (label == "Label") {
    leaf(0);
    out += ": ";
    body(1);
  } else if (label == "Return") {
    out += "return";
    if (n >= 1) {
      out += ' ';
      render_ts_node(c[0], out, budget);
    }
  } else if (label == "Throw") {
    out += "throw ";
    e(0);
  } else if (label == "Break" || label == "Continue") {
    out += label == "Break" ? "break" : "continue";
    render_jump_label(c, out);
  } else if (label == "Func") {
    out += "function ";
    leaf(0);
    out += '(';
    render_params(c, 1, out, budget);
    out += ") ";
    body(2);
  } else if (label == "TSTypeAlias") {
    out += "type ";
    leaf(0);
    out += " = ";
    e(1);
    // Expressions.
  } else if (label == "Id" || label == "Num" || label == "BigInt" || label == "Bool" ||
             label == "Bind") {
    leaf(0);
  } else if (label == "Str") {
    out += '"';
    leaf(0);
    out += '"';
  } else if (label == "Regex") {
    out += '/';
    leaf(0);
    out += '/';
  } else if (label == "Tpl") {
    out += '`';
    for (const TemplateNode& part : c) {
      if (budget == 0) {
        out += ELLIPSIS;
        break;
      }
      if (part.is_leaf()) {
        out += strip_quotes(part.text);
      } else {
        out += "${";
        render_ts_node(part, out, budget);
        out += '}';
      }
    }
    out += '`';
  } else if (label == "This") {
    out += "this";
  } else if (label == "Null") {
    out += "null";
  } else if (label == "Super") {
    out += "super";
  } else if (label == "Arr" || label == "BindArr") {
    wrap_all("[", ", ", "]");
  } else if (label == "Obj" || label == "BindObj") {
    wrap_all("{ ", ", ", " }");
  } else if (label == "ObjProp" || label == "BindProp") {
    render_key(c, out, budget);
    out += ": ";
    e(1);
  } else if (label == "Member" || label == "PrivateMember") {
    e(0);
    out += '.';
    leaf(1);
  } else if (label == "CMember") {
    e(0);
    out += '[';
    e(1);
    out += ']';
  } else if (label == "Call") {
    e(0);
    out += '(';
    render_args(child(c, 2), out, budget);
    out += ')';
  } else if (label == "New") {
    out += "new ";
    e(0);
    out += '(';
    render_args(child(c, 1), out, budget);
    out += ')';
  } else if (label == "Seq" || label == "Params") {
    wrap_all("(", ", ", ")");
  } else if (label == "Spread" || label == "Rest") {
    out += "...";
    e(0);
  } else if (label == "Cond") {
    e(0);
    out += " ? ";
    e(1);
    out += " : ";
    e(2);
  } else if (label == "Bin" || label == "Logic") {
    e(0);
    out += ' ';
    out += label == "Bin" ? child_leaf_symbol(child(c, 1), kBinary)
                          : child_leaf_symbol(child(c, 1), kLogical);
    out += ' ';
    e(2);
  } else if (label == "Assign") {
    e(1);
    out += ' ';
    out += assign_operator_symbol(child(c, 0));
    out += ' ';
    e(2);
  } else if (label == "Unary") {
    out += child_leaf_symbol(child(c, 0), kUnary);
    e(1);
  } else if (label == "Update") {
    std::string op = "?";
    if (n >= 1 && c[0].is_leaf()) {
      const std::string_view t = strip_quotes(c[0].text);
      if (t == "Increment") op = "++";
      if (t == "Decrement") op = "--";
    }
    if (n >= 2 && c[1].is_leaf() && strip_quotes(c[1].text) == "pre") {
      out += op;
      e(2);
    } else {
      e(2);
      out += op;
    }
  } else if (label == "Await" || label == "Yield") {
    out += label == "Await" ? "await " : "yield ";
    e(0);
  } else if (label == "Arrow") {
    out += '(';
    render_params(c, 0, out, budget);
    out += ") => ";
    body(1);
  } else if (label == "TSAs" || label == "TSSat") {
    e(0);
    out += label == "TSAs" ? " as " : " satisfies ";
    e(1);
  } else if (label == "TSNonNull") {
    e(0);
    out += '!';
  } else if (label == "TSAssert") {
    out += '<';
    e(1);
    out += '>';
    e(0);
  } else if (label == "TSArray") {
    e(0);
    out += "[]";
  } else if (label == "JSX") {
    out += '<';
    leaf(0);
    out += " />";
  } else if (label == "JSXFragment") {
    out += "<></>";
  } else if (label == "BindDefault") {
    e(0);
    out += " = ";
    e(1);
  } else if (label == "TSUnion" || label == "TSInter") {
    all(label == "TSUnion" ? " | " : " & ");
  } else if (label.starts_with("TS_") || label.starts_with("Unknown_")) {
    out += '?';
  } else {
    out += label;
    if (n == 0) return;
    wrap_all("(", ", ", ")");
  }
}

}  // namespace

void render_ts_node(const TemplateNode& v, std::string& out, RenderBudget& budget) {
  render_template_node(
      v, out, budget, render_ts_node,
      [](std::string_view text, std::string& o) { o += strip_quotes(text); },
      [](std::string_view name, const std::vector<TemplateNode>& children, std::string& o,
         RenderBudget& b) { render_skeleton(name, children, o, b); });
}

}  // namespace quorvel::passes::pattern

// Rust-like one-line skeletons of templates read from the Rust front end's labelled trees.
#include "passes/pattern/dialect.h"

namespace quorvel::passes::pattern {
namespace {

using Children = std::vector<TemplateNode>;

const TemplateNode* child(const Children& c, size_t i) {
  return i < c.size() ? &c[i] : nullptr;
}

// E(i): a missing child renders as a hole, which takes budget like any value.
void render_e(const Children& c, size_t i, std::string& out, RenderBudget& budget) {
  static const TemplateNode kHole = TemplateNode::hole();
  render_rs_node(i < c.size() ? c[i] : kHole, out, budget);
}

void render_from(const Children& c, size_t k, std::string& out, RenderBudget& budget) {
  render_budgeted_join(rust_dialect(), c, k, ", ", out, budget);
}

void render_block_body(const TemplateNode* v, std::string& out, RenderBudget& budget) {
  if (v == nullptr) return;
  if (v->is_node_named("Block")) {
    render_budgeted_join(rust_dialect(), v->children, 0, "; ", out, budget);
  } else {
    render_rs_node(*v, out, budget);
  }
}

void render_mut_prefix(const Children& c, std::string& out) {
  out += '&';
  if (child_leaf_text(child(c, 0)) == "mut") out += "mut ";
}

void render_closure_params(const Children& c, std::string& out, RenderBudget& budget) {
  bool first = true;
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    if (c[i].is_leaf()) {
      std::string_view t = strip_quotes(c[i].text);
      while (!t.empty() && t.front() == ',') t.remove_prefix(1);
      while (!t.empty() && t.back() == ',') t.remove_suffix(1);
      if (t.empty()) continue;
    }
    if (!first) out += ", ";
    first = false;
    render_rs_node(c[i], out, budget);
  }
}

void render_skeleton(std::string_view label, const Children& c, std::string& out,
                     RenderBudget& budget) {
  const size_t n = c.size();
  auto leaf = [&](size_t i) { out += child_leaf_text(child(c, i)); };
  auto e = [&](size_t i) { render_e(c, i, out, budget); };
  auto last = [&] {
    if (n >= 1) render_rs_node(c[n - 1], out, budget);
  };
  // Items, blocks and statements.
  if (label == "Func") {
    out += "fn ";
    leaf(0);
    out += '(';
    if (n >= 2 && c[1].is_node_named("Params")) {
      render_budgeted_join(rust_dialect(), c[1].children, 0, ", ", out, budget);
    }
    out += ')';
    if (n >= 3 && c[2].is_node()) {
      out += " -> ";
      render_rs_node(c[2], out, budget);
    }
    out += " { ";
    render_block_body(child(c, 4), out, budget);
    out += " }";
  } else if (label == "Block") {
    out += "{ ";
    render_budgeted_join(rust_dialect(), c, 0, "; ", out, budget);
    out += " }";
  } else if (label == "Let" || label == "LetExpr") {
    out += "let ";
    e(0);
    if (n >= 2) {
      out += " = ";
      render_rs_node(c[1], out, budget);
    }
  } else if (label == "ExprStmt" || label == "Tail" || label == "BlockExpr") {
    e(0);
  } else if (label == "MacroStmt" || label == "Macro") {
    leaf(0);
    out += "!(" + std::string(ELLIPSIS) + ")";
  } else if (label == "If") {
    out += "if ";
    e(0);
    out += ' ';
    e(1);
    if (n >= 3 && c[2].is_node()) {
      out += " else ";
      render_rs_node(c[2], out, budget);
    }
  } else if (label == "While") {
    out += "while ";
    e(0);
    out += ' ';
    e(1);
  } else if (label == "For") {
    out += "for ";
    e(0);
    out += " in ";
    e(1);
    out += ' ';
    e(2);
  } else if (label == "Loop") {
    out += "loop ";
    e(0);
  } else if (label == "Match") {
    out += "match ";
    e(0);
    out += " { ";
    render_from(c, 1, out, budget);
    out += " }";
  } else if (label == "Arm") {
    e(0);
    if (n >= 2 && c[1].is_node()) {
      out += " if ";
      render_rs_node(c[1], out, budget);
    }
    out += " => ";
    last();
  } else if (label == "Break" || label == "Return") {
    out += label == "Break" ? "break" : "return";
    if (n >= 1) {
      out += ' ';
      render_rs_node(c[0], out, budget);
    }
  } else if (label == "Continue") {
    out += "continue";
  } else if (label == "Unsafe") {
    out += "unsafe ";
    e(0);
  } else if (label == "Async") {
    out += "async ";
    e(0);
  } else if (label == "TryBlock") {
    out += "try ";
    e(0);
    // Expressions.
  } else if (label == "Path" || label == "Int" || label == "Float" || label == "Bool" ||
             label == "Byte" || label == "Bind" || label == "PatPath") {
    leaf(0);
  } else if (label == "Char") {
    out += '\'';
    leaf(0);
    out += '\'';
  } else if (label == "Str") {
    out += '"';
    leaf(0);
    out += '"';
  } else if (label == "Bin") {
    e(0);
    out += ' ';
    leaf(1);
    out += ' ';
    e(2);
  } else if (label == "Unary") {
    leaf(0);
    e(1);
  } else if (label == "Call") {
    e(0);
    out += '(';
    render_from(c, 1, out, budget);
    out += ')';
  } else if (label == "Method") {
    e(0);
    out += '.';
    leaf(1);
    out += '(';
    if (n >= 3) render_from(c, 2, out, budget);
    out += ')';
  } else if (label == "Field") {
    e(0);
    out += '.';
    leaf(1);
  } else if (label == "Index") {
    e(0);
    out += '[';
    e(1);
    out += ']';
  } else if (label == "Cast") {
    e(0);
    out += " as ";
    e(1);
  } else if (label == "Ref" || label == "TyRef") {
    render_mut_prefix(c, out);
    e(1);
  } else if (label == "Try") {
    e(0);
    out += '?';
  } else if (label == "Await") {
    e(0);
    out += ".await";
  } else if (label == "Range") {
    e(0);
    out += "..";
    if (n >= 2) render_rs_node(c[1], out, budget);
  } else if (label == "Assign") {
    e(0);
    out += " = ";
    e(1);
  } else if (label == "Tuple" || label == "PatTuple" || label == "TyTuple") {
    out += '(';
    render_from(c, 0, out, budget);
    out += ')';
  } else if (label == "Array" || label == "PatSlice") {
    out += '[';
    render_from(c, 0, out, budget);
    out += ']';
  } else if (label == "Repeat") {
    out += '[';
    e(0);
    out += "; ";
    e(1);
    out += ']';
  } else if (label == "StructLit" || label == "PatStruct") {
    leaf(0);
    out += " { ";
    if (n >= 2) render_from(c, 1, out, budget);
    out += " }";
  } else if (label == "FieldVal" || label == "PatField") {
    leaf(0);
    out += ": ";
    e(1);
  } else if (label == "Closure") {
    out += '|';
    render_closure_params(c, out, budget);
    out += "| ";
    last();
    // Patterns and parameters.
  } else if (label == "Wild") {
    out += '_';
  } else if (label == "Rest") {
    out += "..";
  } else if (label == "PatTupleStruct") {
    leaf(0);
    out += '(';
    if (n >= 2) render_from(c, 1, out, budget);
    out += ')';
  } else if (label == "PatRef") {
    out += '&';
    e(0);
  } else if (label == "PatType") {
    e(0);
    out += ": ";
    e(1);
  } else if (label == "Param") {
    e(0);
    if (n >= 2) {
      out += ": ";
      render_rs_node(c[1], out, budget);
    }
    // Types.
  } else if (label == "Ty") {
    leaf(0);
    if (n >= 2 && c[1].is_node()) {
      out += '<';
      render_rs_node(c[1], out, budget);
      out += '>';
    }
  } else if (label == "TyPtr") {
    out += '*';
    e(0);
  } else if (label == "TySlice") {
    out += '[';
    e(0);
    out += ']';
  } else if (label == "TyArray") {
    out += '[';
    e(0);
    out += "; _]";
  } else if (label == "TyFn") {
    out += "fn(?)";
  } else if (label == "TyDyn") {
    out += "dyn ?";
  } else if (label == "TyImpl") {
    out += "impl ?";
  } else if (label == "TyInfer") {
    out += '_';
  } else if (label == "TyNever") {
    out += '!';
  } else {
    out += label;
    if (n == 0) return;
    out += '(';
    render_from(c, 0, out, budget);
    out += ')';
  }
}

}  // namespace

void render_rs_node(const TemplateNode& v, std::string& out, RenderBudget& budget) {
  render_template_node(
      v, out, budget, render_rs_node,
      [](std::string_view text, std::string& o) { o += strip_quotes(text); },
      [](std::string_view name, const std::vector<TemplateNode>& children, std::string& o,
         RenderBudget& b) { render_skeleton(name, children, o, b); });
}

}  // namespace quorvel::passes::pattern

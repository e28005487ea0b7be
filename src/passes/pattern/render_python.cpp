// Python-like one-line skeletons of templates read from the Python dump.
#include <cstdint>

#include "passes/pattern/dialect.h"

namespace quorvel::passes::pattern {
namespace {

using Children = std::vector<TemplateNode>;

const TemplateNode* child(const Children& c, size_t i) {
  return i < c.size() ? &c[i] : nullptr;
}

bool is_none(const Children& c, size_t i) {
  return i < c.size() && c[i].is_leaf() && c[i].text == "None";
}

// E(i): a missing child shows as "?" without taking budget.
void render_optional(const Children& c, size_t i, std::string& out, RenderBudget& budget) {
  if (i < c.size()) {
    render_py_node(c[i], out, budget);
  } else {
    out += '?';
  }
}

void write_list_item(const TemplateNode* v, bool& first, std::string& out, RenderBudget& budget) {
  if (v == nullptr || v->is_node() || v->is_leaf() || (v->is_list() && v->children.empty())) {
    return;
  }
  if (!first) out += ", ";
  first = false;
  if (v->is_hole()) {
    out += '?';
    return;
  }
  render_budgeted_join(python_dialect(), v->children, 0, ", ", out, budget);
}

void render_items(const Children& c, size_t i, std::string& out, RenderBudget& budget) {
  bool first = true;
  write_list_item(child(c, i), first, out, budget);
}

void render_body(const TemplateNode* v, std::string& out, RenderBudget& budget) {
  if (v == nullptr || v->is_hole()) {
    out += '?';
  } else if (v->is_list()) {
    if (v->children.empty()) {
      out += "pass";
    } else {
      render_budgeted_join(python_dialect(), v->children, 0, "; ", out, budget);
    }
  } else {
    render_py_node(*v, out, budget);
  }
}

void render_generators(const TemplateNode* v, std::string& out, RenderBudget& budget) {
  if (v == nullptr || !v->is_list()) return;
  for (const TemplateNode& g : v->children) {
    if (!g.is_node_named("comprehension")) {
      out += " for ";
      render_py_node(g, out, budget);
      continue;
    }
    const Children& c = g.children;
    out += c.size() >= 4 && c[3].is_leaf() && c[3].text == "1" ? " async for " : " for ";
    if (c.empty()) {
      out += '?';
    } else {
      render_py_node(c[0], out, budget);
    }
    out += " in ";
    if (c.size() < 2) {
      out += '?';
    } else {
      render_py_node(c[1], out, budget);
    }
    if (c.size() >= 3 && c[2].is_list()) {
      for (const TemplateNode& cond : c[2].children) {
        out += " if ";
        render_py_node(cond, out, budget);
      }
    }
  }
}

void render_arg(const TemplateNode& v, std::string& out, RenderBudget& budget) {
  if (v.is_hole()) {
    out += '?';
  } else if (v.is_node_named("arg")) {
    out += child_leaf_text(child(v.children, 0));
    if (v.children.size() >= 2 && !is_none(v.children, 1)) {
      out += ": ";
      render_py_node(v.children[1], out, budget);
    }
  } else {
    render_py_node(v, out, budget);
  }
}

void render_arguments(const TemplateNode* v, std::string& out, RenderBudget& budget) {
  if (v == nullptr) return;
  if (v->is_hole()) {
    out += '?';
    return;
  }
  if (!v->is_node_named("arguments")) {
    render_py_node(*v, out, budget);
    return;
  }
  bool first = true;
  bool double_star = false;
  auto separator = [&] {
    if (!first) out += ", ";
    first = false;
  };
  for (const TemplateNode& c : v->children) {
    if (c.is_node_named("arg")) {
      separator();
      out += double_star ? "**" : "*";
      render_arg(c, out, budget);
    } else if (c.is_list()) {
      bool has_arg = false;
      for (const TemplateNode& item : c.children) has_arg = has_arg || item.is_node_named("arg");
      if (has_arg) {
        for (const TemplateNode& item : c.children) {
          separator();
          if (budget == 0) {
            out += ELLIPSIS;
            return;
          }
          render_arg(item, out, budget);
        }
      } else if (!c.children.empty()) {
        double_star = true;  // a defaults list: what follows is the keyword catch-all
      }
    }
  }
}

std::string_view operator_symbol(std::string_view name) {
  struct Row {
    std::string_view name, symbol;
  };
  static constexpr Row kRows[] = {
      {"Add", "+"},       {"Sub", "-"},       {"Mult", "*"},       {"MatMult", "@"},
      {"Div", "/"},       {"FloorDiv", "//"}, {"Mod", "%"},        {"Pow", "**"},
      {"BitOr", "|"},     {"BitXor", "^"},    {"BitAnd", "&"},     {"LShift", "<<"},
      {"RShift", ">>"},   {"And", "and"},     {"Or", "or"},        {"Eq", "=="},
      {"NotEq", "!="},    {"Lt", "<"},        {"LtE", "<="},       {"Gt", ">"},
      {"GtE", ">="},      {"Is", "is"},       {"IsNot", "is not"}, {"In", "in"},
      {"NotIn", "not in"}};
  for (const Row& r : kRows) {
    if (r.name == name) return r.symbol;
  }
  return name;
}

std::string operator_text(const TemplateNode* v) {
  if (v == nullptr || v->is_list() || v->is_hole()) return "?";
  if (v->is_leaf()) return std::string(operator_symbol(strip_quotes(v->text)));
  return std::string(operator_symbol(v->text));
}

std::string unary_operator_text(const TemplateNode* v) {
  if (v == nullptr || v->is_list() || v->is_hole()) return "?";
  const std::string_view t = v->text;
  if (t == "Not") return "not ";
  if (t == "USub") return "-";
  if (t == "UAdd") return "+";
  if (t == "Invert") return "~";
  return std::string(t);
}

// An unsigned decimal count of leading dots, when the text is one.
uint64_t import_level(const TemplateNode& v) {
  std::string_view t = strip_quotes(v.text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return 0;
  uint64_t k = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return 0;
    if (__builtin_mul_overflow(k, uint64_t{10}, &k) ||
        __builtin_add_overflow(k, uint64_t(ch - '0'), &k)) {
      return 0;
    }
  }
  return k;
}

void render_skeleton(std::string_view name, const Children& c, std::string& out,
                     RenderBudget& budget);

void render_function_def(const Children& c, std::string& out, RenderBudget& budget) {
  out += "def ";
  out += child_leaf_text(child(c, 0));
  out += '(';
  render_arguments(child(c, 1), out, budget);
  out += ')';
  if (c.size() >= 5 && !is_none(c, 4) && !c[4].is_list()) {
    out += " -> ";
    render_py_node(c[4], out, budget);
  }
  out += ": ";
  render_body(child(c, 2), out, budget);
}

void render_for(const Children& c, std::string& out, RenderBudget& budget) {
  out += "for ";
  render_optional(c, 0, out, budget);
  out += " in ";
  render_optional(c, 1, out, budget);
  out += ": ";
  render_body(child(c, 2), out, budget);
}

void render_with(const Children& c, std::string& out, RenderBudget& budget) {
  out += "with ";
  render_items(c, 0, out, budget);
  out += ": ";
  render_body(child(c, 1), out, budget);
}

void render_generic(std::string_view name, const Children& c, std::string& out,
                    RenderBudget& budget) {
  out += name;
  if (c.empty()) return;
  out += '(';
  render_budgeted_join(python_dialect(), c, 0, ", ", out, budget);
  out += ')';
}

bool render_statement(std::string_view name, const Children& c, std::string& out,
                      RenderBudget& budget) {
  const size_t n = c.size();
  if (name == "FunctionDef") {
    render_function_def(c, out, budget);
  } else if (name == "AsyncFunctionDef") {
    out += "async ";
    render_function_def(c, out, budget);
  } else if (name == "If") {
    out += "if ";
    render_optional(c, 0, out, budget);
    out += ": ";
    render_body(child(c, 1), out, budget);
    if (n >= 3 && c[2].is_list() && !c[2].children.empty()) {
      out += " else: ";
      render_body(&c[2], out, budget);
    }
  } else if (name == "For") {
    render_for(c, out, budget);
  } else if (name == "AsyncFor") {
    out += "async ";
    render_for(c, out, budget);
  } else if (name == "While") {
    out += "while ";
    render_optional(c, 0, out, budget);
    out += ": ";
    render_body(child(c, 1), out, budget);
  } else if (name == "With") {
    render_with(c, out, budget);
  } else if (name == "AsyncWith") {
    out += "async ";
    render_with(c, out, budget);
  } else if (name == "withitem") {
    render_optional(c, 0, out, budget);
    if (n >= 2 && !is_none(c, 1)) {
      out += " as ";
      render_py_node(c[1], out, budget);
    }
  } else if (name == "Try") {
    out += "try: ";
    render_body(child(c, 0), out, budget);
    if (n >= 2 && c[1].is_list()) {
      for (const TemplateNode& h : c[1].children) {
        out += "; ";
        render_py_node(h, out, budget);
      }
    }
  } else if (name == "ExceptHandler") {
    out += "except";
    if (n >= 1 && !is_none(c, 0)) {
      out += ' ';
      render_py_node(c[0], out, budget);
    }
    if (n >= 2 && !is_none(c, 1)) {
      out += " as ";
      out += child_leaf_text(&c[1]);
    }
    out += ": ";
    render_body(child(c, 2), out, budget);
  } else if (name == "Match") {
    out += "match ";
    render_optional(c, 0, out, budget);
    out += ": ";
    if (n >= 2 && c[1].is_list()) {
      render_budgeted_join(python_dialect(), c[1].children, 0, "; ", out, budget);
    }
  } else if (name == "match_case") {
    out += "case ";
    render_optional(c, 0, out, budget);
    if (n >= 3) {
      out += " if ";
      render_py_node(c[1], out, budget);
    }
    out += ": ";
    render_body(n == 0 ? nullptr : &c[n - 1], out, budget);
  } else if (name == "Pass") {
    out += "pass";
  } else if (name == "Break") {
    out += "break";
  } else if (name == "Continue") {
    out += "continue";
  } else if (name == "Return") {
    out += "return";
    if (n >= 1) {
      out += ' ';
      render_py_node(c[0], out, budget);
    }
  } else if (name == "Raise") {
    out += "raise";
    if (n >= 1 && !is_none(c, 0)) {
      out += ' ';
      render_py_node(c[0], out, budget);
    }
  } else if (name == "Assert") {
    out += "assert ";
    render_optional(c, 0, out, budget);
    if (n >= 2 && !is_none(c, 1)) {
      out += ", ";
      render_py_node(c[1], out, budget);
    }
  } else if (name == "Delete") {
    out += "del ";
    render_items(c, 0, out, budget);
  } else if (name == "Import") {
    out += "import ";
    render_items(c, 0, out, budget);
  } else if (name == "ImportFrom") {
    out += "from ";
    if (n >= 3 && c[2].is_leaf()) out.append(import_level(c[2]), '.');
    if (n >= 1 && !is_none(c, 0)) out += child_leaf_text(&c[0]);
    out += " import ";
    render_items(c, 1, out, budget);
  } else if (name == "alias") {
    out += child_leaf_text(child(c, 0));
    if (n >= 2 && !is_none(c, 1)) {
      out += " as ";
      out += child_leaf_text(&c[1]);
    }
  } else if (name == "Assign") {
    render_items(c, 0, out, budget);
    out += " = ";
    render_optional(c, 1, out, budget);
  } else if (name == "AugAssign") {
    render_optional(c, 0, out, budget);
    out += ' ';
    out += operator_text(child(c, 1));
    out += "= ";
    render_optional(c, 2, out, budget);
  } else if (name == "AnnAssign") {
    render_optional(c, 0, out, budget);
    out += ": ";
    if (n < 2) {
      out += '?';
    } else {
      render_py_node(c[1], out, budget);
      if (n >= 3) {
        out += " = ";
        render_py_node(c[2], out, budget);
      }
    }
  } else if (name == "Expr") {
    render_optional(c, 0, out, budget);
  } else {
    return false;
  }
  return true;
}

void render_bracketed(const Children& c, std::string_view open, std::string_view close,
                      std::string& out, RenderBudget& budget) {
  out += open;
  render_items(c, 0, out, budget);
  out += close;
}

void render_comp(const Children& c, std::string_view open, std::string_view close, std::string& out,
                 RenderBudget& budget) {
  out += open;
  render_optional(c, 0, out, budget);
  render_generators(child(c, 1), out, budget);
  out += close;
}

bool render_expression(std::string_view name, const Children& c, std::string& out,
                       RenderBudget& budget) {
  const size_t n = c.size();
  if (name == "Constant") {
    if (n == 0) {
      out += '?';
    } else if (c[0].is_leaf()) {
      out += c[0].text;
    } else {
      render_py_node(c[0], out, budget);
    }
  } else if (name == "Name") {
    out += child_leaf_text(child(c, 0));
  } else if (name == "Attribute") {
    render_optional(c, 0, out, budget);
    out += '.';
    out += child_leaf_text(child(c, 1));
  } else if (name == "Subscript") {
    render_optional(c, 0, out, budget);
    out += '[';
    render_optional(c, 1, out, budget);
    out += ']';
  } else if (name == "Index") {
    render_optional(c, 0, out, budget);
  } else if (name == "Slice") {
    if (n >= 1 && !is_none(c, 0)) render_py_node(c[0], out, budget);
    out += ':';
    if (n >= 2 && !is_none(c, 1)) render_py_node(c[1], out, budget);
    if (n >= 3 && !is_none(c, 2)) {
      out += ':';
      render_py_node(c[2], out, budget);
    }
  } else if (name == "Call") {
    render_optional(c, 0, out, budget);
    out += '(';
    bool first = true;
    write_list_item(child(c, 1), first, out, budget);
    write_list_item(child(c, 2), first, out, budget);
    out += ')';
  } else if (name == "keyword") {
    if (n == 0 || is_none(c, 0)) {
      out += "**";
      render_optional(c, 1, out, budget);
    } else {
      out += child_leaf_text(&c[0]);
      out += '=';
      if (n >= 2) {
        render_py_node(c[1], out, budget);
      } else {
        out += '?';
      }
    }
  } else if (name == "BinOp") {
    render_optional(c, 0, out, budget);
    out += ' ';
    out += operator_text(child(c, 1));
    out += ' ';
    render_optional(c, 2, out, budget);
  } else if (name == "BoolOp") {
    if (n >= 2 && c[1].is_list()) {
      const std::string sep = " " + operator_text(&c[0]) + " ";
      for (size_t i = 0; i < c[1].children.size(); ++i) {
        if (i > 0) out += sep;
        render_py_node(c[1].children[i], out, budget);
      }
    }
  } else if (name == "Compare") {
    render_optional(c, 0, out, budget);
    if (n >= 3 && c[1].is_list() && c[2].is_list()) {
      const size_t k = std::min(c[1].children.size(), c[2].children.size());
      for (size_t i = 0; i < k; ++i) {
        out += ' ';
        out += operator_text(&c[1].children[i]);
        out += ' ';
        render_py_node(c[2].children[i], out, budget);
      }
    }
  } else if (name == "UnaryOp") {
    out += unary_operator_text(child(c, 0));
    render_optional(c, 1, out, budget);
  } else if (name == "IfExp") {
    render_optional(c, 1, out, budget);
    out += " if ";
    render_optional(c, 0, out, budget);
    out += " else ";
    render_optional(c, 2, out, budget);
  } else if (name == "Lambda") {
    out += "lambda ";
    render_arguments(child(c, 0), out, budget);
    out += ": ";
    render_optional(c, 1, out, budget);
  } else if (name == "Await") {
    out += "await ";
    render_optional(c, 0, out, budget);
  } else if (name == "Yield") {
    out += "yield";
    if (n >= 1) {
      out += ' ';
      render_py_node(c[0], out, budget);
    }
  } else if (name == "YieldFrom") {
    out += "yield from ";
    render_optional(c, 0, out, budget);
  } else if (name == "Starred") {
    out += '*';
    render_optional(c, 0, out, budget);
  } else if (name == "Tuple") {
    render_bracketed(c, "(", ")", out, budget);
  } else if (name == "List") {
    render_bracketed(c, "[", "]", out, budget);
  } else if (name == "Set") {
    render_bracketed(c, "{", "}", out, budget);
  } else if (name == "Dict") {
    out += '{';
    if (n >= 2 && c[0].is_list() && c[1].is_list()) {
      const size_t k = std::min(c[0].children.size(), c[1].children.size());
      for (size_t i = 0; i < k; ++i) {
        if (i > 0) out += ", ";
        render_py_node(c[0].children[i], out, budget);
        out += ": ";
        render_py_node(c[1].children[i], out, budget);
      }
    }
    out += '}';
  } else if (name == "ListComp") {
    render_comp(c, "[", "]", out, budget);
  } else if (name == "SetComp") {
    render_comp(c, "{", "}", out, budget);
  } else if (name == "GeneratorExp") {
    render_comp(c, "(", ")", out, budget);
  } else if (name == "DictComp") {
    out += '{';
    render_optional(c, 0, out, budget);
    out += ": ";
    render_optional(c, 1, out, budget);
    render_generators(child(c, 2), out, budget);
    out += '}';
  } else if (name == "JoinedStr") {
    out += "f'";
    if (n >= 1 && c[0].is_list()) {
      for (const TemplateNode& part : c[0].children) {
        if (part.is_node_named("Constant")) {
          if (!part.children.empty() && part.children[0].is_leaf()) {
            out += strip_quotes(part.children[0].text);
          } else {
            out += '?';
          }
        } else if (part.is_node_named("FormattedValue")) {
          out += '{';
          if (part.children.empty()) {
            out += '?';
          } else {
            render_py_node(part.children[0], out, budget);
          }
          out += '}';
        } else {
          out += '{';
          render_py_node(part, out, budget);
          out += '}';
        }
      }
    }
    out += '\'';
  } else if (name == "FormattedValue") {
    out += '{';
    render_optional(c, 0, out, budget);
    out += '}';
  } else {
    return false;
  }
  return true;
}

bool render_match_pattern(std::string_view name, const Children& c, std::string& out,
                          RenderBudget& budget) {
  const size_t n = c.size();
  if (name == "MatchValue" || name == "MatchSingleton") {
    render_optional(c, 0, out, budget);
  } else if (name == "MatchSequence") {
    render_bracketed(c, "[", "]", out, budget);
  } else if (name == "MatchOr") {
    if (n >= 1 && c[0].is_list()) {
      for (size_t i = 0; i < c[0].children.size(); ++i) {
        if (i > 0) out += " | ";
        render_py_node(c[0].children[i], out, budget);
      }
    }
  } else if (name == "MatchClass") {
    render_optional(c, 0, out, budget);
    out += '(';
    render_items(c, 1, out, budget);
    out += ')';
  } else if (name == "MatchStar") {
    out += '*';
    if (n >= 1 && c[0].is_leaf()) {
      out += strip_quotes(c[0].text);
    } else {
      out += '_';
    }
  } else if (name == "MatchAs") {
    if (n == 0) {
      out += '_';
    } else if (n == 1) {
      if (c[0].is_leaf()) {
        out += strip_quotes(c[0].text);
      } else {
        render_py_node(c[0], out, budget);
      }
    } else {
      render_py_node(c[0], out, budget);
      if (c[1].is_leaf()) {
        out += " as ";
        out += strip_quotes(c[1].text);
      }
    }
  } else {
    return false;
  }
  return true;
}

void render_skeleton(std::string_view name, const Children& c, std::string& out,
                     RenderBudget& budget) {
  if (render_statement(name, c, out, budget)) return;
  if (render_expression(name, c, out, budget)) return;
  if (render_match_pattern(name, c, out, budget)) return;
  render_generic(name, c, out, budget);
}

// Leaves that stand for a whole statement or pattern are written as Python writes them.
std::string_view py_leaf_text(std::string_view text) {
  if (text == "Pass") return "pass";
  if (text == "Break") return "break";
  if (text == "Continue") return "continue";
  if (text == "MatchAs") return "_";
  return text;
}

}  // namespace

void render_py_node(const TemplateNode& v, std::string& out, RenderBudget& budget) {
  render_template_node(
      v, out, budget, render_py_node,
      [](std::string_view text, std::string& o) { o += py_leaf_text(text); },
      [](std::string_view name, const std::vector<TemplateNode>& children, std::string& o,
         RenderBudget& b) { render_skeleton(name, children, o, b); });
}

}  // namespace quorvel::passes::pattern

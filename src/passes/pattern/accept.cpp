#include "passes/pattern/accept.h"

namespace quorvel::passes::pattern {
namespace {

constexpr RenderBudget kHelperBudget = 80;
constexpr uint64_t kSignatureBudget = 400;

bool is_placeholder(std::string_view t) {
  if (t.size() < 3 || t.substr(0, 2) != "_v") return false;
  for (char c : t.substr(2)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool has_letter(std::string_view t) {
  for (char c : t) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

}  // namespace

void template_stats(const PatternDialect& dialect, const TemplateNode& v, ChildRole role,
                    TemplateStats& stats) {
  switch (v.kind) {
    case TemplateNode::Kind::List:
      for (const TemplateNode& item : v.children) template_stats(dialect, item, role, stats);
      return;
    case TemplateNode::Kind::Leaf: {
      if (dialect.is_absent_field(v.text)) return;
      ++stats.fixed_nodes;
      const std::string_view t = strip_quotes(v.text);
      if (role == ChildRole::Opaque || is_placeholder(t) || !has_letter(t)) return;
      stats.names.emplace(t);
      return;
    }
    case TemplateNode::Kind::Hole:
      if (role == ChildRole::Block) {
        ++stats.block_holes;
      } else if (role == ChildRole::Name) {
        ++stats.name_holes;
      } else {
        ++stats.params;
      }
      return;
    case TemplateNode::Kind::Node:
      ++stats.fixed_nodes;
      for (size_t i = 0; i < v.children.size(); ++i) {
        ChildRole r;
        if (role == ChildRole::Opaque) {
          r = ChildRole::Opaque;
        } else if (v.text == STMTS_WRAPPER) {
          r = i == 0 ? ChildRole::Block : ChildRole::Expr;
        } else {
          r = dialect.child_role(v.text, i);
        }
        template_stats(dialect, v.children[i], r, stats);
      }
      return;
  }
}

std::optional<AcceptedTemplate> accept_template(const PatternDialect& dialect,
                                                const TemplateNode& tmpl,
                                                const PatternConfig& config) {
  if (!tmpl.is_node()) return std::nullopt;
  TemplateStats s;
  template_stats(dialect, tmpl, ChildRole::Expr, s);
  const double ratio = double(s.fixed_nodes) / (double(s.fixed_nodes) + double(s.params));
  if (s.block_holes > config.max_block_holes || s.name_holes > config.max_name_holes ||
      s.names.size() < config.min_distinct_names || s.fixed_nodes < config.min_nodes ||
      s.params > config.max_params || config.min_fixed_ratio > ratio) {
    return std::nullopt;
  }
  return AcceptedTemplate{template_signature(tmpl), render_template_text(dialect, tmpl), s.params};
}

std::string render_template_text(const PatternDialect& dialect, const TemplateNode& tmpl) {
  std::string out;
  RenderBudget budget = kHelperBudget;
  if (!tmpl.is_node_named(STMTS_WRAPPER)) {
    dialect.render_node(tmpl, out, budget);
    return out;
  }
  if (tmpl.children.empty()) return "?";
  const TemplateNode& first = tmpl.children[0];
  if (first.is_list()) {
    if (first.children.empty()) return "pass";
    for (size_t i = 0; i < first.children.size(); ++i) {
      if (i > 0) out += "; ";
      if (budget == 0) {
        out += ELLIPSIS;
        break;
      }
      dialect.render_node(first.children[i], out, budget);
    }
  } else if (first.is_hole()) {
    return "?";
  } else {
    dialect.render_node(first, out, budget);
  }
  return out;
}

void write_signature(const TemplateNode& v, std::string& out, uint64_t& budget) {
  if (budget == 0) {
    out += ELLIPSIS;
    return;
  }
  --budget;
  switch (v.kind) {
    case TemplateNode::Kind::Leaf:
      out += v.text;
      return;
    case TemplateNode::Kind::Hole:
      out += '?';
      return;
    case TemplateNode::Kind::List:
      out += '[';
      break;
    case TemplateNode::Kind::Node:
      out += v.text;
      if (v.children.empty()) return;
      out += '(';
      break;
  }
  for (size_t i = 0; i < v.children.size(); ++i) {
    if (i > 0) out += ", ";
    if (budget == 0) {
      out += ELLIPSIS;
      break;
    }
    write_signature(v.children[i], out, budget);
  }
  out += v.is_list() ? ']' : ')';
}

std::string template_signature(const TemplateNode& tmpl) {
  std::string out;
  uint64_t budget = kSignatureBudget;
  write_signature(tmpl, out, budget);
  return out;
}

}  // namespace quorvel::passes::pattern

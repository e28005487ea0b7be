/*
 * Decides whether a template tree is worth offering as a helper, and renders the texts an accepted
 * one carries. accept_template needs a node at the root and runs AcceptWalk over it in the Expr
 * role. During the walk, child_role_in gives each child a role, and that role decides which
 * counter a hole raises and whether a leaf text can count as a name. Only an accepted template is
 * rendered into helper text and a signature. template_stats makes the same count over the same
 * roles, but without stopping early.
 */
#include "passes/pattern/accept.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace quorvel::passes::pattern {
namespace {

constexpr RenderBudget kHelperBudget = 80;
// write_signature calls take_budget once before each value it writes, so a signature holds at most
// this many values.
constexpr uint64_t kSignatureBudget = 400;

// True for "_v" followed by one or more digits, such as "_v12"; "_v" alone and "_vx" are false.
// Such leaves never count as names.
bool is_placeholder(std::string_view t) {
  if (t.size() < 3 || t.substr(0, 2) != "_v") return false;
  for (char c : t.substr(2)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Only ASCII letters count, so a leaf such as "0" or "+" is never a name.
bool has_letter(std::string_view t) {
  for (char c : t) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

ChildRole role_of_child(const PatternDialect& dialect, const TemplateNode& v, ChildRole role,
                        size_t i) {
  return child_role_in(dialect, v.text, role, i);
}

// template_stats as far as acceptance needs it: the walk stops as soon as a hole count is
// past its limit (the counts only grow, so the template is rejected whatever follows), and
// distinct names are gathered only until there are enough of them.
class AcceptWalk {
 public:
  AcceptWalk(const PatternDialect& dialect, const PatternConfig& config)
      : dialect_(dialect), config_(config) {}

  // Whether the limits hold for the template walked in the role `role`.
  bool accepts(const TemplateNode& v, ChildRole role) {
    // The walk may stop early with over_ set; when it does, the partial counts are never read.
    walk(v, role);
    if (over_) return false;
    // accept_template only walks a node root, so fixed_nodes_ is at least one and the ratio is
    // defined; for example, 6 fixed nodes and 2 params give 0.75.
    const double ratio = double(fixed_nodes_) / (double(fixed_nodes_) + double(params_));
    // Rejects too few distinct names, too few fixed nodes or too low a fixed share; names_ stops
    // growing at min_distinct_names, so reaching that size is exactly the test.
    return !(names_.size() < config_.min_distinct_names || fixed_nodes_ < config_.min_nodes ||
             config_.min_fixed_ratio > ratio);
  }

  // This is the full count whenever accepts returned true, because the walk only stops early once
  // a limit is passed.
  uint64_t params() const { return params_; }

 private:
  void walk(const TemplateNode& v, ChildRole role) {
    switch (v.kind) {
      case TemplateNode::Kind::List:
        for (const TemplateNode& item : v.children) {
          walk(item, role);
          if (over_) return;
        }
        return;
      case TemplateNode::Kind::Leaf: {
        // A leaf for an absent field counts for nothing, not even as a fixed node.
        if (dialect_.is_absent_field(v.text)) return;
        ++fixed_nodes_;
        // Fixed nodes are still counted once enough names are known; only the gathering of further
        // names stops.
        if (names_.size() >= config_.min_distinct_names) return;
        const std::string_view t = strip_quotes(v.text);
        // Leaves under an opaque role, placeholders and texts without a letter are never names.
        if (role == ChildRole::Opaque || is_placeholder(t) || !has_letter(t)) return;
        if (std::find(names_.begin(), names_.end(), t) == names_.end()) names_.push_back(t);
        return;
      }
      case TemplateNode::Kind::Hole:
        // A hole raises the counter of its role: Block and Name holes never count as params, while
        // Expr and Opaque holes do. Passing any limit stops the walk.
        if (role == ChildRole::Block) {
          over_ = ++block_holes_ > config_.max_block_holes;
        } else if (role == ChildRole::Name) {
          over_ = ++name_holes_ > config_.max_name_holes;
        } else {
          over_ = ++params_ > config_.max_params;
        }
        return;
      case TemplateNode::Kind::Node:
        ++fixed_nodes_;
        for (size_t i = 0; i < v.children.size(); ++i) {
          // Each child's role comes from this node's name and its own role, so Opaque, once
          // reached, covers the whole subtree.
          walk(v.children[i], role_of_child(dialect_, v, role, i));
          if (over_) return;
        }
        return;
    }
  }

  const PatternDialect& dialect_;
  const PatternConfig& config_;
  uint64_t fixed_nodes_ = 0;
  uint64_t params_ = 0;
  uint64_t block_holes_ = 0;
  uint64_t name_holes_ = 0;
  std::vector<std::string_view> names_;  // distinct, no more than min_distinct_names
  // Set once any hole count exceeds its limit; every loop checks it and returns.
  bool over_ = false;
};

}  // namespace

// Everything under an opaque child is opaque, a statement wrapper holds a block and then
// expressions, and other nodes ask the dialect.
ChildRole child_role_in(const PatternDialect& dialect, std::string_view name, ChildRole role,
                        size_t i) {
  if (role == ChildRole::Opaque) return ChildRole::Opaque;
  if (name == STMTS_WRAPPER) return i == 0 ? ChildRole::Block : ChildRole::Expr;
  return dialect.child_role(name, i);
}

// Classifies exactly as AcceptWalk does, but never stops early: every hole is counted, and every
// distinct name is copied into stats.names. The counts add to whatever stats already holds.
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
        template_stats(dialect, v.children[i], role_of_child(dialect, v, role, i), stats);
      }
      return;
  }
}

std::optional<AcceptedTemplate> accept_template(const PatternDialect& dialect,
                                                const TemplateNode& tmpl,
                                                const PatternConfig& config) {
  // A bare leaf, list or hole is never a helper.
  if (!tmpl.is_node()) return std::nullopt;
  AcceptWalk walk(dialect, config);
  if (!walk.accepts(tmpl, ChildRole::Expr)) return std::nullopt;
  // Rendering happens only after acceptance, so a rejected template costs no text.
  HelperText helper = render_helper_text(dialect, tmpl);
  return AcceptedTemplate{template_signature(tmpl), std::move(helper.text), walk.params(),
                          helper.row_semicolons};
}

// A statement wrapper whose first child is a non-empty list renders as a row of statements, and
// the dialect reports that row's semicolons. Otherwise one node is rendered: the template itself
// when it is unwrapped; for a wrapper, "?" when it has no first child or that child is a hole,
// "pass" for an empty list, and else the first child.
HelperText render_helper_text(const PatternDialect& dialect, const TemplateNode& tmpl) {
  HelperText out;
  RenderBudget budget = kHelperBudget;
  const bool wrapped = tmpl.is_node_named(STMTS_WRAPPER);
  const TemplateNode* first = wrapped && !tmpl.children.empty() ? &tmpl.children[0] : nullptr;
  if (first != nullptr && first->is_list() && !first->children.empty()) {
    out.row_semicolons = dialect.render_statements(first->children, out.text, budget);
    return out;
  }
  if (!wrapped) {
    dialect.render_node(tmpl, out.text, budget);
  } else if (first == nullptr || first->is_hole()) {
    out.text = "?";
  } else if (first->is_list()) {
    out.text = "pass";
  } else {
    dialect.render_node(*first, out.text, budget);
  }
  // Counts over the whole text, since render_node may write semicolons inside the node.
  out.row_semicolons = uint64_t(std::count(out.text.begin(), out.text.end(), ';'));
  return out;
}

std::string render_template_text(const PatternDialect& dialect, const TemplateNode& tmpl) {
  return render_helper_text(dialect, tmpl).text;
}

// A leaf writes its text, a hole "?", a list "[a, b]", and a node its name followed by
// "(children)" unless it has none; for example, a node Call with a leaf f and a hole writes
// Call(f, ?). When take_budget returns false the value writes nothing. When the budget is used up
// between children, ELLIPSIS stands for the rest and the bracket still closes.
void write_signature(const TemplateNode& v, std::string& out, uint64_t& budget) {
  if (!take_budget(budget, out)) return;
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

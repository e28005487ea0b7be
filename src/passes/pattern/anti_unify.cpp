/*
 * Builds the most specific template that two trees share: matching structure is kept, and every
 * place where they differ becomes a hole. anti_unify returns a new tree, while anti_unify_into
 * rewrites its first argument in place and reaches the same result. Lists of unequal length go
 * through unify_lists, which aligns their items with align_items and uses compatible as the
 * pairing test.
 */
#include "passes/pattern/anti_unify.h"

#include <algorithm>
#include <cstdint>

namespace quorvel::passes::pattern {
namespace {

using Kind = TemplateNode::Kind;

// Compatibility only decides which list items to pair, and it is looser than equality: two lists,
// or two nodes with matching heads, may still differ further down and unify only in part. A hole
// on either side matches anything.
bool compatible(const TemplateNode& a, const TemplateNode& b) {
  if (a.is_hole() || b.is_hole()) return true;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::List:
      return true;
    case Kind::Leaf:
      return a.text == b.text;
    case Kind::Node:
      return equal_heads(a.text, b.text);
    case Kind::Hole:
      return true;
  }
  return false;
}

std::vector<TemplateNode> unify_lists(const std::vector<TemplateNode>& a,
                                      const std::vector<TemplateNode>& b) {
  const size_t n = a.size();
  const size_t m = b.size();
  std::vector<TemplateNode> out;
  // Lists of equal length pair by position without any alignment, even where items are
  // incompatible.
  if (n == m) {
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(anti_unify(a[i], b[i]));
    return out;
  }
  out.reserve(std::min(n, m) + 1);
  // For example, leaves [x, y, z] against [x, z]: x pairs with x, y is skipped, and z pairs with z
  // after a hole for the gap, giving [x, ?, z].
  align_items(
      n, m, [&](size_t i, size_t j) { return compatible(a[i], b[j]); },
      [&](size_t i, size_t j) { out.push_back(anti_unify(a[i], b[j])); },
      [&] { out.push_back(TemplateNode::hole()); });
  return out;
}

}  // namespace

bool equal_heads(std::string_view a, std::string_view b) {
  return strip_async(a) == strip_async(b);
}

TemplateNode anti_unify(const TemplateNode& a, const TemplateNode& b) {
  switch (a.kind) {
    case Kind::Node: {
      // A node only meets a node with the same head; anything else, a hole included, turns into a
      // hole.
      if (!b.is_node() || !equal_heads(a.text, b.text)) return TemplateNode::hole();
      // The name stays as written when both names are equal, and otherwise loses its "Async":
      // AsyncFor with For gives For.
      std::string name = a.text == b.text ? a.text : std::string(strip_async(a.text));
      const size_t k = std::min(a.children.size(), b.children.size());
      std::vector<TemplateNode> children;
      children.reserve(k + 1);
      for (size_t i = 0; i < k; ++i) children.push_back(anti_unify(a.children[i], b.children[i]));
      // The extra children of the longer node are not shared, and a single hole stands for all of
      // them.
      if (a.children.size() != b.children.size()) children.push_back(TemplateNode::hole());
      return TemplateNode::node(std::move(name), std::move(children));
    }
    case Kind::List:
      if (!b.is_list()) return TemplateNode::hole();
      return TemplateNode::list(unify_lists(a.children, b.children));
    case Kind::Leaf:
      if (b.is_leaf() && a.text == b.text) return TemplateNode::leaf(a.text);
      return TemplateNode::hole();
    // A hole stays a hole, whatever b is.
    case Kind::Hole:
      return TemplateNode::hole();
  }
  return TemplateNode::hole();
}

void anti_unify_into(TemplateNode& a, const TemplateNode& b) {
  switch (a.kind) {
    case Kind::Node: {
      if (!b.is_node() || !equal_heads(a.text, b.text)) {
        a = TemplateNode::hole();
        return;
      }
      if (a.text != b.text) a.text = std::string(strip_async(a.text));
      const size_t k = std::min(a.children.size(), b.children.size());
      const bool longer = a.children.size() != b.children.size();
      a.children.resize(k);
      for (size_t i = 0; i < k; ++i) anti_unify_into(a.children[i], b.children[i]);
      // What one node has beyond the other is not in both: one hole stands for it, as for
      // the gap of two lists.
      if (longer) a.children.push_back(TemplateNode::hole());
      return;
    }
    case Kind::List:
      if (!b.is_list()) {
        a = TemplateNode::hole();
      } else if (a.children.size() == b.children.size()) {
        for (size_t i = 0; i < a.children.size(); ++i) {
          anti_unify_into(a.children[i], b.children[i]);
        }
      } else {
        // For lists of unequal length, the aligned list is built new from a's items and then
        // replaces them.
        a.children = unify_lists(a.children, b.children);
      }
      return;
    case Kind::Leaf:
      if (!(b.is_leaf() && a.text == b.text)) a = TemplateNode::hole();
      return;
    case Kind::Hole:
      return;
  }
}

}  // namespace quorvel::passes::pattern

/*
 * Out-of-line helpers for the syntax tree: naming a node type, measuring tree depth and copying
 * child pointers into arena lists. The first two expand the node table, so they follow any change
 * to it.
 */
#include "ts_canon/parse/ast.h"

#include <cstring>
#include <utility>
#include <vector>

namespace ts_canon::ast {

std::string_view type_name(NodeType t) {
  static constexpr std::string_view kNames[] = {
#define QTS_NAME(T, ...) #T,
      QTS_NODE_TABLE(QTS_NAME, )
#undef QTS_NAME
  };
  // The names and NodeType are generated from the same table in the same order, so the enum value
  // indexes its own name.
  return kNames[static_cast<std::size_t>(t)];
}

std::size_t tree_depth(const Node* root) {
  if (root == nullptr) return 0;
  // An explicit stack of (node, depth) pairs avoids recursion on deeply nested trees; the root
  // counts as depth 1.
  std::vector<std::pair<const Node*, std::size_t>> stack{{root, 1}};
  std::size_t max_depth = 0;
  while (!stack.empty()) {
    // Plain variables: a lambda may not capture a structured binding before clang 16.
    const Node* n = stack.back().first;
    std::size_t d = stack.back().second;
    stack.pop_back();
    if (d > max_depth) max_depth = d;
    auto push = [&](const Node* c) {
      if (c != nullptr) stack.emplace_back(c, d + 1);
    };
    auto push_list = [&](const NodeList& l) {
      for (const Node* c : l) push(c);
    };
    switch (n->type) {
// Only NODE and LIST fields hold children; the other field kinds expand to nothing.
#define QTS_CHILD_NODE(f) push(x.f);
#define QTS_CHILD_LIST(f) push_list(x.f);
#define QTS_CHILD_STR(f)
#define QTS_CHILD_BOOL(f)
#define QTS_CHILD_MOD(f)
#define QTS_CHILD_LIT(f)
#define QTS_CHILD_TPL(f)
#define QTS_CHILD(kind, f) QTS_CHILD_##kind(f)
#define QTS_DEPTH_CASE(T, fields)             \
  case NodeType::T: {                         \
    [[maybe_unused]] const T& x = n->as<T>(); \
    fields break;                             \
  }
      QTS_NODE_TABLE(QTS_DEPTH_CASE, QTS_CHILD)
#undef QTS_DEPTH_CASE
    }
  }
  return max_depth;
}

NodeList make_list(Arena& arena, Node* const* items, std::size_t count) {
  NodeList list;
  // An empty list allocates nothing and keeps a null items pointer.
  if (count == 0) return list;
  list.items = arena.make_array<Node*>(count);
  std::memcpy(list.items, items, count * sizeof(Node*));
  list.count = static_cast<std::uint32_t>(count);
  return list;
}

}  // namespace ts_canon::ast

#include "ts_canon/parse/ast.h"

#include <cstring>

namespace ts_canon::ast {

std::string_view type_name(NodeType t) {
  static constexpr std::string_view kNames[] = {
#define QTS_NAME(T, ...) #T,
      QTS_NODE_TABLE(QTS_NAME, )
#undef QTS_NAME
  };
  return kNames[static_cast<std::size_t>(t)];
}

NodeList make_list(Arena& arena, Node* const* items, std::size_t count) {
  NodeList list;
  if (count == 0) return list;
  list.items = arena.make_array<Node*>(count);
  std::memcpy(list.items, items, count * sizeof(Node*));
  list.count = static_cast<std::uint32_t>(count);
  return list;
}

}  // namespace ts_canon::ast

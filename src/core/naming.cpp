/*
 * Turns names into canonical forms shared by the front ends: local names become numbered
 * placeholders, and control keywords get a depth prefix.
 */
#include "core/naming.h"

#include <algorithm>

namespace quorvel::core {

std::string rename_local(PlaceholderMap& placeholders, const ScopeSet* scope,
                         std::string_view name) {
  if (scope == nullptr || scope->empty() || !scope->contains(name)) return std::string(name);
  return placeholder_for(placeholders, name);
}

std::string placeholder_for(PlaceholderMap& placeholders, std::string_view name) {
  auto it = placeholders.find(name);
  if (it == placeholders.end()) {
    // Numbers follow the map's size, so the first new name gets _v0 and the next _v1, while a
    // repeated name keeps its number.
    auto next = static_cast<uint32_t>(placeholders.size());
    it = placeholders.emplace(std::string(name), next).first;
  }
  return "_v" + std::to_string(it->second);
}

bool is_const_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string make_control_token(uint64_t depth, std::string_view keyword) {
  // Depth is capped at 4: depth 7 with "if" gives "++++if".
  std::string out(static_cast<size_t>(std::min<uint64_t>(depth, 4)), '+');
  out.append(keyword);
  return out;
}

}  // namespace quorvel::core

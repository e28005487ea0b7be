/*
 * Lookups over the fixed kind table and over the requested-kinds list.
 */
#include "core/kind.h"

#include <algorithm>

namespace quorvel::core {

const KindSpec* lookup_kind(std::string_view id) {
  // Linear scan of the seven entries; the returned pointer points into KIND_SPECS and stays valid
  // for the whole run.
  for (const KindSpec& k : KIND_SPECS) {
    if (k.id == id) return &k;
  }
  return nullptr;
}

bool kinds_contain(const std::optional<std::vector<std::string>>& requested, std::string_view name) {
  if (!requested) return false;
  return std::any_of(requested->begin(), requested->end(),
                     [&](const std::string& s) { return s == name; });
}

std::span<const std::string_view> known_kind_ids() {
  // This order differs from KIND_SPECS: constants come after interfaces here.
  static constexpr std::string_view ids[] = {"functions", "methods",      "classes", "interfaces",
                                             "constants", "type-aliases", "lenses"};
  return ids;
}

}  // namespace quorvel::core

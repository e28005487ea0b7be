#include "passes/large_groups.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "passes/key_groups.h"

namespace quorvel::passes {

std::vector<LargeNameGroup> count_large_name_groups(std::span<const core::Def> defs, size_t limit) {
  using Key = std::pair<std::string_view, std::string_view>;
  const auto groups = group_positions_by_key<Key>(defs.size(), [&](size_t i) -> std::optional<Key> {
    return Key{defs[i].kind->id, defs[i].name};
  });
  std::vector<LargeNameGroup> out;
  for (const auto& [key, positions] : groups) {
    if (positions.size() >= limit)
      out.push_back(
          LargeNameGroup{std::string(key.second), defs[positions.front()].kind, positions.size()});
  }
  // The kind id settles equal (count, name) pairs, so the order never depends on the grouping.
  std::sort(out.begin(), out.end(), [](const LargeNameGroup& a, const LargeNameGroup& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.name != b.name) return a.name < b.name;
    return a.kind->id < b.kind->id;
  });
  return out;
}

}  // namespace quorvel::passes

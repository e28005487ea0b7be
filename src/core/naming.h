// Canonical-naming helpers shared by every front end, so that normalised texts agree across
// languages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quorvel::core {

// Hashes a name as std::hash<std::string> does, and lets the maps below be searched with a
// string_view, without building a string for every look-up.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};
using PlaceholderMap = std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>>;
using ScopeSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// "_v<N>" for a name in the (present, non-empty) scope set, numbered by first request within
// `placeholders`; every other name comes back unchanged and leaves the map alone.
std::string rename_local(PlaceholderMap& placeholders, const ScopeSet* scope,
                         std::string_view name);
// The "_v<N>" of a name known to be in the scope set: rename_local without the set look-up.
std::string placeholder_for(PlaceholderMap& placeholders, std::string_view name);

// Non-empty and made only of A-Z, 0-9 and '_'.
bool is_const_name(std::string_view name);

// "+" repeated min(depth, 4) times, then the keyword.
std::string make_control_token(uint64_t depth, std::string_view keyword);

}  // namespace quorvel::core

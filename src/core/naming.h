// Canonical-naming helpers shared by every front end, so that normalised texts agree across
// languages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quorvel::core {

using PlaceholderMap = std::unordered_map<std::string, uint32_t>;
using ScopeSet = std::unordered_set<std::string>;

// "_v<N>" for a name in the (present, non-empty) scope set, numbered by first request within
// `placeholders`; every other name comes back unchanged and leaves the map alone.
std::string rename_local(PlaceholderMap& placeholders, const ScopeSet* scope, std::string_view name);

// Non-empty and made only of A-Z, 0-9 and '_'.
bool is_const_name(std::string_view name);

// "+" repeated min(depth, 4) times, then the keyword.
std::string make_control_token(uint64_t depth, std::string_view keyword);

}  // namespace quorvel::core

#include "passes/large_groups.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quorvel::passes {
namespace {

using Key = std::pair<std::string_view, std::string_view>;

struct KeyHash {
  size_t operator()(const Key& k) const {
    const size_t a = std::hash<std::string_view>{}(k.first);
    const size_t b = std::hash<std::string_view>{}(k.second);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

struct Tally {
  const core::KindSpec* kind;
  size_t count;
};

}  // namespace

std::vector<LargeNameGroup> count_large_name_groups(std::span<const core::Def> defs, size_t limit) {
  std::unordered_map<Key, Tally, KeyHash> tallies;
  for (const core::Def& d : defs) {
    auto [it, fresh] = tallies.try_emplace(Key{d.kind->id, d.name}, Tally{d.kind, 0});
    ++it->second.count;
  }
  std::vector<LargeNameGroup> out;
  for (const auto& [key, tally] : tallies) {
    if (tally.count >= limit)
      out.push_back(LargeNameGroup{std::string(key.second), tally.kind, tally.count});
  }
  // The kind id settles equal (count, name) pairs, so the order never depends on the map.
  std::sort(out.begin(), out.end(), [](const LargeNameGroup& a, const LargeNameGroup& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.name != b.name) return a.name < b.name;
    return a.kind->id < b.kind->id;
  });
  return out;
}

}  // namespace quorvel::passes

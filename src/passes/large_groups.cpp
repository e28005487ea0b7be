#include "passes/large_groups.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "passes/key_groups.h"

namespace quorvel::passes {

std::vector<LargeNameGroup> count_large_name_groups(std::span<const core::Def> defs, size_t limit) {
  using Key = std::pair<std::string_view, std::string_view>;
  // Only the sizes and first definitions matter: the keys are hashed on the pool, dealt into
  // shards by hash, and each shard counts its keys on its own, with no lists of positions.
  constexpr size_t kShardBits = 8;
  constexpr size_t kShards = size_t{1} << kShardBits;
  constexpr size_t kBlock = 2048;
  auto key_of = [&](size_t i) { return Key{defs[i].kind->id, defs[i].name}; };
  std::vector<uint64_t> hashes(defs.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, defs.size(), kBlock), [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) hashes[i] = hash_key(key_of(i));
  });
  const HashShards shards = deal_by_hash<kShardBits>(
      hashes, [](size_t) { return true; }, kBlock);
  struct Count {
    size_t first;  // the smallest position of the key: a shard lists its positions ascending
    size_t count;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return static_cast<size_t>(hash_key(k)); }
  };
  std::vector<std::vector<LargeNameGroup>> per_shard(kShards);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, kShards, 1), [&](const auto& r) {
    for (size_t s = r.begin(); s != r.end(); ++s) {
      std::unordered_map<Key, Count, KeyHash> counts;
      for (size_t k = shards.begin[s]; k < shards.begin[s + 1]; ++k) {
        const size_t p = shards.positions[k];
        ++counts.try_emplace(key_of(p), Count{p, 0}).first->second.count;
      }
      for (const auto& [key, c] : counts) {
        if (c.count >= limit) {
          per_shard[s].push_back(
              LargeNameGroup{std::string(key.second), defs[c.first].kind, c.count});
        }
      }
    }
  });
  std::vector<LargeNameGroup> out;
  for (auto& groups : per_shard) {
    for (LargeNameGroup& g : groups) out.push_back(std::move(g));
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

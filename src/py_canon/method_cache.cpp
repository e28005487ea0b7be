/*
 * Implements the cache as 64 separately locked shards. A text's XXH3 hash picks both the shard and
 * the map bucket, and entries in one bucket are told apart by comparing the full text, so two
 * texts whose hashes collide keep separate definitions.
 */
#include "py_canon/method_cache.h"

#include <tbb/parallel_for.h>
#include <xxhash.h>

namespace py_canon {

PyMethodCache::~PyMethodCache() {
  tbb::parallel_for(size_t{0}, SHARDS, [&](size_t s) { shards_[s].by_hash = {}; });
}

uint64_t PyMethodCache::hash(std::string_view input) {
  return XXH3_64bits(input.data(), input.size());
}

const quorvel::core::Def* PyMethodCache::find(std::string_view input, uint64_t hash) const {
  const Shard& shard = shards_[hash % SHARDS];
  std::lock_guard lock(shard.guard);
  auto it = shard.by_hash.find(hash);
  if (it == shard.by_hash.end()) return nullptr;
  for (const Entry& e : it->second) {
    if (e.text == input) return e.def;
  }
  return nullptr;
}

// When the text is already recorded, the first definition is kept and this one is dropped.
void PyMethodCache::add(std::string input, uint64_t hash, const quorvel::core::Def* def) {
  Shard& shard = shards_[hash % SHARDS];
  std::lock_guard lock(shard.guard);
  std::vector<Entry>& same_hash = shard.by_hash[hash];
  for (const Entry& e : same_hash) {
    if (e.text == input) return;
  }
  same_hash.push_back({std::move(input), def});
}

void copy_method_forms(const quorvel::core::Def& from, quorvel::core::Def& to) {
  to.cluster_canonical = from.cluster_canonical;
  to.analysis = from.analysis;
  to.stmt_stream = from.stmt_stream;
}

}  // namespace py_canon

#include "py_canon/method_cache.h"

namespace py_canon {

const quorvel::core::Def* PyMethodCache::find(std::string_view input) const {
  Shard& shard = shard_of(input);
  std::lock_guard lock(shard.guard);
  auto it = shard.map.find(input);
  return it == shard.map.end() ? nullptr : it->second;
}

void PyMethodCache::add(std::string input, const quorvel::core::Def* def) {
  Shard& shard = shard_of(input);
  std::lock_guard lock(shard.guard);
  shard.map.try_emplace(std::move(input), def);
}

void copy_method_forms(const quorvel::core::Def& from, quorvel::core::Def& to) {
  to.cluster_canonical = from.cluster_canonical;
  to.analysis = from.analysis;
  to.stmt_stream = from.stmt_stream;
}

}  // namespace py_canon

// Canonical forms of the method texts already analysed by a scan, shared by its threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/def.h"

namespace py_canon {

// A method is parsed again on its own, from its text with `self` cut out, so its canonical
// forms (cluster_canonical, analysis, stmt_stream) depend on that text alone. Trees of near-
// identical files (several versions of one library) hold the same method text many times; the
// first definition that has the forms of a text is recorded here, and a later method with the
// same text copies them instead of parsing and printing again.
//
// The cache holds pointers to recorded definitions: these must stay where they are (a result
// vector may be moved as a whole, not element by element) for as long as the cache is used.
class PyMethodCache {
 public:
  // The key of a text: computed once, for the look-up and then the record.
  static uint64_t hash(std::string_view input);
  // The definition recorded for `input`, or null.
  const quorvel::core::Def* find(std::string_view input, uint64_t hash) const;
  // Records `def` for `input` unless a definition is recorded for it already.
  void add(std::string input, uint64_t hash, const quorvel::core::Def* def);

  PyMethodCache() = default;
  PyMethodCache(const PyMethodCache&) = delete;
  PyMethodCache& operator=(const PyMethodCache&) = delete;
  // The shards are emptied side by side: a large scan records tens of thousands of texts.
  ~PyMethodCache();

 private:
  struct Entry {
    std::string text;
    const quorvel::core::Def* def;
  };
  struct Shard {
    mutable std::mutex guard;
    std::unordered_map<uint64_t, std::vector<Entry>> by_hash;
  };
  static constexpr size_t SHARDS = 64;
  mutable std::array<Shard, SHARDS> shards_;
};

// Copies the canonical forms a method gets from its text.
void copy_method_forms(const quorvel::core::Def& from, quorvel::core::Def& to);

}  // namespace py_canon

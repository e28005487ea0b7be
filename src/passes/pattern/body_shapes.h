// The statement shapes of one function body, kept in one block per function.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::passes::pattern {

// What ItemShape says of each statement of a body, the shape texts written one after another in
// `bytes`: a body has hundreds of statements in all but the smallest code, and a string of its
// own for each shape cost an allocation per statement and a trip through memory to move it.
struct PackedShapes {
  struct Item {
    size_t begin = 0;  // where a reader at depth 0 starts to read the statement (as ItemShape)
    size_t end = 0;
    uint64_t hash = 0;  // XXH3 of the shape where the walk that wrote it gave it, else 0
    uint32_t at = 0;    // the shape's first byte in `bytes`
    uint32_t size = 0;
  };
  std::vector<Item> items;
  std::string bytes;

  size_t size() const { return items.size(); }
  std::string_view shape(size_t i) const {
    return std::string_view(bytes).substr(items[i].at, items[i].size);
  }
  // Adds a statement whose shape is `text`.
  void add(size_t begin, size_t end, std::string_view text, uint64_t hash = 0) {
    items.push_back({begin, end, hash, uint32_t(bytes.size()), uint32_t(text.size())});
    bytes += text;
  }
};

}  // namespace quorvel::passes::pattern

#pragma once

#include <cstdint>
#include <vector>

namespace kelvane {

// An item of a clustering call: a list of 32-bit symbols (below 0xFFFFFFFF).
using Sequence = std::vector<uint32_t>;
// The items of one call; an item's id is its position.
using Sequences = std::vector<Sequence>;

}  // namespace kelvane

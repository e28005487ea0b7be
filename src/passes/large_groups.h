// The (kind, name) groups that hold very many definitions: conventions rather than copies.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/def.h"
#include "core/kind.h"

namespace quorvel::passes {

struct LargeNameGroup {
  std::string name;
  const core::KindSpec* kind;  // the kind of the first definition counted
  size_t count;
};

// Every (kind id, name) group of at least `limit` definitions, largest first; equal counts by
// name in byte order, then by kind id.
std::vector<LargeNameGroup> count_large_name_groups(std::span<const core::Def> defs, size_t limit);

}  // namespace quorvel::passes

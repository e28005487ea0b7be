// The passes sort large arrays of distinct keys with the engine's sample sort.
#pragma once

#include "kelvane/sort_on_pool.h"

namespace quorvel::passes {

using kelvane::sort_distinct_on_pool;

}  // namespace quorvel::passes

// Pass 5: definitions that do one thing twice (pairs that agree, part and may agree again) and
// definitions around one subject that take one shape (families), ranked, all INFO.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/def.h"
#include "core/finding.h"

namespace quorvel::passes {

// Takes the pass's large tables as it returns, in place of freeing them.
using TableKeeper = std::function<void(std::shared_ptr<void>)>;

// `converge_top` 0 reports every candidate; `converge_cap` bounds how many definitions a shared
// statement or subject may have and still count. Without `keep` the pass frees its tables before
// it returns.
std::vector<core::Finding> converge_pass(std::span<const core::Def> defs, uint64_t converge_top,
                                         uint64_t converge_cap, const TableKeeper& keep = {});

}  // namespace quorvel::passes

// The printer state of one TypeScript canonical text and the fixed spellings every printer
// shares: node notation, quoting and numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/naming.h"

namespace ts_canon {

using quorvel::core::PlaceholderMap;
using quorvel::core::ScopeSet;

// State of one canonical print; one context per printed text.
struct CanonContext {
  // The name a variable declarator binds the printed function to (normalising mode only).
  std::optional<std::string> own_name;
  // Set once "_fn" has been written; never cleared.
  bool own_name_used = false;
  // Placeholder numbers in first-seen order, one numbering for the whole text.
  PlaceholderMap renames;
  // Absent: plain mode, every name as written. Present: normalising mode. Borrowed.
  const ScopeSet* scope = nullptr;
  // Names renamed as if they were in `scope` too (normalising mode only). Borrowed. The
  // module's names are looked up here rather than copied into every function's set: the copy
  // made the lenses of a file quadratic in its declarations.
  const ScopeSet* outer_scope = nullptr;
  // One per labelled node written.
  uint64_t node_count = 0;
};

// A fresh plain-mode context.
inline CanonContext plain_context() {
  return CanonContext{};
}
// A fresh normalising context over `scope` (and `outer_scope`), which must outlive it.
inline CanonContext normalizing_context(const ScopeSet& scope,
                                        std::optional<std::string> own_name = std::nullopt,
                                        const ScopeSet* outer_scope = nullptr) {
  CanonContext cx;
  cx.scope = &scope;
  cx.outer_scope = outer_scope;
  cx.own_name = std::move(own_name);
  return cx;
}

// Single-quoted, with \t \n \r \' \\ and \xNN for the other control characters below U+0020;
// everything else (U+007F and non-ASCII included) as it is.
std::string quote_ts_str(std::string_view text);
void append_quoted_ts_str(std::string& out, std::string_view text);

// NaN, Infinity, -Infinity; finite values as the shortest round-trip digits in positional
// notation, without exponent and without a trailing ".0".
std::string print_ts_number(double value);

// label(child, child, ...) and one more node on the counter.
std::string print_ts_node(CanonContext& cx, std::string_view label,
                          std::initializer_list<std::string_view> children);
// One node whose single child is the children joined by ", ": a list counts once.
std::string print_ts_list_node(CanonContext& cx, std::string_view label,
                               std::initializer_list<std::string_view> children);

// The name through the naming rules: "_v<N>" for a local in normalising mode, else as written.
std::string normalize_ts_name(CanonContext& cx, std::string_view name);

}  // namespace ts_canon

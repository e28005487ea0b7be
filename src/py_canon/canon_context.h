// The printer state of one canonical dump and the canonical material of one
// Python function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/naming.h"

namespace py_canon {

using PlaceholderMap = quorvel::core::PlaceholderMap;
using ScopeSet = quorvel::core::ScopeSet;

// State of one run of the dump over one statement. A fresh context has no
// own name, no placeholders, a zero node count, `own_name_used` clear and
// `at_top` set; its creator fills `source`, `rename_set` and `module_names`.
struct CanonContext {
  // Name of the definition whose use is rendered (uses lens): its Name
  // nodes print as "_t0" and its members as "#member#".
  std::optional<std::string> own_name;
  // Placeholder numbers, one numbering for the whole dump.
  PlaceholderMap placeholders;
  // The text the statement was parsed from; node ranges index it.
  std::string_view source;
  // One per node printed.
  std::uint64_t node_count = 0;
  // Present: rename mode (names in the set become placeholders and the
  // outermost definition is "_fn"). Absent: plain mode.
  const ScopeSet* rename_set = nullptr;
  // Present only for the scope text: module-level names become placeholders
  // too, and are the only set consulted for members and keyword names.
  const ScopeSet* module_names = nullptr;
  // Set once the outermost definition has been written as "_fn".
  bool own_name_used = false;
  // Cleared by the first definition rendered, whose decorators are dropped.
  bool at_top = true;
};

// A fresh context over `source`; `rename_set` and `module_names` may be null.
CanonContext make_canon_context(std::string_view source, const ScopeSet* rename_set = nullptr,
                                const ScopeSet* module_names = nullptr);

// Canonical material of one function definition.
struct CanonBundle {
  std::string plain_text;                // becomes cluster_canonical
  std::string normalized_text;           // becomes xname_canonical
  std::vector<std::string> type3_lines;  // stream texts in order
  std::vector<quorvel::core::StmtItem> stmt_stream;
  std::uint64_t size = 0;  // nodes of the normalised dump
};

}  // namespace py_canon

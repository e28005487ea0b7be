// The import map of a Rust file (its top-level `use` declarations) and the reach set of a
// function body: the import paths of the imported names the body uses.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/def.h"
#include "rs_canon/parse/ast.h"

namespace rs_canon {

struct RustUseEntry {
  std::string name;               // the local name the declaration binds
  quorvel::core::SharedStr path;  // the import path joined with "."
};

using ImportMap = std::unordered_map<std::string, quorvel::core::SharedStr>;

// The entries of the file's top-level `use` declarations, in source order. `self` inside a
// group binds its parent: `use a::b::{self, c}` gives (b, a.b) and (c, a.b.c).
std::vector<RustUseEntry> collect_rs_use_entries(const ast::Crate& crate);
// A later entry of a name replaces an earlier one.
ImportMap build_rs_import_map(const std::vector<RustUseEntry>& entries);

// The sorted, distinct paths of the imported names whose paths the statements use (first
// segments only; macro tokens are not looked into). Empty when the map is.
std::vector<quorvel::core::SharedStr> compute_rs_reach_set(const ast::Block& body,
                                                           const ImportMap& map);

}  // namespace rs_canon

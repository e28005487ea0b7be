// Lens facts of Python definitions: what a top-level definition calls, how it branches, fails
// and holds resources, its signature, decorators, declared fields and scope text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/def.h"
#include "core/lens.h"
#include "core/naming.h"
#include "py_canon/ast.h"

namespace py_canon {

// The facts of one top-level statement (function, class, constant or type alias), one entry
// per facet that has items, in ascending facet order. `module_names` are the names the module
// binds at top level; calls of them are not outgoing. `scope_text` is given for functions only.
std::vector<quorvel::core::LensFact> collect_py_lens_facts(
    std::span<const uint8_t> facet_ids, const Stmt& stmt,
    const quorvel::core::ScopeSet& module_names, const std::optional<std::string>& scope_text);

// Appends the lens definition of the statement to `out` when its facts make one.
void collect_py_lens(std::span<const uint8_t> facet_ids, const Stmt& stmt,
                     const quorvel::core::LensSite& site,
                     const quorvel::core::ScopeSet& module_names,
                     const std::optional<std::string>& scope_text,
                     std::vector<quorvel::core::Def>& out);

}  // namespace py_canon

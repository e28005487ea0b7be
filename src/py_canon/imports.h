// Import bindings of a Python file and the reach set of a definition: the modules whose
// imported names the definition uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/def.h"
#include "py_canon/ast.h"

namespace py_canon {

struct PyImportBinding {
  std::string name;
  std::string module_path;
};

// Bound name -> dotted module path, shared by the reach sets of the file's definitions.
struct ImportNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};
using ImportMap =
    std::unordered_map<std::string, quorvel::core::SharedStr, ImportNameHash, std::equal_to<>>;

// Imports bind names for the whole file, from any depth of function and class bodies and the
// main bodies of with/for/while/if/try; never from else, elif, except, finally or match blocks.
void scan_py_import_bindings(const Seq<Stmt*>& stmts, std::vector<PyImportBinding>& bindings);
std::vector<PyImportBinding> collect_py_import_bindings(const Module& module);

// Empty pieces dropped, so relative imports lose their leading dots.
std::string join_py_module_path(std::string_view path);

// Later bindings of a name replace earlier ones.
ImportMap build_py_import_map(const std::vector<PyImportBinding>& bindings);

// Sorted by bytes, no duplicates; shares the map's strings.
std::vector<quorvel::core::SharedStr> compute_py_reach_set(const Stmt& stmt, const ImportMap& map);

}  // namespace py_canon

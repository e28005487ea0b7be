// The import map of a TypeScript file and the reach set of a definition: the module paths of
// the imported names its statements use.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/def.h"
#include "ts_canon/parse/ast.h"

namespace ts_canon {

using quorvel::core::SharedStr;

// Looks names up by view, so that tokens of a text need no copy.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Local name -> dotted module path; a later import of a name replaces the earlier one.
using ImportMap = std::unordered_map<std::string, SharedStr, NameHash, std::equal_to<>>;
using ImportEntry = std::pair<std::string, std::string>;

// Every piece between "/" characters, empty ones included.
std::vector<std::string_view> split_on_slash(std::string_view text);
std::string join_dotted(const std::vector<std::string_view>& segments);

// The entries of the program's top-level imports, in order. Relative specifiers are resolved
// against `path` (the file's path as the scan gave it), only "/" separating.
std::vector<ImportEntry> build_ts_import_map(const ast::Program& program, std::string_view path);
void insert_ts_import_entry(ImportMap& map, std::vector<ImportEntry> entries);

// The module paths of the map's names that occur as tokens in the stream's texts, sorted by
// bytes, each once.
std::vector<SharedStr> compute_ts_reach_set(const std::vector<quorvel::core::StmtItem>& stream,
                                            const ImportMap& map);

}  // namespace ts_canon

// The canonical forms of Python definitions: plain and name-normalised dumps, node count,
// statement stream and Type-3 lines, the canonical input of a method, the scope text and the
// module-level names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py_canon/ast.h"
#include "py_canon/canon_context.h"

namespace py_canon {

std::optional<CanonBundle> analyze_py_function(const Stmt& stmt, std::string_view source);

std::string canonicalize_py_class(const Stmt& stmt, std::string_view source);

// The method's text without its first `self` or `cls` parameter, or the text unchanged.
// `text_start`/`stmt_end` are byte offsets into `file_text`.
std::string cut_py_self_param(const FunctionDef& method, std::string_view file_text,
                              size_t text_start, size_t stmt_end);

std::optional<CanonBundle> analyze_py_method_text(std::string_view input);

std::string canonicalize_py_text(std::string_view text);

// (depth, text) per non-blank line of the statement's source rendering.
std::vector<std::pair<uint64_t, std::string>> unparse_py_stream(const Stmt& stmt,
                                                                std::string_view source,
                                                                const ScopeSet& rename_set,
                                                                const PlaceholderMap& placeholders);

std::string render_py_scope_text(const Stmt& stmt, std::string_view source,
                                 const ScopeSet& module_names);

ScopeSet collect_py_module_names(const Seq<Stmt*>& module_body);

}  // namespace py_canon

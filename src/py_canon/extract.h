// Extraction of the top-level definitions of one Python file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/frontend.h"
#include "py_canon/ast.h"
#include "py_canon/method_cache.h"

namespace py_canon {

// Every top-level function, method of a top-level class (nested classes included), class, type
// alias and constant of the text, in output order; nothing when the text does not parse.
// With a cache, methods whose text it knows copy their forms, and the methods analysed here are
// recorded in it, pointing into the returned vector.
std::vector<quorvel::core::Def> extract_py_defs(std::string_view text,
                                                const quorvel::core::SharedStr& path,
                                                const quorvel::core::RequestedKinds& requested,
                                                PyMethodCache* methods = nullptr);

// A body that only documents, passes, returns a literal or a name, or raises
// NotImplementedError; an empty body counts too.
bool is_py_stub_body(const Seq<Stmt*>& body);

// The target name of a single-name assignment or annotation whose name is a constant name.
std::optional<std::string_view> py_constant_name(const Stmt& stmt);

// Positional-only + regular + keyword-only parameters, +1 for `*args`, +1 for `**kwargs`.
uint64_t py_parameter_count(const arguments& args);

// Where the text of a decorated definition starts: after its last decorator, white space and
// comment lines.
size_t py_definition_text_start(std::string_view text, const Stmt& stmt);

}  // namespace py_canon

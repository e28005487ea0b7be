// The definitions of one TypeScript file: the walk over its top-level statements, one builder
// per declaration kind, the stub test and the writing of each definition.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/frontend.h"
#include "ts_canon/parse/ast.h"

namespace ts_canon {

// Every definition of the text, in walk order; nothing when the parser gives up.
std::vector<quorvel::core::Def> extract_ts_defs(std::string_view text,
                                                const quorvel::core::SharedStr& path,
                                                const quorvel::core::RequestedKinds& requested);

// No body, no statement, or only `;`, a `return` of nothing, a literal, a name or `this`, and
// a `throw new Error(...)` of one of the usual error classes.
bool is_ts_stub_body(const ast::Node* body);

// Where a decorated class or method's text begins: past its last decorator, white space and
// line comments (a block comment begins the text).
size_t decorated_text_start(std::string_view text, const ast::NodeList& decorators,
                            size_t node_start);

}  // namespace ts_canon

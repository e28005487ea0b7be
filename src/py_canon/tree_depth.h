// Nesting depth of a parsed module, counted the way CPython counts it when it
// turns its parse tree into `ast` objects: the module is level 1 and every
// node below it (statements, expressions, patterns and the helper nodes
// arguments, arg, keyword, alias, withitem, match_case, comprehension, except
// handlers and type parameters) one more than its parent; operators and
// contexts do not count. CPython refuses a module deeper than
// `kMaxTreeDepth`, so long attribute, call, subscript and operator chains,
// which the parser reads in a loop, fail there.
#pragma once

#include <cstdint>

#include "py_canon/ast.h"

namespace py_canon {

// The deepest module `ast.parse` of CPython 3.13 accepts when called from a
// script (its C recursion limit, 10,000, less the three levels in use).
inline constexpr std::uint32_t kMaxTreeDepth = 9997;

// The depth of the deepest node; stops counting once `limit` is exceeded
// (the result is then limit + 1). Walks with its own stack, so any tree the
// parser built can be measured.
std::uint32_t tree_depth(const Module& module, std::uint32_t limit);

}  // namespace py_canon

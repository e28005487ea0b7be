// Python module parser: a recursive-descent parser over the tokenizer's
// stream that builds the tree of ast.h and rejects, as a whole, every text
// that CPython 3.13's ast.parse rejects (t-strings are accepted in addition).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "py_canon/ast.h"

namespace py_canon {

struct ParseResult {
  std::unique_ptr<Tree> tree;  // null on any syntax error
  std::string error;           // what went wrong, when tree is null
  std::uint32_t error_offset = 0;
};

// Parses `source` as a module. The text must be UTF-8 (a leading BOM is
// skipped); invalid UTF-8, NUL bytes and every syntax error give no tree.
// Nesting deep enough to threaten the stack is a syntax error too.
ParseResult parse_module_diag(std::string_view source);

// The same without the diagnostics: null on failure.
std::unique_ptr<Tree> parse_module(std::string_view source);

}  // namespace py_canon

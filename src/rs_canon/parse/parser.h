// Rust file parser: a recursive-descent parser over the tokenizer's stream
// that builds the tree of ast.h and rejects, as a whole, every file that
// rustc's parser rejects. It does not know the crate's edition: it accepts
// the stable syntax of editions 2015 to 2024 (a keyword a later edition added
// is a keyword where only a keyword fits and an identifier elsewhere).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rs_canon/parse/ast.h"

namespace rs_canon {

// Nesting deeper than this many levels is a syntax error. A level is one
// expression, pattern, type, item, use tree or `let ... else` block inside
// another: a nested block, `if`, `match`, closure, call, array, tuple, generic
// type or module costs one (a closure whose body is a block, two), and
// delimiters nest no deeper than this either. Flat chains (operators, method,
// field, call, index and `?` links, `else if`) cost nothing, however long.
// The parser and every walk over its tree switch to a fresh stack when their
// own runs low, so the limit bounds the work on absurd input, not the stack;
// it lies past the deepest nesting rustc's own parser gets through (some
// 37,000 levels of generic types, far fewer of most constructs), so a file
// rustc accepts is never refused for its depth.
inline constexpr int kMaxNesting = 50000;

struct ParseResult {
  std::unique_ptr<ast::Tree> tree;  // null on any syntax error
  std::string error;                // what went wrong, when tree is null
  std::uint32_t error_offset = 0;   // in the text as read
};

// Parses `text` as a whole Rust source file. A leading byte-order mark is
// dropped, then a leading line that begins with "#!" unless what follows the
// "#!" (past whitespace and ordinary comments) is "[" (that is an inner
// attribute); the dropped line ends before its newline. Spans index the text
// after the dropped prefix (`Tree::source`); `Tree::prefix_len` is its length.
ParseResult parse_file_diag(std::string_view text);

// The same without the diagnostics: null on failure.
std::unique_ptr<ast::Tree> parse_file(std::string_view text);

}  // namespace rs_canon

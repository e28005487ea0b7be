// Rust tokenizer: turns a source text into the token list of ast.h, checking
// what rustc's lexer checks (unterminated literals and comments, escapes,
// number digits, balanced delimiters, stray characters).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rs_canon/parse/ast.h"

namespace rs_canon {

struct LexResult {
  std::vector<ast::Token> tokens;  // ends with one Eof token
  // For every open delimiter, the index of its closing partner (and back);
  // 0 for other tokens.
  std::vector<std::uint32_t> partner;
  std::string error;  // empty on success
  std::uint32_t error_offset = 0;
};

// Tokenizes `source`, which must be valid UTF-8 and start after any dropped
// byte-order mark or "#!" line. Delimiters nested deeper than `max_depth`
// are an error.
LexResult tokenize(std::string_view source, int max_depth);

// The length of the prefix the parser drops before tokenizing: a byte-order
// mark, then a "#!" line that does not begin an inner attribute.
std::uint32_t dropped_prefix_len(std::string_view text);

}  // namespace rs_canon

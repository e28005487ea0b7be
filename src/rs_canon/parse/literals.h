// Rust literal checking and decoding. The tokenizer checks every literal as
// rustc's lexer does (escapes, digits, terminators); the parser decodes the
// literals that become tree nodes and checks what rustc checks only there
// (suffixes, integers above 128 bits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "rs_canon/parse/ast.h"

namespace rs_canon {

// Checks the body of a quoted literal: `body` is the text between the quotes
// of a char, byte, string, byte string or C string literal (raw or not).
// Returns an empty string when fine, else the message; `offset` is then the
// error's offset within `body`.
std::string check_quoted_body(std::string_view body, ast::LitKind kind, bool raw,
                              std::uint32_t& offset);

// Decodes the literal token `text` (the token's whole source text, suffix
// included) of kind `kind`. Fills `out` (values that differ from the source
// are copied into `arena`), also when it returns an error. Returns an empty
// string when fine, else the error rustc gives such a literal when it turns
// it into a value (after parsing, so the parser accepts these): an invalid
// suffix, or an integer that does not fit in 128 bits. An integer keeps its
// kind and base-10 value whatever its suffix, unless the suffix makes a
// decimal integer a float (`1f32`).
std::string decode_literal(std::string_view text, ast::LitKind kind, bool raw, ast::Arena& arena,
                           ast::Lit& out);

// `digits` (underscores allowed) in base 2, 8, 10 or 16, as base-10 digits.
std::string to_decimal(std::string_view digits, int base);

using quorvel::core::append_utf8;

}  // namespace rs_canon

// Tokens of one canonical statement line, as the Type-3 pass weighs them.
#pragma once

#include <string_view>
#include <vector>

namespace quorvel::passes {

// Splits a line into tokens, each a slice of the line, in order. White space (the Unicode
// White_Space property) separates and is dropped. An identifier starts with an ASCII letter or
// '_' and runs on over '_', ASCII letters and digits and any alphabetic or numeric character;
// a number is a run of ASCII digits; every other character is a token of its own.
std::vector<std::string_view> tokenize_line(std::string_view line);

// The same tokens, appended to `tokens`.
void append_line_tokens(std::string_view line, std::vector<std::string_view>& tokens);

// Character classes the tokenizer uses (exposed for their tests).
bool is_type3_white_space(char32_t c);
bool continues_identifier(char32_t c);

}  // namespace quorvel::passes

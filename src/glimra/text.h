// Byte-level text helpers shared by the directive parser and the glob compiler.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glimra {

inline constexpr size_t NPOS = std::string_view::npos;

// The first `delim` at or after `from` that is not escaped. A backslash makes the
// walk step over itself and the byte after it, so neither can be the delimiter.
size_t find_unescaped(std::string_view text, char delim, size_t from = 0);

// True for the characters of the Unicode White_Space property.
bool is_white_space(char32_t c);

// Strip White_Space characters (decoded as UTF-8) from the ends of `text`.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// `text` between double quotes, with quotes and backslashes escaped, \t \r \n \0
// for those controls and \u{hex} for other non-printable characters. Bytes that
// are not valid UTF-8 are written as \x{hex}.
std::string quote_text(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);

}  // namespace glimra

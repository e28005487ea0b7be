// Small UTF-8 and white-space helpers shared by the front ends and the reports.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::core {

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Decodes the scalar at `i` (lenient: a bad byte decodes as itself); returns its length.
size_t decode_utf8_at(std::string_view s, size_t i, char32_t& out);

// Bytes of Unicode white space at the start / end of `s`.
size_t leading_white_space_bytes(std::string_view s);
size_t trailing_white_space_bytes(std::string_view s);

// `s` without Unicode white space at both ends.
std::string_view trim_white_space(std::string_view s);

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when the bytes there are ill-formed;
// `invalid_len` then receives the length of the maximal ill-formed subpart (at least 1).
size_t utf8_sequence_length(std::string_view bytes, size_t pos, size_t& invalid_len);

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of `cp`; a lone surrogate (from an escape such as \ud800) gets the
// 3-byte form.
void append_utf8(std::string& out, char32_t cp);

// Replaces every invalid UTF-8 sequence by U+FFFD (maximal subparts, as the usual converters do).
std::string lossy_utf8(std::string_view bytes);

}  // namespace quorvel::core

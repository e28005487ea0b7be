#pragma once

#include <string>
#include <string_view>

namespace quorvel::report {

// The text with every maximal ill-formed UTF-8 subsequence replaced by U+FFFD,
// so that anything the reports write is valid UTF-8.
std::string lossy_utf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence starting at `pos`, or 0 when the bytes
// there are ill-formed; `invalid_len` then receives the length of the maximal
// ill-formed subpart (at least 1).
size_t utf8_sequence_length(std::string_view bytes, size_t pos, size_t& invalid_len);

}  // namespace quorvel::report

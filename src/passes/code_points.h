// Reading texts as Unicode scalar values, for the passes that compare characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::passes {

// A byte that does not begin a valid UTF-8 sequence stands for itself as this value plus the
// byte: above every scalar value, so it never equals a real character.
inline constexpr uint32_t STRAY_BYTE_BASE = 0x110000;

// Decodes the scalar value that starts at byte `i` of `s` into `out` and returns its length in
// bytes (1 for a stray byte). `i` must be below the size of `s`.
size_t next_code_point(std::string_view s, size_t i, uint32_t& out);

// Every scalar value of `s`, in order.
std::vector<uint32_t> code_points_of(std::string_view s);

}  // namespace quorvel::passes

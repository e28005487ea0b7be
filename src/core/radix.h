// Base-10 digits of integer literals written in base 2, 8, 10 or 16. Generated code holds
// literals of hundreds of thousands of digits, so a binary-based value is converted by halves
// joined with fast products (Karatsuba, then number-theoretic transforms for long factors):
// time about n log^2 n rather than the n^2 of a conversion digit by digit.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::core {

// The value of `digits`, read in `base` (2, 8, 10 or 16), as base-10 digits without leading
// zeros; "0" for a zero value or no digits at all. "_" separators are skipped; hexadecimal
// digits may be of either case. Every other character must be a digit of `base` (the front
// ends' lexers have checked that).
std::string digits_to_decimal(std::string_view digits, int base);

}  // namespace quorvel::core

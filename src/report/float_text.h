#pragma once

#include <string>

namespace quorvel::report {

// Shortest round-trip digits, plain notation when the first significant digit's
// decimal exponent lies in -5..15 (with at least one digit after the point),
// scientific otherwise ("1e-7", "1.5e+16"). Negative zero keeps its sign.
// NaN and the infinities have no JSON number form and give "null".
std::string format_json_float(double value);

// Shortest round-trip digits, never an exponent, whole numbers without a
// fractional part: 0.5 -> "0.5", 1.0 -> "1", 1e-7 -> "0.0000001".
std::string format_shortest_plain(double value);

// The exact binary value rounded to `decimals` places, ties to even.
std::string format_fixed(double value, int decimals);

}  // namespace quorvel::report

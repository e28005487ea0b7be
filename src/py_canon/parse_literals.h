// Decoding of literal tokens: string bodies with their escapes, numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace py_canon {

// Appends the decoded value of a string body (the text between the quotes)
// to `out`. Line ends inside the body become "\n" as CPython reads them.
// For bytes, the value is the bytes; non-ASCII characters are an error.
// Returns false with a message on an invalid escape such as \x1 or an
// unknown \N{...} name.
bool decode_string_body(std::string_view body, bool raw, bool bytes, std::string& out,
                        std::string& error);

enum class NumberKind : std::uint8_t { Int, BigInt, Float, Complex };

struct NumberValue {
  NumberKind kind = NumberKind::Int;
  std::uint64_t int_value = 0;
  double float_value = 0;
  std::string big;  // decimal digits of an integer above 2**64-1
};

// Value of a NUMBER token's text (underscores allowed, as the tokenizer
// accepted it).
NumberValue decode_number(std::string_view text);

// NFKC form of an identifier, as CPython normalises non-ASCII names.
std::string nfkc_identifier(std::string_view name);

}  // namespace py_canon

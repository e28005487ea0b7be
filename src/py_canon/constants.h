// Fixed texts for Python literal values, in the manner of CPython's repr.
// Every printer of the front end writes literals through these functions, so
// two equal values always print alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "py_canon/ast.h"

namespace py_canon {

// Quoted, escaped form of a UTF-8 text value (also every identifier the dump
// prints).
std::string py_repr_str(std::string_view text);
// The same, appended to `out`.
void append_py_repr_str(std::string& out, std::string_view text);

// b'...' form of a byte-string value.
std::string py_repr_bytes(std::string_view bytes);

// Integer literal that fits in 64 bits: plain decimal.
std::string py_repr_int(std::uint64_t value);

// Float literal: shortest round-trip digits, positional for decimal
// exponents -4..15 (with ".0" when there is no point), else "1e+16" style.
std::string py_repr_float(double value);

// Imaginary literal with its real part (0 for every literal the parser
// yields): "2.5j", or "(re+imj)" for any other real part. Both parts are
// positional, never in exponent form.
std::string py_repr_imag(double real, double imag);

// A number literal (Int, BigInt, Float or Complex constant) through the
// three renderings above; a BigInt keeps the parser's digits.
std::string py_repr_number(const Constant& number);

// Shortest round-trip digits in plain positional notation, without ".0" and
// without exponent; "inf", "-inf" and "NaN" for the special values.
std::string py_plain_float(double value);

// The code points that repr and the f-string literal escape write as \x or
// \u escapes; everything else counts as printable.
bool py_is_nonprintable(char32_t cp);

// Decodes the UTF-8 sequence at text[i] and advances i past it. A byte that
// does not start a well-formed sequence is returned as kInvalidUtf8Byte plus
// its value and consumes one byte, so callers can copy it back unchanged.
inline constexpr char32_t kInvalidUtf8Byte = 0x110000;
char32_t py_decode_utf8(std::string_view text, std::size_t& i);

// Appends the UTF-8 form of a code point (or the raw byte of an invalid one).
void py_append_utf8(std::string& out, char32_t cp);

}  // namespace py_canon

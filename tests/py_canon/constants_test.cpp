/*
 * Fixes the Python-style repr text that py_canon produces for strings, bytes, integers, floats and
 * imaginary literals. Fixed cases check exact output, and a randomized test checks that floats
 * round-trip over many bit patterns.
 */
#include "py_canon/constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace py_canon {
namespace {

TEST(PyReprStr, QuotesAndEscapes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", "''"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"\t\n\r\\", "'\\t\\n\\r\\\\'"},
      {std::string("\0", 1), "'\\x00'"},
      {"\x1f\x7f", "'\\x1f\\x7f'"},
      {"\u0085\u00a0\u00ad", "'\\x85\\xa0\\xad'"},
      {"\u00e9\u4e2d", "'\u00e9\u4e2d'"},
      {"\u1680\u2000\u200b\u200f", "'\\u1680\\u2000\\u200b\\u200f'"},
      {"\u2028\u2029\u202f\u205f\u2060\u3000\ufeff",
       "'\\u2028\\u2029\\u202f\\u205f\\u2060\\u3000\\ufeff'"},
      // Format characters outside the fixed set, private use and astral
      // characters all pass unchanged.
      {"\u202a\u2061\ue000\U0001F600", "'\u202a\u2061\ue000\U0001F600'"},
  };
  for (const Case& c : cases) EXPECT_EQ(py_repr_str(c.in), c.out) << c.out;
}

TEST(PyReprBytes, QuotesAndEscapes) {
  // Bytes use the same choice of quotes, and bytes outside printable ASCII, such as 0x00, 0x7f and
  // 0xff, become \x escapes.
  EXPECT_EQ(py_repr_bytes(std::string("\x00'A\xff", 4)), "b\"\\x00'A\\xff\"");
  EXPECT_EQ(py_repr_bytes(""), "b''");
  EXPECT_EQ(py_repr_bytes("'\"\t\\\x7f~ "), "b'\\'\"\\t\\\\\\x7f~ '");
}

TEST(PyReprNumber, Integers) {
  EXPECT_EQ(py_repr_int(0), "0");
  EXPECT_EQ(py_repr_int(16), "16");
  EXPECT_EQ(py_repr_int(18446744073709551615ull), "18446744073709551615");
}

TEST(PyReprNumber, Floats) {
  struct Case {
    double in;
    const char* out;
  };
  // Positional form covers values up to 1e15 and down to 0.0001. From 1e16 upward and below 0.0001
  // the exponent form is used, with at least two exponent digits. Whole numbers keep a trailing
  // .0.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {123.25, "123.25"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-05, "1.5e-05"},
      {1e-100, "1e-100"},
      {2.5e100, "2.5e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(py_repr_float(c.in), c.out) << c.out;
}

// Every finite double prints in a form that reads back to itself, with the
// exponent form exactly outside the decimal exponents -4..15.
TEST(PyReprNumber, FloatsRoundTripOverRandomBitPatterns) {
  // A fixed seed gives the same 20000 patterns on every run. NaN and infinity are skipped because
  // they cannot pass the strtod equality check.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    std::string text = py_repr_float(x);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
    double mag = std::fabs(x);
    bool exponent_form = text.find('e') != std::string::npos;
    if (mag != 0.0 && (mag < 1e-4 || mag >= 1e16)) {
      EXPECT_TRUE(exponent_form) << text;
    } else if (mag >= 1.0001e-4 && mag < 9.9e15) {
      EXPECT_FALSE(exponent_form) << text;
      EXPECT_NE(text.find('.'), std::string::npos) << text;
    }
  }
}

TEST(PyReprNumber, ImaginaryLiteralsArePositional) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double real, imag;
    const char* out;
  };
  // A zero real part, even -0.0, gives a bare imaginary literal written positionally without a
  // trailing .0. A nonzero real part gives a parenthesized sum, in which a negative imaginary part
  // shows as +-.
  const Case cases[] = {
      {0.0, 3.0, "3j"},
      {0.0, 0.0, "0j"},
      {-0.0, 2.5, "2.5j"},
      {0.0, 1e16, "10000000000000000j"},
      {0.0, 1e20, "100000000000000000000j"},
      {0.0, 1e-5, "0.00001j"},
      {0.0, inf, "infj"},
      {1.0, 2.0, "(1+2j)"},
      {1.5, -2.0, "(1.5+-2j)"},
      {std::nan(""), 1.0, "(NaN+1j)"},
  };
  for (const Case& c : cases) EXPECT_EQ(py_repr_imag(c.real, c.imag), c.out) << c.out;
}

}  // namespace
}  // namespace py_canon

/*
 * Formats doubles for the reports. format_json_float and format_shortest_plain start from the
 * shortest round-trip digits that std::to_chars gives in scientific form. shortest_decimal splits
 * those into sign, digit string and exponent, and plain lays them out without an exponent.
 * format_fixed instead rounds to a fixed number of decimals. Non-finite values become "null" in
 * JSON and "NaN", "inf" or "-inf" in text.
 */
#include "report/float_text.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quorvel::report {
namespace {

// The shortest round-trip significand digits (no point, no sign) and the
// decimal exponent of the first digit.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

Decimal shortest_decimal(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  assert(res.ec == std::errc());
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  Decimal d;
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  size_t e = text.find('e');
  assert(e != std::string_view::npos);
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  std::string_view exp = text.substr(e + 1);
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), d.exponent);
  // Zero of either sign gets exponent 0, so plain prints "0" or "-0", with ".0" appended when a
  // fraction is forced.
  if (d.digits == "0") d.exponent = 0;
  return d;
}

// Digits laid out without exponent; with `force_fraction` a whole number ends in ".0".
std::string plain(const Decimal& d, bool force_fraction) {
  std::string out;
  if (d.negative) out.push_back('-');
  const int n = static_cast<int>(d.digits.size());
  // A negative exponent puts all digits after the point. For example, digits "125" with exponent
  // -3 become "0.00125".
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out += d.digits;
    return out;
  }
  const int int_len = d.exponent + 1;
  // Here all digits sit before the point and are padded with zeros. For example, digits "12" with
  // exponent 3 give "1200", or "1200.0" with force_fraction.
  if (n <= int_len) {
    out += d.digits;
    out.append(static_cast<size_t>(int_len - n), '0');
    if (force_fraction) out += ".0";
    return out;
  }
  // The point falls inside the digits. For example, digits "125" with exponent 0 give "1.25".
  out.append(d.digits, 0, static_cast<size_t>(int_len));
  out.push_back('.');
  out.append(d.digits, static_cast<size_t>(int_len));
  return out;
}

}  // namespace

std::string format_json_float(double value) {
  if (!std::isfinite(value)) return "null";
  Decimal d = shortest_decimal(value);
  // Exponents from -5 through 15 print without exponent. Outside that range the output is mantissa
  // form, such as 1e20 giving "1e+20" and 1.5e-7 giving "1.5e-7".
  if (d.exponent >= -5 && d.exponent <= 15) return plain(d, true);
  std::string out;
  if (d.negative) out.push_back('-');
  out.push_back(d.digits.front());
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('e');
  out.push_back(d.exponent < 0 ? '-' : '+');
  out += std::to_string(std::abs(d.exponent));
  return out;
}

std::string format_shortest_plain(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return plain(shortest_decimal(value), false);
}

std::string format_fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  assert(res.ec == std::errc());
  return std::string(buf, res.ptr);
}

}  // namespace quorvel::report

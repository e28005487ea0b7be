// Integer literals of thousands of digits: whatever base they are written in, the Python and
// Rust front ends print their value, so equal values group and a value one apart does not.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "../pipeline/temp_tree.h"
#include "run_tool.h"

namespace quorvel::testing {
namespace {

// `decimal` in base 2^bits, by long division of the decimal digits.
std::string to_power_of_two_base(std::string decimal, int bits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const int base = 1 << bits;
  std::string out;
  while (decimal != "0") {
    std::string quotient;
    int rem = 0;
    for (char c : decimal) {
      rem = rem * 10 + (c - '0');
      if (!quotient.empty() || rem >= base) quotient += static_cast<char>('0' + rem / base);
      rem %= base;
    }
    out.insert(out.begin(), kDigits[rem]);
    decimal = quotient.empty() ? "0" : quotient;
  }
  return out;
}

std::set<std::string> members_of(const nlohmann::json& group) {
  std::set<std::string> names;
  for (const auto& m : group["members"]) names.insert(m["file"].get<std::string>());
  return names;
}

TEST(LongLiteralsE2E, EqualValuesInAnyBaseGroupTogether) {
  // 3,600 decimal digits (about 12,000 bits: several halvings of the conversion), and the
  // value one below it, which differs only in its last digit.
  std::string value;
  for (int i = 0; i < 400; ++i) value += "123456789";
  std::string below = value;
  below.back() = '8';
  const std::string hex = to_power_of_two_base(value, 4);
  const std::string oct = to_power_of_two_base(value, 3);
  const std::string bin = to_power_of_two_base(value, 1);
  TempTree t;
  auto rs = [&](const std::string& file, const std::string& name, const std::string& literal) {
    t.write("tree/" + file, "pub fn " + name + "(x: u128) -> u128 {\n    x + " + literal + "\n}\n");
  };
  auto py = [&](const std::string& file, const std::string& name, const std::string& literal) {
    t.write("tree/" + file, "def " + name + "(x):\n    return x + " + literal + "\n");
  };
  rs("hex.rs", "rs_hex", "0x" + hex);
  rs("oct.rs", "rs_oct", "0o" + oct);
  rs("bin.rs", "rs_bin", "0b" + bin);
  rs("dec.rs", "rs_dec", value);
  rs("below.rs", "rs_below", "0x" + to_power_of_two_base(below, 4));
  py("hex.py", "py_hex", "0x" + hex);
  py("oct.py", "py_oct", "0o" + oct);
  py("bin.py", "py_bin", "0b" + bin);
  py("dec.py", "py_dec", value);
  py("below.py", "py_below", "0b" + to_power_of_two_base(below, 1));

  RunResult r = run_quorvel(
      {t.path("tree"), "--repo-root", t.path("tree"), "--json", "--show-info", "--no-type3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  std::set<std::set<std::string>> groups;
  for (const auto& g : report["groups"]) groups.insert(members_of(g));
  const std::set<std::set<std::string>> expected = {
      {"bin.py", "dec.py", "hex.py", "oct.py"},
      {"bin.rs", "dec.rs", "hex.rs", "oct.rs"},
  };
  EXPECT_EQ(groups, expected) << r.out;
}

}  // namespace
}  // namespace quorvel::testing

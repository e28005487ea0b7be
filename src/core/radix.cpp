#include "core/radix.h"

#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel::core {
namespace {

// Little-endian limbs: of 2^32 for the binary value, of 10^9 for the decimal one.
using Limbs = std::vector<std::uint32_t>;

constexpr std::uint64_t kDecBase = 1000000000;
constexpr std::size_t kDecLimbDigits = 9;
// Binary values of at most this many limbs are converted limb by limb.
constexpr std::size_t kLeafLimbs = 16;
// Products with a factor shorter than this many decimal limbs are done by rows.
constexpr std::size_t kKaratsubaMin = 48;

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::size_t significant(const std::uint32_t* x, std::size_t n) {
  while (n > 0 && x[n - 1] == 0) --n;
  return n;
}

void trim(Limbs& x) {
  x.resize(significant(x.data(), x.size()));
}

// dst[0..n) += src[0..m); the sum must fit in n limbs.
void add_into(std::uint32_t* dst, std::size_t n, const std::uint32_t* src, std::size_t m) {
  m = significant(src, m);
  assert(m <= n);
  std::uint32_t carry = 0;
  std::size_t i = 0;
  for (; i < m; ++i) {
    std::uint32_t s = dst[i] + src[i] + carry;
    carry = s >= kDecBase;
    dst[i] = carry ? s - static_cast<std::uint32_t>(kDecBase) : s;
  }
  for (; carry && i < n; ++i) {
    std::uint32_t s = dst[i] + 1;
    carry = s >= kDecBase;
    dst[i] = carry ? 0 : s;
  }
  assert(carry == 0);
}

// x -= y; x must not be smaller than y.
void sub_from(Limbs& x, const Limbs& y) {
  std::size_t m = significant(y.data(), y.size());
  assert(m <= x.size());
  std::uint32_t borrow = 0;
  std::size_t i = 0;
  for (; i < m; ++i) {
    std::uint32_t d = y[i] + borrow;
    borrow = x[i] < d;
    x[i] = borrow ? x[i] + static_cast<std::uint32_t>(kDecBase) - d : x[i] - d;
  }
  for (; borrow && i < x.size(); ++i) {
    borrow = x[i] == 0;
    x[i] = borrow ? static_cast<std::uint32_t>(kDecBase - 1) : x[i] - 1;
  }
  assert(borrow == 0);
}

Limbs sum(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb) {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  Limbs r(a, a + na);
  r.push_back(0);
  add_into(r.data(), r.size(), b, nb);
  return r;
}

// r[0..na+nb) = a * b by rows; `r` starts zeroed. Each 64-bit column holds at most 16 products
// of limbs below 10^9 (< 1.6 * 10^19) before the carries are pushed along.
void multiply_rows(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb,
                   std::uint32_t* r) {
  std::vector<std::uint64_t> acc(na + nb, 0);
  auto settle = [&] {
    std::uint64_t carry = 0;
    for (std::uint64_t& v : acc) {
      std::uint64_t t = v + carry;
      v = t % kDecBase;
      carry = t / kDecBase;
    }
    assert(carry == 0);
  };
  for (std::size_t i = 0; i < nb; ++i) {
    const std::uint64_t bi = b[i];
    std::uint64_t* row = acc.data() + i;
    for (std::size_t j = 0; j < na; ++j) row[j] += bi * a[j];
    if (i % 16 == 15) settle();
  }
  settle();
  for (std::size_t k = 0; k < acc.size(); ++k) r[k] = static_cast<std::uint32_t>(acc[k]);
}

// a * b in na + nb limbs.
Limbs multiply(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb) {
  Limbs r(na + nb, 0);
  na = significant(a, na);
  nb = significant(b, nb);
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  if (nb == 0) return r;
  if (nb < kKaratsubaMin) {
    multiply_rows(a, na, b, nb, r.data());
    return r;
  }
  const std::size_t m = (na + 1) / 2;
  if (nb <= m) {
    // Lopsided: `b` times each slice of `a` of its own length.
    for (std::size_t k = 0; k < na; k += nb) {
      const std::size_t len = std::min(nb, na - k);
      Limbs p = multiply(a + k, len, b, nb);
      add_into(r.data() + k, r.size() - k, p.data(), p.size());
    }
    return r;
  }
  // Karatsuba: a = a1 X + a0, b = b1 X + b0 with X = (10^9)^m;
  // a b = z2 X^2 + ((a0 + a1)(b0 + b1) - z0 - z2) X + z0.
  Limbs z0 = multiply(a, m, b, m);
  Limbs z2 = multiply(a + m, na - m, b + m, nb - m);
  Limbs sa = sum(a, m, a + m, na - m);
  Limbs sb = sum(b, m, b + m, nb - m);
  Limbs z1 = multiply(sa.data(), sa.size(), sb.data(), sb.size());
  sub_from(z1, z0);
  sub_from(z1, z2);
  add_into(r.data(), r.size(), z0.data(), z0.size());
  add_into(r.data() + m, r.size() - m, z1.data(), z1.size());
  add_into(r.data() + 2 * m, r.size() - 2 * m, z2.data(), z2.size());
  return r;
}

// A short binary value in decimal limbs, one binary limb at a time.
Limbs convert_leaf(const std::uint32_t* x, std::size_t n) {
  Limbs r;
  for (std::size_t k = n; k-- > 0;) {
    std::uint64_t carry = x[k];
    for (std::uint32_t& l : r) {
      std::uint64_t t = (static_cast<std::uint64_t>(l) << 32) + carry;
      l = static_cast<std::uint32_t>(t % kDecBase);
      carry = t / kDecBase;
    }
    while (carry != 0) {
      r.push_back(static_cast<std::uint32_t>(carry % kDecBase));
      carry /= kDecBase;
    }
  }
  return r;
}

// powers[j] = 2^(32 * kLeafLimbs * 2^j) in decimal limbs, made as they are first needed.
const Limbs& power(std::vector<Limbs>& powers, std::size_t j) {
  if (powers.empty()) {
    Limbs one_past(kLeafLimbs + 1, 0);
    one_past.back() = 1;
    powers.push_back(convert_leaf(one_past.data(), one_past.size()));
  }
  while (powers.size() <= j) {
    const Limbs& p = powers.back();
    Limbs sq = multiply(p.data(), p.size(), p.data(), p.size());
    trim(sq);
    powers.push_back(std::move(sq));
  }
  return powers[j];
}

// The binary value x[0..n) in decimal limbs: the low part of the largest power-of-two length
// below n, and the high part times 2^(32 * that length).
Limbs convert(const std::uint32_t* x, std::size_t n, std::vector<Limbs>& powers) {
  n = significant(x, n);
  if (n <= kLeafLimbs) return convert_leaf(x, n);
  std::size_t half = kLeafLimbs;
  std::size_t j = 0;
  while (half * 2 < n) {
    half *= 2;
    ++j;
  }
  Limbs lo = convert(x, half, powers);
  Limbs hi = convert(x + half, n - half, powers);
  const Limbs& p = power(powers, j);
  Limbs r = multiply(hi.data(), hi.size(), p.data(), p.size());
  r.push_back(0);
  add_into(r.data(), r.size(), lo.data(), lo.size());
  trim(r);
  return r;
}

std::string format_decimal(const Limbs& r) {
  if (r.empty()) return "0";
  std::string out;
  out.reserve(r.size() * kDecLimbDigits);
  char buf[16];
  auto put = [&](std::uint32_t v, std::size_t width) {
    char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    std::size_t len = static_cast<std::size_t>(end - buf);
    out.append(width > len ? width - len : 0, '0');
    out.append(buf, len);
  };
  put(r.back(), 0);
  for (std::size_t k = r.size() - 1; k-- > 0;) put(r[k], kDecLimbDigits);
  return out;
}

}  // namespace

std::string digits_to_decimal(std::string_view digits, int base) {
  if (base == 10) {
    std::string out;
    out.reserve(digits.size());
    for (char c : digits)
      if (c != '_' && !(out.empty() && c == '0')) out.push_back(c);
    if (out.empty()) out = "0";
    return out;
  }
  assert(base == 2 || base == 8 || base == 16);
  const int bits = base == 2 ? 1 : base == 8 ? 3 : 4;
  const std::uint64_t mask = static_cast<std::uint64_t>(base - 1);
  // The value's bits, packed from the least significant digit up.
  Limbs x;
  x.reserve(digits.size() * static_cast<std::size_t>(bits) / 32 + 1);
  std::uint64_t acc = 0;
  int filled = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '_') continue;
    acc |= (static_cast<std::uint64_t>(digit_value(digits[i])) & mask) << filled;
    filled += bits;
    if (filled >= 32) {
      x.push_back(static_cast<std::uint32_t>(acc));
      acc >>= 32;
      filled -= 32;
    }
  }
  if (filled > 0) x.push_back(static_cast<std::uint32_t>(acc));
  std::vector<Limbs> powers;
  return format_decimal(convert(x.data(), x.size(), powers));
}

}  // namespace quorvel::core

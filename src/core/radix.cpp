#include "core/radix.h"

#include <algorithm>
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
// Products whose factors both have at least this many limbs go through number-theoretic
// transforms, up to the longest transform the three primes below allow.
constexpr std::size_t kTransformMin = 2048;
constexpr std::size_t kTransformMax = std::size_t{1} << 23;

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

// Number-theoretic transforms modulo three primes p = c * 2^k + 1 (k >= 23, primitive root 3).
// A column of a product of two numbers in 10^9 limbs is below 2^23 * 10^18, less than the
// primes' product (about 7.9 * 10^25), so its three residues give it back exactly.
constexpr std::uint32_t kPrime0 = 998244353;
constexpr std::uint32_t kPrime1 = 167772161;
constexpr std::uint32_t kPrime2 = 469762049;

template <std::uint32_t P>
std::uint32_t power_mod(std::uint64_t b, std::uint64_t e) {
  std::uint64_t r = 1;
  b %= P;
  for (; e != 0; e >>= 1) {
    if (e & 1) r = r * b % P;
    b = b * b % P;
  }
  return static_cast<std::uint32_t>(r);
}

template <std::uint32_t P>
void transform(std::vector<std::uint32_t>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each twiddle w comes with floor(w * 2^32 / P), so that v * w mod P takes two products and
  // one correction (Shoup's method) instead of a 64-bit remainder.
  std::vector<std::uint32_t> w;
  std::vector<std::uint32_t> w_quot;
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t half = len / 2;
    std::uint64_t step = power_mod<P>(3, (P - 1) / len);
    if (inverse) step = power_mod<P>(step, P - 2);
    w.resize(half);
    w_quot.resize(half);
    std::uint64_t wk = 1;
    for (std::size_t k = 0; k < half; ++k) {
      w[k] = static_cast<std::uint32_t>(wk);
      w_quot[k] = static_cast<std::uint32_t>((wk << 32) / P);
      wk = wk * step % P;
    }
    for (std::size_t i = 0; i < n; i += len) {
      std::uint32_t* lo = a.data() + i;
      std::uint32_t* hi = lo + half;
      for (std::size_t k = 0; k < half; ++k) {
        const std::uint32_t u = lo[k];
        const std::uint32_t q =
            static_cast<std::uint32_t>((std::uint64_t{hi[k]} * w_quot[k]) >> 32);
        std::uint32_t v = hi[k] * w[k] - q * P;  // in [0, 2P), computed modulo 2^32
        v = v >= P ? v - P : v;
        lo[k] = u + v >= P ? u + v - P : u + v;
        hi[k] = u >= v ? u - v : u + P - v;
      }
    }
  }
  if (inverse) {
    const std::uint64_t inv_n = power_mod<P>(n, P - 2);
    for (std::uint32_t& x : a) x = static_cast<std::uint32_t>(x * inv_n % P);
  }
}

// The columns of a * b modulo P, in a transform of length n.
template <std::uint32_t P>
std::vector<std::uint32_t> columns_mod(const std::uint32_t* a, std::size_t na,
                                       const std::uint32_t* b, std::size_t nb, std::size_t n) {
  std::vector<std::uint32_t> fa(n, 0);
  for (std::size_t i = 0; i < na; ++i) fa[i] = a[i] % P;
  transform<P>(fa, false);
  if (a == b && na == nb) {
    for (std::uint32_t& x : fa) x = static_cast<std::uint32_t>(std::uint64_t{x} * x % P);
  } else {
    std::vector<std::uint32_t> fb(n, 0);
    for (std::size_t i = 0; i < nb; ++i) fb[i] = b[i] % P;
    transform<P>(fb, false);
    for (std::size_t i = 0; i < n; ++i)
      fa[i] = static_cast<std::uint32_t>(std::uint64_t{fa[i]} * fb[i] % P);
  }
  transform<P>(fa, true);
  return fa;
}

// a * b in na + nb limbs through the three transforms; the columns come back by the Chinese
// remainder theorem (Garner's form) and their carries are pushed along.
Limbs multiply_by_transforms(const std::uint32_t* a, std::size_t na, const std::uint32_t* b,
                             std::size_t nb) {
  std::size_t n = 1;
  while (n < na + nb) n <<= 1;
  const std::vector<std::uint32_t> c0 = columns_mod<kPrime0>(a, na, b, nb, n);
  const std::vector<std::uint32_t> c1 = columns_mod<kPrime1>(a, na, b, nb, n);
  const std::vector<std::uint32_t> c2 = columns_mod<kPrime2>(a, na, b, nb, n);
  const std::uint64_t inv0_mod1 = power_mod<kPrime1>(kPrime0, kPrime1 - 2);
  const std::uint64_t p01_mod2 = std::uint64_t{kPrime0} * kPrime1 % kPrime2;
  const std::uint64_t inv01_mod2 = power_mod<kPrime2>(p01_mod2, kPrime2 - 2);
  const unsigned __int128 p01 = static_cast<unsigned __int128>(kPrime0) * kPrime1;
  Limbs r(na + nb, 0);
  unsigned __int128 carry = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (i + 1 < na + nb) {
      const std::uint64_t x0 = c0[i];
      const std::uint64_t t1 = (c1[i] + kPrime1 - x0 % kPrime1) % kPrime1 * inv0_mod1 % kPrime1;
      const std::uint64_t x01_mod2 = (x0 + kPrime0 * t1) % kPrime2;
      const std::uint64_t t2 = (c2[i] + kPrime2 - x01_mod2) % kPrime2 * inv01_mod2 % kPrime2;
      carry += x0 + std::uint64_t{kPrime0} * t1 + p01 * t2;
    }
    r[i] = static_cast<std::uint32_t>(carry % kDecBase);
    carry /= kDecBase;
  }
  assert(carry == 0);
  return r;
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
  if (nb >= kTransformMin && na + nb <= kTransformMax) {
    Limbs p = multiply_by_transforms(a, na, b, nb);
    add_into(r.data(), r.size(), p.data(), p.size());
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

/*
 * Computes the ratio by brute force. longest_match scans the window with two rolling rows of run
 * lengths. matched_total applies it to the whole pair and then, through an explicit stack, to the
 * parts before and after each block found, adding up the block lengths. ratio turns that total M
 * into 2M / (|a| + |b|).
 */
#pragma once

// A straightforward O(|a|*|b|) Ratcliff-Obershelp matcher: the yardstick the
// tests and benchmarks compare the indexed matcher against.

#include <cstdint>
#include <span>
#include <vector>

namespace kelvane::plain {

struct PlainBlock {
  uint64_t i, j, k;
};

// Longest common block in the window; smallest i, then smallest j.
inline PlainBlock longest_match(std::span<const uint32_t> a, std::span<const uint32_t> b,
                                uint64_t alo, uint64_t ahi, uint64_t blo, uint64_t bhi) {
  PlainBlock best{0, 0, 0};
  if (alo >= ahi || blo >= bhi) return best;
  const uint64_t w = bhi - blo;
  std::vector<uint32_t> prev(w + 1, 0), cur(w + 1, 0);
  for (uint64_t i = alo; i < ahi; ++i) {
    for (uint64_t x = 0; x < w; ++x) {
      // cur[x + 1] is the length of the common run ending at a[i] and b[blo + x]; a mismatch
      // resets it to 0.
      cur[x + 1] = a[i] == b[blo + x] ? prev[x] + 1 : 0;
      // The strict comparison keeps the first block of the largest length, which is the one with
      // the smallest i, then the smallest j.
      if (cur[x + 1] > best.k)
        best = PlainBlock{i + 1 - cur[x + 1], blo + x + 1 - cur[x + 1], cur[x + 1]};
    }
    prev.swap(cur);
  }
  return best;
}

inline uint64_t matched_total(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  struct Span {
    uint64_t alo, ahi, blo, bhi;
  };
  std::vector<Span> stack{{0, a.size(), 0, b.size()}};
  uint64_t total = 0;
  while (!stack.empty()) {
    const Span s = stack.back();
    stack.pop_back();
    const PlainBlock m = longest_match(a, b, s.alo, s.ahi, s.blo, s.bhi);
    // A window with no common symbol adds nothing and is not split further.
    if (m.k == 0) continue;
    total += m.k;
    stack.push_back({s.alo, m.i, s.blo, m.j});
    stack.push_back({m.i + m.k, s.ahi, m.j + m.k, s.bhi});
  }
  return total;
}

inline double ratio(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  // Two empty sequences count as 1.0, which avoids dividing 0 by 0.
  if (a.empty() && b.empty()) return 1.0;
  return 2.0 * static_cast<double>(matched_total(a, b)) / static_cast<double>(a.size() + b.size());
}

}  // namespace kelvane::plain

// Generalisation of two trees: what both share stays, every place where they differ is a hole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {

// Above this product of lengths, lists of different lengths are paired by position.
inline constexpr uint64_t kMaxAlignCells = 4096;

// Aligns a list of n items with one of m: `pair(i, j)` for the items of a longest common
// subsequence under `compatible(i, j)` (ties skip the first list's item), in order, and `hole()`
// wherever either list has items before, between or after them. Past kMaxAlignCells cells the
// items are paired by position and a hole ends the list.
template <typename Compatible, typename Pair, typename Hole>
void align_items(size_t n, size_t m, Compatible&& compatible, Pair&& pair, Hole&& hole) {
  uint64_t product = 0;
  const bool overflow = __builtin_mul_overflow(uint64_t{n}, uint64_t{m}, &product);
  if (overflow || product > kMaxAlignCells) {
    for (size_t i = 0; i < std::min(n, m); ++i) pair(i, i);
    hole();
    return;
  }
  // Longest common subsequence under compatibility, filled from the ends.
  const size_t w = m + 1;
  std::vector<uint32_t> t((n + 1) * w, 0);
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      t[i * w + j] = compatible(i, j) ? t[(i + 1) * w + j + 1] + 1
                                      : std::max(t[(i + 1) * w + j], t[i * w + j + 1]);
    }
  }
  size_t i = 0, j = 0, p = 0, q = 0;
  while (i < n && j < m) {
    if (compatible(i, j)) {
      if (i > p || j > q) hole();
      pair(i, j);
      p = ++i;
      q = ++j;
    } else if (t[(i + 1) * w + j] < t[i * w + j + 1]) {
      ++j;
    } else {
      ++i;  // ties skip the template's item
    }
  }
  if (p < n || q < m) hole();
}

// `a` is the template built so far, `b` the next tree; the order matters only when two
// alignments of lists are equally long.
TemplateNode anti_unify(const TemplateNode& a, const TemplateNode& b);

// a = anti_unify(a, b), built in place: what stays of `a` is kept rather than copied.
void anti_unify_into(TemplateNode& a, const TemplateNode& b);

// Node names equal once a leading "Async" is removed from each.
bool equal_heads(std::string_view a, std::string_view b);

}  // namespace quorvel::passes::pattern

// Finding equal texts among many: the trees of a project hold many identical copies, and the
// pattern pass does its work per distinct text.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel::passes::pattern {

// For each of the texts 0..hashes.size()-1 (`text_at(i)`, a string_view, whose XXH3 hash is
// `hashes[i]`), the first position that holds the same text. Texts are grouped by the hash and
// compared only with the first text of each text their hash has met, so a text met k times
// costs k comparisons. The positions are dealt into piles by the hash's top bits, each pile
// keeping them in ascending order, and each pile finds its first positions in a table of its
// own: no sort, and the piles side by side.
template <typename TextAt>
std::vector<uint32_t> first_equal_hashed(std::span<const uint64_t> hashes, TextAt&& text_at) {
  const size_t total = hashes.size();
  const unsigned pile_bits = total >= 65536 ? 8 : total >= 4096 ? 4 : 0;
  const size_t piles = size_t{1} << pile_bits;
  auto pile_of = [&](size_t i) {
    return pile_bits == 0 ? size_t{0} : size_t(hashes[i] >> (64 - pile_bits));
  };
  // Dealt stretch by stretch: each stretch counts its positions per pile, then writes them from
  // its own place in each pile, so that a pile holds its positions in ascending order.
  const size_t stretches = std::clamp<size_t>(total / 16384, 1, 64);
  auto stretch_begin = [&](size_t c) { return total * c / stretches; };
  std::vector<uint32_t> next(stretches * piles, 0);
  tbb::parallel_for(size_t{0}, stretches, [&](size_t c) {
    for (size_t i = stretch_begin(c); i < stretch_begin(c + 1); ++i) ++next[c * piles + pile_of(i)];
  });
  std::vector<uint32_t> pile_start(piles + 1, 0);
  for (size_t b = 0; b < piles; ++b) {
    uint32_t at = pile_start[b];
    for (size_t c = 0; c < stretches; ++c) {
      const uint32_t count = next[c * piles + b];
      next[c * piles + b] = at;
      at += count;
    }
    pile_start[b + 1] = at;
  }
  std::vector<uint32_t> dealt(total);
  tbb::parallel_for(size_t{0}, stretches, [&](size_t c) {
    for (size_t i = stretch_begin(c); i < stretch_begin(c + 1); ++i)
      dealt[next[c * piles + pile_of(i)]++] = uint32_t(i);
  });
  std::vector<uint32_t> first(total);
  constexpr uint32_t kEmpty = UINT32_MAX;
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, piles, 1), [&](const tbb::blocked_range<size_t>& r) {
        std::vector<uint32_t> table;  // first positions, placed by the hash's low bits
        for (size_t b = r.begin(); b != r.end(); ++b) {
          const size_t size = pile_start[b + 1] - pile_start[b];
          size_t slots = 16;
          while (slots < 2 * size) slots *= 2;
          table.assign(slots, kEmpty);
          for (size_t j = pile_start[b]; j < pile_start[b + 1]; ++j) {
            const uint32_t p = dealt[j];
            const uint64_t h = hashes[p];
            size_t at = size_t(h) & (slots - 1);
            uint32_t head = p;
            for (; table[at] != kEmpty; at = (at + 1) & (slots - 1)) {
              const uint32_t q = table[at];
              if (hashes[q] == h && text_at(q) == text_at(p)) {
                head = q;
                break;
              }
            }
            if (head == p) table[at] = p;
            first[p] = head;
          }
        }
      });
  return first;
}

// The same, hashing the texts on the pool.
template <typename TextAt>
std::vector<uint32_t> first_equal_text(size_t total, TextAt&& text_at) {
  std::vector<uint64_t> hashes(total);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, total, 1024),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) {
                        const std::string_view t = text_at(i);
                        hashes[i] = XXH3_64bits(t.data(), t.size());
                      }
                    });
  return first_equal_hashed(hashes, text_at);
}

// Dense ids in first-seen order from `first_equal_text`'s result; `first_of` gets, per id, its
// first position.
inline std::vector<uint32_t> dense_text_ids(std::span<const uint32_t> first,
                                            std::vector<uint32_t>& first_of) {
  std::vector<uint32_t> ids(first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i] == i) {
      ids[i] = uint32_t(first_of.size());
      first_of.push_back(uint32_t(i));
    } else {
      ids[i] = ids[first[i]];
    }
  }
  return ids;
}

}  // namespace quorvel::passes::pattern

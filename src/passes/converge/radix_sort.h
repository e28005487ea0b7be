// A stable sort of records by a 64-bit key, eleven bits at a time from the lowest: no
// comparisons, and the digits all keys share are skipped. Blocks of the records are counted and
// scattered on the pool side by side, each block keeping its records' order, so the result is the
// one a stable comparison sort gives, whatever the number of workers.
#pragma once

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

template <class T, class Key>
void radix_sort_stable(std::span<T> v, Key&& key) {
  static_assert(std::is_trivially_copyable_v<T>);
  const size_t n = v.size();
  if (n < 2) return;
  constexpr size_t kBlock = size_t(1) << 14;
  const size_t blocks = (n + kBlock - 1) / kBlock;
  constexpr unsigned kBits = 11;
  constexpr size_t kValues = size_t(1) << kBits;
  constexpr uint64_t kMask = kValues - 1;
  using Counts = std::array<uint64_t, kValues>;
  // Per block: its records' count at each value of the digit being sorted on.
  std::vector<Counts> at(blocks);
  // The first count also finds the bits any key has: the digits above them move nothing.
  std::vector<uint64_t> ors(blocks, 0);
  parallel_each(blocks, [&](size_t b) {
    uint64_t* const c = at[b].data();
    std::fill_n(c, kValues, 0);
    const T* const s = v.data();
    const size_t end = std::min(n, (b + 1) * kBlock);
    uint64_t any = 0;
    for (size_t i = b * kBlock; i < end; ++i) {
      const uint64_t k = key(s[i]);
      any |= k;
      ++c[k & kMask];
    }
    ors[b] = any;
  });
  uint64_t any = 0;
  for (uint64_t o : ors) any |= o;
  unsigned digits = 0;
  while (digits * kBits < 64 && (any >> (digits * kBits)) != 0) ++digits;
  FilledVector<T> scratch(n);
  T* src = v.data();
  T* dst = scratch.data();
  for (unsigned d = 0; d < digits; ++d) {
    const unsigned shift = kBits * d;
    if (d > 0) {
      parallel_each(blocks, [&](size_t b) {
        uint64_t* const c = at[b].data();
        std::fill_n(c, kValues, 0);
        const T* const s = src;
        const size_t end = std::min(n, (b + 1) * kBlock);
        for (size_t i = b * kBlock; i < end; ++i) ++c[(key(s[i]) >> shift) & kMask];
      });
    }
    uint64_t place = 0;
    bool trivial = false;  // a digit every key has alike moves nothing
    for (size_t x = 0; x < kValues; ++x) {
      const uint64_t first = place;
      for (size_t b = 0; b < blocks; ++b) {
        const uint64_t c = at[b][x];
        at[b][x] = place;
        place += c;
      }
      trivial |= place - first == n;
    }
    if (trivial) continue;
    parallel_each(blocks, [&](size_t b) {
      uint64_t* const next = at[b].data();
      const T* const s = src;
      T* const o = dst;
      const size_t end = std::min(n, (b + 1) * kBlock);
      for (size_t i = b * kBlock; i < end; ++i) o[next[(key(s[i]) >> shift) & kMask]++] = s[i];
    });
    std::swap(src, dst);
  }
  if (src != v.data()) {
    parallel_each(blocks, [&](size_t b) {
      const size_t begin = b * kBlock, end = std::min(n, begin + kBlock);
      std::memcpy(v.data() + begin, src + begin, (end - begin) * sizeof(T));
    });
  }
}

// Sorts `v` by `less`, which must order any two distinct records (a total order), so the result
// is the one sorted order whatever the number of workers. Splitters taken from evenly spaced
// records deal the records into buckets of about equal size, block by block on the pool, and the
// buckets are sorted side by side: no step walks all the records on one thread, as the first
// partition of a parallel quicksort does.
// `V` is a std::vector of any allocator: with FilledVector's the scratch list is not cleared first.
// `coarse` deals the records into the buckets: a cheaper order that `less` refines (coarse(a, b)
// implies less(a, b)); records it finds alike share a bucket, sorted there by `less`.
template <class V, class Less, class Coarse>
void sample_sort(V& v, Less&& less, Coarse&& coarse) {
  using T = typename V::value_type;
  const size_t n = v.size();
  if (n < (size_t(1) << 14)) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  constexpr size_t kBuckets = 256, kOversample = 16, kBlock = size_t(1) << 14;
  std::vector<T> sample(kBuckets * kOversample);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = v[i * (n / sample.size())];
  std::sort(sample.begin(), sample.end(), less);
  std::vector<T> splitters(kBuckets - 1);
  for (size_t k = 0; k + 1 < kBuckets; ++k) splitters[k] = sample[(k + 1) * kOversample];
  // Each record's bucket is found once: the search among the splitters is the costly part.
  std::vector<uint8_t> bucket_of(n);
  parallel_each((n + kBlock - 1) / kBlock, [&](size_t b) {
    const size_t end = std::min(n, (b + 1) * kBlock);
    for (size_t i = b * kBlock; i < end; ++i) {
      bucket_of[i] = uint8_t(std::upper_bound(splitters.begin(), splitters.end(), v[i], coarse) -
                             splitters.begin());
    }
  });
  V out(n);
  const std::vector<uint64_t> starts = scatter_stable<kBuckets>(
      n, [&](size_t i) { return size_t(bucket_of[i]); },
      [&](size_t i, uint64_t slot) { out[slot] = v[i]; });
  parallel_each(kBuckets, [&](size_t k) {
    const auto first = out.begin() + starts[k], last = out.begin() + starts[k + 1];
    if (size_t(last - first) > n / 16) {
      tbb::parallel_sort(first, last, less);  // many records alike in the sample's eyes
    } else {
      std::sort(first, last, less);
    }
  });
  v.swap(out);
}

template <class V, class Less>
void sample_sort(V& v, Less&& less) {
  sample_sort(v, less, less);
}

}  // namespace quorvel::passes::converge

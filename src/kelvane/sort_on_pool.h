// Sorting large arrays of distinct keys on the pool by samples: the keys are dealt into buckets
// between sampled splitters, and the buckets sorted side by side. A quicksort on the pool
// partitions its whole array on one thread first, then each half on one thread, and so on;
// here every step but the sorting of the few thousand samples runs on all workers.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace kelvane {

// Sorts `data[0 .. n)` by `less`, a strict weak order under which no two of the elements are
// equivalent: the result is then the one sorted order, whatever the number of workers.
template <typename T, typename Less>
void sort_distinct_on_pool(T* data, size_t n, Less less) {
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>);
  constexpr size_t kSerialBelow = size_t{1} << 14;
  if (n < kSerialBelow) {
    std::sort(data, data + n, less);
    return;
  }
  constexpr size_t kBuckets = 256;
  constexpr size_t kOversample = 16;
  constexpr size_t kBlock = size_t{1} << 14;
  // Evenly spaced samples; splitter b closes bucket b.
  std::vector<T> samples;
  samples.reserve(kBuckets * kOversample);
  for (size_t s = 0; s < kBuckets * kOversample; ++s) {
    samples.push_back(data[s * n / (kBuckets * kOversample)]);
  }
  std::sort(samples.begin(), samples.end(), less);
  std::vector<T> splitters;
  splitters.reserve(kBuckets - 1);
  for (size_t b = 1; b < kBuckets; ++b) splitters.push_back(samples[b * kOversample - 1]);
  samples.clear();

  const size_t blocks = (n + kBlock - 1) / kBlock;
  std::unique_ptr<uint8_t[]> bucket_of(new uint8_t[n]);
  std::vector<std::array<size_t, kBuckets>> next(blocks);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t k) {
    std::array<size_t, kBuckets>& counts = next[k];
    counts.fill(0);
    for (size_t i = k * kBlock; i < std::min(n, (k + 1) * kBlock); ++i) {
      const auto b = static_cast<size_t>(
          std::upper_bound(splitters.begin(), splitters.end(), data[i], less) - splitters.begin());
      bucket_of[i] = static_cast<uint8_t>(b);
      ++counts[b];
    }
  });
  std::vector<size_t> begin(kBuckets + 1, 0);
  for (size_t b = 0; b < kBuckets; ++b) {
    size_t at = begin[b];
    for (size_t k = 0; k < blocks; ++k) {
      const size_t count = next[k][b];
      next[k][b] = at;
      at += count;
    }
    begin[b + 1] = at;
  }
  std::allocator<T> raw;
  T* dealt = raw.allocate(n);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t k) {
    for (size_t i = k * kBlock; i < std::min(n, (k + 1) * kBlock); ++i) {
      std::construct_at(dealt + next[k][bucket_of[i]]++, std::move(data[i]));
    }
  });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, kBuckets, 1), [&](const auto& r) {
    for (size_t b = r.begin(); b != r.end(); ++b) {
      std::sort(dealt + begin[b], dealt + begin[b + 1], less);
      for (size_t i = begin[b]; i < begin[b + 1]; ++i) {
        data[i] = std::move(dealt[i]);
        std::destroy_at(dealt + i);
      }
    }
  });
  raw.deallocate(dealt, n);
}

template <typename Vector, typename Less>
void sort_distinct_on_pool(Vector& v, Less less) {
  sort_distinct_on_pool(v.data(), v.size(), less);
}

}  // namespace kelvane

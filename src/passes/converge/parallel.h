// Order-preserving parallel helpers of the converge pass: every result lands at its input's
// position, so no output depends on the number of workers or the schedule.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::passes::converge {

template <class F>
void parallel_each(size_t n, F&& f, size_t grain = 1) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, grain),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) f(i);
                    });
}

template <class T, class F>
std::vector<T> parallel_map(size_t n, F&& f, size_t grain = 1) {
  std::vector<T> out(n);
  parallel_each(
      n, [&](size_t i) { out[i] = f(i); }, grain);
  return out;
}

// Keeps the present results, in input order. Fixed runs of inputs fill one list each, so no
// slot is held for every input.
template <class T, class F>
std::vector<T> parallel_filter_map(size_t n, F&& f, size_t grain = 1) {
  constexpr size_t kRun = 2048;
  const size_t runs = (n + kRun - 1) / kRun;
  std::vector<std::vector<T>> parts(runs);
  parallel_each(
      runs,
      [&](size_t r) {
        const size_t end = std::min(n, (r + 1) * kRun);
        for (size_t i = r * kRun; i < end; ++i) {
          std::optional<T> p = f(i);
          if (p) parts[r].push_back(std::move(*p));
        }
      },
      std::max<size_t>(1, grain / kRun));
  size_t total = 0;
  for (const auto& p : parts) total += p.size();
  std::vector<T> out;
  out.reserve(total);
  for (auto& p : parts) {
    for (auto& x : p) out.push_back(std::move(x));
  }
  return out;
}

// Concatenates per-element lists in input order.
template <class T, class F>
std::vector<T> parallel_flat_map(size_t n, F&& f, size_t grain = 1) {
  std::vector<std::vector<T>> parts = parallel_map<std::vector<T>>(n, f, grain);
  size_t total = 0;
  for (const auto& p : parts) total += p.size();
  std::vector<T> out;
  out.reserve(total);
  for (auto& p : parts) {
    for (auto& x : p) out.push_back(std::move(x));
  }
  return out;
}

// Positions where a run of equal keys starts in a sorted sequence of n elements; `differs(i)`
// tells whether element i's key differs from element i - 1's. The caller closes the last run.
template <class Differs>
std::vector<uint64_t> key_run_starts(size_t n, Differs&& differs) {
  std::vector<char> start = parallel_map<char>(
      n, [&](size_t i) -> char { return i == 0 || differs(i); }, 1024);
  std::vector<uint64_t> out;
  for (size_t i = 0; i < n; ++i) {
    if (start[i]) out.push_back(i);
  }
  return out;
}

struct HashedIndex {
  uint64_t h;
  uint32_t index;
};

// The positions 0 .. n-1 with their hashes `hash(i)`, sorted by hash and then by position, and
// the starts of their runs of one hash, closed by n. Equal hashes are only candidates: callers
// split each run by full comparison.
struct HashRuns {
  std::vector<HashedIndex> sorted;
  std::vector<uint64_t> runs;
};
template <class Hash>
HashRuns runs_by_hash(size_t n, Hash&& hash, size_t grain) {
  HashRuns out;
  out.sorted = parallel_map<HashedIndex>(
      n,
      [&](size_t i) {
        return HashedIndex{hash(i), static_cast<uint32_t>(i)};
      },
      grain);
  tbb::parallel_sort(out.sorted.begin(), out.sorted.end(),
                     [](const HashedIndex& a, const HashedIndex& b) {
                       return a.h != b.h ? a.h < b.h : a.index < b.index;
                     });
  out.runs = key_run_starts(n, [&](size_t k) { return out.sorted[k].h != out.sorted[k - 1].h; });
  out.runs.push_back(n);
  return out;
}

inline uint32_t saturate_u32(uint64_t v) {
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}
inline uint16_t saturate_u16(uint64_t v) {
  return v > 0xFFFFull ? uint16_t(0xFFFF) : uint16_t(v);
}

// A fixed 64-bit byte hash (FNV-1a), the same in every run of the program.
struct Fnv64 {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 0x100000001b3ull;
    }
  }
  template <class T>
  void value(T v) {
    bytes(&v, sizeof v);
  }
};

// Orders doubles greatest first with not-a-number after every number, so a sort on it is a
// strict weak ordering even when a weight is undefined. Returns -1, 0 or 1.
inline int compare_desc(double a, double b) {
  const bool na = a != a, nb = b != b;
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  if (a > b) return -1;
  if (a < b) return 1;
  return 0;
}

}  // namespace quorvel::passes::converge

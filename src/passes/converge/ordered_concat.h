// Joining per-chunk result lists in chunk order with the copying spread over the pool: lists of
// large records (pair scores, anchor pairs) would otherwise be copied on one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

// The lists joined in order; each list is released once copied. The joined list is sized
// unwritten and each part is copied into its place on the pool.
template <class T>
FilledVector<T> concat_in_order(std::vector<std::vector<T>>& parts) {
  std::vector<size_t> base(parts.size() + 1, 0);
  for (size_t r = 0; r < parts.size(); ++r) base[r + 1] = base[r] + parts[r].size();
  FilledVector<T> out(base.back());
  parallel_each(
      parts.size(),
      [&](size_t r) {
        std::uninitialized_copy(parts[r].begin(), parts[r].end(), out.data() + base[r]);
        parts[r] = std::vector<T>();
      },
      1);
  return out;
}

// The present results of f(0) .. f(n - 1), in input order, made and gathered on the pool. Each
// run's list is given room for all its inputs at once: the callers keep nearly every result,
// and a list grown step by step would copy its records several times over. A run's room is at
// least 256 KiB: lists that large come from the range of large blocks all threads share, where
// the space earlier stages gave back is taken again; smaller ones took fresh pages of the thread
// that made them (on the Python standard library, 33 MiB more peak memory for the pair scores).
template <class T, class F>
FilledVector<T> filter_map_in_order(size_t n, F&& f) {
  constexpr size_t kRun = std::max<size_t>(2048, (size_t{256} << 10) / sizeof(T) + 1);
  std::vector<std::vector<T>> parts((n + kRun - 1) / kRun);
  parallel_each(
      parts.size(),
      [&](size_t r) {
        const size_t end = std::min(n, (r + 1) * kRun);
        parts[r].reserve(end - r * kRun);
        for (size_t i = r * kRun; i < end; ++i) {
          std::optional<T> p = f(i);
          if (p) parts[r].push_back(std::move(*p));
        }
      },
      1);
  return concat_in_order(parts);
}

}  // namespace quorvel::passes::converge

namespace quorvel::passes::converge {

// Sorts `v` by a small key in [0, key_count), keeping the order of equal keys: two passes over
// the records, no comparisons.
template <class T, class A, class Key>
void counting_sort_stable(std::vector<T, A>& v, size_t key_count, Key&& key) {
  std::vector<size_t> at(key_count + 1, 0);
  for (const T& x : v) ++at[size_t(key(x)) + 1];
  for (size_t k = 0; k < key_count; ++k) at[k + 1] += at[k];
  std::vector<T, A> out(v.size());
  for (T& x : v) out[at[size_t(key(x))]++] = std::move(x);
  v = std::move(out);
}

}  // namespace quorvel::passes::converge

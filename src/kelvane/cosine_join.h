#pragma once

// All-pairs cosine similarity join of sparse weighted vectors, with prefix
// filtering: only each row's tail goes into the inverted lists.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/gpu_mode.h"

namespace kelvane {

// (feature, weight) entries in any order; repeated features add up. Weights
// must be finite and non-negative; rows need not be unit length.
using SparseDoc = std::vector<std::pair<uint32_t, double>>;

// A vector whose resize leaves new elements uninitialized: the join sizes its big arrays and
// then writes every element from a parallel loop, where a zero fill would only add a serial
// pass over fresh pages.
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
template <typename T>
using UnfilledVector = std::vector<T, UnfilledAllocator<T>>;

struct CosineIndex {
  std::vector<uint64_t> row_offsets;  // row_count + 1 entries
  UnfilledVector<uint32_t> features;  // renumbered, ascending within a row
  UnfilledVector<double> weights;     // scaled to unit row length
  std::vector<double> max_weight;     // per renumbered feature
  uint64_t row_count = 0;
  uint64_t feature_count = 0;
};

struct SimPair {
  uint64_t c;  // c < q, rows in input order
  uint64_t q;
  double sim;
  friend bool operator==(const SimPair&, const SimPair&) = default;
};

// Stops the program when a weight is negative, infinite or NaN.
CosineIndex cosine_join_build(std::span<const SparseDoc> rows);

// The pairs whose cosine is at least t, ordered by q, then by first touch.
std::vector<SimPair> cosine_join(const CosineIndex& index, double t);

// The gpu mode is carried along only: the join always runs on the processor.
std::vector<SimPair> run_cosine_join(const CosineIndex& index, double t,
                                     quorvel::core::GpuMode gpu);

}  // namespace kelvane

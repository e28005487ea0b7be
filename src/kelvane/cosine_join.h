#pragma once

// All-pairs cosine similarity join of sparse weighted vectors, with prefix
// filtering: only each row's tail goes into the inverted lists.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/gpu_mode.h"
#include "kelvane/raw_vector.h"

namespace kelvane {

// (feature, weight) entries in any order; repeated features add up. Weights
// must be finite and non-negative; rows need not be unit length.
using SparseDoc = std::vector<std::pair<uint32_t, double>>;

struct CosineIndex {
  std::vector<uint64_t> row_offsets;  // row_count + 1 entries
  RawVector<uint32_t> features;       // renumbered, ascending within a row
  RawVector<double> weights;          // scaled to unit row length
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

namespace detail {
// The join with plain loops only, as on processors without AVX2, for the tests to compare.
std::vector<SimPair> cosine_join_plain(const CosineIndex& index, double t);
}  // namespace detail

// The gpu mode is carried along only: the join always runs on the processor.
std::vector<SimPair> run_cosine_join(const CosineIndex& index, double t,
                                     quorvel::core::GpuMode gpu);

}  // namespace kelvane

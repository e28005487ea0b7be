#pragma once

// All-pairs cosine similarity join of sparse weighted vectors, with prefix
// filtering: only each row's tail goes into the inverted lists.

#include <cstdint>
#include <functional>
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

// Takes the pairs of the join one at a time.
using PairSink = std::function<void(const SimPair&)>;

// Says whether the caller wants the pair (c, q) at all. The join asks it when the pair becomes
// a candidate, before spending its bounds on it, and again before its dot product; a caller
// whose answer changes while the join runs (a pair within what is joined already) may answer
// from its state at that moment.
using PairWanted = std::function<bool(uint64_t c, uint64_t q)>;

// The pairs of cosine_join, with the same sims, handed to `sink` as the scan finds them instead
// of gathered into one list: a caller that folds them as they come holds none of them. They
// come from several threads at once and in no set order, so `sink` (and `wanted`) must be safe
// to call concurrently, and anything it builds must not depend on the order of the pairs. Both
// are called by the join's workers in the middle of a row, with the worker's scratch in use:
// they must not wait for work on the pool, which could hand the worker another row. With
// `wanted`, a pair it turned down when asked is left out; every other pair is handed on.
void cosine_join_each(const CosineIndex& index, double t, const PairSink& sink,
                      const PairWanted& wanted = nullptr);

// The gpu mode is carried along only, as in run_cosine_join.
void run_cosine_join_each(const CosineIndex& index, double t, quorvel::core::GpuMode gpu,
                          const PairSink& sink, const PairWanted& wanted = nullptr);

}  // namespace kelvane

// The strength of a pair candidate: what the two definitions agree on, the shape they share
// beyond it, the subject they both reach, and how they part.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "passes/converge/class_profiles.h"
#include "passes/converge/pair_candidates.h"
#include "passes/converge/parallel.h"
#include "passes/converge/subjects.h"

namespace quorvel::passes::converge {

struct ClassPairOverlap {
  double shape = 0.0;
  double jaccard = 0.0;
};

struct PairComponents {
  double text = 0.0, shape = 0.0, subject = 0.0, penalty = 0.0;
};

// A scored pair names its candidate by position: the candidates outlive the scores, and the
// record stays small enough that the scores are written and read at half the cost. The penalty
// only damps the strength and is not kept: a record fills one cache line.
struct PairScore {
  uint32_t candidate = 0;  // position in the candidate list
  uint32_t lo = 0, hi = 0;
  bool has_subject = false, has_anchor = false;
  double text = 0.0, shape = 0.0, subject = 0.0;
  double fork = 0.0;
  double strength = 0.0;
  uint64_t group_key = 0;
};
static_assert(sizeof(PairScore) == 64);

struct BestPair {
  uint64_t n = 0;
  uint32_t index = 0;
};

// Per distinct shape of `p`, how many of its statements of that shape have a normalized text
// outside the sorted list `x`.
std::vector<uint32_t> class_term_counts(const ClassProfile& p, std::span<const uint32_t> x);

ClassPairOverlap shape_overlap_and_text_jaccard(const ClassProfile& a, const ClassProfile& b,
                                                const ConvergeWeights& w);

// shape_overlap_and_text_jaccard of each class pair, given as first class << 32 | second class;
// fastest when the pairs of one first class lie side by side.
FilledVector<ClassPairOverlap> class_pair_overlaps(std::span<const uint64_t> class_pairs,
                                                   std::span<const ClassProfile> profiles,
                                                   const ConvergeWeights& w);

PairComponents pair_components(const ClassProfile& lo_profile,
                               std::span<const uint32_t> lo_subjects,
                               std::span<const uint32_t> hi_subjects,
                               std::span<const double> subject_weights, const PairCandidate& c,
                               const ClassPairOverlap& overlap);

// N is the number of name ids; it keeps the three kinds of group key apart.
std::optional<PairScore> score_pair(size_t i, const PairCandidate& c, const PairComponents& parts,
                                    uint64_t name_count);

FilledVector<PairScore> score_pairs(std::span<const PairCandidate> candidates,
                                    std::span<const ClassProfile> profiles,
                                    const Subjects& subjects, const ConvergeWeights& w);

// Runs with at least this many definition slots (two per pair) count them in a bit table.
inline constexpr size_t kBitCountedKeys = 256;

// `run` holds PairScore positions in ascending order.
BestPair best_pair_per_run(std::span<const uint32_t> run, std::span<const PairScore> scores);

// What the choice of a run's best pair reads of a pair.
struct RunPair {
  uint32_t index = 0;  // position in the score list
  uint32_t lo = 0, hi = 0;
  double strength = 0.0;
};

// best_pair_per_run of a run of `size` pairs, the k-th given by at(k), positions ascending: for
// callers that hold the pairs' fields beside their positions.
template <class At>
BestPair best_pair_of_run(size_t size, At&& at) {
  BestPair b;
  if (size == 0) return b;
  if (size == 1) {  // most runs: one pair, one or two definitions
    const RunPair p = at(0);
    b.n = p.lo == p.hi ? 1 : 2;
    b.index = p.index;
    return b;
  }
  RunPair best = at(0);
  thread_local std::vector<uint32_t> keys;
  keys.clear();
  uint32_t top_key = 0;
  for (size_t k = 0; k < size; ++k) {
    const RunPair p = at(k);
    keys.push_back(p.lo);
    keys.push_back(p.hi);
    top_key = std::max({top_key, p.lo, p.hi});
    if (k == 0) continue;
    if (p.strength > best.strength) {
      best = p;
    } else if (!(p.strength < best.strength) && std::tie(p.lo, p.hi) < std::tie(best.lo, best.hi)) {
      best = p;
    }
  }
  b.index = best.index;
  // A long run (pairs grouped under one common name) counts its definitions in a bit table,
  // in one pass, rather than sorting them: the run is one task, and would hold up the rest.
  if (keys.size() >= kBitCountedKeys) {
    thread_local std::vector<uint64_t> seen;
    if (seen.size() <= top_key >> 6) seen.resize((top_key >> 6) + 1, 0);
    uint64_t n = 0;
    for (uint32_t key : keys) {
      const uint64_t bit = uint64_t{1} << (key & 63);
      n += (seen[key >> 6] & bit) == 0;
      seen[key >> 6] |= bit;
    }
    for (uint32_t key : keys) seen[key >> 6] = 0;
    b.n = n;
    return b;
  }
  std::sort(keys.begin(), keys.end());
  b.n = std::unique(keys.begin(), keys.end()) - keys.begin();
  return b;
}

}  // namespace quorvel::passes::converge

// The strength of a pair candidate: what the two definitions agree on, the shape they share
// beyond it, the subject they both reach, and how they part.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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
// record stays small enough that the scores are written and read at half the cost.
struct PairScore {
  uint32_t candidate = 0;  // position in the candidate list
  uint32_t lo = 0, hi = 0;
  bool has_subject = false, has_anchor = false;
  double text = 0.0, shape = 0.0, subject = 0.0, penalty = 0.0;
  double fork = 0.0;
  double strength = 0.0;
  uint64_t group_key = 0;
};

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

}  // namespace quorvel::passes::converge

// The pairs of definitions the converge pass scores: those sharing an anchored statement, those
// sharing a rarely reached subject, merged into one candidate per pair.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "passes/converge/anchors.h"
#include "passes/converge/class_profiles.h"
#include "passes/converge/fork.h"
#include "passes/converge/parallel.h"
#include "passes/converge/statement_tokens.h"
#include "passes/converge/subjects.h"

namespace quorvel::passes::converge {

// The anchor route's view of a pair, lo's stream first. Fork tag 2: the pair has no anchor part.
struct AnchorPart {
  uint32_t fork_tag = 2;
  uint32_t name_id = 0;
  double ratio = 0.0;
  double fork_weight = 0.0;
  uint16_t start_lo = 0, start_hi = 0, agreed = 0, parted_lo = 0, parted_hi = 0, again = 0;
  uint8_t swapped = 0;
};

struct AnchorPairRecord {
  uint32_t lo = 0, hi = 0;
  AnchorPart anchor;
};

struct SubjectPart {
  double fork = 0.0;
  uint32_t subject = 0;
  uint32_t audience = 0;
};

struct PairCandidate {
  bool has_subject = false;
  SubjectPart subject;
  AnchorPart anchor;
  uint32_t lo = 0, hi = 0;
  bool has_anchor() const { return anchor.fork_tag != 2; }
};

struct SubjectPair {
  uint32_t subject = 0, audience = 0, lo = 0, hi = 0;
};

struct SubjectRouteRecord {
  uint32_t lo = 0, hi = 0;
  SubjectPart part;
};

// Inputs both routes read; all finished and read-only.
struct CandidateInputs {
  std::span<const ClassProfile> profiles;
  const ConvergeWeights& weights;
  const Vocabularies& vocab;
  const Subjects& subjects;
  uint64_t converge_cap;
};

// The best anchor of one ordered definition pair, the anchors given in run order.
std::optional<AnchorPairRecord> best_anchor_of_pair(std::span<const uint32_t> run_anchors,
                                                    std::span<const Anchor> anchors,
                                                    std::span<const uint32_t> class_anchor_of,
                                                    std::span<const ForkSummary> summaries);

// The anchor route per lo: row lo of `cells` holds, by hi ascending, hi << 32 | the index of
// the pair's part in `parts`. Parts are kept per ordered class pair; many pairs share one.
struct AnchorRows {
  FilledVector<AnchorPart> parts;
  Rows<uint64_t> cells;
};
AnchorRows anchor_rows(const CandidateInputs& in);

// The same, one record per pair, ordered by (lo, hi).
FilledVector<AnchorPairRecord> anchor_route(const CandidateInputs& in);

// Subject ids by weight descending, then id, of the subjects some definition reaches.
std::vector<uint32_t> subject_order(const Subjects& subjects, const ConvergeWeights& w);

// Each pair of definitions sharing a subject within the cap, once, under the heaviest such
// subject; ordered by (lo, hi).
std::vector<SubjectPair> subject_pairs(const CandidateInputs& in);

std::vector<SubjectRouteRecord> subject_route(const CandidateInputs& in);

// One candidate per pair either route gives, ordered by (lo, hi); `subjects` ordered so too.
FilledVector<PairCandidate> merge_routes(const AnchorRows& anchors,
                                         std::span<const SubjectRouteRecord> subjects);
FilledVector<PairCandidate> merge_routes(std::span<const AnchorPairRecord> anchors,
                                         std::span<const SubjectRouteRecord> subjects);

FilledVector<PairCandidate> collect_pair_candidates(const CandidateInputs& in);

}  // namespace quorvel::passes::converge

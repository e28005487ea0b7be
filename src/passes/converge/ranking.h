// Ranking of the converge pass: pairs and families on one 0..1 scale, the cut of each kind to
// about `converge_top` candidates, the converge order and the cap per kind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/finding.h"
#include "passes/converge/family_list.h"
#include "passes/converge/pair_scoring.h"

namespace quorvel::passes::converge {

enum class CandidateKind : uint32_t { Pair = 0, Family = 1 };

struct ConvergeCandidate {
  CandidateKind kind = CandidateKind::Pair;
  uint32_t index = 0;
  double score = 0.0;
};

// A finding with what its notes still need.
struct RankedFinding {
  core::Finding finding;
  uint32_t pair_present = 0;
  uint32_t pair_score = 0;
  uint32_t family_present = 0;
  uint32_t family = 0;
  uint32_t text_source = 0;
};

ConvergeCandidate family_candidate_weight(std::span<const WeightedFamily> families, size_t i);

ConvergeCandidate pair_candidate_weight(std::span<const BestPair> best, size_t i,
                                        std::span<const PairScore> scores);

// Families first, then pairs, each in list order.
std::vector<ConvergeCandidate> ranking_candidates(std::span<const WeightedFamily> families,
                                                  std::span<const BestPair> best,
                                                  std::span<const PairScore> scores);

std::optional<double> kth_best_score(std::span<const ConvergeCandidate> candidates, uint64_t top,
                                     CandidateKind kind);

std::vector<ConvergeCandidate> keep_above_cut(std::span<const ConvergeCandidate> candidates,
                                              std::optional<double> pair_cut,
                                              std::optional<double> family_cut);

bool converge_finding_less(const RankedFinding& x, const RankedFinding& y);

void sort_converge_findings(std::vector<RankedFinding>& findings);

void cap_findings_per_kind(std::vector<RankedFinding>& findings, uint64_t top);

}  // namespace quorvel::passes::converge

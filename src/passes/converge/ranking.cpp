/*
 * Turns family and pair results into weighted candidates, finds a per-kind score cut at the top-th
 * best, keeps candidates at or above it, and orders and caps the findings. Each raw weight w
 * becomes 1 - exp(-w/400), so scores rise toward one as w grows. Pairs and families are counted
 * apart in both the cut and the cap, and the cap keeps the first top of each kind in the order
 * given, so it follows the sort.
 */
#include "passes/converge/ranking.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

// Example: a weighted score of 400 gives 1 - e^-1, about 0.632.
ConvergeCandidate family_candidate_weight(std::span<const WeightedFamily> families, size_t i) {
  return ConvergeCandidate{CandidateKind::Family, saturate_u32(i),
                           1.0 - std::exp(families[i].weighted_score / -400.0)};
}

ConvergeCandidate pair_candidate_weight(std::span<const BestPair> best, size_t i,
                                        std::span<const PairScore> scores) {
  // The run's best strength is shared among its distinct definitions, counted as at least two, so
  // a lone pair with lo equal to hi is split like a two-definition run: strength 800 over four
  // definitions gives 1 - e^-0.5, about 0.393.
  const double d = double(std::max<uint64_t>(best[i].n, 2));
  const double strength = scores[best[i].index].strength;
  return ConvergeCandidate{CandidateKind::Pair, saturate_u32(i),
                           1.0 - std::exp((strength / d) / -400.0)};
}

std::vector<ConvergeCandidate> ranking_candidates(std::span<const WeightedFamily> families,
                                                  std::span<const BestPair> best,
                                                  std::span<const PairScore> scores) {
  std::vector<ConvergeCandidate> out;
  out.reserve(families.size() + best.size());
  // Families come first, then pairs, each in input order.
  for (size_t i = 0; i < families.size(); ++i) out.push_back(family_candidate_weight(families, i));
  const auto pairs = parallel_map<ConvergeCandidate>(
      best.size(), [&](size_t i) { return pair_candidate_weight(best, i, scores); }, 1024);
  out.insert(out.end(), pairs.begin(), pairs.end());
  return out;
}

std::optional<double> kth_best_score(std::span<const ConvergeCandidate> candidates, uint64_t top,
                                     CandidateKind kind) {
  std::vector<double> scores;
  for (const ConvergeCandidate& c : candidates) {
    if (c.kind == kind) scores.push_back(c.score);
  }
  // No cut when top is zero or every candidate of the kind fits within top.
  if (top == 0 || scores.size() <= top) return std::nullopt;
  // Not-a-number scores sort after every number, so they never set the cut. Only the value at
  // the top-th place is read, and any order puts the same value there.
  std::nth_element(scores.begin(), scores.begin() + (top - 1), scores.end(),
                   [](double a, double b) { return compare_desc(a, b) < 0; });
  // Example: top 3 over scores 0.9, 0.5, 0.7, 0.2 gives the cut 0.5.
  return scores[top - 1];
}

std::vector<ConvergeCandidate> keep_above_cut(std::span<const ConvergeCandidate> candidates,
                                              std::optional<double> pair_cut,
                                              std::optional<double> family_cut) {
  std::vector<ConvergeCandidate> out;
  for (const ConvergeCandidate& c : candidates) {
    const std::optional<double>& cut = c.kind == CandidateKind::Pair ? pair_cut : family_cut;
    // Ties with the cut are kept, so more than top may pass; a not-a-number score fails the
    // comparison and is dropped whenever a cut exists.
    if (!cut || c.score >= *cut) out.push_back(c);
  }
  return out;
}

bool converge_finding_less(const RankedFinding& x, const RankedFinding& y) {
  // Thickest first, not-a-number last, then by name, then by members' file, line and column in
  // turn.
  const int c = compare_desc(x.finding.thickness, y.finding.thickness);
  if (c != 0) return c < 0;
  if (x.finding.name != y.finding.name) return x.finding.name < y.finding.name;
  const auto& a = x.finding.members;
  const auto& b = y.finding.members;
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](const core::Member& m, const core::Member& n) {
        return std::tie(m.file, m.line, m.col) < std::tie(n.file, n.line, n.col);
      });
}

void sort_converge_findings(std::vector<RankedFinding>& findings) {
  // Stable, so findings equal on every key keep their input order.
  std::stable_sort(findings.begin(), findings.end(), converge_finding_less);
}

void cap_findings_per_kind(std::vector<RankedFinding>& findings, uint64_t top) {
  uint64_t pairs = 0, families = 0;
  std::vector<RankedFinding> kept;
  kept.reserve(findings.size());
  for (RankedFinding& f : findings) {
    // A top of zero keeps nothing.
    uint64_t& counter = f.family_present ? families : pairs;
    if (++counter <= top) kept.push_back(std::move(f));
  }
  findings = std::move(kept);
}

}  // namespace quorvel::passes::converge

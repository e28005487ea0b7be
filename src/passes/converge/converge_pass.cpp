#include "passes/converge/converge_pass.h"

#include "passes/converge/class_profiles.h"
#include "passes/converge/families.h"
#include "passes/converge/family_list.h"
#include "passes/converge/findings.h"
#include "passes/converge/pair_candidates.h"
#include "passes/converge/pair_scoring.h"
#include "passes/converge/parallel.h"
#include "passes/converge/ranking.h"
#include "passes/converge/statement_tokens.h"
#include "passes/converge/stream_classes.h"
#include "passes/converge/subjects.h"

namespace quorvel::passes {

using namespace converge;

std::vector<core::Finding> converge_pass(std::span<const core::Def> defs, uint64_t converge_top,
                                         uint64_t converge_cap) {
  const StreamClasses sc = build_stream_classes(defs);
  if (sc.keys.size() < 2) return {};
  const Vocabularies vocab = build_vocabularies(sc);
  const Subjects subjects = build_subjects(defs, sc);

  std::vector<ClassProfile> profiles = parallel_map<ClassProfile>(
      sc.classes.size(), [&](size_t c) { return build_class_profile(sc, vocab, c); }, 16);
  const ConvergeWeights weights = compute_weights(profiles, vocab, subjects, sc.keys.size());
  parallel_each(
      profiles.size(), [&](size_t c) { complete_profile(profiles[c], weights); }, 16);

  const CandidateInputs cand_in{profiles, weights, vocab, subjects, converge_cap};
  const std::vector<PairCandidate> candidates = collect_pair_candidates(cand_in);
  const std::vector<PairScore> scores = score_pairs(candidates, profiles, subjects, weights);

  const FamilyInputs fam_in{profiles, weights, subjects, converge_cap};
  const FamiliesAndPairs selected = select_families_and_pairs(fam_in, scores);

  std::vector<ConvergeCandidate> ranked =
      ranking_candidates(selected.families, selected.best_pairs, scores);
  if (converge_top > 0) {
    const auto pair_cut = kth_best_score(ranked, converge_top, CandidateKind::Pair);
    const auto family_cut = kth_best_score(ranked, converge_top, CandidateKind::Family);
    ranked = keep_above_cut(ranked, pair_cut, family_cut);
  }
  const FindingTables tables{
      defs, subjects, profiles, vocab, scores, selected.best_pairs, selected.families};
  std::vector<RankedFinding> findings = parallel_map<RankedFinding>(
      ranked.size(), [&](size_t i) { return build_converge_finding(tables, ranked[i]); }, 16);
  sort_converge_findings(findings);
  if (converge_top > 0) cap_findings_per_kind(findings, converge_top);
  return parallel_map<core::Finding>(
      findings.size(),
      [&](size_t i) { return write_converge_notes(tables, std::move(findings[i])); }, 4);
}

}  // namespace quorvel::passes

/*
 * Runs the converge pass as a fixed chain of timed phases: stream classes, vocabularies and
 * subjects, class profiles, weights, pair candidates, pair scores, families with their best pairs,
 * ranking, then findings. Each phase reads only tables built by earlier phases. The profiles take
 * the class views, name ids and members out of the stream classes, so later phases must read those
 * through the profiles. At the end, the large tables either move together into the keeper or are
 * released on the pool in parallel.
 */
#include "passes/converge/converge_pass.h"

#include <tbb/parallel_invoke.h>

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
#include "passes/pattern/phase_timing.h"

namespace quorvel::passes {

using namespace converge;
using pattern::timed_phase;

namespace {

// Bundles the pass's large tables so the keeper receives them as one shared_ptr<void>, and all of
// them are freed when it drops that pointer.
struct PassTables {
  PoolArray<ClassProfile> profiles;
  Subjects subjects;
  Vocabularies vocab;
  ConvergeWeights weights;
};

}  // namespace

std::vector<core::Finding> converge_pass(std::span<const core::Def> defs, uint64_t converge_top,
                                         uint64_t converge_cap, const TableKeeper& keep) {
  StreamClasses sc = timed_phase("  cv:classes", [&] { return build_stream_classes(defs); });
  // With fewer than two keys no pair or family can form, so the pass returns no findings.
  if (sc.keys.size() < 2) return {};
  Vocabularies vocab = timed_phase("  cv:vocab", [&] { return build_vocabularies(sc); });
  Subjects subjects = timed_phase("  cv:subjects", [&] { return build_subjects(defs, sc); });

  // The class views, member lists and class name ids move into the profiles: nothing after
  // them reads those tables.
  PoolArray<ClassProfile> profiles = timed_phase("  cv:profiles", [&] {
    // take_class_profile empties each class's view, name ids and members in sc, so nothing after
    // this call may read them from sc.
    return PoolArray<ClassProfile>(
        sc.classes.size(), [&](size_t c) { return take_class_profile(sc, vocab, c); }, 16);
  });
  ConvergeWeights weights = timed_phase("  cv:weights", [&] {
    ConvergeWeights w;
    // complete_profile reads the finished weights, so it runs after compute_weights_but_names in
    // the same branch. The name index is built concurrently because neither of those calls reads
    // it.
    tbb::parallel_invoke(
        [&] {
          compute_weights_but_names(w, profiles, vocab, subjects, sc.keys.size());
          parallel_each(
              profiles.size(), [&](size_t c) { complete_profile(profiles[c], w); }, 16);
        },
        [&] { w.name_index = name_index_of(vocab); });
    return w;
  });

  const CandidateInputs cand_in{profiles, weights, vocab, subjects, converge_cap};
  const FilledVector<PairCandidate> candidates =
      timed_phase("  cv:candidates", [&] { return collect_pair_candidates(cand_in); });
  const FilledVector<PairScore> scores = timed_phase(
      "  cv:scoring", [&] { return score_pairs(candidates, profiles, subjects, weights); });

  const FamilyInputs fam_in{profiles, weights, subjects, converge_cap};
  const FamiliesAndPairs selected =
      timed_phase("  cv:families", [&] { return select_families_and_pairs(fam_in, scores); });

  std::vector<ConvergeCandidate> ranked = timed_phase("  cv:ranking", [&] {
    std::vector<ConvergeCandidate> r =
        ranking_candidates(selected.families, selected.best_pairs, scores);
    // A converge_top of 0 keeps every candidate. Otherwise pairs and families are each cut at
    // their own k-th best score, so one kind cannot crowd out the other.
    if (converge_top > 0) {
      const auto pair_cut = kth_best_score(r, converge_top, CandidateKind::Pair);
      const auto family_cut = kth_best_score(r, converge_top, CandidateKind::Family);
      r = keep_above_cut(r, pair_cut, family_cut);
    }
    return r;
  });
  const FindingTables tables{
      defs, subjects, profiles, vocab, candidates, scores, selected.best_pairs, selected.families};
  std::vector<core::Finding> out = timed_phase("  cv:findings", [&] {
    std::vector<RankedFinding> findings = parallel_map<RankedFinding>(
        ranked.size(), [&](size_t i) { return build_converge_finding(tables, ranked[i]); }, 16);
    sort_converge_findings(findings);
    // The cap runs after the sort, so it keeps the highest-ranked findings of each kind.
    if (converge_top > 0) cap_findings_per_kind(findings, converge_top);
    // Each finding is moved into write_converge_notes, so findings must not be read after this
    // map.
    return parallel_map<core::Finding>(
        findings.size(),
        [&](size_t i) { return write_converge_notes(tables, std::move(findings[i])); }, 4);
  });
  // The per-class and per-group lists were made on the pool: given back there, not one by one
  // here as the pass returns. A run that ends soon after keeps them instead: freeing them cost
  // the report written next about as much time again as the freeing itself.
  timed_phase("  cv:release", [&] {
    // With a keeper, every table moves into it and nothing is freed here. Without one, each table
    // is released on the pool at the same time.
    if (keep) {
      keep(std::make_shared<PassTables>(PassTables{std::move(profiles), std::move(subjects),
                                                   std::move(vocab), std::move(weights)}));
      return 0;
    }
    tbb::parallel_invoke([&] { profiles.release(16); }, [&] { release_on_pool(subjects.groups); },
                         [&] { release_on_pool(vocab.term_chunks, 1); },
                         [&] { release_on_pool(vocab.stmt_chars, 16); },
                         [&] { release_on_pool(vocab.shape_texts, 1024); },
                         [&] { release_on_pool(subjects.texts, 1024); },
                         [&] { weights.name_index = {}; });
    return 0;
  });
  return out;
}

}  // namespace quorvel::passes

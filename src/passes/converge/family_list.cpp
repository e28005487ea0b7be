#include "passes/converge/family_list.h"

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "passes/converge/ordered_concat.h"
#include "passes/converge/parallel.h"
#include "passes/converge/radix_sort.h"
#include "passes/converge/sorted_lists.h"

namespace quorvel::passes::converge {

bool family_order_less(const WeightedFamily& a, const WeightedFamily& b) {
  const int c = compare_desc(a.weighted_score, b.weighted_score);
  if (c != 0) return c < 0;
  return a.members < b.members;
}

FamiliesAndPairs select_families_and_pairs(const FamilyInputs& in,
                                           std::span<const PairScore> scores) {
  FamiliesAndPairs out;
  const auto& sw = in.weights.subject_weights;

  auto reach_of = [&](uint32_t key) -> const std::vector<uint32_t>& {
    return in.subjects.groups[in.subjects.entries[key].group].subjects;
  };
  // Each family pair's shared subjects, gathered in one walk per fixed run of scores and laid
  // end to end in score order: no list of the family pairs, and no walk to count them first.
  constexpr size_t kRun = 4096;
  std::vector<std::vector<SubjectEdge>> parts((scores.size() + kRun - 1) / kRun);
  parallel_each(parts.size(), [&](size_t r) {
    const size_t end = std::min(scores.size(), (r + 1) * kRun);
    std::vector<SubjectEdge>& made = parts[r];
    for (size_t i = r * kRun; i < end; ++i) {
      const PairScore& s = scores[i];
      if (!s.has_subject || !(s.shape > 0)) continue;
      const auto& a = reach_of(s.lo);
      for_each_common(a, reach_of(s.hi), [&](size_t k, size_t) {
        made.push_back(SubjectEdge{a[k], s.lo, s.hi});
      });
    }
  });
  FilledVector<SubjectEdge> edges = concat_in_order(parts);
  // The family pairs come in (lo, hi) order and each gives its subjects ascending, so ordering
  // the edges by subject alone, keeping that order, orders them by (subject, lo, hi).
  radix_sort_stable(std::span<SubjectEdge>(edges.data(), edges.size()),
                    [](const SubjectEdge& e) { return uint64_t(e.subject); });
  std::vector<SubjectRun> runs = subject_runs(edges);
  std::sort(runs.begin(), runs.end(), [&](const SubjectRun& a, const SubjectRun& b) {
    const int c = compare_desc(sw[a.subject], sw[b.subject]);
    return c != 0 ? c < 0 : a.subject < b.subject;
  });
  const auto per_subject = parallel_map<std::vector<Family>>(
      runs.size(), [&](size_t r) { return families_for_subject(in, runs[r], edges); });

  // Heavier subjects take their member lists first.
  std::set<std::vector<uint32_t>> taken;
  std::unordered_set<uint64_t> pair_set;
  for (size_t r = 0; r < runs.size(); ++r) {
    for (const Family& f : per_subject[r]) {
      if (!taken.insert(f.members).second) continue;
      for (size_t i = 0; i < f.members.size(); ++i) {
        for (size_t j = i + 1; j < f.members.size(); ++j) {
          pair_set.insert(uint64_t(f.members[i]) << 32 | f.members[j]);
        }
      }
      const double k = double(f.members.size());
      out.families.push_back(WeightedFamily{f.members, f.shape_ids, f.strength,
                                            (sw[runs[r].subject] * f.strength) * std::log(k),
                                            runs[r].subject});
    }
  }
  std::stable_sort(out.families.begin(), out.families.end(), family_order_less);

  // A pair with no anchor is alone in its group, and its group key lies above every anchored
  // pair's, in position order: those pairs are their own best, after the anchored groups, and
  // only the anchored pairs are sorted into their groups.
  // A record carries what the choice of its run's best pair reads: the runs then read their
  // records in order, not each score from anywhere in the list. An anchored pair's key is a name
  // id or the name count plus an agreed count below 65536: it fits 32 bits.
  struct KeyRecord {
    uint32_t key, index, lo, hi;
    double strength;
  };
  // Both lists made in one walk over the scores, per fixed run of them. A run's record list is
  // given room for all its scores at once and is at least 256 KiB, as filter_map_in_order's are.
  constexpr size_t kScoreRun = (size_t{256} << 10) / sizeof(KeyRecord) + 1;
  const size_t score_runs = (scores.size() + kScoreRun - 1) / kScoreRun;
  std::vector<std::vector<KeyRecord>> record_parts(score_runs);
  std::vector<std::vector<BestPair>> alone_parts(score_runs);
  parallel_each(score_runs, [&](size_t r) {
    const size_t end = std::min(scores.size(), (r + 1) * kScoreRun);
    std::vector<KeyRecord>& kept = record_parts[r];
    kept.reserve(end - r * kScoreRun);
    for (size_t i = r * kScoreRun; i < end; ++i) {
      const PairScore& s = scores[i];
      if (s.has_anchor) {
        kept.push_back(KeyRecord{uint32_t(s.group_key), saturate_u32(i), s.lo, s.hi, s.strength});
      } else if (!pair_set.count(uint64_t(s.lo) << 32 | s.hi)) {
        alone_parts[r].push_back(BestPair{s.lo == s.hi ? 1u : 2u, saturate_u32(i)});
      }
    }
  });
  FilledVector<KeyRecord> records = concat_in_order(record_parts);
  const std::vector<BestPair> alone = join_in_order(alone_parts);
  // The records come in position order: kept among equal keys, they end in (key, position)
  // order.
  radix_sort_stable(std::span<KeyRecord>(records.data(), records.size()),
                    [](const KeyRecord& r) { return uint64_t(r.key); });
  std::vector<uint64_t> bounds = key_run_starts(
      records.size(), [&](size_t i) { return records[i].key != records[i - 1].key; });
  bounds.push_back(records.size());
  const size_t grouped = bounds.size() - 1;
  out.best_pairs.resize(grouped + alone.size());
  parallel_each(
      grouped,
      [&](size_t r) {
        const KeyRecord* const run = records.data() + bounds[r];
        out.best_pairs[r] = best_pair_of_run(bounds[r + 1] - bounds[r], [&](size_t k) {
          return RunPair{run[k].index, run[k].lo, run[k].hi, run[k].strength};
        });
      },
      64);
  std::copy(alone.begin(), alone.end(), out.best_pairs.begin() + grouped);
  return out;
}

}  // namespace quorvel::passes::converge

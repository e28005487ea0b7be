#include "passes/converge/pair_candidates.h"

#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cassert>
#include <numeric>
#include <tuple>

#include "passes/converge/parallel.h"
#include "passes/pattern/phase_timing.h"

namespace quorvel::passes::converge {

namespace {

// The position of `x` in a sorted list of distinct values that holds it. The lists are built
// from the very values looked up, so a miss is a broken invariant.
template <class T>
uint32_t position_in(const std::vector<T>& sorted, const T& x) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), x);
  assert(it != sorted.end() && *it == x);
  return saturate_u32(it - sorted.begin());
}

}  // namespace

std::optional<AnchorPairRecord> best_anchor_of_pair(std::span<const uint32_t> run_anchors,
                                                    std::span<const Anchor> anchors,
                                                    std::span<const uint32_t> class_anchor_of,
                                                    std::span<const ForkSummary> summaries) {
  thread_local std::vector<std::pair<uint16_t, uint16_t>> seen;
  seen.clear();
  const Anchor* best = nullptr;
  const ForkSummary* best_summary = nullptr;
  for (uint32_t pos : run_anchors) {
    const Anchor& a = anchors[pos];
    const std::pair<uint16_t, uint16_t> starts{std::min(a.start_a, a.start_b),
                                               std::max(a.start_a, a.start_b)};
    if (std::find(seen.begin(), seen.end(), starts) != seen.end()) continue;
    seen.push_back(starts);
    const ForkSummary& s = summaries[class_anchor_of[pos]];
    if (s.status == 2) continue;
    if (!best || a.agreed > best->agreed) {
      best = &a;
      best_summary = &s;
    }
  }
  if (!best) return std::nullopt;
  const Anchor& a = *best;
  const bool swapped = a.key_b < a.key_a;
  AnchorPairRecord r;
  r.lo = std::min(a.key_a, a.key_b);
  r.hi = std::max(a.key_a, a.key_b);
  r.anchor.fork_tag = best_summary->status;
  r.anchor.name_id = best_summary->best_name;
  r.anchor.ratio = best_summary->similarity;
  r.anchor.fork_weight = best_summary->fork_weight;
  r.anchor.start_lo = swapped ? a.start_b : a.start_a;
  r.anchor.start_hi = swapped ? a.start_a : a.start_b;
  r.anchor.parted_lo = swapped ? a.parted_b : a.parted_a;
  r.anchor.parted_hi = swapped ? a.parted_a : a.parted_b;
  r.anchor.agreed = a.agreed;
  r.anchor.again = a.again;
  r.anchor.swapped = swapped;
  return r;
}

std::vector<AnchorPairRecord> anchor_route(const CandidateInputs& in) {
  const auto& profiles = in.profiles;
  const auto& entries = in.subjects.entries;
  const PostingLists lists = build_posting_lists(profiles, in.vocab.normalized_texts.size());
  const std::vector<Anchor> anchors = pattern::timed_phase("      cv:anchors", [&] {
    return parallel_flat_map<Anchor>(
        in.vocab.normalized_texts.size(),
        [&](size_t t) {
          return anchor_pairs_for_posting(lists, profiles, in.converge_cap, entries, t);
        },
        16);
  });
  if (anchors.empty()) return {};

  // Sorted beside their anchor's position, the distinct class anchors and each anchor's place
  // among them come out of one sort. The fields are packed into three numbers compared in turn,
  // which orders them as the class anchors' own comparison, then by position.
  struct Placed {
    uint64_t classes, starts, rest;  // rest: parted_b, again, then the anchor's position
    bool same_anchor(const Placed& o) const {
      return classes == o.classes && starts == o.starts && rest >> 32 == o.rest >> 32;
    }
    ClassAnchor anchor() const {
      return ClassAnchor{uint32_t(classes >> 32), uint32_t(classes),      uint16_t(starts >> 48),
                         uint16_t(starts >> 32),  uint16_t(starts >> 16), uint16_t(starts),
                         uint16_t(rest >> 48),    uint16_t(rest >> 32)};
    }
  };
  std::vector<Placed> placed = parallel_map<Placed>(
      anchors.size(),
      [&](size_t i) {
        const ClassAnchor ca = to_class_anchor(anchors[i], entries);
        return Placed{uint64_t(ca.class_a) << 32 | ca.class_b,
                      uint64_t(ca.start_a) << 48 | uint64_t(ca.start_b) << 32 |
                          uint64_t(ca.agreed) << 16 | ca.parted_a,
                      uint64_t(ca.parted_b) << 48 | uint64_t(ca.again) << 32 | saturate_u32(i)};
      },
      1024);
  tbb::parallel_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.classes != b.classes) return a.classes < b.classes;
    if (a.starts != b.starts) return a.starts < b.starts;
    return a.rest < b.rest;
  });
  std::vector<uint64_t> anchor_runs = key_run_starts(
      placed.size(), [&](size_t k) { return !placed[k].same_anchor(placed[k - 1]); });
  anchor_runs.push_back(placed.size());
  std::vector<ClassAnchor> class_anchors(anchor_runs.size() - 1);
  std::vector<uint32_t> class_anchor_of(anchors.size(), 0);
  parallel_each(
      class_anchors.size(),
      [&](size_t r) {
        class_anchors[r] = placed[anchor_runs[r]].anchor();
        for (uint64_t k = anchor_runs[r]; k < anchor_runs[r + 1]; ++k) {
          class_anchor_of[uint32_t(placed[k].rest)] = saturate_u32(r);
        }
      },
      1024);

  // A measure depends on the key alone, so groups may come in any order: keys are sorted by a
  // hash of them, and each run of one hash is split by full comparison.
  const std::vector<ForkKey> keys = parallel_map<ForkKey>(
      class_anchors.size(),
      [&](size_t i) { return fork_key(class_anchors[i], saturate_u32(i), profiles); }, 256);
  const HashRuns by_hash = runs_by_hash(
      keys.size(), [&](size_t i) { return fork_key_hash(keys[i]); }, 1024);
  const std::vector<HashedIndex>& hashed = by_hash.sorted;
  const std::vector<uint64_t>& hash_runs = by_hash.runs;
  // Per position, its group's number within the run; per run, its groups' heads.
  std::vector<uint32_t> local(hashed.size(), 0);
  const std::vector<std::vector<uint32_t>> run_heads = parallel_map<std::vector<uint32_t>>(
      hash_runs.size() - 1,
      [&](size_t r) {
        std::vector<uint32_t> made{hashed[hash_runs[r]].index};
        for (uint64_t k = hash_runs[r] + 1; k < hash_runs[r + 1]; ++k) {
          const ForkKey& key = keys[hashed[k].index];
          size_t g = 0;
          while (g < made.size() && !same_fork(keys[made[g]], key)) ++g;
          if (g == made.size()) made.push_back(hashed[k].index);
          local[k] = saturate_u32(g);
        }
        return made;
      },
      1024);
  std::vector<uint32_t> run_base(run_heads.size() + 1, 0);
  for (size_t r = 0; r < run_heads.size(); ++r) {
    run_base[r + 1] = run_base[r] + saturate_u32(run_heads[r].size());
  }
  std::vector<uint32_t> heads(run_base.back());
  std::vector<uint32_t> group_of(class_anchors.size(), 0);
  parallel_each(
      run_heads.size(),
      [&](size_t r) {
        std::copy(run_heads[r].begin(), run_heads[r].end(), heads.begin() + run_base[r]);
        for (uint64_t k = hash_runs[r]; k < hash_runs[r + 1]; ++k) {
          group_of[hashed[k].index] = run_base[r] + local[k];
        }
      },
      1024);
  const auto measures = pattern::timed_phase("      cv:forks", [&] {
    return parallel_map<std::optional<ForkMeasure>>(
        heads.size(),
        [&](size_t g) { return measure_fork(class_anchors[heads[g]], profiles, in.weights); }, 16);
  });
  const std::vector<ForkSummary> summaries = parallel_map<ForkSummary>(
      class_anchors.size(),
      [&](size_t i) { return fork_summary(class_anchors[i], measures[group_of[i]], profiles); },
      256);

  struct KeyRecord {
    uint64_t key;
    uint32_t pos;
  };
  std::vector<KeyRecord> records(anchors.size());
  for (size_t i = 0; i < anchors.size(); ++i) {
    records[i] = KeyRecord{uint64_t(anchors[i].key_a) << 32 | anchors[i].key_b, saturate_u32(i)};
  }
  tbb::parallel_sort(records.begin(), records.end(), [](const KeyRecord& a, const KeyRecord& b) {
    return a.key != b.key ? a.key < b.key : a.pos < b.pos;
  });
  std::vector<uint64_t> bounds = key_run_starts(
      records.size(), [&](size_t i) { return records[i].key != records[i - 1].key; });
  bounds.push_back(records.size());
  return parallel_filter_map<AnchorPairRecord>(
      bounds.size() - 1,
      [&](size_t r) {
        thread_local std::vector<uint32_t> run;
        run.clear();
        for (uint64_t p = bounds[r]; p < bounds[r + 1]; ++p) run.push_back(records[p].pos);
        return best_anchor_of_pair(run, anchors, class_anchor_of, summaries);
      },
      64);
}

std::vector<uint32_t> subject_order(const Subjects& subjects, const ConvergeWeights& w) {
  std::vector<uint64_t> counts(subjects.texts.size(), 0);
  for (const DefEntry& e : subjects.entries) {
    for (uint32_t s : subjects.groups[e.group].subjects) ++counts[s];
  }
  std::vector<uint32_t> order;
  for (size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] > 0) order.push_back(saturate_u32(s));
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int c = compare_desc(w.subject_weights[a], w.subject_weights[b]);
    return c != 0 ? c < 0 : a < b;
  });
  return order;
}

std::vector<SubjectPair> subject_pairs(const CandidateInputs& in) {
  const Subjects& subjects = in.subjects;
  std::vector<std::vector<uint32_t>> members(subjects.texts.size());
  for (size_t e = 0; e < subjects.entries.size(); ++e) {
    for (uint32_t s : subjects.groups[subjects.entries[e].group].subjects) {
      members[s].push_back(saturate_u32(e));
    }
  }
  // Every pair of every subject within the cap, tagged with the subject's rank in the order;
  // sorted by pair, then rank, the first of each pair is its heaviest subject.
  const std::vector<uint32_t> order = subject_order(subjects, in.weights);
  struct RankedPair {
    uint64_t key;  // lo << 32 | hi
    uint32_t rank;
  };
  std::vector<RankedPair> ranked = parallel_flat_map<RankedPair>(
      order.size(),
      [&](size_t r) {
        std::vector<RankedPair> made;
        const auto& m = members[order[r]];
        if (m.size() < 2 || m.size() > in.converge_cap) return made;
        made.reserve(m.size() * (m.size() - 1) / 2);
        for (size_t i = 0; i < m.size(); ++i) {
          for (size_t j = i + 1; j < m.size(); ++j) {
            const uint32_t lo = std::min(m[i], m[j]), hi = std::max(m[i], m[j]);
            made.push_back(RankedPair{uint64_t(lo) << 32 | hi, saturate_u32(r)});
          }
        }
        return made;
      },
      16);
  tbb::parallel_sort(ranked.begin(), ranked.end(), [](const RankedPair& a, const RankedPair& b) {
    return a.key != b.key ? a.key < b.key : a.rank < b.rank;
  });
  std::vector<uint64_t> firsts =
      key_run_starts(ranked.size(), [&](size_t k) { return ranked[k].key != ranked[k - 1].key; });
  return parallel_map<SubjectPair>(
      firsts.size(),
      [&](size_t f) {
        const RankedPair& p = ranked[firsts[f]];
        const uint32_t s = order[p.rank];
        return SubjectPair{s, saturate_u32(members[s].size()), uint32_t(p.key >> 32),
                           uint32_t(p.key)};
      },
      1024);
}

std::vector<SubjectRouteRecord> subject_route(const CandidateInputs& in) {
  const auto& entries = in.subjects.entries;
  const auto& profiles = in.profiles;
  const std::vector<SubjectPair> pairs = subject_pairs(in);
  if (pairs.empty()) return {};
  using ClassPair = std::pair<uint32_t, uint32_t>;
  std::vector<ClassPair> class_pairs = parallel_map<ClassPair>(
      pairs.size(),
      [&](size_t i) {
        return ClassPair{entries[pairs[i].lo].class_id, entries[pairs[i].hi].class_id};
      },
      1024);
  tbb::parallel_sort(class_pairs.begin(), class_pairs.end());
  class_pairs.erase(std::unique(class_pairs.begin(), class_pairs.end()), class_pairs.end());

  // Every class pair's shape pairs, kept in its own order, and their places among the distinct
  // ones, taken from one sort.
  const std::vector<std::vector<ShapePair>> pair_shapes = parallel_map<std::vector<ShapePair>>(
      class_pairs.size(),
      [&](size_t i) {
        return shape_pairs(profiles[class_pairs[i].first], profiles[class_pairs[i].second]);
      },
      16);
  std::vector<uint64_t> shape_offsets(class_pairs.size() + 1, 0);
  for (size_t i = 0; i < class_pairs.size(); ++i) {
    shape_offsets[i + 1] = shape_offsets[i] + pair_shapes[i].size();
  }
  struct PlacedShape {
    ShapePair sp;
    uint64_t pos;
  };
  std::vector<PlacedShape> placed(shape_offsets.back());
  parallel_each(
      class_pairs.size(),
      [&](size_t i) {
        for (size_t k = 0; k < pair_shapes[i].size(); ++k) {
          placed[shape_offsets[i] + k] = PlacedShape{pair_shapes[i][k], shape_offsets[i] + k};
        }
      },
      256);
  tbb::parallel_sort(placed.begin(), placed.end(), [](const PlacedShape& a, const PlacedShape& b) {
    const auto c = a.sp <=> b.sp;
    return c != 0 ? c < 0 : a.pos < b.pos;
  });
  std::vector<uint64_t> shape_runs =
      key_run_starts(placed.size(), [&](size_t k) { return placed[k].sp != placed[k - 1].sp; });
  shape_runs.push_back(placed.size());
  std::vector<ShapePair> shapes(shape_runs.size() - 1);
  std::vector<uint32_t> shape_of(placed.size(), 0);
  parallel_each(
      shapes.size(),
      [&](size_t r) {
        shapes[r] = placed[shape_runs[r]].sp;
        for (uint64_t k = shape_runs[r]; k < shape_runs[r + 1]; ++k) {
          shape_of[placed[k].pos] = saturate_u32(r);
        }
      },
      1024);
  // A statement text stands in many shape pairs: each (text, dialect) is tokenized once, and a
  // pair's weight is measured on the two token lists, as text_fork_measure would tokenize them.
  using TextKey = std::pair<uint32_t, bool>;
  std::vector<TextKey> texts;
  texts.reserve(2 * shapes.size());
  for (const ShapePair& sp : shapes) {
    texts.push_back({sp.text_f, sp.dialect});
    texts.push_back({sp.text_g, sp.dialect});
  }
  tbb::parallel_sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  const std::vector<std::vector<StmtToken>> tokens = parallel_map<std::vector<StmtToken>>(
      texts.size(),
      [&](size_t k) {
        std::vector<StmtToken> out;
        tokenize_statement(in.vocab.stmt_texts.strings[texts[k].first], texts[k].second, out);
        return out;
      },
      64);
  const std::vector<double> shape_weights = parallel_map<double>(
      shapes.size(),
      [&](size_t i) {
        const ShapePair& sp = shapes[i];
        const auto& ta = tokens[position_in(texts, TextKey{sp.text_f, sp.dialect})];
        const auto& tb = tokens[position_in(texts, TextKey{sp.text_g, sp.dialect})];
        return name_overlap_measure(ta, tb, in.weights).fork_weight;
      },
      16);
  // The heaviest of a class pair's shape pairs, walked in shape_fork_weight's order.
  const std::vector<double> values = parallel_map<double>(
      class_pairs.size(),
      [&](size_t i) {
        double best = 0.0;
        for (uint64_t k = shape_offsets[i]; k < shape_offsets[i + 1]; ++k) {
          const double v = shape_weights[shape_of[k]];
          if (v > best) best = v;
        }
        return best;
      },
      256);
  std::vector<SubjectRouteRecord> out = parallel_filter_map<SubjectRouteRecord>(
      pairs.size(),
      [&](size_t i) -> std::optional<SubjectRouteRecord> {
        const SubjectPair& p = pairs[i];
        const double v = values[position_in(
            class_pairs, ClassPair{entries[p.lo].class_id, entries[p.hi].class_id})];
        if (!(v > 0)) return std::nullopt;
        return SubjectRouteRecord{p.lo, p.hi, SubjectPart{v, p.subject, p.audience}};
      },
      1024);
  tbb::parallel_sort(out.begin(), out.end(),
                     [](const SubjectRouteRecord& a, const SubjectRouteRecord& b) {
                       return std::tie(a.lo, a.hi) < std::tie(b.lo, b.hi);
                     });
  return out;
}

std::vector<PairCandidate> merge_routes(std::span<const AnchorPairRecord> anchors,
                                        std::span<const SubjectRouteRecord> subjects) {
  std::vector<PairCandidate> out;
  out.reserve(anchors.size() + subjects.size());
  size_t i = 0, j = 0;
  while (i < anchors.size() || j < subjects.size()) {
    PairCandidate c;
    const bool take_anchor = j == subjects.size() ||
                             (i < anchors.size() && std::tie(anchors[i].lo, anchors[i].hi) <=
                                                        std::tie(subjects[j].lo, subjects[j].hi));
    const bool take_subject =
        i == anchors.size() || (j < subjects.size() && std::tie(subjects[j].lo, subjects[j].hi) <=
                                                           std::tie(anchors[i].lo, anchors[i].hi));
    if (take_anchor) {
      c.anchor = anchors[i].anchor;
      c.lo = anchors[i].lo;
      c.hi = anchors[i].hi;
      ++i;
    }
    if (take_subject) {
      c.has_subject = true;
      c.subject = subjects[j].part;
      c.lo = subjects[j].lo;
      c.hi = subjects[j].hi;
      ++j;
    }
    out.push_back(c);
  }
  return out;
}

std::vector<PairCandidate> collect_pair_candidates(const CandidateInputs& in) {
  // The routes only read their inputs, and each has steps on one thread: run side by side.
  std::vector<AnchorPairRecord> anchors;
  std::vector<SubjectRouteRecord> subjects;
  tbb::parallel_invoke(
      [&] {
        anchors = pattern::timed_phase("    cv:anchor-route", [&] { return anchor_route(in); });
      },
      [&] {
        subjects = pattern::timed_phase("    cv:subject-route", [&] { return subject_route(in); });
      });
  return merge_routes(anchors, subjects);
}

}  // namespace quorvel::passes::converge

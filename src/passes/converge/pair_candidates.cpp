#include "passes/converge/pair_candidates.h"

#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cassert>
#include <numeric>
#include <string_view>
#include <tuple>
#include <utility>

#include "passes/converge/ordered_concat.h"
#include "passes/converge/parallel.h"
#include "passes/converge/radix_sort.h"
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

namespace {

// One anchor of an ordered class pair, its first class implied by where it is kept.
struct ClassAnchorOf {
  uint32_t class_b;
  uint16_t start_a, start_b, agreed, parted_a, parted_b, again;
};

// The anchors of one ordered class pair (a, b), in anchor order, repeated start pairs dropped;
// `first` is the one with the longest agreed run, the earliest of equals.
struct AnchorGroup {
  uint32_t class_a, class_b;
  uint64_t begin, end;
  uint64_t first;
};

ClassAnchor class_anchor(const AnchorGroup& g, const ClassAnchorOf& x) {
  return ClassAnchor{g.class_a, g.class_b,  x.start_a,  x.start_b,
                     x.agreed,  x.parted_a, x.parted_b, x.again};
}

// The fork measure of every class anchor listed, measured once per distinct fork key: keys are
// sorted by a hash of them, and each run of one hash is split by full comparison. A measure
// depends on the key alone, so which anchor of a group is measured does not show.
std::vector<std::optional<ForkMeasure>> measure_forks(std::span<const ClassAnchor> anchors,
                                                      const CandidateInputs& in,
                                                      std::string_view phase) {
  const auto& profiles = in.profiles;
  const std::vector<ForkKey> keys = parallel_map<ForkKey>(
      anchors.size(), [&](size_t i) { return fork_key(anchors[i], saturate_u32(i), profiles); },
      256);
  const HashRuns by_hash = runs_by_hash(
      keys.size(), [&](size_t i) { return fork_key_hash(keys[i]); }, 1024);
  const std::vector<HashedIndex>& hashed = by_hash.sorted;
  const std::vector<uint64_t>& hash_runs = by_hash.runs;
  // Per sorted position, the anchor its key was measured at; that anchor's slot holds the
  // measure until every run is done, then the others copy it.
  std::vector<uint32_t> head_of(hashed.size(), 0);
  std::vector<std::optional<ForkMeasure>> out(anchors.size());
  pattern::timed_phase(phase, [&] {
    parallel_each(
        hash_runs.size() - 1,
        [&](size_t r) {
          thread_local std::vector<uint32_t> made;
          made.clear();
          for (uint64_t k = hash_runs[r]; k < hash_runs[r + 1]; ++k) {
            const uint32_t i = hashed[k].index;
            size_t g = 0;
            while (g < made.size() && !same_fork(keys[made[g]], keys[i])) ++g;
            if (g == made.size()) {
              made.push_back(i);
              out[i] = measure_fork(anchors[i], profiles, in.weights);
            }
            head_of[k] = made[g];
          }
        },
        16);
    return 0;
  });
  parallel_each(
      hashed.size(),
      [&](size_t k) {
        const uint32_t i = hashed[k].index;
        if (head_of[k] != i) out[i] = out[head_of[k]];
      },
      1024);
  return out;
}

}  // namespace

// Every anchor of a definition pair comes from the two definitions' classes: for keys k < l the
// anchors of (k, l), in anchor order, are those of the ordered class pair (class of k, class of
// l), so each class pair is aligned, reduced to its best anchor and measured once, and the
// result is handed to every pair of its members.
FilledVector<AnchorPairRecord> anchor_route(const CandidateInputs& in) {
  const auto& profiles = in.profiles;
  const auto& entries = in.subjects.entries;
  const size_t text_count = in.vocab.normalized_texts.size();
  const PostingLists lists = build_posting_lists(profiles, text_count);
  const std::vector<char> live = parallel_map<char>(
      text_count,
      [&](size_t t) -> char {
        uint64_t g = 0;
        for (uint32_t e = lists.offsets[t]; e < lists.offsets[t + 1]; ++e)
          g += profiles[lists.entries[e].class_id].members.size();
        return g >= 2 && g <= in.converge_cap;
      },
      1024);
  // Whether some key of class a precedes some key of class b: only then are (a, b) aligned.
  // Kept flat beside each other: it is asked for every pair of posting entries.
  struct KeySpan {
    uint32_t first, last;
  };
  const std::vector<KeySpan> key_span = parallel_map<KeySpan>(
      profiles.size(),
      [&](size_t c) {
        const auto& m = profiles[c].members;
        return m.empty() ? KeySpan{1, 0} : KeySpan{m.front(), m.back()};
      },
      1024);
  auto ordered_pair_met = [&](uint32_t a, uint32_t b) {
    return a == b ? key_span[a].first < key_span[a].last : key_span[a].first < key_span[b].last;
  };

  // Each posting list aligns its entries pair by pair, while their classes' statements are at
  // hand: per found pair, the two classes and the alignment, in entry order. Entries come in
  // class order, so the pairs of one first class form one block.
  struct Cell {
    uint32_t class_a;
    ClassAnchorOf anchor;
  };
  std::vector<std::vector<Cell>> cells = pattern::timed_phase("      cv:anchors", [&] {
    return parallel_map<std::vector<Cell>>(
        text_count,
        [&](size_t t) {
          std::vector<Cell> out;
          if (!live[t]) return out;
          const PostingEntry* first = lists.entries.data() + lists.offsets[t];
          const PostingEntry* last = lists.entries.data() + lists.offsets[t + 1];
          for (const PostingEntry* e = first; e != last; ++e) {
            const ClassProfile& a = profiles[e->class_id];
            for (const PostingEntry* f = first; f != last; ++f) {
              if (!ordered_pair_met(e->class_id, f->class_id)) continue;
              const Alignment al = align_around_anchor(a, profiles[f->class_id], e->pos, f->pos);
              if (al.found != 1) continue;
              out.push_back(
                  Cell{e->class_id, ClassAnchorOf{f->class_id, al.start_a, al.start_b, al.agreed,
                                                  al.parted_a, al.parted_b, al.again}});
            }
          }
          return out;
        },
        16);
  });

  // Per first class, its anchors grouped by second class, each group in anchor order: posting
  // lists in id order, then the first class's entries, then the second's, in list order. A
  // class's cells all lie in the lists of its own texts, so dealing the cells of every list, in
  // list order, out to their first classes keeps that order; chunks of lists are counted and
  // scattered side by side.
  const size_t classes = profiles.size();
  std::vector<ClassAnchorOf> found;
  std::vector<uint64_t> class_base(classes + 1, 0);
  pattern::timed_phase("      cv:anchor-deal", [&] {
    constexpr size_t kChunks = 16;
    const size_t per_chunk = (text_count + kChunks - 1) / kChunks;
    std::vector<uint64_t> at(kChunks * classes, 0);  // per chunk, per class: count, then place
    parallel_each(kChunks, [&](size_t k) {
      uint64_t* count = &at[k * classes];
      const size_t end = std::min(text_count, (k + 1) * per_chunk);
      for (size_t t = k * per_chunk; t < end; ++t) {
        for (const Cell& c : cells[t]) ++count[c.class_a];
      }
    });
    parallel_each(
        classes,
        [&](size_t ca) {
          uint64_t n = 0;
          for (size_t k = 0; k < kChunks; ++k) n += at[k * classes + ca];
          class_base[ca + 1] = n;
        },
        1024);
    for (size_t ca = 0; ca < classes; ++ca) class_base[ca + 1] += class_base[ca];
    parallel_each(
        classes,
        [&](size_t ca) {
          uint64_t place = class_base[ca];
          for (size_t k = 0; k < kChunks; ++k) {
            place += std::exchange(at[k * classes + ca], place);
          }
        },
        1024);
    found.resize(class_base[classes]);
    parallel_each(kChunks, [&](size_t k) {
      uint64_t* next = &at[k * classes];
      const size_t end = std::min(text_count, (k + 1) * per_chunk);
      for (size_t t = k * per_chunk; t < end; ++t) {
        for (const Cell& c : cells[t]) found[next[c.class_a]++] = c.anchor;
        cells[t] = std::vector<Cell>();
      }
    });
    return 0;
  });
  cells = {};

  // Each class's cells sorted by second class, kept order among equals, then thinned in place:
  // within a group a start pair counts once, its first anchor standing for it.
  std::vector<std::vector<AnchorGroup>> class_groups(classes);
  parallel_each(
      classes,
      [&](size_t ca) {
        const ClassProfile& a = profiles[ca];
        if (a.members.empty()) return;
        ClassAnchorOf* first = found.data() + class_base[ca];
        ClassAnchorOf* last = found.data() + class_base[ca + 1];
        std::stable_sort(first, last, [](const ClassAnchorOf& x, const ClassAnchorOf& y) {
          return x.class_b < y.class_b;
        });
        const size_t n = size_t(last - first);
        thread_local std::vector<uint32_t> seen;
        constexpr size_t kListedStarts = 24;
        std::vector<AnchorGroup>& out = class_groups[ca];
        size_t w = 0;
        for (size_t i = 0; i < n;) {
          size_t j = i;
          while (j < n && first[j].class_b == first[i].class_b) ++j;
          seen.clear();
          AnchorGroup g{uint32_t(ca), first[i].class_b, w, 0, 0};
          auto starts_of = [&](size_t k) {
            return uint32_t(std::min(first[k].start_a, first[k].start_b)) << 16 |
                   std::max(first[k].start_a, first[k].start_b);
          };
          if (j - i <= kListedStarts) {
            for (size_t k = i; k < j; ++k) {
              const uint32_t starts = starts_of(k);
              if (std::find(seen.begin(), seen.end(), starts) != seen.end()) continue;
              seen.push_back(starts);
              first[w++] = first[k];
            }
          } else {
            // Near-identical classes meet around many anchors: the first of each start pair is
            // found by sorting the pairs with their places instead of searching a list.
            thread_local std::vector<uint64_t> placed;
            placed.clear();
            for (size_t k = i; k < j; ++k) placed.push_back(uint64_t(starts_of(k)) << 32 | (k - i));
            std::sort(placed.begin(), placed.end());
            thread_local std::vector<char> keep;
            keep.assign(j - i, 0);
            for (size_t r = 0; r < placed.size(); ++r) {
              if (r == 0 || placed[r] >> 32 != placed[r - 1] >> 32) keep[uint32_t(placed[r])] = 1;
            }
            for (size_t k = i; k < j; ++k) {
              if (keep[k - i]) first[w++] = first[k];
            }
          }
          g.end = w;
          g.first = g.begin;
          for (uint64_t k = g.begin + 1; k < g.end; ++k) {
            if (first[k].agreed > first[g.first].agreed) g.first = k;
          }
          out.push_back(g);
          i = j;
        }
      },
      16);

  // All groups in one list, classes in order. Their anchors stay where each class's were
  // thinned: the slots a class left unused lie outside its groups.
  std::vector<uint64_t> group_base(classes + 1, 0);
  for (size_t c = 0; c < classes; ++c) {
    group_base[c + 1] = group_base[c] + class_groups[c].size();
  }
  std::vector<AnchorGroup> groups(group_base.back());
  parallel_each(
      classes,
      [&](size_t c) {
        std::vector<AnchorGroup>& cg = class_groups[c];
        for (size_t g = 0; g < cg.size(); ++g) {
          AnchorGroup x = cg[g];
          x.begin += class_base[c];
          x.end += class_base[c];
          x.first += class_base[c];
          groups[group_base[c] + g] = x;
        }
        cg = std::vector<AnchorGroup>();
      },
      64);
  const std::vector<ClassAnchorOf> anchors = std::move(found);
  class_groups = {};
  if (groups.empty()) return {};

  // The best anchor of a group is its longest measured one, the earliest of equals. Its first
  // candidate is measured first; only where that one is unmeasured are the others measured.
  std::vector<ClassAnchor> firsts = parallel_map<ClassAnchor>(
      groups.size(), [&](size_t g) { return class_anchor(groups[g], anchors[groups[g].first]); },
      1024);
  std::vector<std::optional<ForkMeasure>> first_measures =
      measure_forks(firsts, in, "      cv:forks");
  firsts = {};
  // The groups whose first candidate is unmeasured and has others, ascending.
  const std::vector<uint64_t> retry = parallel_filter_map<uint64_t>(
      groups.size(),
      [&](size_t g) -> std::optional<uint64_t> {
        if (!first_measures[g] && groups[g].end - groups[g].begin > 1) return g;
        return std::nullopt;
      },
      4096);
  std::vector<uint64_t> retry_base(retry.size() + 1, 0);
  for (size_t r = 0; r < retry.size(); ++r) {
    const AnchorGroup& g = groups[retry[r]];
    retry_base[r + 1] = retry_base[r] + (g.end - g.begin - 1);
  }
  std::vector<ClassAnchor> others(retry_base.back());
  parallel_each(
      retry.size(),
      [&](size_t r) {
        const AnchorGroup& g = groups[retry[r]];
        uint64_t o = retry_base[r];
        for (uint64_t k = g.begin; k < g.end; ++k) {
          if (k != g.first) others[o++] = class_anchor(g, anchors[k]);
        }
      },
      256);
  const std::vector<std::optional<ForkMeasure>> other_measures =
      measure_forks(others, in, "      cv:forks-rest");
  others = {};

  // Per group, its record with the first class as lo's side, when it has a measured anchor.
  std::vector<std::optional<AnchorPart>> parts(groups.size());
  parallel_each(
      groups.size(),
      [&](size_t gi) {
        const AnchorGroup& g = groups[gi];
        uint64_t best = g.first;
        const std::optional<ForkMeasure>* measure = &first_measures[gi];
        if (!*measure) {
          auto at = std::lower_bound(retry.begin(), retry.end(), uint64_t(gi));
          if (at == retry.end() || *at != gi) return;
          uint64_t o = retry_base[at - retry.begin()];
          best = g.end;
          for (uint64_t k = g.begin; k < g.end; ++k) {
            if (k == g.first) continue;
            const std::optional<ForkMeasure>& m = other_measures[o++];
            if (m && (best == g.end || anchors[k].agreed > anchors[best].agreed)) {
              best = k;
              measure = &m;
            }
          }
          if (best == g.end) return;
        }
        const ClassAnchor x = class_anchor(g, anchors[best]);
        const ForkSummary s = fork_summary(x, *measure, profiles);
        AnchorPart p;
        p.fork_tag = s.status;
        p.name_id = s.best_name;
        p.ratio = s.similarity;
        p.fork_weight = s.fork_weight;
        p.start_lo = x.start_a;
        p.start_hi = x.start_b;
        p.parted_lo = x.parted_a;
        p.parted_hi = x.parted_b;
        p.agreed = x.agreed;
        p.again = x.again;
        p.swapped = 0;
        parts[gi] = p;
      },
      256);

  // Every key takes, from each group of its class, the members of the second class after it:
  // counted per key, then written straight to the key's place and ordered there.
  auto for_each_partner_list = [&](size_t lo, auto&& take) {
    const uint32_t ca = entries[lo].class_id;
    for (uint64_t gi = group_base[ca]; gi < group_base[ca + 1]; ++gi) {
      if (!parts[gi]) continue;
      const auto& mb = profiles[groups[gi].class_b].members;
      take(gi, std::upper_bound(mb.begin(), mb.end(), uint32_t(lo)), mb.end());
    }
  };
  return fill_rows<AnchorPairRecord>(
      entries.size(),
      [&](size_t lo) {
        uint64_t n = 0;
        for_each_partner_list(lo, [&](uint64_t, auto first, auto last) { n += last - first; });
        return n;
      },
      [&](size_t lo, AnchorPairRecord* row) {
        AnchorPairRecord* at = row;
        for_each_partner_list(lo, [&](uint64_t gi, auto first, auto last) {
          for (auto it = first; it != last; ++it)
            std::construct_at(at++, AnchorPairRecord{uint32_t(lo), *it, *parts[gi]});
        });
        // One group per second class, so no two records of a row share hi.
        std::sort(row, at,
                  [](const AnchorPairRecord& x, const AnchorPairRecord& y) { return x.hi < y.hi; });
      },
      256, 64);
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
  // Made in rank order: ordered by hi, then by lo, keeping order, they are in (lo, hi, rank)
  // order. Key positions are below the number of entries.
  const size_t key_count = subjects.entries.size();
  counting_sort_stable(ranked, key_count, [](const RankedPair& p) { return uint32_t(p.key); });
  counting_sort_stable(ranked, key_count, [](const RankedPair& p) { return p.key >> 32; });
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
  counting_sort_stable(class_pairs, profiles.size(), [](const ClassPair& p) { return p.second; });
  counting_sort_stable(class_pairs, profiles.size(), [](const ClassPair& p) { return p.first; });
  class_pairs.erase(std::unique(class_pairs.begin(), class_pairs.end()), class_pairs.end());

  // Every class pair's shape pairs, kept in its own order, and their places among the distinct
  // ones, taken from one sort.
  const std::vector<std::vector<PlacedShapePair>> pair_shapes =
      parallel_map<std::vector<PlacedShapePair>>(
          class_pairs.size(),
          [&](size_t i) {
            return placed_shape_pairs(profiles[class_pairs[i].first],
                                      profiles[class_pairs[i].second]);
          },
          16);
  std::vector<uint64_t> shape_offsets(class_pairs.size() + 1, 0);
  for (size_t i = 0; i < class_pairs.size(); ++i) {
    shape_offsets[i + 1] = shape_offsets[i] + pair_shapes[i].size();
  }
  // A shape pair as two numbers compared in turn: the two text ids, then the flag above the
  // position. They order as the shape pairs do, then by position.
  struct PlacedShape {
    uint64_t texts, rest;
    bool same_pair(const PlacedShape& o) const {
      return texts == o.texts && rest >> 63 == o.rest >> 63;
    }
    uint64_t pos() const { return rest & ~(uint64_t{1} << 63); }
  };
  std::vector<PlacedShape> placed(shape_offsets.back());
  parallel_each(
      class_pairs.size(),
      [&](size_t i) {
        for (size_t k = 0; k < pair_shapes[i].size(); ++k) {
          const ShapePair& sp = pair_shapes[i][k].pair;
          placed[shape_offsets[i] + k] =
              PlacedShape{uint64_t(sp.text_f) << 32 | sp.text_g,
                          uint64_t(sp.dialect) << 63 | (shape_offsets[i] + k)};
        }
      },
      256);
  // Written in position order and kept in it among equals, they end in (texts, flag, position)
  // order. Text ids are below the text count, so the two ids and the flag fit one number below
  // twice its square.
  const uint64_t text_count = in.vocab.stmt_texts.strings.size();
  radix_sort_stable(std::span<PlacedShape>(placed), [&](const PlacedShape& p) {
    return ((p.texts >> 32) * text_count + uint32_t(p.texts)) * 2 + (p.rest >> 63);
  });
  std::vector<uint64_t> shape_runs =
      key_run_starts(placed.size(), [&](size_t k) { return !placed[k].same_pair(placed[k - 1]); });
  shape_runs.push_back(placed.size());
  std::vector<uint32_t> shape_of(placed.size(), 0);
  parallel_each(
      shape_runs.size() - 1,
      [&](size_t r) {
        for (uint64_t k = shape_runs[r]; k < shape_runs[r + 1]; ++k) {
          shape_of[placed[k].pos()] = saturate_u32(r);
        }
      },
      1024);
  // A pair's weight is text_fork_measure of its two statement texts under the first class's
  // dialect. Each statement's tokens under its own class's dialect are at hand in its profile,
  // so a pair of classes of one dialect is measured on them; otherwise the texts are tokenized.
  const std::vector<double> shape_weights = parallel_map<double>(
      shape_runs.size() - 1,
      [&](size_t r) {
        const uint64_t pos = placed[shape_runs[r]].pos();
        const size_t i = std::upper_bound(shape_offsets.begin(), shape_offsets.end(), pos) -
                         shape_offsets.begin() - 1;
        const PlacedShapePair& ps = pair_shapes[i][pos - shape_offsets[i]];
        const ClassProfile& f = profiles[class_pairs[i].first];
        const ClassProfile& g = profiles[class_pairs[i].second];
        if (f.dialect == g.dialect) {
          const auto ta = f.stmt_tokens(ps.k), tb = g.stmt_tokens(ps.q);
          if (!has_name(ta) && !has_name(tb)) return 0.0;
          return name_overlap_weight(ta, tb, in.weights);
        }
        return shape_pair_weight(ps.pair, in.vocab.stmt_texts.strings, in.weights);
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
  counting_sort_stable(out, entries.size(), [](const SubjectRouteRecord& r) { return r.hi; });
  counting_sort_stable(out, entries.size(), [](const SubjectRouteRecord& r) { return r.lo; });
  return out;
}

namespace {

// Merges anchors[i0, i1) with subjects[j0, j1) into `out` when it is given, else only counts.
size_t merge_range(std::span<const AnchorPairRecord> anchors,
                   std::span<const SubjectRouteRecord> subjects, size_t i, size_t i1, size_t j,
                   size_t j1, PairCandidate* out) {
  size_t made = 0;
  while (i < i1 || j < j1) {
    const bool take_anchor = j == j1 || (i < i1 && std::tie(anchors[i].lo, anchors[i].hi) <=
                                                       std::tie(subjects[j].lo, subjects[j].hi));
    const bool take_subject = i == i1 || (j < j1 && std::tie(subjects[j].lo, subjects[j].hi) <=
                                                        std::tie(anchors[i].lo, anchors[i].hi));
    if (out) {
      PairCandidate c;
      if (take_anchor) {
        c.anchor = anchors[i].anchor;
        c.lo = anchors[i].lo;
        c.hi = anchors[i].hi;
      }
      if (take_subject) {
        c.has_subject = true;
        c.subject = subjects[j].part;
        c.lo = subjects[j].lo;
        c.hi = subjects[j].hi;
      }
      out[made] = c;
    }
    i += take_anchor;
    j += take_subject;
    ++made;
  }
  return made;
}

}  // namespace

// Both lists are ordered by (lo, hi), so cutting them at the same lo values gives slices that
// merge on their own; each slice is counted, then written at its place.
FilledVector<PairCandidate> merge_routes(std::span<const AnchorPairRecord> anchors,
                                         std::span<const SubjectRouteRecord> subjects) {
  constexpr size_t kSlice = 8192;
  const size_t slices = std::max<size_t>(1, (anchors.size() + kSlice - 1) / kSlice);
  // Slice s starts at the first record whose lo is at least the lo of anchors[s * kSlice].
  std::vector<size_t> ai(slices + 1), sj(slices + 1);
  for (size_t s = 0; s <= slices; ++s) {
    if (s == 0) {
      ai[s] = 0, sj[s] = 0;
    } else if (s == slices) {
      ai[s] = anchors.size(), sj[s] = subjects.size();
    } else {
      const uint32_t lo = anchors[s * kSlice].lo;
      ai[s] = std::lower_bound(anchors.begin(), anchors.end(), lo,
                               [](const AnchorPairRecord& r, uint32_t v) { return r.lo < v; }) -
              anchors.begin();
      sj[s] = std::lower_bound(subjects.begin(), subjects.end(), lo,
                               [](const SubjectRouteRecord& r, uint32_t v) { return r.lo < v; }) -
              subjects.begin();
    }
  }
  std::vector<size_t> base = parallel_map<size_t>(
      slices,
      [&](size_t s) {
        return merge_range(anchors, subjects, ai[s], ai[s + 1], sj[s], sj[s + 1], nullptr);
      },
      1);
  size_t total = 0;
  for (size_t& b : base) total += std::exchange(b, total);
  FilledVector<PairCandidate> out(total);  // every slot written below
  parallel_each(
      slices,
      [&](size_t s) {
        merge_range(anchors, subjects, ai[s], ai[s + 1], sj[s], sj[s + 1], out.data() + base[s]);
      },
      1);
  return out;
}

FilledVector<PairCandidate> collect_pair_candidates(const CandidateInputs& in) {
  // The routes only read their inputs, and each has steps on one thread: run side by side.
  FilledVector<AnchorPairRecord> anchors;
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

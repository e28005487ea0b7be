#include "passes/converge/pair_candidates.h"

#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <tuple>
#include <utility>

#include "passes/converge/ordered_concat.h"
#include "passes/converge/parallel.h"
#include "passes/converge/radix_sort.h"
#include "passes/converge/shape_pair_walk.h"
#include "passes/pattern/phase_timing.h"

namespace quorvel::passes::converge {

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

// Fork measures of a list of class anchors, one per distinct fork key: `at` holds a measure at
// each anchor that was measured, and `head` names, per anchor, the anchor measured for its key.
struct ForkMeasures {
  FilledVector<std::optional<ForkMeasure>> at;  // written at measured anchors only
  FilledVector<uint32_t> head;
  const std::optional<ForkMeasure>& of(size_t i) const { return at[head[i]]; }
};

// The fork measure of every class anchor `anchor_of(i)`, i < n, measured once per distinct fork
// key: keys are sorted by a hash of them, each run of one hash is split by full comparison, and
// the earliest anchor of each key is measured. A measure depends on the key alone, so which
// anchor of a key is measured does not show. The measuring runs in anchor order, where
// neighbouring anchors read the same classes.
template <class AnchorOf>
ForkMeasures measure_forks(size_t n, AnchorOf&& anchor_of, const CandidateInputs& in,
                           std::string_view phase) {
  const auto& profiles = in.profiles;
  // A key reads the second class's profile, then its text ids: both asked for ahead.
  constexpr size_t kKeyProfileAhead = 16, kKeyTextsAhead = 8;
  const FilledVector<ForkKey> keys = parallel_build<ForkKey>(
      n,
      [&](size_t i) {
        if (i + kKeyProfileAhead < n) {
          const ClassProfile& b = profiles[anchor_of(i + kKeyProfileAhead).class_b];
          __builtin_prefetch(&b.texts);
          __builtin_prefetch(&b.dialect);
        }
        if (i + kKeyTextsAhead < n) {
          const ClassAnchor x = anchor_of(i + kKeyTextsAhead);
          __builtin_prefetch(profiles[x.class_b].text_ids.data() + x.start_b + x.agreed);
        }
        return fork_key(anchor_of(i), saturate_u32(i), profiles);
      },
      256);
  FilledVector<HashedIndex> hashed = parallel_build<HashedIndex>(
      n,
      [&](size_t i) {
        return HashedIndex{fork_key_hash(keys[i]), saturate_u32(i)};
      },
      1024);
  sort_hashed(hashed);
  std::vector<uint64_t> hash_runs =
      key_run_starts(n, [&](size_t k) { return hashed[k].h != hashed[k - 1].h; });
  hash_runs.push_back(n);
  ForkMeasures out;
  out.head.resize(n);  // unwritten: every anchor's run writes it below
  parallel_each(
      hash_runs.size() - 1,
      [&](size_t r) {
        const uint64_t first = hash_runs[r], last = hash_runs[r + 1];
        if (last - first == 1) {
          out.head[hashed[first].index] = hashed[first].index;
          return;
        }
        thread_local std::vector<uint32_t> made;
        made.clear();
        for (uint64_t k = first; k < last; ++k) {
          const uint32_t i = hashed[k].index;
          size_t g = 0;
          while (g < made.size() && !same_fork(keys[made[g]], keys[i])) ++g;
          if (g == made.size()) made.push_back(i);
          out.head[i] = made[g];
        }
      },
      256);
  out.at.resize(n);  // unwritten: only the measured anchors' slots are written and read
  // A measure waits on a chain of reads of the second class, far from the last one read: its
  // profile, then the entries of its parted statement, then that statement's tokens. Each
  // link is asked for some anchors ahead of the one after it.
  constexpr size_t kProfileAhead = 12, kEntryAhead = 8, kTokensAhead = 4;
  auto measured = [&](size_t k) { return k < n && out.head[k] == k; };
  pattern::timed_phase(phase, [&] {
    parallel_each(
        n,
        [&](size_t i) {
          if (measured(i + kProfileAhead)) {
            const char* b =
                reinterpret_cast<const char*>(&profiles[anchor_of(i + kProfileAhead).class_b]);
            for (size_t k = 0; k < sizeof(ClassProfile); k += 64) __builtin_prefetch(b + k);
          }
          if (measured(i + kEntryAhead)) {
            const ClassAnchor x = anchor_of(i + kEntryAhead);
            const ClassProfile& b = profiles[x.class_b];
            const size_t pb = size_t(x.start_b) + x.agreed;
            __builtin_prefetch(b.tokens.data() + pb);
            __builtin_prefetch(b.tokens_clean.data() + pb);
          }
          if (measured(i + kTokensAhead)) {
            const ClassAnchor x = anchor_of(i + kTokensAhead);
            const ClassProfile& b = profiles[x.class_b];
            const size_t pb = size_t(x.start_b) + x.agreed;
            if (pb < b.tokens.size()) __builtin_prefetch(b.tokens[pb].data());
          }
          if (out.head[i] != i) return;
          ::new (static_cast<void*>(out.at.data() + i))
              std::optional<ForkMeasure>(measure_fork(anchor_of(i), profiles, in.weights));
        },
        16);
    return 0;
  });
  return out;
}

}  // namespace

// Every anchor of a definition pair comes from the two definitions' classes: for keys k < l the
// anchors of (k, l), in anchor order, are those of the ordered class pair (class of k, class of
// l), so each class pair is aligned, reduced to its best anchor and measured once, and the
// result is handed to every pair of its members.
AnchorRows anchor_rows(const CandidateInputs& in) {
  const auto& profiles = in.profiles;
  const auto& entries = in.subjects.entries;
  const size_t text_count = in.vocab.normalized_texts.size();
  const size_t classes = profiles.size();
  // Per class, where its statements' words start in the per-statement lists below.
  std::vector<uint64_t> window_base(classes + 1, 0);
  for (size_t c = 0; c < classes; ++c) window_base[c + 1] = window_base[c] + profiles[c].count();
  FilledVector<uint32_t> places(window_base.back());  // every statement's place is written
  const PostingLists lists = build_posting_lists(profiles, text_count, window_base, places);
  const std::vector<char> live = parallel_map<char>(
      text_count,
      [&](size_t t) -> char {
        uint64_t g = 0;
        for (uint32_t e = lists.offsets[t]; e < lists.offsets[t + 1]; ++e)
          g += profiles[lists.entries[e].class_id].members.size();
        return g >= 2 && g <= in.converge_cap;
      },
      1024);

  // Per first class, its anchors grouped by second class, each group in anchor order: posting
  // lists in id order, then the first class's entries, then the second's, in list order. Each
  // class walks its statements, and each statement the posting list of its text: per found
  // anchor, the order it takes among the class's anchors, and its alignment.
  struct Found {
    uint64_t class_text;  // second class << 32 | text
    uint64_t places;      // statement of the first class << 32 | entry of the second in the list
    Alignment al;
  };
  FilledVector<uint64_t> window_words(window_base.back());  // each class writes its own words
  // From the bases alone: the profile of a class met in a posting list is read only when aligned.
  auto windows_of = [&](size_t c) {
    return std::span<const uint64_t>(window_words.data() + window_base[c],
                                     window_base[c + 1] - window_base[c]);
  };
  // Per posting entry, what a lone anchor reads of it, and the last key of its class (0 for a
  // class without keys: (a, b) are aligned only where some key of a precedes some key of b):
  // read in list order beside the entries instead of from each entry's class, which the pairs
  // would reach far apart. Only entries of live texts are read, and written: each class writes
  // its own, reading its profile in order.
  FilledVector<AnchorSide> entry_sides(lists.entries.size());
  FilledVector<uint32_t> entry_last(lists.entries.size());
  parallel_each(
      classes,
      [&](size_t c) {
        const ClassProfile& p = profiles[c];
        skeleton_windows(p, std::span<uint64_t>(window_words.data() + window_base[c], p.count()));
        const uint32_t last = p.members.empty() ? 0u : p.members.back();
        const uint32_t* place = places.data() + window_base[c];
        for (size_t s = 0; s < p.normalized_ids.size(); ++s) {
          if (!live[p.normalized_ids[s]]) continue;
          // At the position its posting entry holds, which is kept to 16 bits.
          ::new (static_cast<void*>(entry_sides.data() + place[s]))
              AnchorSide(anchor_side(p, windows_of(c), saturate_u16(s)));
          entry_last[place[s]] = last;
        }
      },
      64);
  places = {};
  std::vector<std::vector<ClassAnchorOf>> class_found(classes);
  std::vector<std::vector<AnchorGroup>> class_groups(classes);
  pattern::timed_phase("      cv:anchors", [&] {
    parallel_each(
        classes,
        [&](size_t ca) {
          const ClassProfile& a = profiles[ca];
          if (a.members.empty()) return;
          const auto& ids = a.normalized_ids;
          const uint32_t first_key = a.members.front();
          uint64_t bound = 0;
          for (uint32_t t : ids) {
            if (live[t]) bound += lists.offsets[t + 1] - lists.offsets[t];
          }
          if (bound == 0) return;
          // The last alignment of each diagonal of each second class met, in an open table:
          // anchors of one diagonal come in increasing statement order, so an anchor inside
          // the run of an earlier one may take its alignment (see align_on_diagonal).
          thread_local std::vector<uint64_t> diagonal_keys;
          thread_local std::vector<DiagonalRun> diagonal_runs;
          constexpr uint64_t kFree = ~uint64_t{0};
          unsigned bits = 4;
          while ((uint64_t{1} << bits) < 2 * bound) ++bits;
          const size_t slots = size_t{1} << bits;
          diagonal_keys.assign(slots, kFree);
          if (diagonal_runs.size() < slots) diagonal_runs.resize(slots);
          auto run_of = [&](uint64_t key) -> DiagonalRun& {
            size_t h = size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
            while (diagonal_keys[h] != key) {
              if (diagonal_keys[h] == kFree) {
                diagonal_keys[h] = key;
                diagonal_runs[h] = DiagonalRun{};
                break;
              }
              h = (h + 1) & (slots - 1);
            }
            return diagonal_runs[h];
          };
          thread_local std::vector<Found> found;
          found.clear();
          const std::span<const uint64_t> windows_a = windows_of(ca);
          // The pairs to anchor, statements in order and each one's list in order, gathered
          // first: walked as one list, a pair's reads of the second class are asked for some
          // pairs ahead, across statements.
          struct Visit {
            uint32_t s, e;  // statement of the first class, posting entry of the second
          };
          thread_local std::vector<Visit> visits;
          thread_local std::vector<AnchorSide> sides_a;  // written for live statements
          visits.clear();
          if (sides_a.size() < ids.size()) sides_a.resize(ids.size());
          for (size_t s = 0; s < ids.size(); ++s) {
            const uint32_t t = ids[s];
            if (!live[t]) continue;
            // The place the posting list gives this statement.
            sides_a[s] = anchor_side(a, windows_a, saturate_u16(s));
            for (uint32_t e = lists.offsets[t]; e < lists.offsets[t + 1]; ++e) {
              if (first_key < entry_last[e]) visits.push_back(Visit{uint32_t(s), e});
            }
          }
          // An alignment waits on the second class's profile, then on the entries at its
          // statement; a lone anchor on the second statement's tokens.
          constexpr size_t kProfileAhead = 8, kEntryAhead = 4;
          for (size_t v = 0; v < visits.size(); ++v) {
            if (v + kProfileAhead < visits.size()) {
              const Visit& w = visits[v + kProfileAhead];
              const AnchorSide& side_b = entry_sides[w.e];
              if (neighbours_may_meet(sides_a[w.s], side_b)) {
                const char* b =
                    reinterpret_cast<const char*>(&profiles[lists.entries[w.e].class_id]);
                for (size_t k = 0; k < 192; k += 64) __builtin_prefetch(b + k);
              } else {
                __builtin_prefetch(side_b.tokens);
              }
            }
            if (v + kEntryAhead < visits.size()) {
              const Visit& w = visits[v + kEntryAhead];
              if (neighbours_may_meet(sides_a[w.s], entry_sides[w.e])) {
                const PostingEntry& x = lists.entries[w.e];
                const ClassProfile& b = profiles[x.class_id];
                __builtin_prefetch(b.tokens.data() + x.pos);
                __builtin_prefetch(b.depths.data() + x.pos);
                __builtin_prefetch(b.skeleton_hashes.data() + x.pos);
                __builtin_prefetch(&window_base[x.class_id]);
              }
            }
            const size_t s = visits[v].s, e = visits[v].e;
            const uint32_t t = ids[s];
            const uint16_t i = saturate_u16(s);
            const PostingEntry* first = lists.entries.data() + lists.offsets[t];
            const PostingEntry* f = lists.entries.data() + e;
            const AnchorSide& side_a = sides_a[s];
            const AnchorSide& side_b = entry_sides[e];
            if (const std::optional<Alignment> lone = lone_anchor(side_a, side_b, i, f->pos)) {
              // Statements that are not equivalent anchor nothing, as below.
              if (lone->found == 1) {
                found.push_back(Found{uint64_t(f->class_id) << 32 | t,
                                      uint64_t(s) << 32 | uint64_t(f - first), *lone});
              }
              continue;
            }
            const uint64_t key =
                uint64_t(f->class_id) << 32 | uint32_t(int32_t(i) - int32_t(f->pos) + 0x10000);
            const SkeletonWindows windows{windows_a, windows_of(f->class_id)};
            const Alignment al =
                align_on_diagonal(a, profiles[f->class_id], windows, i, f->pos, run_of(key));
            if (al.found != 1) continue;
            found.push_back(Found{uint64_t(f->class_id) << 32 | t,
                                  uint64_t(s) << 32 | uint64_t(f - first), al});
          }
          std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
            return x.class_text != y.class_text ? x.class_text < y.class_text : x.places < y.places;
          });
          // Within a group a start pair counts once, its first anchor standing for it.
          const size_t n = found.size();
          std::vector<ClassAnchorOf>& kept = class_found[ca];
          std::vector<AnchorGroup>& out = class_groups[ca];
          kept.reserve(n);
          thread_local std::vector<uint32_t> seen;
          constexpr size_t kListedStarts = 24;
          auto starts_of = [&](size_t k) {
            return uint32_t(std::min(found[k].al.start_a, found[k].al.start_b)) << 16 |
                   std::max(found[k].al.start_a, found[k].al.start_b);
          };
          auto keep = [&](size_t k) {
            const Alignment& al = found[k].al;
            kept.push_back(ClassAnchorOf{uint32_t(found[k].class_text >> 32), al.start_a,
                                         al.start_b, al.agreed, al.parted_a, al.parted_b,
                                         al.again});
          };
          for (size_t i = 0; i < n;) {
            const uint32_t class_b = uint32_t(found[i].class_text >> 32);
            size_t j = i;
            while (j < n && uint32_t(found[j].class_text >> 32) == class_b) ++j;
            AnchorGroup g{uint32_t(ca), class_b, kept.size(), 0, 0};
            if (j - i <= kListedStarts) {
              seen.clear();
              for (size_t k = i; k < j; ++k) {
                const uint32_t starts = starts_of(k);
                if (std::find(seen.begin(), seen.end(), starts) != seen.end()) continue;
                seen.push_back(starts);
                keep(k);
              }
            } else {
              // Near-identical classes meet around many anchors: the first of each start pair
              // is found by sorting the pairs with their places instead of searching a list.
              thread_local std::vector<uint64_t> placed;
              placed.clear();
              for (size_t k = i; k < j; ++k) {
                placed.push_back(uint64_t(starts_of(k)) << 32 | (k - i));
              }
              std::sort(placed.begin(), placed.end());
              thread_local std::vector<char> first_of_starts;
              first_of_starts.assign(j - i, 0);
              for (size_t r = 0; r < placed.size(); ++r) {
                if (r == 0 || placed[r] >> 32 != placed[r - 1] >> 32) {
                  first_of_starts[uint32_t(placed[r])] = 1;
                }
              }
              for (size_t k = i; k < j; ++k) {
                if (first_of_starts[k - i]) keep(k);
              }
            }
            g.end = kept.size();
            g.first = g.begin;
            for (uint64_t k = g.begin + 1; k < g.end; ++k) {
              if (kept[k].agreed > kept[g.first].agreed) g.first = k;
            }
            out.push_back(g);
            i = j;
          }
        },
        4);
    return 0;
  });

  // All anchors in one list and all groups in another, classes in order.
  std::vector<uint64_t> class_base(classes + 1, 0);
  std::vector<uint64_t> group_base(classes + 1, 0);
  for (size_t c = 0; c < classes; ++c) {
    class_base[c + 1] = class_base[c] + class_found[c].size();
    group_base[c + 1] = group_base[c] + class_groups[c].size();
  }
  FilledVector<ClassAnchorOf> anchors(class_base.back());  // each class copies in its part
  FilledVector<AnchorGroup> groups(group_base.back());
  parallel_each(
      classes,
      [&](size_t c) {
        std::copy(class_found[c].begin(), class_found[c].end(), anchors.begin() + class_base[c]);
        class_found[c] = std::vector<ClassAnchorOf>();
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
  class_found = {};
  class_groups = {};
  entry_sides = {};
  window_words = {};
  if (groups.empty()) {
    AnchorRows none;
    none.cells.starts.assign(entries.size() + 1, 0);
    return none;
  }

  // The best anchor of a group is its longest measured one, the earliest of equals. Its first
  // candidate is measured first; only where that one is unmeasured are the others measured.
  const ForkMeasures first_measures = measure_forks(
      groups.size(), [&](size_t g) { return class_anchor(groups[g], anchors[groups[g].first]); },
      in, "      cv:forks");
  // The groups whose first candidate is unmeasured and has others, ascending.
  const std::vector<uint64_t> retry = parallel_filter_map<uint64_t>(
      groups.size(),
      [&](size_t g) -> std::optional<uint64_t> {
        if (!first_measures.of(g) && groups[g].end - groups[g].begin > 1) return g;
        return std::nullopt;
      },
      4096);
  std::vector<uint64_t> retry_base(retry.size() + 1, 0);
  for (size_t r = 0; r < retry.size(); ++r) {
    const AnchorGroup& g = groups[retry[r]];
    retry_base[r + 1] = retry_base[r] + (g.end - g.begin - 1);
  }
  FilledVector<ClassAnchor> others(retry_base.back());  // every slot written below
  parallel_each(
      retry.size(),
      [&](size_t r) {
        const AnchorGroup& g = groups[retry[r]];
        uint64_t o = retry_base[r];
        for (uint64_t k = g.begin; k < g.end; ++k) {
          if (k != g.first)
            ::new (static_cast<void*>(others.data() + o++))
                ClassAnchor(class_anchor(g, anchors[k]));
        }
      },
      256);
  const ForkMeasures other_measures = measure_forks(
      others.size(), [&](size_t o) -> const ClassAnchor& { return others[o]; }, in,
      "      cv:forks-rest");

  // Per group, its part with the first class as lo's side; fork tag 2 where it has no measured
  // anchor.
  AnchorRows out;
  out.parts = parallel_build<AnchorPart>(
      groups.size(),
      [&](size_t gi) {
        const AnchorGroup& g = groups[gi];
        uint64_t best = g.first;
        const std::optional<ForkMeasure>* measure = &first_measures.of(gi);
        if (!*measure) {
          auto at = std::lower_bound(retry.begin(), retry.end(), uint64_t(gi));
          if (at == retry.end() || *at != gi) return AnchorPart{};
          uint64_t o = retry_base[at - retry.begin()];
          best = g.end;
          for (uint64_t k = g.begin; k < g.end; ++k) {
            if (k == g.first) continue;
            const std::optional<ForkMeasure>& m = other_measures.of(o++);
            if (m && (best == g.end || anchors[k].agreed > anchors[best].agreed)) {
              best = k;
              measure = &m;
            }
          }
          if (best == g.end) return AnchorPart{};
        }
        const ClassAnchor x = class_anchor(g, anchors[best]);
        const ForkSummary s = fork_summary(x, *measure, profiles, true);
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
        return p;
      },
      256);

  // Every key takes, from each group of its class, the members of the second class after it:
  // counted per key, then written straight to the key's row and ordered there.
  // Per group with a part, the members of its second class; a lone member is held in place.
  // Read once per group in group order, with the profiles asked for ahead, they are then read
  // beside the groups by both passes below instead of from each second class's profile.
  struct Partners {
    const uint32_t* data = nullptr;
    uint32_t size = 0, only = 0;
  };
  constexpr size_t kPartnersAhead = 8;
  const FilledVector<Partners> partners = parallel_build<Partners>(
      groups.size(),
      [&](size_t gi) {
        if (gi + kPartnersAhead < groups.size())
          __builtin_prefetch(&profiles[groups[gi + kPartnersAhead].class_b].members);
        if (out.parts[gi].fork_tag == 2) return Partners{};
        const auto& mb = profiles[groups[gi].class_b].members;
        return Partners{mb.data(), saturate_u32(mb.size()), mb.size() == 1 ? mb[0] : 0u};
      },
      1024);
  auto for_each_partner_list = [&](size_t lo, auto&& take) {
    const uint32_t ca = entries[lo].class_id;
    for (uint64_t gi = group_base[ca]; gi < group_base[ca + 1]; ++gi) {
      const Partners& p = partners[gi];
      if (p.size == 0) continue;
      const uint32_t* first = p.size == 1 ? &p.only : p.data;
      const uint32_t* last = first + p.size;
      take(gi, std::upper_bound(first, last, uint32_t(lo)), last);
    }
  };
  out.cells = fill_indexed_rows<uint64_t>(
      entries.size(),
      [&](size_t lo) {
        uint64_t n = 0;
        for_each_partner_list(lo, [&](uint64_t, auto first, auto last) { n += last - first; });
        return n;
      },
      [&](size_t lo, uint64_t* row) {
        uint64_t* at = row;
        for_each_partner_list(lo, [&](uint64_t gi, auto first, auto last) {
          for (auto it = first; it != last; ++it) *at++ = uint64_t(*it) << 32 | gi;
        });
        // One group per second class, so no two cells of a row share hi. Each group's cells
        // come in hi order, so a row of one group, or of groups that do not interleave, is
        // already in order.
        if (!std::is_sorted(row, at)) std::sort(row, at);
      },
      256, 64);
  return out;
}

FilledVector<AnchorPairRecord> anchor_route(const CandidateInputs& in) {
  const AnchorRows rows = anchor_rows(in);
  const auto& starts = rows.cells.starts;
  return fill_rows<AnchorPairRecord>(
      starts.size() - 1, [&](size_t lo) { return starts[lo + 1] - starts[lo]; },
      [&](size_t lo, AnchorPairRecord* row) {
        for (uint64_t k = starts[lo]; k < starts[lo + 1]; ++k) {
          const uint64_t cell = rows.cells.items[k];
          std::construct_at(row++, AnchorPairRecord{uint32_t(lo), uint32_t(cell >> 32),
                                                    rows.parts[uint32_t(cell)]});
        }
      },
      1024, 256);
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
  // Each subject's members, ascending, in one list with a start per subject: counted, then
  // written, rather than grown one list per subject.
  std::vector<uint64_t> starts(subjects.texts.size() + 1, 0);
  for (const DefEntry& e : subjects.entries) {
    for (uint32_t s : subjects.groups[e.group].subjects) ++starts[size_t(s) + 1];
  }
  for (size_t s = 0; s + 1 < starts.size(); ++s) starts[s + 1] += starts[s];
  std::vector<uint32_t> member_list(starts.back());
  {
    std::vector<uint64_t> fill(starts.begin(), starts.end() - 1);
    for (size_t e = 0; e < subjects.entries.size(); ++e) {
      for (uint32_t s : subjects.groups[subjects.entries[e].group].subjects) {
        member_list[fill[s]++] = saturate_u32(e);
      }
    }
  }
  auto members = [&](uint32_t s) {
    return std::span<const uint32_t>(member_list.data() + starts[s], starts[s + 1] - starts[s]);
  };
  // Every pair of every subject within the cap, tagged with the subject's rank in the order;
  // sorted by pair, then rank, the first of each pair is its heaviest subject.
  const std::vector<uint32_t> order = subject_order(subjects, in.weights);
  struct RankedPair {
    uint64_t key;  // lo << 32 | hi
    uint32_t rank;
  };
  // Each subject's pairs counted, then written straight to their place in rank order.
  auto members_within_cap = [&](size_t r) -> std::span<const uint32_t> {
    const std::span<const uint32_t> m = members(order[r]);
    return m.size() < 2 || m.size() > in.converge_cap ? std::span<const uint32_t>() : m;
  };
  FilledVector<RankedPair> ranked = fill_rows<RankedPair>(
      order.size(),
      [&](size_t r) -> uint64_t {
        const std::span<const uint32_t> m = members_within_cap(r);
        return m.empty() ? 0 : m.size() * (m.size() - 1) / 2;
      },
      [&](size_t r, RankedPair* at) {
        const std::span<const uint32_t> m = members_within_cap(r);
        for (size_t i = 0; i < m.size(); ++i) {
          for (size_t j = i + 1; j < m.size(); ++j) {
            const uint32_t lo = std::min(m[i], m[j]), hi = std::max(m[i], m[j]);
            *at++ = RankedPair{uint64_t(lo) << 32 | hi, saturate_u32(r)};
          }
        }
      },
      64, 16);
  // Made in rank order: ordered by (lo, hi), keeping order, they are in (lo, hi, rank) order.
  // Key positions are below the number of entries, so the pair fits one number below its square.
  const uint64_t key_count = subjects.entries.size();
  radix_sort_stable(std::span<RankedPair>(ranked.data(), ranked.size()), [&](const RankedPair& p) {
    return (p.key >> 32) * key_count + uint32_t(p.key);
  });
  std::vector<uint64_t> firsts =
      key_run_starts(ranked.size(), [&](size_t k) { return ranked[k].key != ranked[k - 1].key; });
  return parallel_map<SubjectPair>(
      firsts.size(),
      [&](size_t f) {
        const RankedPair& p = ranked[firsts[f]];
        const uint32_t s = order[p.rank];
        return SubjectPair{s, saturate_u32(members(s).size()), uint32_t(p.key >> 32),
                           uint32_t(p.key)};
      },
      1024);
}

std::vector<SubjectRouteRecord> subject_route(const CandidateInputs& in) {
  const auto& entries = in.subjects.entries;
  const auto& profiles = in.profiles;
  const std::vector<SubjectPair> pairs = subject_pairs(in);
  if (pairs.empty()) return {};
  // The pairs sorted by class pair give the distinct class pairs in (first, second) order and
  // each pair's place among them, so no pair searches the list.
  struct KeyedPair {
    uint64_t key;  // first class * class count + second class
    uint32_t i;
  };
  const uint64_t class_count = profiles.size();
  FilledVector<KeyedPair> keyed = parallel_build<KeyedPair>(
      pairs.size(),
      [&](size_t i) {
        return KeyedPair{
            uint64_t(entries[pairs[i].lo].class_id) * class_count + entries[pairs[i].hi].class_id,
            saturate_u32(i)};
      },
      1024);
  radix_sort_stable(std::span<KeyedPair>(keyed.data(), keyed.size()),
                    [](const KeyedPair& k) { return k.key; });
  std::vector<uint64_t> class_runs =
      key_run_starts(keyed.size(), [&](size_t k) { return keyed[k].key != keyed[k - 1].key; });
  class_runs.push_back(keyed.size());
  using ClassPair = std::pair<uint32_t, uint32_t>;
  const size_t class_pair_count = class_runs.size() - 1;
  std::vector<ClassPair> class_pairs(class_pair_count);
  FilledVector<uint32_t> place(pairs.size());
  parallel_each(
      class_pair_count,
      [&](size_t r) {
        const uint64_t key = keyed[class_runs[r]].key;
        class_pairs[r] = ClassPair{uint32_t(key / class_count), uint32_t(key % class_count)};
        for (uint64_t k = class_runs[r]; k < class_runs[r + 1]; ++k)
          place[keyed[k].i] = uint32_t(r);
      },
      1024);
  keyed = {};

  // A shape pair as two numbers compared in turn: the two text ids, then the flag above the
  // position. They order as the shape pairs do, then by position.
  struct PlacedShape {
    uint64_t texts, rest;
    bool same_pair(const PlacedShape& o) const {
      return texts == o.texts && rest >> 63 == o.rest >> 63;
    }
    uint64_t pos() const { return rest & ~(uint64_t{1} << 63); }
  };
  // Every class pair's shape pairs, gathered per fixed run of class pairs with positions within
  // the run, then laid end to end. A class pair's pairs may come in any order: only the heaviest
  // of them is read. The second classes lie anywhere, and the walk would mostly wait for their
  // records and lists: a second class's record is fetched some pairs ahead, its shapes a few
  // pairs later.
  constexpr size_t kRun = 1024, kRecordAhead = 12, kListAhead = 6;
  const size_t run_count = (class_pair_count + kRun - 1) / kRun;
  std::vector<std::vector<PlacedShape>> run_shapes(run_count);
  std::vector<uint64_t> shape_offsets(class_pair_count + 1, 0);
  parallel_each(run_count, [&](size_t r) {
    ShapePairWalk walk;
    std::vector<PlacedShape>& made = run_shapes[r];
    const size_t end = std::min(class_pair_count, (r + 1) * kRun);
    for (size_t i = r * kRun; i < end; ++i) {
      if (i + kRecordAhead < end) {
        const ClassProfile& p = profiles[class_pairs[i + kRecordAhead].second];
        __builtin_prefetch(&p.distinct_shape_ids);
        __builtin_prefetch(&p.shape_positions);
        __builtin_prefetch(&p.text_ids);
      }
      if (i + kListAhead < end) {
        const ClassProfile& p = profiles[class_pairs[i + kListAhead].second];
        __builtin_prefetch(p.distinct_shape_ids.data());
        __builtin_prefetch(p.shape_positions.data());
        __builtin_prefetch(p.text_ids.data());
        __builtin_prefetch(p.text_ids.data() + 16);
      }
      const size_t before = made.size();
      walk.each(profiles[class_pairs[i].first], profiles[class_pairs[i].second],
                [&](const ShapePair& sp) {
                  made.push_back(PlacedShape{uint64_t(sp.text_f) << 32 | sp.text_g,
                                             uint64_t(sp.dialect) << 63 | made.size()});
                });
      shape_offsets[i + 1] = made.size() - before;
    }
  });
  for (size_t i = 0; i < class_pair_count; ++i) shape_offsets[i + 1] += shape_offsets[i];
  FilledVector<PlacedShape> placed(shape_offsets.back());
  parallel_each(run_count, [&](size_t r) {
    const uint64_t base = shape_offsets[r * kRun];
    PlacedShape* const out = placed.data() + base;
    const std::vector<PlacedShape>& made = run_shapes[r];
    for (size_t k = 0; k < made.size(); ++k) {
      out[k] = PlacedShape{made[k].texts, made[k].rest + base};
    }
    run_shapes[r] = {};
  });
  // Written in position order and kept in it among equals, they end in (texts, flag, position)
  // order. Text ids are below the text count, so the two ids and the flag fit one number below
  // twice its square.
  const uint64_t text_count = in.vocab.stmt_texts.strings.size();
  radix_sort_stable(
      std::span<PlacedShape>(placed.data(), placed.size()), [&](const PlacedShape& p) {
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
  // dialect: where both texts stand in statements of that dialect, their terms' tokens are
  // those, already at hand; otherwise the texts are tokenized. The runs come in text order, so
  // the first texts' tokens are read in the order they lie.
  const std::vector<double> shape_weights = parallel_map<double>(
      shape_runs.size() - 1,
      [&](size_t r) {
        const PlacedShape& p = placed[shape_runs[r]];
        const ShapePair sp{uint32_t(p.texts >> 32), uint32_t(p.texts), p.rest >> 63 != 0};
        const std::optional<uint32_t> term_f = in.vocab.term_of(sp.text_f, sp.dialect);
        const std::optional<uint32_t> term_g = in.vocab.term_of(sp.text_g, sp.dialect);
        if (term_f && term_g) {
          const auto ta = in.vocab.tokens_of_term(*term_f), tb = in.vocab.tokens_of_term(*term_g);
          if (!has_name(ta) && !has_name(tb)) return 0.0;
          return name_overlap_weight(ta, tb, in.weights);
        }
        return shape_pair_weight(sp, in.vocab.stmt_texts.strings, in.weights);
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
  // The pairs come in (lo, hi) order and the filter keeps it: the records need no sort.
  std::vector<SubjectRouteRecord> out = parallel_filter_map<SubjectRouteRecord>(
      pairs.size(),
      [&](size_t i) -> std::optional<SubjectRouteRecord> {
        const SubjectPair& p = pairs[i];
        const double v = values[place[i]];
        if (!(v > 0)) return std::nullopt;
        return SubjectRouteRecord{p.lo, p.hi, SubjectPart{v, p.subject, p.audience}};
      },
      1024);
  return out;
}

namespace {

// Merges the anchor cells of one lo with its subject records, both ordered by hi, into `out`
// when it is given, else only counts.
size_t merge_row(uint32_t lo, std::span<const uint64_t> cells, std::span<const AnchorPart> parts,
                 std::span<const SubjectRouteRecord> subjects, PairCandidate* out) {
  size_t i = 0, j = 0, made = 0;
  while (i < cells.size() || j < subjects.size()) {
    const uint32_t hi_a = i < cells.size() ? uint32_t(cells[i] >> 32) : 0;
    const bool take_anchor = j == subjects.size() || (i < cells.size() && hi_a <= subjects[j].hi);
    const bool take_subject = i == cells.size() || (j < subjects.size() && subjects[j].hi <= hi_a);
    if (out) {
      PairCandidate c;
      c.lo = lo;
      if (take_anchor) {
        c.anchor = parts[uint32_t(cells[i])];
        c.hi = hi_a;
      }
      if (take_subject) {
        c.has_subject = true;
        c.subject = subjects[j].part;
        c.hi = subjects[j].hi;
      }
      std::construct_at(out + made, c);
    }
    i += take_anchor;
    j += take_subject;
    ++made;
  }
  return made;
}

}  // namespace

// Both routes give their pairs per lo in hi order: each lo's row is merged on its own, counted
// first, then written at its place.
FilledVector<PairCandidate> merge_routes(const AnchorRows& anchors,
                                         std::span<const SubjectRouteRecord> subjects) {
  const auto& starts = anchors.cells.starts;
  const size_t anchor_rows = starts.empty() ? 0 : starts.size() - 1;
  const size_t n = std::max<size_t>(anchor_rows, subjects.empty() ? 0 : subjects.back().lo + 1);
  std::vector<uint64_t> subject_starts(n + 1);
  parallel_each(
      n + 1,
      [&](size_t lo) {
        subject_starts[lo] =
            std::lower_bound(subjects.begin(), subjects.end(), lo,
                             [](const SubjectRouteRecord& r, size_t v) { return r.lo < v; }) -
            subjects.begin();
      },
      1024);
  auto row = [&](size_t lo, PairCandidate* out) {
    const std::span<const uint64_t> cells =
        lo < anchor_rows ? std::span<const uint64_t>(anchors.cells.items.data() + starts[lo],
                                                     starts[lo + 1] - starts[lo])
                         : std::span<const uint64_t>();
    return merge_row(
        uint32_t(lo), cells, anchors.parts,
        subjects.subspan(subject_starts[lo], subject_starts[lo + 1] - subject_starts[lo]), out);
  };
  return fill_rows<PairCandidate>(
      n, [&](size_t lo) { return row(lo, nullptr); },
      [&](size_t lo, PairCandidate* out) { row(lo, out); }, 256, 64);
}

FilledVector<PairCandidate> merge_routes(std::span<const AnchorPairRecord> anchors,
                                         std::span<const SubjectRouteRecord> subjects) {
  AnchorRows rows;
  const size_t n = anchors.empty() ? 0 : anchors.back().lo + 1;
  rows.cells.starts.assign(n + 1, 0);
  for (const AnchorPairRecord& r : anchors) ++rows.cells.starts[r.lo + 1];
  for (size_t lo = 0; lo < n; ++lo) rows.cells.starts[lo + 1] += rows.cells.starts[lo];
  for (size_t k = 0; k < anchors.size(); ++k) {
    rows.parts.push_back(anchors[k].anchor);
    rows.cells.items.push_back(uint64_t(anchors[k].hi) << 32 | k);
  }
  return merge_routes(rows, subjects);
}

FilledVector<PairCandidate> collect_pair_candidates(const CandidateInputs& in) {
  // The routes only read their inputs, and each has steps on one thread: run side by side.
  AnchorRows anchors;
  std::vector<SubjectRouteRecord> subjects;
  tbb::parallel_invoke(
      [&] {
        anchors = pattern::timed_phase("    cv:anchor-route", [&] { return anchor_rows(in); });
      },
      [&] {
        subjects = pattern::timed_phase("    cv:subject-route", [&] { return subject_route(in); });
      });
  return merge_routes(anchors, subjects);
}

}  // namespace quorvel::passes::converge

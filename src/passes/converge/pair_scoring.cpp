#include "passes/converge/pair_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "passes/converge/ordered_concat.h"
#include "passes/converge/parallel.h"
#include "passes/converge/sorted_lists.h"

namespace quorvel::passes::converge {

namespace {

// Fills `counts` as class_term_counts does, by one walk over two id-ordered lists; returns how
// many ids of `x` the class has.
size_t class_term_counts_into(const ClassProfile& p, std::span<const uint32_t> x,
                              std::vector<uint32_t>& counts) {
  counts.assign(p.shape_counts.begin(), p.shape_counts.end());
  const auto& by_id = p.shape_index_by_normalized;
  size_t shared = 0;
  for (size_t i = 0, j = 0; i < by_id.size() && j < x.size();) {
    if (by_id[i].first < x[j]) {
      ++i;
    } else if (x[j] < by_id[i].first) {
      ++j;
    } else {
      shared += i == 0 || by_id[i - 1].first != by_id[i].first;
      --counts[by_id[i].second];  // several statements may share the id: keep j
      ++i;
    }
  }
  return shared;
}

}  // namespace

std::vector<uint32_t> class_term_counts(const ClassProfile& p, std::span<const uint32_t> x) {
  std::vector<uint32_t> counts;
  class_term_counts_into(p, x, counts);
  return counts;
}

namespace {

// The weights of a profile's distinct shapes: its own list, or for a profile made without one,
// read from the table into this thread's scratch list `side` (0 or 1).
std::span<const double> shape_weights_of(const ClassProfile& p, const ConvergeWeights& w,
                                         size_t side) {
  if (p.shape_weights.size() == p.distinct_shape_ids.size()) return p.shape_weights;
  thread_local std::vector<double> scratches[2];
  std::vector<double>& scratch = scratches[side];
  scratch.resize(p.distinct_shape_ids.size());
  for (size_t i = 0; i < scratch.size(); ++i) scratch[i] = w.shape_weights[p.distinct_shape_ids[i]];
  return scratch;
}

// `v` when `keep`, else +0.0, without a branch.
inline double kept_or_zero(bool keep, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= -uint64_t(keep);
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The overlap of two classes from, per distinct shape of each, its statements whose normalized
// text the other class lacks (`ca`, `cb`), and the number of normalized texts they share.
ClassPairOverlap overlap_of_counts(const ClassProfile& a, const ClassProfile& b,
                                   std::span<const uint32_t> ca, std::span<const uint32_t> cb,
                                   size_t both, const ConvergeWeights& w) {
  const CountLogs& log1 = count_logs();
  const std::span<const double> wa = shape_weights_of(a, w, 0);
  const std::span<const double> wb = shape_weights_of(b, w, 1);
  double t = 0.0, s = 0.0;
  const auto& da = a.distinct_shape_ids;
  const auto& db = b.distinct_shape_ids;
  // Both lists walked side by side until one ends, then the rest of the other: the masses are
  // added in the one merged order either way. Which list steps is a coin toss to the branch
  // predictor, so every step works out all three terms and adds those that count, the others
  // as +0.0: the sums start at +0.0, never become -0.0, and adding +0.0 leaves them as they are.
  const size_t na_shapes = da.size(), nb_shapes = db.size();
  size_t i = 0, j = 0;
  while (i < na_shapes && j < nb_shapes) {
    const uint32_t x = da[i], y = db[j];
    const uint32_t ci = ca[i], cj = cb[j];
    const bool step_a = x <= y, step_b = y <= x;
    const bool in_a = step_a && ci > 0, in_b = step_b && cj > 0;
    t += kept_or_zero(in_a, log1(ci) * wa[i]);
    t += kept_or_zero(in_b, log1(cj) * wb[j]);
    s += kept_or_zero(in_a && in_b, wa[i] * 2.0 * log1(std::min(ci, cj)));
    i += step_a;
    j += step_b;
  }
  for (; i < na_shapes; ++i) {
    if (ca[i] > 0) t += log1(ca[i]) * wa[i];
  }
  for (; j < nb_shapes; ++j) {
    if (cb[j] > 0) t += log1(cb[j]) * wb[j];
  }
  ClassPairOverlap o;
  o.shape = t > 0 ? s * (s / t) : 0.0;
  const auto& na = a.distinct_normalized_ids;
  const auto& nb = b.distinct_normalized_ids;
  const size_t uni = na.size() + nb.size() - both;
  o.jaccard = uni > 0 ? double(both) / double(uni) : 0.0;
  return o;
}

// The overlaps of a run of class pairs that mostly share their first class. The first class's
// normalized texts are marked in a bit table once, and each second class's statements are looked
// up in it: no walk over the first class per pair, and no counts copied for the many pairs that
// share no text. Gives the counts class_term_counts gives.
class OverlapRun {
 public:
  // The bit table is the thread's own, kept clear between runs: a run clears what it marked.
  OverlapRun() : marks_(thread_marks()) {}
  ~OverlapRun() { unmark(); }
  OverlapRun(const OverlapRun&) = delete;
  OverlapRun& operator=(const OverlapRun&) = delete;

  // Kept out of line: inlined into the pool's loop it runs slower.
  [[gnu::noinline]] ClassPairOverlap overlap(const ClassProfile& a, const ClassProfile& b,
                                             const ConvergeWeights& w) {
    if (&a != marked_) {
      unmark();
      const auto& ids = a.distinct_normalized_ids;  // ascending
      if (!ids.empty() && marks_.size() <= ids.back() >> 6) marks_.resize((ids.back() >> 6) + 1, 0);
      for (uint32_t id : a.distinct_normalized_ids) marks_[id >> 6] |= uint64_t{1} << (id & 63);
      marked_ = &a;
    }
    // b's statements whose text a has, in id order: their shape positions and the shared ids.
    shared_.clear();
    b_drops_.clear();
    // The table read through locals: the lists written below might otherwise be taken to
    // change it.
    const uint64_t* const marks = marks_.data();
    const size_t mark_words = marks_.size();
    for (const auto& [id, shape] : b.shape_index_by_normalized) {
      if (id >> 6 >= mark_words || !(marks[id >> 6] >> (id & 63) & 1)) continue;
      b_drops_.push_back(shape);
      if (shared_.empty() || shared_.back() != id) shared_.push_back(id);
    }
    if (shared_.empty()) return overlap_of_counts(a, b, a.shape_counts, b.shape_counts, 0, w);
    cb_.assign(b.shape_counts.begin(), b.shape_counts.end());
    for (uint16_t shape : b_drops_) --cb_[shape];
    ca_.assign(a.shape_counts.begin(), a.shape_counts.end());
    const auto& by_id = a.shape_index_by_normalized;
    auto at = by_id.begin();
    for (uint32_t id : shared_) {
      at = std::lower_bound(
          at, by_id.end(), id,
          [](const std::pair<uint32_t, uint16_t>& e, uint32_t v) { return e.first < v; });
      for (; at != by_id.end() && at->first == id; ++at) --ca_[at->second];
    }
    return overlap_of_counts(a, b, ca_, cb_, shared_.size(), w);
  }

 private:
  static std::vector<uint64_t>& thread_marks() {
    thread_local std::vector<uint64_t> marks;
    return marks;
  }
  void unmark() {
    if (!marked_) return;
    for (uint32_t id : marked_->distinct_normalized_ids) marks_[id >> 6] = 0;
    marked_ = nullptr;
  }

  std::vector<uint64_t>& marks_;
  const ClassProfile* marked_ = nullptr;
  std::vector<uint32_t> shared_, ca_, cb_;
  std::vector<uint16_t> b_drops_;
};

// The parts of a profile record the overlap reads, and then the lists they point to.
void prefetch_overlap_record(const ClassProfile& p) {
  __builtin_prefetch(&p.distinct_normalized_ids);
  __builtin_prefetch(&p.shape_counts);
  __builtin_prefetch(&p.shape_weights);
  __builtin_prefetch(&p.shape_index_by_normalized);
}
void prefetch_overlap_lists(const ClassProfile& p) {
  // The first lines of each list, and the next of the two longer ones: most classes are short.
  const char* by_id = reinterpret_cast<const char*>(p.shape_index_by_normalized.data());
  const char* weights = reinterpret_cast<const char*>(p.shape_weights.data());
  __builtin_prefetch(by_id);
  __builtin_prefetch(by_id + 64);
  __builtin_prefetch(p.distinct_shape_ids.data());
  __builtin_prefetch(p.shape_counts.data());
  __builtin_prefetch(weights);
  __builtin_prefetch(weights + 64);
}

}  // namespace

FilledVector<ClassPairOverlap> class_pair_overlaps(std::span<const uint64_t> class_pairs,
                                                   std::span<const ClassProfile> profiles,
                                                   const ConvergeWeights& w) {
  // Pairs of one first class lie side by side: each stretch of the list marks its first
  // classes' texts once per class. The second classes lie anywhere, and most of the time went
  // into waiting for their records and lists: a second class's record is fetched some pairs
  // ahead, and the lists it points to a few pairs later.
  constexpr size_t kRecordAhead = 12, kListAhead = 6;
  const size_t n = class_pairs.size();
  FilledVector<ClassPairOverlap> out(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 64), [&](const tbb::blocked_range<size_t>& r) {
    OverlapRun run;
    for (size_t i = r.begin(); i != r.end(); ++i) {
      if (i + kRecordAhead < n) {
        prefetch_overlap_record(profiles[uint32_t(class_pairs[i + kRecordAhead])]);
      }
      if (i + kListAhead < n) {
        prefetch_overlap_lists(profiles[uint32_t(class_pairs[i + kListAhead])]);
      }
      out[i] = run.overlap(profiles[class_pairs[i] >> 32], profiles[uint32_t(class_pairs[i])], w);
    }
  });
  return out;
}

ClassPairOverlap shape_overlap_and_text_jaccard(const ClassProfile& a, const ClassProfile& b,
                                                const ConvergeWeights& w) {
  thread_local std::vector<uint32_t> ca, cb;
  const size_t both = class_term_counts_into(a, b.distinct_normalized_ids, ca);
  class_term_counts_into(b, a.distinct_normalized_ids, cb);
  return overlap_of_counts(a, b, ca, cb, both, w);
}

PairComponents pair_components(const ClassProfile& a, std::span<const uint32_t> lo_subjects,
                               std::span<const uint32_t> hi_subjects,
                               std::span<const double> subject_weights, const PairCandidate& c,
                               const ClassPairOverlap& overlap) {
  PairComponents r;
  const size_t n = a.count();
  if (c.has_anchor()) {
    const AnchorPart& ap = c.anchor;
    auto add_range = [&](size_t start, size_t len) {
      if (len == 0 || start >= n) return;
      for (size_t k = start; k < std::min(n, start + len); ++k) {
        if (a.has_names[k]) r.text += a.stmt_weights[k];
      }
    };
    add_range(ap.start_lo, ap.agreed);
    add_range(size_t(ap.start_lo) + ap.agreed + ap.parted_lo, ap.again);
  }
  for_each_common(lo_subjects, hi_subjects, [&](size_t i, size_t) {
    const double v = subject_weights[lo_subjects[i]];
    if (v > r.subject) r.subject = v;
  });
  r.shape = overlap.shape;
  r.penalty = overlap.jaccard;
  return r;
}

std::optional<PairScore> score_pair(size_t i, const PairCandidate& c, const PairComponents& parts,
                                    uint64_t name_count) {
  const double sum = parts.text + parts.shape + parts.subject;
  if (!(sum > 0)) return std::nullopt;
  const double anchor_fork = c.has_anchor() ? c.anchor.fork_weight : 0.0;
  const double subject_fork = c.has_subject ? c.subject.fork : 0.0;
  double fork;
  if (std::isnan(anchor_fork)) {
    fork = subject_fork;
  } else if (std::isnan(subject_fork)) {
    fork = anchor_fork;
  } else {
    fork = std::max(anchor_fork, subject_fork);
  }
  if (!(fork > 0)) return std::nullopt;
  double factor = 1.0, damp = 1.0 - parts.penalty;
  if (c.has_anchor()) {
    factor = c.anchor.ratio;
    if (c.anchor.again != 0) damp = 1.0;
  }
  PairScore s;
  s.candidate = saturate_u32(i);
  s.has_subject = c.has_subject;
  s.has_anchor = c.has_anchor();
  s.lo = c.lo;
  s.hi = c.hi;
  s.text = parts.text;
  s.shape = parts.shape;
  s.subject = parts.subject;
  s.fork = fork;
  s.strength = ((sum * fork) * factor) * damp;
  if (!c.has_anchor()) {
    s.group_key = name_count + 65536 + i;
  } else if (c.anchor.fork_tag == 1) {
    s.group_key = c.anchor.name_id;
  } else {
    s.group_key = name_count + c.anchor.agreed;
  }
  return s;
}

FilledVector<PairScore> score_pairs(std::span<const PairCandidate> candidates,
                                    std::span<const ClassProfile> profiles,
                                    const Subjects& subjects, const ConvergeWeights& w) {
  // Nearly every candidate has a class pair of its own, so each candidate's overlap is worked
  // out where it is scored: no sort by class pair, and no list of overlaps written and read
  // back. The candidates come by lo, so the first class stays marked over a row. The second
  // classes lie anywhere: a candidate's entry is fetched some pairs ahead, its class's record
  // fewer, and the lists it points to a few pairs before they are read.
  constexpr size_t kEntryAhead = 24, kRecordAhead = 12, kListAhead = 6;
  // Runs as filter_map_in_order lays them out, for the same reasons.
  constexpr size_t kRun = std::max<size_t>(2048, (size_t{256} << 10) / sizeof(PairScore) + 1);
  const auto& entries = subjects.entries;
  const uint64_t name_count = w.name_weights.size();
  const size_t n = candidates.size();
  std::vector<std::vector<PairScore>> parts((n + kRun - 1) / kRun);
  parallel_each(
      parts.size(),
      [&](size_t r) {
        const size_t end = std::min(n, (r + 1) * kRun);
        std::vector<PairScore>& kept = parts[r];
        kept.reserve(end - r * kRun);
        OverlapRun run;
        for (size_t i = r * kRun; i < end; ++i) {
          if (i + kEntryAhead < end) __builtin_prefetch(&entries[candidates[i + kEntryAhead].hi]);
          if (i + kRecordAhead < end) {
            prefetch_overlap_record(profiles[entries[candidates[i + kRecordAhead].hi].class_id]);
          }
          if (i + kListAhead < end) {
            prefetch_overlap_lists(profiles[entries[candidates[i + kListAhead].hi].class_id]);
          }
          const PairCandidate& c = candidates[i];
          const DefEntry& lo = entries[c.lo];
          const DefEntry& hi = entries[c.hi];
          const ClassProfile& a = profiles[lo.class_id];
          const ClassPairOverlap overlap = run.overlap(a, profiles[hi.class_id], w);
          const PairComponents comps =
              pair_components(a, subjects.groups[lo.group].subjects,
                              subjects.groups[hi.group].subjects, w.subject_weights, c, overlap);
          if (std::optional<PairScore> s = score_pair(i, c, comps, name_count)) kept.push_back(*s);
        }
      },
      1);
  return concat_in_order(parts);
}

BestPair best_pair_per_run(std::span<const uint32_t> run, std::span<const PairScore> scores) {
  return best_pair_of_run(run.size(), [&](size_t k) {
    const PairScore& p = scores[run[k]];
    return RunPair{run[k], p.lo, p.hi, p.strength};
  });
}

}  // namespace quorvel::passes::converge

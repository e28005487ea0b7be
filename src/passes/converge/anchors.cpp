#include "passes/converge/anchors.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// Tokens of one term share their text's bytes: equal views need no byte comparison.
// Most tokens are a byte or two long: the first byte is compared before any call.
inline bool same_text(std::string_view x, std::string_view y) {
  if (x.size() != y.size()) return false;
  if (x.data() == y.data() || x.empty()) return true;
  if (x[0] != y[0]) return false;
  // Tokens are short: a byte loop beats a call.
  for (size_t k = 1; k < x.size(); ++k) {
    if (x[k] != y[k]) return false;
  }
  return true;
}

// Token equality outside placeholders. Two names that both carry an id are equal when their ids
// are, the ids naming distinct texts: their bytes, far apart, are not read.
inline bool same_token(const StmtToken& x, const StmtToken& y) {
  if (x.name_id < kNameUnseen && y.name_id < kNameUnseen) return x.name_id == y.name_id;
  return x.kind == y.kind && same_text(x.text, y.text);
}

// Placeholders are short and mostly differ in their last bytes.
inline bool same_placeholder(std::string_view x, std::string_view y) {
  if (x.size() != y.size()) return false;
  if (x.data() == y.data()) return true;
  for (size_t i = x.size(); i-- > 0;) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

const std::string_view* find_in(const Pairs& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (same_placeholder(k, key)) return &v;
  }
  return nullptr;
}

void set_in(Pairs& pairs, std::string_view key, std::string_view value) {
  for (auto& [k, v] : pairs) {
    if (same_placeholder(k, key)) {
      v = value;
      return;
    }
  }
  pairs.emplace_back(key, value);
}

bool placeholder_token(const StmtToken& t) {
  return t.placeholder != 0;
}

// The checks before the token comparison: positions, depth offset and skeleton hashes.
bool same_frame(const ClassProfile& a, const ClassProfile& b, size_t p, size_t q, int d) {
  if (p >= a.depths.size() || q >= b.depths.size()) return false;
  if (int(a.depths[p]) - int(b.depths[q]) != d) return false;
  if (p >= a.skeleton_hashes.size() || q >= b.skeleton_hashes.size()) return false;
  return a.skeleton_hashes[p] == b.skeleton_hashes[q];
}

// The renaming as the two lists of the data model; any placeholder text.
class ListRenaming {
 public:
  bool failed() const { return false; }
  // Whether no accepted pair replaced another is not followed here.
  bool conflicted() const { return true; }
  void clear() {
    r_.forward.clear();
    r_.backward.clear();
  }
  bool equivalent(std::span<const StmtToken> a, std::span<const StmtToken> b) {
    return statements_equivalent(r_, a, b);
  }
  void save() {
    saved_.forward.assign(r_.forward.begin(), r_.forward.end());
    saved_.backward.assign(r_.backward.begin(), r_.backward.end());
  }
  void restore() {
    r_.forward.assign(saved_.forward.begin(), saved_.forward.end());
    r_.backward.assign(saved_.backward.begin(), saved_.backward.end());
  }

 private:
  PlaceholderRenaming r_, saved_;
};

// The same renaming with each placeholder text read as a small number, so that a look-up is an
// index instead of a search of the lists: `_` 0, `_fn` 1, `_vN` 2 + 2N, `_sN` 3 + 2N. Distinct
// texts get distinct numbers as long as N has no leading zero and at most four digits; any other
// placeholder makes the renaming fail, and the caller aligns again with the lists. Entries
// written since a save are logged, so a restore undoes them.
class NumberedRenaming {
 public:
  bool failed() const { return failed_; }
  // Whether an accepted pair has replaced another since the clear: a placeholder that stood for
  // one text now stands for another.
  bool conflicted() const { return conflicted_; }
  void clear() {
    for (uint32_t slot : touched_) slots_[slot] = -1;
    touched_.clear();
    log_.clear();
    logging_ = false;
    failed_ = false;
    conflicted_ = false;
  }
  bool equivalent(std::span<const StmtToken> a, std::span<const StmtToken> b) {
    if (a.size() != b.size()) return false;
    const bool same_tokens = a.data() == b.data();
    pairs_.clear();
    for (size_t i = 0; i < a.size(); ++i) {
      if (placeholder_token(a[i]) && placeholder_token(b[i])) {
        const int32_t ia = number(a[i].text), ib = number(b[i].text);
        if (ia < 0 || ib < 0) {
          failed_ = true;
          return false;
        }
        const int32_t fa = get(2 * uint32_t(ia));
        if (fa >= 0 && fa != ib) return false;
        const int32_t fb = get(2 * uint32_t(ib) + 1);
        if (fb >= 0 && fb != ia) return false;
        pairs_.emplace_back(ia, ib);
      } else if (!same_tokens && !same_token(a[i], b[i])) {
        return false;
      }
    }
    for (const auto& [ia, ib] : pairs_) {
      put(2 * uint32_t(ia), ib);
      put(2 * uint32_t(ib) + 1, ia);
    }
    return true;
  }
  void save() {
    log_.clear();
    logging_ = true;
  }
  void restore() {
    for (size_t k = log_.size(); k-- > 0;) slots_[log_[k].first] = log_[k].second;
    log_.clear();
  }

 private:
  static int32_t number(std::string_view t) {
    if (t.size() == 1) return 0;  // `_`
    if (t[1] == 'f') return 1;    // `_fn`
    if (t.size() > 6 || (t.size() > 3 && t[2] == '0')) return -1;
    int32_t n = 0;
    for (size_t k = 2; k < t.size(); ++k) n = n * 10 + (t[k] - '0');
    return 2 + 2 * n + (t[1] == 's');
  }
  int32_t get(uint32_t slot) const { return slot < slots_.size() ? slots_[slot] : -1; }
  void put(uint32_t slot, int32_t value) {
    if (slot >= slots_.size()) slots_.resize(slot + 1, -1);
    const int32_t old = slots_[slot];
    if (old == value) return;
    if (old >= 0) conflicted_ = true;
    if (logging_) log_.emplace_back(slot, old);
    if (old < 0) touched_.push_back(slot);
    slots_[slot] = value;
  }

  std::vector<int32_t> slots_;  // forward at 2 * number, backward at 2 * number + 1; -1 absent
  std::vector<uint32_t> touched_;
  std::vector<std::pair<uint32_t, int32_t>> log_;
  std::vector<std::pair<int32_t, int32_t>> pairs_;
  bool logging_ = false;
  bool failed_ = false;
  bool conflicted_ = false;
};

template <class Renaming>
bool matches(Renaming& r, const ClassProfile& a, const ClassProfile& b, size_t p, size_t q, int d) {
  return same_frame(a, b, p, q, d) && r.equivalent(a.stmt_tokens(p), b.stmt_tokens(q));
}

// Where the streams meet again within a skip of at most three statements on each side. Each
// candidate starts from the renaming of the agreed run.
template <class Renaming>
void realign(const ClassProfile& a, const ClassProfile& b, Renaming& renaming, size_t x, size_t y,
             int d, Alignment& out, const SkeletonWindows* windows) {
  // Past the end of either stream no candidate is in range; nor is one where the statements
  // from x and from y share no skeleton.
  const bool in_range =
      x < a.count() && y < b.count() && (!windows || (windows->a[x] & windows->b[y]) != 0);
  if (!in_range) {
    out.parted_a = 1;
    out.parted_b = 1;
    out.again = 0;
    return;
  }
  // same_frame's reads, the bounds taken once: statements past them have no frame.
  const size_t na = std::min({a.count(), a.depths.size(), a.skeleton_hashes.size()});
  const size_t nb = std::min({b.count(), b.depths.size(), b.skeleton_hashes.size()});
  const uint64_t* skeleton_a = a.skeleton_hashes.data();
  const uint64_t* skeleton_b = b.skeleton_hashes.data();
  const uint16_t* depth_a = a.depths.data();
  const uint16_t* depth_b = b.depths.data();
  for (size_t t = 1; t <= 6; ++t) {
    for (size_t e = 0; e <= std::min<size_t>(t, 3); ++e) {
      if (t - e >= 4) continue;
      const size_t p = x + e, q = y + t - e;
      if (p >= na || q >= nb || skeleton_a[p] != skeleton_b[q] ||
          int(depth_a[p]) - int(depth_b[q]) != d)
        continue;
      renaming.save();
      size_t n = 0;
      while (matches(renaming, a, b, p + n, q + n, d)) ++n;
      if (n >= 1) {
        out.parted_a = uint16_t(e);
        out.parted_b = uint16_t(t - e);
        out.again = saturate_u16(n);
        return;
      }
      renaming.restore();
    }
  }
  out.parted_a = 1;
  out.parted_b = 1;
  out.again = 0;
}

// With `run`, also what a later anchor of the same diagonal may take from this alignment; with
// `windows`, the skeleton windows of the two classes.
template <class Renaming>
Alignment align_with(Renaming& r, const ClassProfile& a, const ClassProfile& b, size_t i, size_t j,
                     DiagonalRun* run = nullptr, const SkeletonWindows* windows = nullptr) {
  Alignment out;
  r.clear();
  if (run) {
    run->reusable = false;
    run->anchor = uint32_t(i);
  }
  if (!r.equivalent(a.stmt_tokens(i), b.stmt_tokens(j))) return out;
  const int d =
      (i < a.depths.size() && j < b.depths.size()) ? int(a.depths[i]) - int(b.depths[j]) : 0;
  size_t x = i, y = j, g = 1;
  while (x > 0 && y > 0 && matches(r, a, b, x - 1, y - 1, d)) {
    --x;
    --y;
    ++g;
  }
  while (matches(r, a, b, x + g, y + g, d)) ++g;
  if (run && !r.failed() && !r.conflicted()) {
    run->reusable = true;
    run->end = uint32_t(x + g);
  }
  realign(a, b, r, x + g, y + g, d, out, windows);
  out.found = 1;
  out.start_a = saturate_u16(x);
  out.start_b = saturate_u16(y);
  out.agreed = saturate_u16(g);
  return out;
}

}  // namespace

bool statements_equivalent(PlaceholderRenaming& r, std::span<const StmtToken> a,
                           std::span<const StmtToken> b) {
  if (a.size() != b.size()) return false;
  // Statements of one term lend the same tokens: only their placeholders need a look.
  const bool same_tokens = a.data() == b.data();
  for (size_t i = 0; i < a.size(); ++i) {
    if (placeholder_token(a[i]) && placeholder_token(b[i])) {
      const std::string_view* fa = find_in(r.forward, a[i].text);
      if (fa && !same_placeholder(*fa, b[i].text)) return false;
      const std::string_view* fb = find_in(r.backward, b[i].text);
      if (fb && !same_placeholder(*fb, a[i].text)) return false;
    } else if (!same_tokens && !same_token(a[i], b[i])) {
      return false;
    }
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (placeholder_token(a[i]) && placeholder_token(b[i])) {
      set_in(r.forward, a[i].text, b[i].text);
      set_in(r.backward, b[i].text, a[i].text);
    }
  }
  return true;
}

Alignment align_around_anchor(const ClassProfile& a, const ClassProfile& b, size_t i, size_t j) {
  thread_local NumberedRenaming numbered;
  const Alignment out = align_with(numbered, a, b, i, j);
  if (!numbered.failed()) return out;
  thread_local ListRenaming lists;
  return align_with(lists, a, b, i, j);
}

Alignment align_on_diagonal(const ClassProfile& a, const ClassProfile& b,
                            const SkeletonWindows& windows, size_t i, size_t j, DiagonalRun& run) {
  // The earlier anchor's run holds this one, and no two of its placeholder pairs contradict
  // each other. Every statement of the run then passes against any renaming made of the run's
  // own pairs, so from here the run grows back to the same start: the statement before it
  // failed against the pairs met from the earlier anchor, a subset of those met from here,
  // which give each placeholder the same partner. It grows forward to the same end against the
  // same full renaming, and what follows the run is read from that same renaming.
  if (run.reusable && run.anchor < i && i < run.end) return run.al;
  thread_local NumberedRenaming numbered;
  run.al = align_with(numbered, a, b, i, j, &run, &windows);
  if (!numbered.failed()) return run.al;
  run.reusable = false;
  thread_local ListRenaming lists;
  run.al = align_with(lists, a, b, i, j);
  return run.al;
}

AnchorSide anchor_side(const ClassProfile& p, std::span<const uint64_t> windows, size_t i) {
  AnchorSide s;
  const std::span<const StmtToken> t = p.stmt_tokens(i);
  s.tokens = t.data();
  s.token_count = uint32_t(t.size());
  // As same_frame reads a statement: with a depth and a skeleton hash.
  auto framed = [&](size_t k) { return k < p.depths.size() && k < p.skeleton_hashes.size(); };
  s.has_depth = i < p.depths.size();
  if (s.has_depth) s.depth = p.depths[i];
  s.has_before = i > 0 && framed(i - 1);
  if (s.has_before) {
    s.depth_before = p.depths[i - 1];
    s.skeleton_before = p.skeleton_hashes[i - 1];
  }
  s.window_after = i + 1 < p.count() ? windows[i + 1] : 0;
  return s;
}

std::optional<Alignment> lone_anchor(const AnchorSide& a, const AnchorSide& b, size_t i, size_t j) {
  if (neighbours_may_meet(a, b)) return std::nullopt;
  // Against the empty renaming two placeholders always pass, and any other pair of tokens must
  // be equal; one term's tokens pass whatever their placeholders.
  if (a.token_count != b.token_count) return Alignment{};
  if (a.tokens != b.tokens) {
    for (uint32_t k = 0; k < a.token_count; ++k) {
      const StmtToken& x = a.tokens[k];
      const StmtToken& y = b.tokens[k];
      if (placeholder_token(x) && placeholder_token(y)) continue;
      if (!same_token(x, y)) return Alignment{};
    }
  }
  return Alignment{1, saturate_u16(i), saturate_u16(j), 1, 1, 1, 0};
}

void skeleton_windows(const ClassProfile& p, std::span<uint64_t> out) {
  // Only statements same_frame can pass take a bit.
  const size_t n = std::min({p.count(), p.depths.size(), p.skeleton_hashes.size()});
  for (size_t s = 0; s < p.count(); ++s) {
    uint64_t window = 0;
    for (size_t k = s; k < s + 4 && k < n; ++k)
      window |= uint64_t{1} << (p.skeleton_hashes[k] >> 58);
    out[s] = window;
  }
}

// Each list holds its entries in class order, then statement order. Runs of classes are counted
// and scattered side by side, each run's entries placed after those of the runs before it.
PostingLists build_posting_lists(std::span<const ClassProfile> profiles, size_t normalized_count) {
  return build_posting_lists(profiles, normalized_count, {}, {});
}

PostingLists build_posting_lists(std::span<const ClassProfile> profiles, size_t normalized_count,
                                 std::span<const uint64_t> class_base, std::span<uint32_t> places) {
  constexpr size_t kRuns = 8;
  const size_t per_run = (profiles.size() + kRuns - 1) / kRuns;
  // Per run, per text: its count, then the place of its next entry. Each run clears its own.
  FilledVector<uint32_t> at(kRuns * normalized_count);
  parallel_each(kRuns, [&](size_t r) {
    uint32_t* count = &at[r * normalized_count];
    std::fill_n(count, normalized_count, 0);
    const size_t end = std::min(profiles.size(), (r + 1) * per_run);
    for (size_t c = r * per_run; c < end; ++c) {
      for (uint32_t t : profiles[c].normalized_ids) ++count[t];
    }
  });
  PostingLists pl;
  pl.offsets.assign(normalized_count + 1, 0);
  parallel_each(
      normalized_count,
      [&](size_t t) {
        uint32_t n = 0;
        for (size_t r = 0; r < kRuns; ++r) n += at[r * normalized_count + t];
        pl.offsets[t + 1] = n;
      },
      4096);
  for (size_t k = 0; k < normalized_count; ++k) pl.offsets[k + 1] += pl.offsets[k];
  parallel_each(
      normalized_count,
      [&](size_t t) {
        uint32_t place = pl.offsets[t];
        for (size_t r = 0; r < kRuns; ++r)
          place += std::exchange(at[r * normalized_count + t], place);
      },
      4096);
  pl.entries.resize(pl.offsets[normalized_count]);  // unwritten: every place is scattered to
  parallel_each(kRuns, [&](size_t r) {
    uint32_t* next = &at[r * normalized_count];
    const size_t end = std::min(profiles.size(), (r + 1) * per_run);
    for (size_t c = r * per_run; c < end; ++c) {
      const auto& ids = profiles[c].normalized_ids;
      for (size_t s = 0; s < ids.size(); ++s) {
        const uint32_t e = next[ids[s]]++;
        pl.entries[e] = PostingEntry{saturate_u32(c), saturate_u16(s)};
        if (!places.empty()) places[class_base[c] + s] = e;
      }
    }
  });
  return pl;
}

std::vector<Anchor> anchor_pairs_for_posting(const PostingLists& lists,
                                             std::span<const ClassProfile> profiles,
                                             uint64_t converge_cap,
                                             std::span<const DefEntry> entries, size_t t) {
  std::vector<Anchor> out;
  const std::span<const PostingEntry> list(lists.entries.data() + lists.offsets[t],
                                           lists.offsets[t + 1] - lists.offsets[t]);
  if (list.empty()) return out;
  uint64_t g = 0;
  for (const PostingEntry& e : list) g += profiles[e.class_id].members.size();
  if (g < 2 || g > converge_cap) return out;

  struct Occurrence {
    uint32_t key;
    uint16_t pos;
    uint32_t entry;
  };
  std::vector<Occurrence> occ;
  occ.reserve(g);
  for (size_t e = 0; e < list.size(); ++e) {
    for (uint32_t key : profiles[list[e].class_id].members) {
      occ.push_back(Occurrence{key, list[e].pos, saturate_u32(e)});
    }
  }
  std::sort(occ.begin(), occ.end(), [](const Occurrence& x, const Occurrence& y) {
    return std::tie(x.key, x.pos, x.entry) < std::tie(y.key, y.pos, y.entry);
  });

  // One alignment per ordered pair of posting entries, shared by every member of their classes.
  // A dense table while it stays small; beyond that (a large converge-cap lets a statement
  // stand in very many classes) a map holds only the pairs met, so memory follows the work.
  thread_local std::vector<Alignment> memo;
  std::unordered_map<uint64_t, Alignment> sparse_memo;
  const size_t p = list.size();
  constexpr size_t kDenseCells = size_t{1} << 20;
  const bool dense = p <= kDenseCells / p;
  const Alignment unknown{2, 0, 0, 0, 0, 0, 0};
  if (dense) memo.assign(p * p, unknown);
  for (size_t xi = 0; xi < occ.size(); ++xi) {
    const Occurrence& x = occ[xi];
    for (size_t yi = xi + 1; yi < occ.size(); ++yi) {
      const Occurrence& y = occ[yi];
      if (x.key == y.key) continue;
      const uint64_t index = uint64_t{x.entry} * p + y.entry;
      Alignment& cell = dense ? memo[index] : sparse_memo.try_emplace(index, unknown).first->second;
      if (cell.found == 2) {
        cell = align_around_anchor(profiles[entries[x.key].class_id],
                                   profiles[entries[y.key].class_id], x.pos, y.pos);
      }
      if (cell.found == 1) {
        out.push_back(Anchor{x.key, y.key, cell.start_a, cell.start_b, cell.agreed, cell.parted_a,
                             cell.parted_b, cell.again});
      }
    }
  }
  return out;
}

ClassAnchor to_class_anchor(const Anchor& a, std::span<const DefEntry> entries) {
  return ClassAnchor{entries[a.key_a].class_id,
                     entries[a.key_b].class_id,
                     a.start_a,
                     a.start_b,
                     a.agreed,
                     a.parted_a,
                     a.parted_b,
                     a.again};
}

}  // namespace quorvel::passes::converge

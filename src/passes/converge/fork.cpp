#include "passes/converge/fork.h"

#include <xxhash.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "passes/converge/parallel.h"
#include "passes/converge/sorted_lists.h"

namespace quorvel::passes::converge {

namespace {

constexpr size_t kPositionalLimit = 160;
// Tables of more cells than this are kept as bit rows.
constexpr size_t kBitRowsFrom = 1024;

// Token equality, the first bytes compared before the rest: most pairs of tokens differ there.
// Token texts are short: a byte loop beats a call. Two names that both carry an id are equal
// when their ids are, the ids naming distinct texts: their bytes, far apart, are not read.
inline bool same_token(const StmtToken& x, const StmtToken& y) {
  if (x.name_id < kNameUnseen && y.name_id < kNameUnseen) return x.name_id == y.name_id;
  if (x.kind != y.kind || x.text.size() != y.text.size()) return false;
  const char* a = x.text.data();
  const char* b = y.text.data();
  if (a == b) return true;
  for (size_t i = 0; i < x.text.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

uint64_t token_hash(const StmtToken& t) {
  Fnv64 h;
  h.value<uint8_t>(uint8_t(t.kind));
  h.bytes(t.text.data(), t.text.size());
  return h.h;
}

// The longest-common-subsequence lengths of every pair of suffixes, A[i..] against B[j..], kept
// as bit rows (Crochemore et al.): with A and B read backwards, row r holds for each prefix of
// B a bit that is 0 where the length grows, so a length is a count of bits.
class SuffixLcs {
 public:
  void build(std::span<const StmtToken> a, std::span<const StmtToken> b) {
    n_ = a.size();
    m_ = b.size();
    words_ = (m_ + 63) / 64;
    // Classes of equal tokens of B, and one bit mask per class over B read backwards.
    size_t cap = 4;
    while (cap < 2 * m_) cap <<= 1;
    slots_.assign(cap, -1);
    reps_.clear();
    masks_.clear();
    auto find = [&](const StmtToken& t, bool add) -> int32_t {
      for (size_t h = token_hash(t) & (cap - 1);; h = (h + 1) & (cap - 1)) {
        const int32_t c = slots_[h];
        if (c < 0) {
          if (!add) return -1;
          slots_[h] = int32_t(reps_.size());
          reps_.push_back(&t);
          masks_.resize(masks_.size() + words_, 0);
          return slots_[h];
        }
        if (same_token(*reps_[size_t(c)], t)) return c;
      }
    };
    for (size_t j = 0; j < m_; ++j) {
      const size_t k = m_ - 1 - j;
      masks_[size_t(find(b[j], true)) * words_ + k / 64] |= uint64_t{1} << (k % 64);
    }
    rows_.assign((n_ + 1) * words_, ~uint64_t{0});
    for (size_t r = 1; r <= n_; ++r) {
      const uint64_t* v = &rows_[(r - 1) * words_];
      uint64_t* out = &rows_[r * words_];
      const int32_t c = find(a[n_ - r], false);
      if (c < 0) {
        std::copy(v, v + words_, out);
        continue;
      }
      const uint64_t* mask = &masks_[size_t(c) * words_];
      uint64_t carry = 0;
      for (size_t w = 0; w < words_; ++w) {
        const uint64_t u = v[w] & mask[w];
        const uint64_t s1 = v[w] + u;
        const uint64_t s2 = s1 + carry;
        carry = uint64_t(s1 < v[w]) | uint64_t(s2 < s1);
        out[w] = s2 | (v[w] & ~mask[w]);
      }
    }
  }

  // The length for A[i..] against B[j..].
  uint32_t at(size_t i, size_t j) const {
    const size_t c = m_ - j;
    const uint64_t* v = &rows_[(n_ - i) * words_];
    uint32_t ones = 0;
    for (size_t w = 0; w < c / 64; ++w) ones += uint32_t(__builtin_popcountll(v[w]));
    if (c % 64 != 0)
      ones += uint32_t(__builtin_popcountll(v[c / 64] & ((uint64_t{1} << (c % 64)) - 1)));
    return uint32_t(c) - ones;
  }

 private:
  size_t n_ = 0, m_ = 0, words_ = 0;
  std::vector<int32_t> slots_;
  std::vector<const StmtToken*> reps_;
  std::vector<uint64_t> masks_, rows_;
};

// Walks the lengths from the start, pairing equal tokens and otherwise passing over the side
// whose step keeps the longer rest (A's on a tie), reporting every token passed over or left
// over to `unpaired(token, from_a)`; returns twice the number of paired tokens.
//
// With `tokens_only`, only which tokens go unpaired is kept, not where they stand: a shared tail
// is then paired up front too. Every length before the tail is the tail's length more than
// without it, so the walk takes the same steps until one side reaches the tail; what is left of
// the other side then pairs its own copy of the tail and leaves over exactly the tokens the
// shorter walk leaves over, though perhaps at other places.
template <bool tokens_only = false, class Unpaired>
uint64_t lcs_walk(std::span<const StmtToken> a, std::span<const StmtToken> b, Unpaired&& unpaired) {
  // The walk pairs a shared head token by token before it reads the lengths, and the lengths of
  // the rest depend on the rest alone: the head is paired here and left out of them.
  size_t head = 0;
  while (head < a.size() && head < b.size() && same_token(a[head], b[head])) ++head;
  a = a.subspan(head);
  b = b.subspan(head);
  size_t tail = 0;
  if constexpr (tokens_only) {
    while (tail < a.size() && tail < b.size() &&
           same_token(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
      ++tail;
    a = a.first(a.size() - tail);
    b = b.first(b.size() - tail);
  }
  const size_t n = a.size(), m = b.size();
  uint64_t matched = 2 * (head + tail);
  size_t i = 0, j = 0;
  auto walk = [&](auto&& length) {
    while (i < n && j < m) {
      if (same_token(a[i], b[j])) {
        matched += 2;
        ++i;
        ++j;
      } else if (length(i + 1, j) >= length(i, j + 1)) {
        unpaired(a[i++], true);
      } else {
        unpaired(b[j++], false);
      }
    }
  };
  if (n * m > kBitRowsFrom) {
    thread_local SuffixLcs lcs;
    lcs.build(a, b);
    walk([&](size_t x, size_t y) { return lcs.at(x, y); });
  } else if (n > 0 && m > 0) {
    // Small tables are cheaper filled cell by cell than classed and packed.
    // Kind, length and first byte packed into one number per token: unequal numbers settle most
    // cells without reading the texts.
    const size_t w = m + 1;
    thread_local std::vector<uint16_t> cell;
    thread_local std::vector<uint64_t> sig_a, sig_b;
    auto signature = [](const StmtToken& t) {
      return uint64_t(t.kind) << 56 | uint64_t(t.text.empty() ? 0 : uint8_t(t.text[0])) << 48 |
             uint64_t(t.text.size());
    };
    sig_a.resize(n);
    sig_b.resize(m);
    for (size_t x = 0; x < n; ++x) sig_a[x] = signature(a[x]);
    for (size_t y = 0; y < m; ++y) sig_b[y] = signature(b[y]);
    cell.assign((n + 1) * w, 0);
    for (size_t x = n; x-- > 0;) {
      for (size_t y = m; y-- > 0;) {
        const bool same = sig_a[x] == sig_b[y] && (a[x].text.size() <= 1 || same_token(a[x], b[y]));
        cell[x * w + y] = same ? uint16_t(cell[(x + 1) * w + y + 1] + 1)
                               : std::max(cell[(x + 1) * w + y], cell[x * w + y + 1]);
      }
    }
    walk([&](size_t x, size_t y) { return uint32_t(cell[x * w + y]); });
  }
  for (; i < n; ++i) unpaired(a[i], true);
  for (; j < m; ++j) unpaired(b[j], false);
  return matched;
}

// The length of the longest common subsequence of two token lists when, past a shared head and
// tail, one of them fits a 64-bit row: one row, one step per token of the other list (Crochemore
// et al.). None otherwise.
std::optional<uint64_t> narrow_lcs_length(std::span<const StmtToken> a,
                                          std::span<const StmtToken> b) {
  size_t head = 0;
  while (head < a.size() && head < b.size() && same_token(a[head], b[head])) ++head;
  a = a.subspan(head);
  b = b.subspan(head);
  size_t tail = 0;
  while (tail < a.size() && tail < b.size() &&
         same_token(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
    ++tail;
  a = a.first(a.size() - tail);
  b = b.first(b.size() - tail);
  if (b.size() > a.size()) std::swap(a, b);  // the length reads both lists alike
  const size_t m = b.size();
  if (m == 0) return head + tail;
  if (m > 64) return std::nullopt;
  // Kind, length and first byte as one number: equal numbers are equal tokens up to one byte.
  auto signature = [](const StmtToken& t) {
    return uint64_t(t.kind) << 56 | uint64_t(t.text.empty() ? 0 : uint8_t(t.text[0])) << 48 |
           uint64_t(t.text.size());
  };
  const uint64_t used = m == 64 ? ~uint64_t{0} : (uint64_t{1} << m) - 1;
  uint64_t v = ~uint64_t{0};
  // Per signature of B, the bits of its places, in a small open table: a token of A then finds
  // its mask in a probe or two instead of a comparison per token of B. A present signature has
  // a nonzero mask, so a zero mask marks a free slot.
  // At most half the slots are taken; a short B clears only the slots it needs.
  constexpr unsigned kMaxBits = 7;
  uint64_t slot_sig[size_t{1} << kMaxBits];
  uint64_t slot_mask[size_t{1} << kMaxBits];
  unsigned bits = 3;
  while ((size_t{1} << bits) < 2 * m) ++bits;
  const size_t slots = size_t{1} << bits;
  std::fill_n(slot_mask, slots, uint64_t{0});
  auto slot_of = [&](uint64_t sig) {
    size_t h = size_t((sig * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    while (slot_mask[h] != 0 && slot_sig[h] != sig) h = (h + 1) & (slots - 1);
    return h;
  };
  for (size_t j = 0; j < m; ++j) {
    const uint64_t sig = signature(b[j]);
    const size_t h = slot_of(sig);
    slot_sig[h] = sig;
    slot_mask[h] |= uint64_t{1} << j;
  }
  for (const StmtToken& x : a) {
    uint64_t mask = slot_mask[slot_of(signature(x))];
    if (x.text.size() > 1) {
      for (uint64_t bits = mask; bits != 0; bits &= bits - 1) {
        const int j = __builtin_ctzll(bits);
        if (!same_token(x, b[size_t(j)])) mask &= ~(uint64_t{1} << j);
      }
    }
    const uint64_t u = v & mask;
    v = (v + u) | (v & ~mask);
  }
  return head + tail + uint64_t(__builtin_popcountll(~v & used));
}

// The weight the walk gives the names it leaves unpaired, when it shows without the walk: one
// list holding more occurrences of a heaviest name than the other leaves one of them unpaired
// in any walk, and no unpaired name weighs more; without names nothing weighs. None when every
// heaviest name is balanced (only the walk tells then), or a name has no id or no number for a
// weight.
std::optional<double> heaviest_surplus(std::span<const StmtToken> a, std::span<const StmtToken> b,
                                       const ConvergeWeights& w) {
  // One pass: the heaviest weight so far, and per name of that weight how many more times it
  // stands in `a` than in `b`. Weights met only grow, so a name of the final weight is tracked
  // from its first occurrence on, and a heavier weight drops every name tracked before it.
  thread_local std::vector<std::pair<uint32_t, int64_t>> heaviest;
  heaviest.clear();
  double top = 0.0;
  bool any = false;
  int64_t sign = 1;
  for (const auto side : {a, b}) {
    for (const StmtToken& t : side) {
      if (t.kind != StmtTokenKind::Name) continue;
      if (t.name_id >= w.name_weights.size()) return std::nullopt;
      const double x = w.name_weights[t.name_id];
      if (x != x) return std::nullopt;
      if (!any || x > top) {
        top = x;
        heaviest.clear();
      } else if (!(x == top)) {
        continue;
      }
      any = true;
      auto it = std::find_if(heaviest.begin(), heaviest.end(),
                             [&](const auto& h) { return h.first == t.name_id; });
      if (it == heaviest.end()) {
        heaviest.emplace_back(t.name_id, sign);
      } else {
        it->second += sign;
      }
    }
    sign = -1;
  }
  if (!any) return 0.0;
  for (const auto& [id, surplus] : heaviest) {
    if (surplus != 0) return std::max(0.0, top);
  }
  return std::nullopt;
}

std::vector<std::string_view> name_set(std::span<const StmtToken> tokens) {
  std::vector<std::string_view> out;
  for (const StmtToken& t : tokens) {
    if (t.kind == StmtTokenKind::Name) out.push_back(t.text);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> sorted_owned(std::vector<std::string_view> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

ForkKey fork_key(const ClassAnchor& x, uint32_t index, std::span<const ClassProfile> profiles) {
  ForkKey k;
  const ClassProfile& a = profiles[x.class_a];
  const ClassProfile& b = profiles[x.class_b];
  const uint16_t pa = uint16_t(x.start_a + x.agreed), pb = uint16_t(x.start_b + x.agreed);
  for (size_t s = 0; s < 3 && s < x.parted_a && pa + s < a.count(); ++s)
    k.ids_a[s] = a.text_ids[pa + s];
  for (size_t s = 0; s < 3 && s < x.parted_b && pb + s < b.count(); ++s)
    k.ids_b[s] = b.text_ids[pb + s];
  k.dialect_a = a.dialect;
  k.dialect_b = b.dialect;
  k.index = index;
  return k;
}

bool same_fork(const ForkKey& a, const ForkKey& b) {
  return a.dialect_a == b.dialect_a && a.dialect_b == b.dialect_b && a.ids_a == b.ids_a &&
         a.ids_b == b.ids_b;
}

std::vector<std::pair<bool, size_t>> lcs_unpaired_positions(std::span<const StmtToken> a,
                                                            std::span<const StmtToken> b) {
  std::vector<std::pair<bool, size_t>> out;
  lcs_walk(a, b, [&](const StmtToken& t, bool from_a) {
    out.emplace_back(from_a, size_t(&t - (from_a ? a.data() : b.data())));
  });
  return out;
}

// The key's fields packed into four words and hashed at once: a byte-at-a-time hash is a chain
// of dependent multiplies, and there is one key per class pair.
uint64_t fork_key_hash(const ForkKey& k) {
  const uint64_t words[4] = {
      uint64_t(k.ids_a[0]) << 32 | k.ids_a[1], uint64_t(k.ids_a[2]) << 32 | k.ids_b[0],
      uint64_t(k.ids_b[1]) << 32 | k.ids_b[2], uint64_t(k.dialect_a) << 8 | k.dialect_b};
  return XXH3_64bits(words, sizeof words);
}

bool fork_key_less(const ForkKey& a, const ForkKey& b) {
  return std::tie(a.dialect_a, a.dialect_b, a.ids_a, a.ids_b, a.index) <
         std::tie(b.dialect_a, b.dialect_b, b.ids_a, b.ids_b, b.index);
}

bool range_tokens(size_t start, size_t count, const ClassProfile& p, std::vector<StmtToken>& out) {
  if (count == 0 || start >= p.count()) return true;
  const size_t end = std::min(p.count(), start + count);
  for (size_t s = start; s < end; ++s) {
    if (!p.tokens_clean[s]) return false;
    if (s > start) {
      out.push_back({StmtTokenKind::Other, ";"});
      out.push_back({StmtTokenKind::Other, " "});
    }
    const auto toks = p.stmt_tokens(s);
    out.insert(out.end(), toks.begin(), toks.end());
  }
  return true;
}

namespace {

// range_tokens as a span: a single statement's own tokens are lent, not copied into `buf`.
bool range_token_span(size_t start, size_t count, const ClassProfile& p,
                      std::vector<StmtToken>& buf, std::span<const StmtToken>& out) {
  out = {};
  if (count == 0 || start >= p.count()) return true;
  if (std::min(p.count(), start + count) - start == 1) {
    if (!p.tokens_clean[start]) return false;
    out = p.stmt_tokens(start);
    return true;
  }
  if (!range_tokens(start, count, p, buf)) return false;
  out = buf;
  return true;
}

// term_weight of a name token, without the look-up when the token carries its name id.
double token_weight(const ConvergeWeights& w, const StmtToken& t) {
  if (t.name_id == kNameNotLooked) return term_weight(w, t.text);
  if (t.name_id == kNameUnseen) return w.unseen_name_weight;
  return w.name_weights[t.name_id];
}

}  // namespace

bool has_name(std::span<const StmtToken> tokens) {
  for (const StmtToken& t : tokens) {
    if (t.kind == StmtTokenKind::Name) return true;
  }
  return false;
}

ForkMeasure name_overlap_measure(std::span<const StmtToken> a, std::span<const StmtToken> b,
                                 const ConvergeWeights& w) {
  ForkMeasure r;
  r.len_a = a.size();
  r.len_b = b.size();
  if (a.size() <= kPositionalLimit && b.size() <= kPositionalLimit) {
    // Most pairs settle their weight by counting names: only the length is left to find.
    if (const std::optional<double> top = heaviest_surplus(a, b, w)) {
      if (const std::optional<uint64_t> length = narrow_lcs_length(a, b)) {
        r.fork_weight = *top;
        r.matched = 2 * *length;
        return r;
      }
    }
    r.matched = lcs_walk<true>(a, b, [&](const StmtToken& t, bool) {
      if (t.kind == StmtTokenKind::Name)
        r.fork_weight = std::max(r.fork_weight, token_weight(w, t));
    });
    return r;
  }
  const auto sa = name_set(a), sb = name_set(b);
  std::vector<std::string_view> both, only_a, only_b;
  std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(both));
  std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(only_a));
  std::set_difference(sb.begin(), sb.end(), sa.begin(), sa.end(), std::back_inserter(only_b));
  r.matched = 2 * both.size();
  for (std::string_view n : only_a) r.fork_weight = std::max(r.fork_weight, term_weight(w, n));
  for (std::string_view n : only_b) r.fork_weight = std::max(r.fork_weight, term_weight(w, n));
  return r;
}

double name_overlap_weight(std::span<const StmtToken> a, std::span<const StmtToken> b,
                           const ConvergeWeights& w) {
  if (a.size() <= kPositionalLimit && b.size() <= kPositionalLimit) {
    if (const std::optional<double> top = heaviest_surplus(a, b, w)) return *top;
  }
  return name_overlap_measure(a, b, w).fork_weight;
}

ForkMeasure text_fork_measure(std::string_view a, std::string_view b, bool dialect_a,
                              bool dialect_b, const ConvergeWeights& w) {
  std::vector<StmtToken> ta, tb;
  tokenize_statement(a, dialect_a, ta);
  tokenize_statement(b, dialect_a, tb);
  ForkMeasure r = name_overlap_measure(ta, tb, w);
  if (dialect_a != dialect_b) {
    std::vector<StmtToken> own;
    tokenize_statement(b, dialect_b, own);
    r.len_b = own.size();
  }
  return r;
}

std::string join_statements(const ClassProfile& p, size_t start, size_t count) {
  std::string out;
  if (count == 0 || start >= p.count()) return out;
  const size_t end = std::min(p.count(), start + count);
  for (size_t s = start; s < end; ++s) {
    if (s > start) out += "; ";
    out += p.texts[s];
  }
  return out;
}

std::optional<ForkMeasure> measure_fork(const ClassAnchor& x,
                                        std::span<const ClassProfile> profiles,
                                        const ConvergeWeights& w) {
  const ClassProfile& a = profiles[x.class_a];
  const ClassProfile& b = profiles[x.class_b];
  const size_t pa = size_t(x.start_a) + x.agreed, pb = size_t(x.start_b) + x.agreed;
  const bool empty_a = x.parted_a == 0 || pa >= a.count();
  const bool empty_b = x.parted_b == 0 || pb >= b.count();
  if (empty_a && empty_b) return std::nullopt;
  std::optional<ForkMeasure> r;
  if (a.dialect == b.dialect) {
    thread_local std::vector<StmtToken> ta, tb;
    ta.clear();
    tb.clear();
    std::span<const StmtToken> sa, sb;
    if (range_token_span(pa, x.parted_a, a, ta, sa) &&
        range_token_span(pb, x.parted_b, b, tb, sb)) {
      // Only a name weighs, and a measure that weighs nothing is dropped below.
      if (!has_name(sa) && !has_name(sb)) return std::nullopt;
      r = name_overlap_measure(sa, sb, w);
    }
  }
  if (!r) {
    r = text_fork_measure(join_statements(a, pa, x.parted_a), join_statements(b, pb, x.parted_b),
                          a.dialect, b.dialect, w);
  }
  if (!(r->fork_weight > 0)) return std::nullopt;
  return r;
}

ForkSummary fork_summary(const ClassAnchor& x, const std::optional<ForkMeasure>& r,
                         std::span<const ClassProfile> profiles, bool aligned) {
  ForkSummary s;
  if (!r) return s;
  const ClassProfile& a = profiles[x.class_a];
  const size_t end_a = std::min(a.count(), size_t(x.start_a) + x.agreed);
  uint64_t agreed_tokens = 0;
  for (size_t k = x.start_a; k < end_a; ++k) agreed_tokens += a.token_count(k);
  // An alignment agrees on statements pair by pair, and equivalent statements have as many
  // tokens; a position or length held at its 16-bit ceiling may have been cut short.
  constexpr uint16_t kCut = 0xFFFF;
  if (aligned && x.start_a != kCut && x.start_b != kCut && x.agreed != kCut) {
    agreed_tokens *= 2;
  } else {
    const ClassProfile& b = profiles[x.class_b];
    const size_t end_b = std::min(b.count(), size_t(x.start_b) + x.agreed);
    for (size_t k = x.start_b; k < end_b; ++k) agreed_tokens += b.token_count(k);
  }
  const uint64_t d = r->len_a + r->len_b + agreed_tokens;
  s.similarity = d == 0 ? 0.0 : double(r->matched + agreed_tokens) / double(d);
  const BestName* best = nullptr;
  for (size_t k = x.start_a; k < end_a; ++k) {
    const BestName& bn = a.best_names[k];
    if (!bn.present) continue;
    if (!best || bn.weight >= best->weight) best = &bn;
  }
  s.status = best ? 1 : 0;
  s.best_name = best ? best->name_id : 0;
  s.fork_weight = r->fork_weight;
  return s;
}

std::vector<PlacedShapePair> placed_shape_pairs(const ClassProfile& f, const ClassProfile& g) {
  std::vector<PlacedShapePair> out;
  // Per distinct shape of f, the first statement of g of that shape, from one walk over the two
  // sorted shape lists: each statement of f then reads its shape's entry.
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  thread_local std::vector<uint32_t> first_in_g;
  const auto& df = f.distinct_shape_ids;
  const auto& dg = g.distinct_shape_ids;
  first_in_g.assign(df.size(), kNone);
  bool any = false;
  for_each_common(df, dg, [&](size_t i, size_t j) {
    first_in_g[i] = g.shape_positions[j];
    any = true;
  });
  if (!any) return out;
  for (size_t k = 0; k < f.count(); ++k) {
    const uint32_t q = first_in_g[f.stmt_shape_index[k]];
    // Statement texts are interned: equal ids are equal texts.
    if (q == kNone || q >= g.count() || f.text_ids[k] == g.text_ids[q]) continue;
    out.push_back(PlacedShapePair{ShapePair{f.text_ids[k], g.text_ids[q], f.dialect},
                                  saturate_u16(k), saturate_u16(q)});
  }
  return out;
}

std::vector<ShapePair> shape_pairs(const ClassProfile& f, const ClassProfile& g) {
  std::vector<ShapePair> out;
  for (const PlacedShapePair& p : placed_shape_pairs(f, g)) out.push_back(p.pair);
  return out;
}

double shape_pair_weight(const ShapePair& sp, std::span<const std::string_view> stmt_texts,
                         const ConvergeWeights& w) {
  return text_fork_measure(stmt_texts[sp.text_f], stmt_texts[sp.text_g], sp.dialect, sp.dialect, w)
      .fork_weight;
}

double shape_fork_weight(const ClassProfile& f, const ClassProfile& g,
                         std::span<const ShapePair> pairs, std::span<const double> weights) {
  double best = 0.0;
  for (const ShapePair& sp : shape_pairs(f, g)) {
    auto it = std::lower_bound(pairs.begin(), pairs.end(), sp);
    if (it == pairs.end() || *it != sp) continue;
    const double v = weights[it - pairs.begin()];
    if (v > best) best = v;
  }
  return best;
}

NameDifference names_that_differ(std::string_view text1, std::string_view text2, bool dialect) {
  std::vector<StmtToken> a, b;
  tokenize_statement(text1, dialect, a);
  tokenize_statement(text2, dialect, b);
  NameDifference out;
  if (a.size() <= kPositionalLimit && b.size() <= kPositionalLimit) {
    std::vector<std::string_view> only_a, only_b;
    lcs_walk<true>(a, b, [&](const StmtToken& t, bool from_a) {
      if (t.kind == StmtTokenKind::Name) (from_a ? only_a : only_b).push_back(t.text);
    });
    out.only_a = sorted_owned(std::move(only_a));
    out.only_b = sorted_owned(std::move(only_b));
    return out;
  }
  const auto sa = name_set(a), sb = name_set(b);
  std::vector<std::string_view> only_a, only_b;
  std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(only_a));
  std::set_difference(sb.begin(), sb.end(), sa.begin(), sa.end(), std::back_inserter(only_b));
  out.only_a = sorted_owned(std::move(only_a));
  out.only_b = sorted_owned(std::move(only_b));
  return out;
}

}  // namespace quorvel::passes::converge

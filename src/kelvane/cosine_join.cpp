#include "kelvane/cosine_join.h"

#include <immintrin.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>

#include "kelvane/fatal.h"
#include "kelvane/sort_on_pool.h"

// The join returns every pair c < q whose exact dot product (the walk over both rows in
// ascending feature order) reaches t, with that walk's value, ordered by q and then as a plain
// prefix-filtered scan would first meet the rows (by the first common feature from c's
// indexed part on, then by c). Which pairs and sims come out depends only on that definition,
// so the search for them is free to use its own feature order and bounds: every bound below
// is an upper bound on the dot product, taken with 1e-9 slack against rounding, so it never
// drops a pair that reaches t.
//
// The search orders features by how many rows hold them, most common first: common features
// stay in the unindexed prefixes and the inverted lists hold the rarer ones. A query row
// probes the lists of its own indexed entries from the rarest down, and a candidate is
// dropped as soon as what the two rows can still share cannot lift it to t.

namespace kelvane {
namespace {

// Per row, for the current query row: not met yet, met and still able to reach t (its partial
// sum in the accumulator), or shown unable to. One byte a row keeps the marks in a small,
// hot array; the sums are read only for open rows. Each query row marks with its own pair of
// values (open, then open + 1 for dropped), so the marks of earlier rows read as not met and
// the array is cleared only when the values run out, once every 127 query rows.
constexpr uint32_t kNoFeature = 0xFFFFFFFFu;
constexpr uint64_t kMinChunkRows = 16;
// Features fall into this many bands of about equal total weight. The dot product of two rows
// is at most the sum over bands of their norms in the band (Cauchy-Schwarz per band), a cheap
// test that throws out most rows that share a feature but differ in shape.
constexpr uint32_t kBands = 64;
constexpr double kBandScale = 16383.0;
// The same band norms in units of 1/kByteScale, rounded up, for a first test that reads one
// cache line a row. A norm is at most 1 within rounding, so its units stay below 128: pairs of
// their products add up in 16 bits without saturating.
constexpr double kByteScale = 126.0;

// The verification reads a row's suffix norm only at every eighth entry from the row's first,
// so only those are kept: row r, starting at entry b, has its k-th (k >= 1) at slot
// b / 8 + r + k. The slots of a row end before the next row's start, and the array takes
// an eighth of the entries plus one slot a row.
inline uint64_t suffix_slot(uint64_t row, uint64_t row_begin) {
  return row_begin / 8 + row;
}
uint64_t suffix_slots(uint64_t rows, uint64_t entries) {
  return entries / 8 + rows + 1;
}

// The rows again, in the join's own feature numbering, with what the search needs per row.
struct SearchRows {
  RawVector<uint32_t> features;  // search ids, ascending within a row
  RawVector<double> weights;
  std::vector<double> max_weight;  // per search id
  std::vector<uint64_t> indexed_from;
  std::vector<double> prefix_squares;  // per row: the sum of its prefix's squared weights
  // Per row, kBands norms in units of 1/kBandScale, rounded up: two cache lines per row, and
  // sums of products that are exact in 32 bits (a row's band norms square-sum to 1).
  RawVector<int16_t> band_norms;
  RawVector<uint8_t> band_bytes;  // per row, kBands norms in units of 1/kByteScale
};

// Inverted lists of the indexed entries, one run per search id in ascending row order. The
// fields are kept apart: most visits meet a row already dropped and read its number alone.
struct Postings {
  std::vector<uint64_t> begin;  // one more entry than there are features
  RawVector<uint32_t> row;
  // The weight and the norm of the posting row's entries before this one (with the query's
  // own rest it bounds whatever the two rows still share below this feature), both rounded up
  // to floats: they only ever bound a sum from above, and the lists, read over and over by
  // every query row, take 12 bytes an entry instead of 20.
  RawVector<float> weight;
  RawVector<float> before_norm;
  // Per indexed entry, row by row and in search order within a row: its place in its list,
  // counted from the list's start. The rows before it in the list are the rows before its own
  // row. Only the indexed entries have one, so the array is as long as the lists together.
  RawVector<uint32_t> place;
  RawVector<uint64_t> place_from;  // per row: where its indexed entries' places start
};

// One inverted list read for the current query row: the rows before q in the list of one of
// q's features, what q's entries below that feature can still add, and the marks.
struct ListProbe {
  const uint32_t* rows;
  const float* weights;
  const float* before_norms;
  uint64_t begin, end;
  double wq, rest_dot, rest_norm, tp;
  uint8_t open_mark, pruned_mark;
  uint8_t* marks;
  double* acc;
  // Out: the places (from begin) of the rows met first and not dropped, in list order, with
  // room for end - begin + kProbeStep of them.
  uint32_t* first_met;
  uint32_t* first_rows;  // and their rows, as much room
};

// The list's rows are taken in steps of this many by the vector probe; the posting arrays
// have as many entries to spare at their end.
constexpr uint64_t kProbeStep = 8;

// Reads one list: drops the rows that cannot reach t, adds to the open rows' sums and returns
// how many rows it met first.
using ProbeList = size_t (*)(const ListProbe&);

struct JoinData;

// The band test of the rows a list met first, for query row q: opens the rows that pass (their
// sums kept, their numbers written to `opened` in the order met), marks the others dropped,
// and returns how many it opened.
using TestFirstMet = size_t (*)(const JoinData& d, uint32_t q, const ListProbe& lp, size_t met,
                                uint32_t* opened);

struct JoinData {
  const CosineIndex& index;
  const SearchRows& search;
  const Postings& postings;
  // Per row: the feature from which a plain prefix-filtered scan would meet its entries (the
  // first at which the running sum of weight times the feature's largest weight reaches t),
  // which fixes the result order; kNoFeature when none.
  const std::vector<uint32_t>& touch_from;
  // Per row, at every eighth entry after its first (see suffix_slot): the norm of the row from
  // that entry to its end. Lets a verification stop as soon as the rest of both rows cannot
  // lift the dot product to t.
  const RawVector<double>& suffix_norms;
  double t;
  int64_t band_need;  // band_need(t - 1e-9, kBandScale)
  int64_t byte_need;  // band_need(t - 1e-9, kByteScale)
  ProbeList probe_list;
  TestFirstMet test_first_met;
  // For the streamed join: the caller's test, null when every pair is wanted, and where each
  // pair goes as it is found.
  const PairWanted* wanted;
  const PairSink* sink;
};

struct JoinScratch {
  std::vector<double> acc;           // one per row: the partial sum of an open row
  std::vector<uint8_t> state;        // one per row: the marks
  uint8_t open_mark = 0;             // the current query row's open mark, even and never 0
  std::vector<uint32_t> candidates;  // the rows opened by the current query row
  std::vector<double> dot_bound;     // per entry of the query row
  std::vector<double> norm_bound;    // per entry of the query row
  std::vector<double> q_weight;      // per feature: the query row's weight, else 0.0
  // Per list being probed: the places of the rows met first, and the rows.
  std::vector<uint32_t> first_met;
  std::vector<uint32_t> first_rows;
  struct Hit {
    uint32_t touch;  // the feature at which a plain scan would first meet the row
    uint32_t c;
    double sim;
  };
  std::vector<Hit> hits;
  struct Span {
    uint32_t c;
    uint64_t b, e;  // the row's entries
  };
  std::vector<Span> spans;  // the opened rows still open, in order
};

// The first feature rows q and c share at or above c's `touch_from`, else kNoFeature: where a
// plain prefix-filtered scan first meets the pair.
uint32_t first_touch(const JoinData& d, uint64_t qb, uint64_t qe, uint32_t c) {
  const CosineIndex& ix = d.index;
  const uint32_t from = d.touch_from[c];
  const uint32_t* const f = ix.features.data();
  uint64_t a = static_cast<uint64_t>(std::lower_bound(f + qb, f + qe, from) - f);
  uint64_t b = static_cast<uint64_t>(
      std::lower_bound(f + ix.row_offsets[c], f + ix.row_offsets[c + 1], from) - f);
  const uint64_t be = ix.row_offsets[c + 1];
  while (a < qe && b < be) {
    if (f[a] == f[b]) return f[a];
    if (f[a] < f[b]) {
      ++a;
    } else {
      ++b;
    }
  }
  return kNoFeature;
}

// An open row's new sum, or a row met first, is dropped when every common feature above f
// (added by now) and what those below f can add (at most q's rest bounds, the norm one scaled
// by c's norm below f) stay below t.
inline void probe_row(const ListProbe& lp, uint64_t i, bool open, size_t& met) {
  const uint32_t c = lp.rows[i];
  double a = open ? lp.acc[c] : 0.0;
  a += lp.wq * double{lp.weights[i]};
  if (a + std::min(lp.rest_dot, lp.rest_norm * double{lp.before_norms[i]}) < lp.tp) {
    lp.marks[c] = lp.pruned_mark;
  } else if (open) {
    lp.acc[c] = a;
  } else {
    lp.first_met[met] = static_cast<uint32_t>(i - lp.begin);
    lp.first_rows[met++] = c;
  }
}

size_t probe_list_plain(const ListProbe& lp) {
  size_t met = 0;
  for (uint64_t i = lp.begin; i < lp.end; ++i) {
    const uint8_t m = lp.marks[lp.rows[i]];
    if (m != lp.pruned_mark) probe_row(lp, i, m == lp.open_mark, met);
  }
  return met;
}

// Per set of eight lanes, the set lanes' numbers in ascending order: packs the chosen lanes of
// a vector to its front.
struct PackTable {
  alignas(32) uint32_t lanes[256][8];
};
constexpr PackTable make_pack_table() {
  PackTable t{};
  for (uint32_t m = 0; m < 256; ++m) {
    uint32_t n = 0;
    for (uint32_t b = 0; b < 8; ++b) {
      if ((m >> b) & 1) t.lanes[m][n++] = b;
    }
  }
  return t;
}
constexpr PackTable kPackTable = make_pack_table();

// Per set of eight lanes, a word with byte k all ones where lane k is set.
struct ByteMaskTable {
  uint64_t masks[256];
};
constexpr ByteMaskTable make_byte_mask_table() {
  ByteMaskTable t{};
  for (uint32_t m = 0; m < 256; ++m) {
    for (uint32_t b = 0; b < 8; ++b) {
      if ((m >> b) & 1) t.masks[m] |= uint64_t{0xFF} << (8 * b);
    }
  }
  return t;
}
constexpr ByteMaskTable kByteMasks = make_byte_mask_table();

__attribute__((target("avx2"))) inline __m256i pack_lanes(__m256i x, unsigned mask) {
  return _mm256_permutevar8x32_epi32(
      x, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPackTable.lanes[mask])));
}

// The same with eight rows a step. A list holds each row once, so its rows can be taken in
// steps without changing what any of them reads. Their marks are read into one word (eight
// byte loads: the processors this runs on gather more slowly) and the first-met rows' bound
// (their sum is 0.0 plus the one product, which is the product) is taken in vector lanes, with
// the same operations on the same values as the plain probe, so the same rows are dropped; the
// rows met first are packed and written out without a branch on each. One step: the eight rows
// from place i. In a full step (`Full`) the eight rows are distinct and all in the list: each
// gets its mark written back, the new one where it is dropped, and the step goes on even when
// all eight were dropped before: branches on how many are mispredict, and cost more than the
// work they would skip. In the last step `past` marks the lanes past the list's end, which count as
// dropped (their rows are those of the next list, or the spare entries at the arrays' end),
// and only the dropped rows' marks are written.
template <bool Full>
__attribute__((target("avx2,popcnt"), always_inline)) inline void probe_step(const ListProbe& lp,
                                                                             uint64_t i,
                                                                             unsigned past,
                                                                             size_t& met) {
  const __m256i pruned = _mm256_set1_epi32(lp.pruned_mark);
  const __m256i open = _mm256_set1_epi32(lp.open_mark);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256d wq = _mm256_set1_pd(lp.wq), rest_dot = _mm256_set1_pd(lp.rest_dot);
  const __m256d rest_norm = _mm256_set1_pd(lp.rest_norm), tp = _mm256_set1_pd(lp.tp);
  const uint32_t* const rw = lp.rows + i;
  uint8_t* const mk = lp.marks;
  uint64_t word = 0;
  for (unsigned k = 0; k < kProbeStep; ++k) word |= uint64_t{mk[rw[k]]} << (8 * k);
  const __m256i m = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(word)));
  const unsigned dropped =
      past |
      static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(m, pruned))));
  if (!Full && dropped == 0xFF) return;
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rw));
  const unsigned opened =
      ~past &
      static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(m, open))));
  // std::min(x, y) is y < x ? y : x, and so is _mm256_min_pd(y, x).
  const __m256d a0 = _mm256_mul_pd(wq, _mm256_cvtps_pd(_mm_loadu_ps(lp.weights + i)));
  const __m256d a1 = _mm256_mul_pd(wq, _mm256_cvtps_pd(_mm_loadu_ps(lp.weights + i + 4)));
  const __m256d r0 = _mm256_min_pd(
      _mm256_mul_pd(rest_norm, _mm256_cvtps_pd(_mm_loadu_ps(lp.before_norms + i))), rest_dot);
  const __m256d r1 = _mm256_min_pd(
      _mm256_mul_pd(rest_norm, _mm256_cvtps_pd(_mm_loadu_ps(lp.before_norms + i + 4))), rest_dot);
  const unsigned low = static_cast<unsigned>(
      _mm256_movemask_pd(_mm256_cmp_pd(_mm256_add_pd(a0, r0), tp, _CMP_LT_OQ)) |
      (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_add_pd(a1, r1), tp, _CMP_LT_OQ)) << 4));
  const unsigned fresh = ~(dropped | opened) & 0xFFu;
  const unsigned drop = fresh & low;
  if constexpr (Full) {
    const uint64_t bytes = kByteMasks.masks[drop];
    const uint64_t now = (word & ~bytes) | (uint64_t{lp.pruned_mark} * 0x0101010101010101u & bytes);
    for (unsigned k = 0; k < kProbeStep; ++k) mk[rw[k]] = static_cast<uint8_t>(now >> (8 * k));
  } else if (drop != 0) {
    alignas(32) uint32_t dropped_rows[kProbeStep];
    _mm256_store_si256(reinterpret_cast<__m256i*>(dropped_rows), pack_lanes(c, drop));
    const int n = __builtin_popcount(drop);
    for (int k = 0; k < n; ++k) mk[dropped_rows[k]] = lp.pruned_mark;
  }
  // The buffers have room for a full step past the rows met so far.
  const unsigned keep = fresh & ~low;
  const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(i - lp.begin)), lane);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lp.first_met + met), pack_lanes(at, keep));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lp.first_rows + met), pack_lanes(c, keep));
  met += static_cast<size_t>(__builtin_popcount(keep));
  for (unsigned bits = opened; bits != 0; bits &= bits - 1)
    probe_row(lp, i + static_cast<unsigned>(__builtin_ctz(bits)), true, met);
}

__attribute__((target("avx2,popcnt"))) size_t probe_list_avx2(const ListProbe& in) {
  // A copy of its own: the stores of marks cannot reach it, so its fields stay in registers.
  const ListProbe lp = in;
  size_t met = 0;
  uint64_t i = lp.begin;
  for (; lp.end - i >= kProbeStep; i += kProbeStep) probe_step<true>(lp, i, 0u, met);
  if (i < lp.end) probe_step<false>(lp, i, (0xFFu << (lp.end - i)) & 0xFFu, met);
  return met;
}

// The least band sum that can reach tp: the sum is an integer, so comparing it with the
// ceiling of tp in band units gives the answer the comparison in doubles gives.
int64_t band_need(double tp, double scale) {
  const double units = tp * (scale * scale);
  if (!(units <= 1e18)) return INT64_MAX;  // NaN or beyond any sum: nothing passes
  return static_cast<int64_t>(std::ceil(std::max(units, -1e18)));
}

bool bands_can_reach(const SearchRows& sr, uint32_t q, uint32_t c, int64_t need) {
  const int16_t* a = &sr.band_norms[static_cast<uint64_t>(q) * kBands];
  const int16_t* b = &sr.band_norms[static_cast<uint64_t>(c) * kBands];
  int32_t s = 0;
  for (uint32_t k = 0; k < kBands; ++k) s += int32_t{a[k]} * int32_t{b[k]};
  return int64_t{s} >= need;
}

// The band tests go without branches on their outcomes, so that their loads all go out at
// once. A row met first has the one product for its sum.
size_t test_first_met_plain(const JoinData& d, uint32_t q, const ListProbe& lp, size_t met,
                            uint32_t* opened) {
  size_t n = 0;
  for (size_t j = 0; j < met; ++j) {
    const uint64_t i = lp.begin + lp.first_met[j];
    const uint32_t c = lp.first_rows[j];
    const bool reach = bands_can_reach(d.search, q, c, d.band_need);
    lp.marks[c] = reach ? lp.open_mark : lp.pruned_mark;
    lp.acc[c] = lp.wq * double{lp.weights[i]};
    opened[n] = c;
    n += reach;
  }
  return n;
}

__attribute__((target("avx2"))) inline int32_t sum_lanes(__m256i x) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

// A row's byte band products against the query's, in eight lanes that add up to its byte sum.
__attribute__((target("avx2"), always_inline)) inline __m256i byte_lanes(__m256i qb0, __m256i qb1,
                                                                         const uint8_t* bytes,
                                                                         uint32_t c) {
  const __m256i ones = _mm256_set1_epi16(1);
  const uint8_t* cb = &bytes[static_cast<uint64_t>(c) * kBands];
  // Byte units stay below 128: a pair of their products stays below 2^15, no saturation.
  const __m256i p0 =
      _mm256_maddubs_epi16(qb0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb)));
  const __m256i p1 =
      _mm256_maddubs_epi16(qb1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + 32)));
  return _mm256_add_epi32(_mm256_madd_epi16(p0, ones), _mm256_madd_epi16(p1, ones));
}

// The fine band test of row c, met first at list place `at`, once it passed the byte test:
// opens it (its sum kept, its number appended to `opened`) or marks it dropped.
__attribute__((target("avx2"), always_inline)) inline void fine_band_test(
    const JoinData& d, const int16_t* qn, const ListProbe& lp, uint32_t at, uint32_t c,
    uint32_t* opened, size_t& n) {
  const int16_t* cn = &d.search.band_norms[static_cast<uint64_t>(c) * kBands];
  __m256i s = _mm256_setzero_si256();
  for (uint32_t k = 0; k < kBands; k += 16) {
    s = _mm256_add_epi32(
        s, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(qn + k)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cn + k))));
  }
  // Without a branch on the outcome, which is close to even: a dropped row's sum is never read.
  const bool reach = sum_lanes(s) >= d.band_need;
  lp.marks[c] = reach ? lp.open_mark : lp.pruned_mark;
  lp.acc[c] = lp.wq * double{lp.weights[lp.begin + at]};
  opened[n] = c;
  n += reach;
}

// The same, first with the band norms in bytes, one cache line a row: most rows fail that test
// already. The rows that pass it are kept in order at the front of the probe's buffers, and
// the fine test then decides for them, their two lines fetched a few rows ahead. Every sum is
// an integer and the same as the plain loops'. The rows a few places ahead are fetched
// meanwhile.
__attribute__((target("avx2"))) size_t test_first_met_avx2(const JoinData& d, uint32_t q,
                                                           const ListProbe& lp, size_t met,
                                                           uint32_t* opened) {
  constexpr size_t kAhead = 8;
  const SearchRows& sr = d.search;
  const uint8_t* const bytes = sr.band_bytes.data();
  const uint8_t* qb = &bytes[static_cast<uint64_t>(q) * kBands];
  const __m256i qb0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qb));
  const __m256i qb1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qb + 32));
  const int16_t* qn = &sr.band_norms[static_cast<uint64_t>(q) * kBands];
  uint32_t* const rows = lp.first_rows;
  uint32_t* const places = lp.first_met;
  for (size_t j = 0; j < std::min(met, kAhead); ++j)
    __builtin_prefetch(&bytes[static_cast<uint64_t>(rows[j]) * kBands]);
  // The byte sums are below 2^21, so the need compares the same in 32 bits once clamped.
  const __m128i need4 =
      _mm_set1_epi32(static_cast<int32_t>(std::clamp<int64_t>(d.byte_need, INT32_MIN, INT32_MAX)));
  // The rows that pass the byte test, moved to the front in order: a row is written at or
  // before its own place, after that place was read.
  size_t passed = 0;
  size_t j = 0;
  // Four rows a step: their lanes are added up together, exactly, by pairwise additions.
  for (; met - j >= 4; j += 4) {
    // The buffer has kProbeStep places to spare past met, each a row or zero: fetching a
    // line for them is harmless.
    for (size_t k = 0; k < 4; ++k)
      __builtin_prefetch(&bytes[static_cast<uint64_t>(rows[j + k + kAhead]) * kBands]);
    const uint32_t c0 = rows[j], c1 = rows[j + 1], c2 = rows[j + 2], c3 = rows[j + 3];
    const __m256i h = _mm256_hadd_epi32(
        _mm256_hadd_epi32(byte_lanes(qb0, qb1, bytes, c0), byte_lanes(qb0, qb1, bytes, c1)),
        _mm256_hadd_epi32(byte_lanes(qb0, qb1, bytes, c2), byte_lanes(qb0, qb1, bytes, c3)));
    const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    const unsigned low =
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(need4, sums))));
    const uint32_t cs[4] = {c0, c1, c2, c3};
    for (size_t k = 0; k < 4; ++k) {
      if ((low >> k) & 1u) {
        lp.marks[cs[k]] = lp.pruned_mark;
      } else {
        places[passed] = places[j + k];
        rows[passed++] = cs[k];
      }
    }
  }
  for (; j < met; ++j) {
    const uint32_t c = rows[j];
    if (sum_lanes(byte_lanes(qb0, qb1, bytes, c)) < d.byte_need) {
      lp.marks[c] = lp.pruned_mark;
    } else {
      places[passed] = places[j];
      rows[passed++] = c;
    }
  }
  const int16_t* const norms = sr.band_norms.data();
  auto fetch = [&](uint32_t c) {
    const int16_t* cn = norms + static_cast<uint64_t>(c) * kBands;
    __builtin_prefetch(cn);
    __builtin_prefetch(cn + 32);
  };
  for (size_t k = 0; k < std::min(passed, kAhead); ++k) fetch(rows[k]);
  size_t n = 0;
  for (size_t k = 0; k < passed; ++k) {
    if (k + kAhead < passed) fetch(rows[k + kAhead]);
    fine_band_test(d, qn, lp, places[k], rows[k], opened, n);
  }
  return n;
}

// Drops the rows a list met first that the caller does not want paired with q, as the bounds
// drop rows, and keeps the others in order at the front of the probe's buffers; returns how
// many it kept. The places past them keep rows met earlier, which the band test may fetch.
size_t drop_unwanted(const PairWanted& wanted, uint32_t q, const ListProbe& lp, size_t met) {
  size_t kept = 0;
  for (size_t j = 0; j < met; ++j) {
    const uint32_t c = lp.first_rows[j];
    if (!wanted(c, q)) {
      lp.marks[c] = lp.pruned_mark;
      continue;
    }
    lp.first_met[kept] = lp.first_met[j];
    lp.first_rows[kept++] = c;
  }
  return kept;
}

// The dot product of row c (its entries cb .. ce) with the query row spread over `q_weight` by
// feature, 0.0 elsewhere: adding a product with 0.0 leaves a sum of non-negative terms as it
// was, so walking c's entries alone adds exactly the common products, in ascending feature
// order, as the merge of the two rows does: the sum is the pair's value, bit for bit. As soon
// as the rest of c cannot lift it to t, the part added so far, which is below t.
inline double dot_with_query(const JoinData& d, const double* qw, uint32_t c, uint64_t cb,
                             uint64_t ce, double tp) {
  const uint32_t* const f = d.index.features.data();
  const double* const w = d.index.weights.data();
  const double* const rest = &d.suffix_norms[suffix_slot(c, cb)];
  double s = 0.0;
  uint64_t y = cb;
  // Eight entries a step; q's norm is 1 within rounding: the rest of c bounds what is still
  // to come.
  for (; ce - y >= 8; y += 8) {
    if (y != cb && s + rest[(y - cb) / 8] < tp) return s;
    for (uint64_t k = y; k < y + 8; ++k) s += qw[f[k]] * w[k];
  }
  for (; y < ce; ++y) s += qw[f[y]] * w[y];
  return s;
}

// For a caller that turns pairs down: the rows a list met first, verified at once rather than
// after the row's last list, a few at a time, each put to the caller's test just before. Once
// the caller has what it wants from q (a link between q and what c belongs to, say), the test
// turns the rest down before their bounds are worked out. A row verified is marked dropped, so
// that the row's later lists pass it by. The verified pairs are the same as at the row's end:
// the bounds there only leave out pairs below t.
void verify_as_met(const JoinData& d, JoinScratch& js, uint32_t q, const ListProbe& probe,
                   size_t met, bool& spread) {
  constexpr size_t kStep = 16;
  const CosineIndex& ix = d.index;
  const PairWanted& wanted = *d.wanted;
  const uint64_t qb = ix.row_offsets[q], qe = ix.row_offsets[q + 1];
  for (size_t from = 0; from < met; from += kStep) {
    // The band test reads a few places past its rows ahead of time: the probe's buffers have
    // room for that past all the rows met.
    ListProbe part = probe;
    part.first_met += from;
    part.first_rows += from;
    const size_t n = drop_unwanted(wanted, q, part, std::min(kStep, met - from));
    js.candidates.resize(n);
    js.candidates.resize(d.test_first_met(d, q, part, n, js.candidates.data()));
    for (const uint32_t c : js.candidates) {
      probe.marks[c] = probe.pruned_mark;
      if (!wanted(c, q)) continue;
      if (!spread) {
        for (uint64_t x = qb; x < qe; ++x) js.q_weight[ix.features[x]] = ix.weights[x];
        spread = true;
      }
      const double s = dot_with_query(d, js.q_weight.data(), c, ix.row_offsets[c],
                                      ix.row_offsets[c + 1], probe.tp);
      if (s >= d.t) (*d.sink)(SimPair{c, q, s});
    }
  }
  js.candidates.clear();
}

// The pairs (c, q), c < q, of row q: when `Ordered`, appended to `out` in the result order;
// else handed to the sink one by one as they are verified. The lists are read and the rows
// met first tested by the vector code where the processor has AVX2, else by plain loops: the band
// sums are integers and the floating-point steps are the same operations in the same order either
// way (no contraction, no reordering), so both give the same bits.
template <bool Ordered>
void cosine_scan_row(const JoinData& d, JoinScratch& js, uint32_t q, std::vector<SimPair>& out) {
  const SearchRows& sr = d.search;
  const Postings& p = d.postings;
  const double tp = d.t - 1e-9;
  const uint64_t qb = d.index.row_offsets[q], qe = d.index.row_offsets[q + 1];
  const uint64_t qn = qe - qb;
  if (qn == 0) return;
  // Over q's entries 0..k: what they can add to a dot product with any row (each weight times
  // the feature's largest weight), and their norm.
  js.dot_bound.resize(qn);
  js.norm_bound.resize(qn);
  double dot = 0.0, squares = 0.0;
  for (uint64_t k = 0; k < qn; ++k) {
    const double w = sr.weights[qb + k];
    dot += w * sr.max_weight[sr.features[qb + k]];
    squares += w * w;
    js.dot_bound[k] = dot;
    js.norm_bound[k] = std::sqrt(squares);
  }
  js.candidates.clear();
  bool spread = false;  // q's weights are in q_weight
  js.open_mark = static_cast<uint8_t>(js.open_mark + 2);
  if (js.open_mark == 0) {
    std::fill(js.state.begin(), js.state.end(), uint8_t{0});
    js.open_mark = 2;
  }
  const uint8_t open_mark = js.open_mark, pruned_mark = static_cast<uint8_t>(open_mark + 1);
  // The arrays the probe reads and writes, held in locals: the marks are bytes, and a store of
  // a byte could otherwise change any pointer the loops would then have to load again.
  uint8_t* const marks = js.state.data();
  double* const acc = js.acc.data();
  const uint32_t* const rows = p.row.data();
  const float* const weights = p.weight.data();
  const float* const before_norms = p.before_norm.data();
  // q's entries from the last down. A row first met at entry k shares nothing with q above it
  // (whatever c shares above its prefix is indexed), so it can reach at most the bound over
  // entries 0..k: once that is below t, no further row can qualify and the probe stops.
  for (uint64_t k = qn; k-- > 0;) {
    if (std::min(js.dot_bound[k], js.norm_bound[k]) < tp) break;
    const double wq = sr.weights[qb + k];
    const double rest_dot = k > 0 ? js.dot_bound[k - 1] : 0.0;
    const double rest_norm = k > 0 ? js.norm_bound[k - 1] : 0.0;
    const uint32_t f = sr.features[qb + k];
    // The list's rows before q.
    const uint64_t begin = p.begin[f];
    // q probes its indexed entries alone (the bounds that stop the probe are those that end
    // its prefix), each of which has its place in the list; the search is kept for safety.
    const uint64_t end = qb + k >= sr.indexed_from[q]
                             ? begin + p.place[p.place_from[q] + (qb + k - sr.indexed_from[q])]
                             : static_cast<uint64_t>(
                                   std::lower_bound(rows + begin, rows + p.begin[f + 1], q) - rows);
    if (js.first_met.size() < end - begin + kProbeStep) {
      js.first_met.resize(end - begin + kProbeStep);
      js.first_rows.resize(end - begin + kProbeStep);
    }
    const ListProbe probe{rows,
                          weights,
                          before_norms,
                          begin,
                          end,
                          wq,
                          rest_dot,
                          rest_norm,
                          tp,
                          open_mark,
                          pruned_mark,
                          marks,
                          acc,
                          js.first_met.data(),
                          js.first_rows.data()};
    const size_t met = d.probe_list(probe);
    if constexpr (!Ordered) {
      if (d.wanted != nullptr) {
        verify_as_met(d, js, q, probe, met, spread);
        continue;
      }
    }
    const size_t opened = js.candidates.size();
    js.candidates.resize(opened + met);
    js.candidates.resize(opened +
                         d.test_first_met(d, q, probe, met, js.candidates.data() + opened));
  }
  js.hits.clear();
  const CosineIndex& ix = d.index;
  // The rows still open, in the order opened, with their spans: the offsets are read in one
  // pass, side by side, and each row's first lines are then fetched a few rows ahead of its
  // walk.
  constexpr size_t kVerifyAhead = 4;
  js.spans.clear();
  for (const uint32_t c : js.candidates) {
    if (js.state[c] != pruned_mark)
      js.spans.push_back({c, ix.row_offsets[c], ix.row_offsets[c + 1]});
  }
  auto fetch = [&](const JoinScratch::Span& sp) {
    __builtin_prefetch(ix.features.data() + sp.b);
    __builtin_prefetch(ix.weights.data() + sp.b);
    if (sp.e - sp.b > 8) {
      __builtin_prefetch(ix.weights.data() + sp.b + 8);
      __builtin_prefetch(d.suffix_norms.data() + suffix_slot(sp.c, sp.b) + 1);
    }
  };
  for (size_t j = 0; j < std::min(js.spans.size(), kVerifyAhead); ++j) fetch(js.spans[j]);
  for (size_t j = 0; j < js.spans.size(); ++j) {
    if (j + kVerifyAhead < js.spans.size()) fetch(js.spans[j + kVerifyAhead]);
    const uint32_t c = js.spans[j].c;
    if (!spread) {
      for (uint64_t x = qb; x < qe; ++x) js.q_weight[ix.features[x]] = ix.weights[x];
      spread = true;
    }
    const double s = dot_with_query(d, js.q_weight.data(), c, js.spans[j].b, js.spans[j].e, tp);
    if (s < d.t) continue;
    if constexpr (Ordered) {
      js.hits.push_back({first_touch(d, qb, qe, c), c, s});
    } else {
      (*d.sink)(SimPair{c, q, s});
    }
  }
  if (spread) {
    for (uint64_t x = qb; x < qe; ++x) js.q_weight[ix.features[x]] = 0.0;
  }
  if constexpr (!Ordered) return;
  std::sort(js.hits.begin(), js.hits.end(),
            [](const JoinScratch::Hit& x, const JoinScratch::Hit& y) {
              return x.touch != y.touch ? x.touch < y.touch : x.c < y.c;
            });
  for (const auto& h : js.hits) out.push_back(SimPair{h.c, q, h.sim});
}

template <bool Ordered>
void scan_rows_chunk(const JoinData& d, JoinScratch& js, uint64_t begin, uint64_t end,
                     std::vector<SimPair>& out) {
  if (js.acc.size() != d.index.row_count) {
    js.acc.assign(d.index.row_count, 0.0);
    js.state.assign(d.index.row_count, 0);
    js.open_mark = 0;
  }
  if (js.q_weight.size() != d.index.feature_count) js.q_weight.assign(d.index.feature_count, 0.0);
  for (uint64_t q = begin; q < end; ++q)
    cosine_scan_row<Ordered>(d, js, static_cast<uint32_t>(q), out);
}

// Rows split into a fixed number of consecutive blocks for the counting passes below. The
// split depends on the sizes alone, never on the thread count, so whatever is added up per
// block and then over blocks in order comes out the same on any machine. Each block keeps one
// counter per feature: the block count stays small against the entries.
struct RowBlocks {
  uint64_t count;
  uint64_t size;
};

RowBlocks row_blocks(uint64_t rows, uint64_t features, uint64_t entries) {
  uint64_t count = std::min<uint64_t>(64, std::max<uint64_t>(1, rows / 512));
  while (count > 1 && count * features > 2 * entries + 4096) count /= 2;
  const uint64_t size = count == 0 ? rows : (rows + count - 1) / count;
  return {count, std::max<uint64_t>(size, 1)};
}

// Blocks for counts by feature whose totals and places do not depend on the split (integer
// counts, a stable placement): at least those of row_blocks, and up to one per worker while the
// counters stay within a few per entry. With one worker the split is row_blocks' own, so the
// work is what it was; more workers count side by side.
RowBlocks counting_blocks(uint64_t rows, uint64_t features, uint64_t entries) {
  const RowBlocks fixed = row_blocks(rows, features, entries);
  const auto workers = static_cast<uint64_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  uint64_t count =
      std::max(fixed.count, std::min<uint64_t>(workers, std::max<uint64_t>(1, rows / 512)));
  while (count > fixed.count && count * features > 8 * entries + 4096) --count;
  if (count == fixed.count) return fixed;
  return {count, std::max<uint64_t>((rows + count - 1) / count, 1)};
}

// A row's features are distinct, so sorting its entries by feature alone orders them fully:
// each entry goes into one integer key, its new feature above its place in the row.
uint64_t search_key(uint32_t feature, uint64_t place) {
  return (uint64_t{feature} << 32) | place;
}

// Keys of distinct features, set in a bitmap by feature and read back in order, each feature
// finding its place in a table: a row spanning few bitmap words is sorted in a step per entry
// and per word. A second bitmap marks the words in use, so that only those are visited: most
// words of a row's span are empty, and a test on each would mispredict at every word in use.
// The bitmaps are per thread and left all zero. Declines (false) a sparse row.
bool sort_keys_by_bitmap(std::vector<uint64_t>& keys) {
  thread_local std::vector<uint32_t> place;
  thread_local std::vector<uint64_t> present;
  thread_local std::vector<uint64_t> in_use;  // a bit per word of `present`
  uint64_t lo = UINT64_MAX, hi = 0;
  for (const uint64_t k : keys) {
    lo = std::min(lo, k);
    hi = std::max(hi, k);
  }
  const uint64_t first = lo >> 38, last = hi >> 38;  // the words of the features
  // The table grows to the largest feature met, up to a million features (four megabytes a
  // thread); rows of larger numberings are sorted.
  if (last - first + 1 > 8 * keys.size() || last >= (uint64_t{1} << 14)) return false;
  if (place.size() < ((last + 1) << 6)) {
    place.resize((last + 1) << 6);
    present.resize(last + 1, 0);
    in_use.resize((last >> 6) + 1, 0);
  }
  for (const uint64_t k : keys) {
    const uint64_t f = k >> 32;
    place[f] = static_cast<uint32_t>(k);
    present[f >> 6] |= uint64_t{1} << (f & 63);
    in_use[f >> 12] |= uint64_t{1} << ((f >> 6) & 63);
  }
  size_t at = 0;
  for (uint64_t u = first >> 6; u <= last >> 6; ++u) {
    for (uint64_t words = in_use[u]; words != 0; words &= words - 1) {
      const uint64_t w = (u << 6) + static_cast<uint64_t>(__builtin_ctzll(words));
      for (uint64_t bits = present[w]; bits != 0; bits &= bits - 1) {
        const uint64_t f = (w << 6) + static_cast<uint64_t>(__builtin_ctzll(bits));
        keys[at++] = (f << 32) | place[f];
      }
      present[w] = 0;
    }
    in_use[u] = 0;
  }
  return true;
}

void sort_keys(std::vector<uint64_t>& keys) {
  if (keys.size() > 16 && sort_keys_by_bitmap(keys)) return;
  if (keys.size() <= 16) {
    for (size_t i = 1; i < keys.size(); ++i) {
      const uint64_t k = keys[i];
      size_t j = i;
      for (; j > 0 && keys[j - 1] > k; --j) keys[j] = keys[j - 1];
      keys[j] = k;
    }
  } else {
    std::sort(keys.begin(), keys.end());
  }
}

// The least integer at or above x, for 0 <= x < 2^31: the conversion truncates, and adding
// one where that lost a fraction rounds up, as std::ceil would.
int32_t ceil_units(double x) {
  const auto i = static_cast<int32_t>(x);
  return i + (static_cast<double>(i) < x ? 1 : 0);
}

int16_t band_units(double norm) {
  // A norm is at most 1 give or take rounding, so this stays far inside 16 bits.
  return static_cast<int16_t>(ceil_units(norm * kBandScale));
}

// The rows in search order, each row's indexed start, band norms, plain-scan touch feature
// and suffix norms.
SearchRows search_rows(const CosineIndex& ix, double t, std::vector<uint32_t>& touch_from,
                       RawVector<double>& suffix_norms) {
  const uint64_t rows = ix.row_count, features = ix.feature_count;
  const double tp = t - 1e-9;
  SearchRows sr;
  const RowBlocks blocks = row_blocks(rows, features, ix.features.size());
  // How many rows hold each feature, counted per block of rows, then added up.
  std::vector<uint32_t> held_by(features, 0);
  {
    const RowBlocks counting = counting_blocks(rows, features, ix.features.size());
    // Each block clears its own counters: a zero fill up front would be a serial pass over as
    // many fresh pages as there are entries.
    RawVector<uint32_t> held(counting.count * features);
    tbb::parallel_for(uint64_t{0}, counting.count, [&](uint64_t k) {
      const uint64_t b = ix.row_offsets[std::min(rows, k * counting.size)];
      const uint64_t e = ix.row_offsets[std::min(rows, (k + 1) * counting.size)];
      uint32_t* counts = &held[k * features];
      std::fill_n(counts, features, 0u);
      for (uint64_t i = b; i < e; ++i) ++counts[ix.features[i]];
    });
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, features, 4096), [&](const auto& range) {
      for (uint64_t k = 0; k < counting.count; ++k) {
        const uint32_t* counts = &held[k * features];
        for (uint64_t f = range.begin(); f != range.end(); ++f) held_by[f] += counts[f];
      }
    });
  }
  // Most held first, ties by id: a counting sort over the holder counts, taking the ids in
  // ascending order, gives that order in linear time.
  std::vector<uint32_t> by_rank(features);
  {
    std::vector<uint64_t> start(rows + 2, 0);
    for (uint64_t f = 0; f < features; ++f) ++start[rows - held_by[f] + 1];
    for (uint64_t h = 0; h <= rows; ++h) start[h + 1] += start[h];
    for (uint64_t f = 0; f < features; ++f)
      by_rank[start[rows - held_by[f]]++] = static_cast<uint32_t>(f);
  }
  RawVector<uint32_t> search_id(features);
  sr.max_weight.resize(features);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, features, 16384), [&](const auto& range) {
    for (uint64_t k = range.begin(); k != range.end(); ++k) {
      search_id[by_rank[k]] = static_cast<uint32_t>(k);
      sr.max_weight[k] = ix.max_weight[by_rank[k]];
    }
  });
  sr.features.resize(ix.features.size());
  sr.weights.resize(ix.weights.size());
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, rows, 256), [&](const auto& range) {
    std::vector<uint64_t> keys;
    for (uint64_t r = range.begin(); r != range.end(); ++r) {
      const uint64_t b = ix.row_offsets[r], e = ix.row_offsets[r + 1];
      keys.clear();
      for (uint64_t i = b; i < e; ++i) keys.push_back(search_key(search_id[ix.features[i]], i - b));
      sort_keys(keys);
      for (uint64_t i = b; i < e; ++i) {
        sr.features[i] = static_cast<uint32_t>(keys[i - b] >> 32);
        sr.weights[i] = ix.weights[b + static_cast<uint32_t>(keys[i - b])];
      }
    }
  });
  // Bands of about equal total squared weight, over search ids.
  // Any split into bands keeps the bounds sound; the masses are still added up per block and
  // then over blocks in order, so the bands are the same on every machine.
  std::vector<double> mass(features, 0.0);
  {
    // Where the blocks are fewer than the workers, each block's features are split in ranges
    // that read the block side by side: every feature still adds its weights in row order.
    const auto workers =
        static_cast<uint64_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    const uint64_t parts = std::max<uint64_t>(1, workers / blocks.count);
    const uint64_t part_size = (features + parts - 1) / parts;
    RawVector<double> block_mass(blocks.count * features);
    tbb::parallel_for(uint64_t{0}, blocks.count * parts, [&](uint64_t task) {
      const uint64_t k = task / parts;
      const uint64_t lo = std::min(features, task % parts * part_size);
      const uint64_t hi = std::min(features, lo + part_size);
      const uint64_t b = ix.row_offsets[std::min(rows, k * blocks.size)];
      const uint64_t e = ix.row_offsets[std::min(rows, (k + 1) * blocks.size)];
      double* m = &block_mass[k * features];
      std::fill(m + lo, m + hi, 0.0);
      for (uint64_t i = b; i < e; ++i) {
        const uint32_t f = sr.features[i];
        if (f >= lo && f < hi) m[f] += sr.weights[i] * sr.weights[i];
      }
    });
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, features, 4096), [&](const auto& range) {
      for (uint64_t k = 0; k < blocks.count; ++k) {
        const double* m = &block_mass[k * features];
        for (uint64_t f = range.begin(); f != range.end(); ++f) mass[f] += m[f];
      }
    });
  }
  // The running sums in order, one thread, the last of them the total; each feature's band
  // from its sum on the pool.
  RawVector<double> run(features);
  double total = 0.0;
  for (uint64_t f = 0; f < features; ++f) {
    run[f] = total;
    total += mass[f];
  }
  RawVector<uint8_t> band(features);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, features, 16384), [&](const auto& range) {
    for (uint64_t f = range.begin(); f != range.end(); ++f) {
      const double at = total > 0.0 ? run[f] / total * kBands : 0.0;
      band[f] = static_cast<uint8_t>(std::min<double>(kBands - 1, at));
    }
  });
  touch_from.assign(rows, kNoFeature);
  sr.indexed_from.resize(rows);
  sr.prefix_squares.resize(rows);
  sr.band_norms.resize(rows * kBands);
  sr.band_bytes.resize(rows * kBands);
  suffix_norms.resize(suffix_slots(rows, ix.features.size()));
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, rows, 256), [&](const auto& range) {
    for (uint64_t r = range.begin(); r != range.end(); ++r) {
      const uint64_t b = ix.row_offsets[r], e = ix.row_offsets[r + 1];
      double s = 0.0;
      for (uint64_t k = b; k < e; ++k) {
        s += ix.weights[k] * ix.max_weight[ix.features[k]];
        if (s >= t) {
          touch_from[r] = ix.features[k];
          break;
        }
      }
      double squares = 0.0;
      double* const rest = &suffix_norms[suffix_slot(r, b)];
      for (uint64_t i = e; i-- > b;) {
        squares += ix.weights[i] * ix.weights[i];
        if (i != b && (i - b) % 8 == 0) rest[(i - b) / 8] = std::sqrt(squares);
      }
      // The prefix left out of the lists can reach t with no row: both its bounds stay below.
      double dot = 0.0;
      squares = 0.0;
      uint64_t k = b;
      for (; k < e; ++k) {
        dot += sr.weights[k] * sr.max_weight[sr.features[k]];
        squares += sr.weights[k] * sr.weights[k];
        if (std::min(dot, std::sqrt(squares)) >= tp) break;
      }
      sr.indexed_from[r] = k;
      // The squared weights of the prefix, added up in order, where the posting norms start.
      squares = 0.0;
      for (uint64_t i = b; i < k; ++i) squares += sr.weights[i] * sr.weights[i];
      sr.prefix_squares[r] = squares;
      double in_band[kBands] = {};
      for (uint64_t i = b; i < e; ++i)
        in_band[band[sr.features[i]]] += sr.weights[i] * sr.weights[i];
      // A row has entries in a few bands only: an empty band's norm is 0.0, in either unit 0.
      for (uint32_t j = 0; j < kBands; ++j) {
        if (in_band[j] == 0.0) {
          sr.band_norms[r * kBands + j] = 0;
          sr.band_bytes[r * kBands + j] = 0;
          continue;
        }
        const double norm = std::sqrt(in_band[j]);
        sr.band_norms[r * kBands + j] = band_units(norm);
        sr.band_bytes[r * kBands + j] = static_cast<uint8_t>(ceil_units(norm * kByteScale));
      }
    }
  });
  return sr;
}

// The least float at or above x, for a finite x >= 0.
float float_at_least(double x) {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

Postings build_postings(const SearchRows& sr, const CosineIndex& ix) {
  const uint64_t rows = ix.row_count, features = ix.feature_count;
  const RowBlocks blocks = counting_blocks(rows, features, ix.features.size());
  // A counting sort by feature, stable in row order: each block of rows counts its entries
  // per feature, the counts give every (feature, block) its place in the feature's list, and
  // the blocks then write their entries in parallel exactly where the one-pass build would.
  // A list holds a row at most once, so a place in it fits in 32 bits. Each block clears its
  // own counters, on the pool.
  RawVector<uint32_t> at(blocks.count * features);
  auto block_rows = [&](uint64_t k) {
    return std::pair{std::min(rows, k * blocks.size), std::min(rows, (k + 1) * blocks.size)};
  };
  // Per block, how many indexed entries its rows have: where the block's places start.
  std::vector<uint64_t> places_at(blocks.count + 1, 0);
  tbb::parallel_for(uint64_t{0}, blocks.count, [&](uint64_t k) {
    const auto [rb, re] = block_rows(k);
    uint32_t* counts = &at[k * features];
    std::fill_n(counts, features, 0u);
    for (uint64_t r = rb; r < re; ++r) {
      for (uint64_t i = sr.indexed_from[r]; i < ix.row_offsets[r + 1]; ++i)
        ++counts[sr.features[i]];
    }
    places_at[k + 1] = ix.row_offsets[re] - ix.row_offsets[rb];
    for (uint64_t r = rb; r < re; ++r) places_at[k + 1] -= sr.indexed_from[r] - ix.row_offsets[r];
  });
  for (uint64_t k = 0; k < blocks.count; ++k) places_at[k + 1] += places_at[k];
  // Each list's length and each block's place in the list, then the lists' starts in order:
  // the sweep over features and blocks runs in parallel, the running sum alone in order.
  Postings p;
  p.begin.assign(features + 1, 0);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, features, 1024), [&](const auto& range) {
    for (uint64_t f = range.begin(); f != range.end(); ++f) {
      uint32_t within = 0;
      for (uint64_t k = 0; k < blocks.count; ++k) {
        const uint32_t n = at[k * features + f];
        at[k * features + f] = within;
        within += n;
      }
      p.begin[f + 1] = within;
    }
  });
  for (uint64_t f = 0; f < features; ++f) p.begin[f + 1] += p.begin[f];
  const uint64_t total = p.begin[features];
  // Entries to spare past the end, for the vector probe's last step.
  p.row.resize(total + kProbeStep);
  p.weight.resize(total + kProbeStep);
  p.before_norm.resize(total + kProbeStep);
  p.place.resize(total);
  p.place_from.resize(rows);
  for (uint64_t i = total; i < total + kProbeStep; ++i) {
    p.row[i] = 0;
    p.weight[i] = 0.0f;
    p.before_norm[i] = 0.0f;
  }
  tbb::parallel_for(uint64_t{0}, blocks.count, [&](uint64_t k) {
    const auto [rb, re] = block_rows(k);
    uint32_t* cursor = &at[k * features];
    uint64_t from = places_at[k];
    for (uint64_t r = rb; r < re; ++r) {
      double squares = sr.prefix_squares[r];
      p.place_from[r] = from;
      for (uint64_t i = sr.indexed_from[r]; i < ix.row_offsets[r + 1]; ++i) {
        const uint32_t place = cursor[sr.features[i]]++;
        const uint64_t to = p.begin[sr.features[i]] + place;
        p.place[from++] = place;
        p.row[to] = static_cast<uint32_t>(r);
        p.weight[to] = float_at_least(sr.weights[i]);
        p.before_norm[to] = float_at_least(std::sqrt(squares));
        squares += sr.weights[i] * sr.weights[i];
      }
    }
  });
  return p;
}

}  // namespace

CosineIndex cosine_join_build(std::span<const SparseDoc> rows) {
  CosineIndex ix;
  // Scale every row, merging repeated features. Rows are independent: done in parallel. A row
  // in feature order with no repeats, as both callers build their rows, is read where it is;
  // only the others are merged into a copy. A scaled weight is the entry's weight over the
  // row's norm, taken where it is needed: the same division gives the same bits.
  using Entries = std::vector<std::pair<uint32_t, double>>;
  std::vector<Entries> merged(rows.size());
  std::vector<uint8_t> remade(rows.size(), 0);
  std::vector<double> norm_of(rows.size(), 0.0);  // 0.0 for a row left empty
  std::vector<uint32_t> row_top(rows.size(), 0);  // per row: its largest input id
  tbb::parallel_for(size_t{0}, rows.size(), [&](size_t r) {
    bool ascending = true;
    for (size_t k = 0; k < rows[r].size(); ++k) {
      const double w = rows[r][k].second;
      // A negative weight would break the bounds the search prunes with.
      if (!std::isfinite(w) || w < 0.0) {
        detail::fatal("kelvane: cosine join weights must be finite and non-negative");
      }
      if (k > 0 && rows[r][k - 1].first >= rows[r][k].first) ascending = false;
    }
    if (!ascending) {
      Entries sorted(rows[r].begin(), rows[r].end());
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      Entries& row = merged[r];
      for (const auto& [f, w] : sorted) {
        if (!row.empty() && row.back().first == f) {
          row.back().second += w;
        } else {
          row.emplace_back(f, w);
        }
      }
      remade[r] = 1;
    }
    const Entries& row = remade[r] ? merged[r] : rows[r];
    double s = 0.0;
    for (const auto& e : row) s += e.second * e.second;
    if (s > 0.0) {
      norm_of[r] = std::sqrt(s);
      for (const auto& e : row) row_top[r] = std::max(row_top[r], e.first);
    }
  });
  // A row's entries before scaling; none for a row left empty.
  auto entries_of = [&](size_t r) -> std::span<const std::pair<uint32_t, double>> {
    if (norm_of[r] == 0.0) return {};
    return remade[r] ? merged[r] : rows[r];
  };
  // Input ids to dense slots: the ids themselves when they are not much sparser than the
  // entries, else their ranks among the distinct ids.
  std::vector<uint64_t> offsets(rows.size() + 1, 0);
  uint32_t top = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    offsets[r + 1] = offsets[r] + entries_of(r).size();
    top = std::max(top, row_top[r]);
  }
  const uint64_t total = offsets[rows.size()];
  std::vector<uint32_t> distinct;  // ascending input ids, when ranks are used
  const bool by_rank = uint64_t{top} > 4 * total + 1024;
  if (by_rank) {
    distinct.reserve(total);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (const auto& e : entries_of(r)) distinct.push_back(e.first);
    }
    tbb::parallel_sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  }
  auto slot_of = [&](uint32_t f) -> uint64_t {
    if (!by_rank) return f;
    const auto pos = std::lower_bound(distinct.begin(), distinct.end(), f);
    if (pos == distinct.end() || *pos != f)
      detail::fatal("kelvane: feature missing from the numbering");
    return static_cast<uint64_t>(pos - distinct.begin());
  };
  const uint64_t slots = by_rank ? distinct.size() : (total == 0 ? 0 : uint64_t{top} + 1);
  // The largest scaled weight of every feature seen, starting from 0.0.
  // A maximum is the same whatever order the weights come in: rows are taken in parallel.
  RawVector<double> largest(slots);
  RawVector<uint8_t> seen(slots);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, slots, 16384), [&](const auto& range) {
    std::fill(largest.begin() + static_cast<std::ptrdiff_t>(range.begin()),
              largest.begin() + static_cast<std::ptrdiff_t>(range.end()), 0.0);
    std::fill(seen.begin() + static_cast<std::ptrdiff_t>(range.begin()),
              seen.begin() + static_cast<std::ptrdiff_t>(range.end()), uint8_t{0});
  });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, rows.size(), 256), [&](const auto& range) {
    for (size_t r = range.begin(); r != range.end(); ++r) {
      for (const auto& [f, weight] : entries_of(r)) {
        const double w = weight / norm_of[r];
        const uint64_t k = slot_of(f);
        // Written only when it changes: the common features' lines stay shared between cores.
        std::atomic_ref<uint8_t> mark(seen[k]);
        if (mark.load(std::memory_order_relaxed) == 0) mark.store(1, std::memory_order_relaxed);
        std::atomic_ref<double> at(largest[k]);
        double now = at.load(std::memory_order_relaxed);
        while (w > now && !at.compare_exchange_weak(now, w, std::memory_order_relaxed)) {
        }
      }
    }
  });
  // Features with small maxima first, ties by input id: long unindexed prefixes, short lists.
  // Slots ascend with input ids, so the slots are sorted in place of the ids. The seen slots
  // are gathered block by block in slot order, each with its maximum beside it, and sorted on
  // the pool: no two share a slot, so the order is the one sorted order.
  struct Ranked {
    double largest;
    uint32_t slot;
  };
  constexpr uint64_t kGather = 16384;
  const uint64_t gathers = (slots + kGather - 1) / kGather;
  std::vector<uint64_t> gather_at(gathers + 1, 0);
  tbb::parallel_for(uint64_t{0}, gathers, [&](uint64_t g) {
    uint64_t n = 0;
    for (uint64_t k = g * kGather; k < std::min(slots, (g + 1) * kGather); ++k) n += seen[k];
    gather_at[g + 1] = n;
  });
  for (uint64_t g = 0; g < gathers; ++g) gather_at[g + 1] += gather_at[g];
  RawVector<Ranked> features(gather_at[gathers]);
  tbb::parallel_for(uint64_t{0}, gathers, [&](uint64_t g) {
    uint64_t at = gather_at[g];
    for (uint64_t k = g * kGather; k < std::min(slots, (g + 1) * kGather); ++k) {
      if (seen[k]) features[at++] = Ranked{largest[k], static_cast<uint32_t>(k)};
    }
  });
  sort_distinct_on_pool(features.data(), features.size(), [](const Ranked& a, const Ranked& b) {
    return a.largest != b.largest ? a.largest < b.largest : a.slot < b.slot;
  });
  // Only seen slots are ever looked up.
  RawVector<uint32_t> new_id(slots);
  ix.max_weight.resize(features.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, features.size(), 16384), [&](const auto& range) {
    for (size_t k = range.begin(); k != range.end(); ++k) {
      new_id[features[k].slot] = static_cast<uint32_t>(k);
      ix.max_weight[k] = features[k].largest;
    }
  });
  ix.row_offsets = std::move(offsets);
  ix.features.resize(total);
  ix.weights.resize(total);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, rows.size(), 256), [&](const auto& range) {
    std::vector<uint64_t> keys;
    for (size_t r = range.begin(); r != range.end(); ++r) {
      const auto row = entries_of(r);
      keys.clear();
      for (size_t k = 0; k < row.size(); ++k)
        keys.push_back(search_key(new_id[slot_of(row[k].first)], k));
      sort_keys(keys);
      uint64_t at = ix.row_offsets[r];
      for (const uint64_t key : keys) {
        ix.features[at] = static_cast<uint32_t>(key >> 32);
        ix.weights[at] = row[static_cast<uint32_t>(key)].second / norm_of[r];
        ++at;
      }
    }
  });
  ix.feature_count = features.size();
  ix.row_count = rows.size();
  return ix;
}

namespace {

// Scans every row for its pairs (c, q), c < q. When `Ordered`, chunk k of the rows leaves its
// pairs in part k, in the result order; otherwise each pair goes to `sink` as it is found, and
// `wanted` (when given) may turn pairs down first.
template <bool Ordered>
std::vector<std::vector<SimPair>> scan_rows(const CosineIndex& ix, double t, bool avx2,
                                            const PairWanted* wanted, const PairSink* sink) {
  if (ix.row_count > 0xFFFFFFFFu) detail::fatal("kelvane: too many rows for 32-bit ids");
  const uint64_t rows = ix.row_count;
  std::vector<uint32_t> touch_from;
  RawVector<double> suffix_norms;
  const SearchRows sr = search_rows(ix, t, touch_from, suffix_norms);
  const Postings p = build_postings(sr, ix);
  // The vector probe takes row numbers and places in a list as signed 32-bit lanes.
  avx2 = avx2 && rows < (uint64_t{1} << 31);
  const JoinData data{ix,
                      sr,
                      p,
                      touch_from,
                      suffix_norms,
                      t,
                      band_need(t - 1e-9, kBandScale),
                      band_need(t - 1e-9, kByteScale),
                      avx2 ? probe_list_avx2 : probe_list_plain,
                      avx2 ? test_first_met_avx2 : test_first_met_plain,
                      wanted,
                      sink};
  // Later rows look back over more rows: small chunks, taken by whichever worker is free.
  const uint64_t chunk = std::max<uint64_t>(kMinChunkRows, rows / 1024);
  const uint64_t chunks = (rows + chunk - 1) / chunk;
  std::vector<std::vector<SimPair>> parts(chunks);
  tbb::enumerable_thread_specific<JoinScratch> scratch;
  tbb::parallel_for(
      tbb::blocked_range<uint64_t>(0, chunks, 1),
      [&](const auto& range) {
        JoinScratch& js = scratch.local();
        for (uint64_t k = range.begin(); k != range.end(); ++k) {
          scan_rows_chunk<Ordered>(data, js, k * chunk, std::min(rows, (k + 1) * chunk), parts[k]);
        }
      },
      tbb::simple_partitioner());
  return parts;
}

std::vector<SimPair> join(const CosineIndex& ix, double t, bool avx2) {
  std::vector<std::vector<SimPair>> parts = scan_rows<true>(ix, t, avx2, nullptr, nullptr);
  // The parts in order, each copied to its place in parallel.
  const uint64_t chunks = parts.size();
  std::vector<size_t> at(chunks + 1, 0);
  for (uint64_t k = 0; k < chunks; ++k) at[k + 1] = at[k] + parts[k].size();
  std::vector<SimPair> out(at[chunks]);
  tbb::parallel_for(uint64_t{0}, chunks, [&](uint64_t k) {
    std::copy(parts[k].begin(), parts[k].end(), out.begin() + static_cast<std::ptrdiff_t>(at[k]));
    std::vector<SimPair>().swap(parts[k]);
  });
  return out;
}

void join_each(const CosineIndex& ix, double t, bool avx2, const PairSink& sink,
               const PairWanted& wanted) {
  scan_rows<false>(ix, t, avx2, wanted ? &wanted : nullptr, &sink);
}

}  // namespace

std::vector<SimPair> cosine_join(const CosineIndex& ix, double t) {
  return join(ix, t, __builtin_cpu_supports("avx2"));
}

namespace detail {
std::vector<SimPair> cosine_join_plain(const CosineIndex& ix, double t) {
  return join(ix, t, false);
}
}  // namespace detail

std::vector<SimPair> run_cosine_join(const CosineIndex& index, double t,
                                     quorvel::core::GpuMode /*gpu*/) {
  return cosine_join(index, t);
}

void cosine_join_each(const CosineIndex& ix, double t, const PairSink& sink,
                      const PairWanted& wanted) {
  join_each(ix, t, __builtin_cpu_supports("avx2"), sink, wanted);
}

void run_cosine_join_each(const CosineIndex& index, double t, quorvel::core::GpuMode /*gpu*/,
                          const PairSink& sink, const PairWanted& wanted) {
  cosine_join_each(index, t, sink, wanted);
}

}  // namespace kelvane

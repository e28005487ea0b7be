/*
 * Decides whether the Ratcliff-Obershelp matched total of a pair reaches a need, or computes that
 * total, by splitting windows of (a, b) around longest common blocks found through b's index.
 * Cheap prefix and suffix checks come first, then the matching statistics of a against the index,
 * which can settle a test alone; only after that do the window searches run. Each search keeps
 * found plus the bounds of its open windows as a ceiling on the reachable total, so it can stop
 * once the need is reached or out of reach. Scratch vectors are borrowed per thread and reused
 * across calls.
 */
#include "kelvane/ratio.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kelvane/match_stats.h"
#include "kelvane/thread_scratch.h"

namespace kelvane {
namespace {

// The statistics of a against b's index. The window searches of one pair lower the lengths in
// place as their caps: a search reads only the smaller of a position's length and its cap, and
// nothing else reads the lengths once the searches begin.
struct MatchScratch {
  std::vector<uint32_t> ms_states;
  std::vector<uint32_t> ms_lens;
};

// An open window of the best-first search; `bound` is what it can still add.
struct Window {
  // The smaller side of the window: no set of blocks inside it can match more than that.
  uint64_t bound;
  uint64_t alo;
  uint64_t ahi;
  uint64_t blo;
  uint64_t bhi;
};

struct WindowSpan {
  uint64_t alo;
  uint64_t ahi;
  uint64_t blo;
  uint64_t bhi;
};

// The heap and stack sit in their own slots, apart from MatchScratch, so a function already
// holding the MatchScratch borrow can still borrow them; borrowing one slot twice on a thread is
// fatal.
thread_local detail::ThreadScratch<MatchScratch> tls_match;
thread_local detail::ThreadScratch<std::vector<Window>> tls_heap;
thread_local detail::ThreadScratch<std::vector<WindowSpan>> tls_stack;

// Max-heap order: larger bound first, then smaller alo.
struct WindowLess {
  bool operator()(const Window& x, const Window& y) const {
    if (x.bound != y.bound) return x.bound < y.bound;
    return x.alo > y.alo;
  }
};

void push_window(std::vector<Window>& heap, const Window& w) {
  heap.push_back(w);
  std::push_heap(heap.begin(), heap.end(), WindowLess{});
}

Window pop_window(std::vector<Window>& heap) {
  std::pop_heap(heap.begin(), heap.end(), WindowLess{});
  Window w = heap.back();
  heap.pop_back();
  return w;
}

// Best-first decision: true as soon as the blocks found reach need, false as
// soon as they cannot even with every open window filled.
bool matching_blocks_at_least(std::span<const uint32_t> a, std::span<const uint32_t> b,
                              const MatcherIndex& ix, MatchScratch& ms, uint64_t need) {
  detail::Borrow<std::vector<Window>> heap(tls_heap);
  heap->clear();
  const uint64_t la = a.size(), lb = b.size();
  uint64_t found = 0;
  uint64_t pending = std::min(la, lb);
  push_window(*heap, Window{pending, 0, la, 0, lb});
  for (;;) {
    // An empty heap means every window was searched, so found is the exact total.
    if (heap->empty()) return found >= need;
    const Window w = pop_window(*heap);
    // pending is the sum of the bounds of all open windows: the popped window's bound leaves it
    // here and its two sub-windows' bounds join it below, so found + pending stays a ceiling on
    // the total.
    pending -= std::min(w.ahi - w.alo, w.bhi - w.blo);
    // A block at a window edge leaves an empty side window, pushed with bound 0, so dropping it
    // leaves pending right.
    if (w.alo >= w.ahi || w.blo >= w.bhi) continue;
    const Block blk = longest_match_in_window(a, b, ix, ms.ms_states, ms.ms_lens, ms.ms_lens, w.alo,
                                              w.ahi, w.blo, w.bhi);
    if (blk.k == 0) continue;
    const uint64_t found2 = found + blk.k;
    if (found2 >= need) return true;
    // Example: window a[0,10) x b[0,8), pending 8 drops to 0, block i=2, j=1, k=5: left = min(1,
    // 2) = 1, right = min(8-6, 10-7) = 2, pending becomes 3 and found2 5, so a need of 9 fails
    // since 3 + 5 < 9, while a need of 6 keeps searching.
    const uint64_t left = std::min(blk.j - w.blo, blk.i - w.alo);
    const uint64_t right = std::min(w.bhi - (blk.j + blk.k), w.ahi - (blk.i + blk.k));
    pending += left + right;
    if (pending + found2 < need) return false;
    found = found2;
    push_window(*heap, Window{left, w.alo, blk.i, w.blo, blk.j});
    push_window(*heap, Window{right, blk.i + blk.k, w.ahi, blk.j + blk.k, w.bhi});
  }
}

// Depth-first exact total that gives up once need is out of reach.
SingleRatio matching_total_single(std::span<const uint32_t> a, std::span<const uint32_t> b,
                                  const MatcherIndex& ix, MatchScratch& ms, uint64_t need) {
  // Every window must be searched for an exact ratio, so order only affects how early the
  // out-of-reach check fires; the right window, pushed last, is popped first.
  detail::Borrow<std::vector<WindowSpan>> stack(tls_stack);
  stack->clear();
  const uint64_t la = a.size(), lb = b.size();
  uint64_t found = 0;
  uint64_t pending = std::min(la, lb);
  stack->push_back(WindowSpan{0, la, 0, lb});
  while (!stack->empty()) {
    const WindowSpan w = stack->back();
    stack->pop_back();
    pending -= std::min(w.bhi - w.blo, w.ahi - w.alo);
    if (w.alo >= w.ahi || w.blo >= w.bhi) continue;
    const Block blk = longest_match_in_window(a, b, ix, ms.ms_states, ms.ms_lens, ms.ms_lens, w.alo,
                                              w.ahi, w.blo, w.bhi);
    if (blk.k == 0) continue;
    const uint64_t left = std::min(blk.j - w.blo, blk.i - w.alo);
    const uint64_t right = std::min(w.bhi - (blk.j + blk.k), w.ahi - (blk.i + blk.k));
    pending += left + right;
    // Only the low side ends the search early: reaching need does not, since an accepted result
    // carries the exact ratio.
    if (pending + found + blk.k < need) return SingleRatio{false, 0.0};
    found += blk.k;
    stack->push_back(WindowSpan{w.alo, blk.i, w.blo, blk.j});
    stack->push_back(WindowSpan{blk.i + blk.k, w.ahi, blk.j + blk.k, w.bhi});
  }
  if (found < need) return SingleRatio{false, 0.0};
  // Example: la=10, lb=7 and found 6 give 12/17, about 0.706.
  return SingleRatio{true, static_cast<double>(2 * found) / static_cast<double>(la + lb)};
}

// Best-first exact total that stops with 2.0 once `bound` is reached.
double matching_total_exact(std::span<const uint32_t> a, std::span<const uint32_t> b,
                            const MatcherIndex& ix, MatchScratch& ms, uint64_t bound) {
  // No pending is kept: there is no lower limit to give up on, only the bound that ends the search
  // with 2.0.
  detail::Borrow<std::vector<Window>> heap(tls_heap);
  heap->clear();
  const uint64_t la = a.size(), lb = b.size();
  push_window(*heap, Window{std::min(la, lb), 0, la, 0, lb});
  uint64_t found = 0;
  while (!heap->empty()) {
    const Window w = pop_window(*heap);
    if (w.alo >= w.ahi || w.blo >= w.bhi) continue;
    const Block blk = longest_match_in_window(a, b, ix, ms.ms_states, ms.ms_lens, ms.ms_lens, w.alo,
                                              w.ahi, w.blo, w.bhi);
    if (blk.k == 0) continue;
    found += blk.k;
    // 2.0 lies above every real ratio, which is at most 1, so callers read it as having reached
    // bound.
    if (found >= bound) return 2.0;
    push_window(*heap, Window{std::min(blk.j - w.blo, blk.i - w.alo), w.alo, blk.i, w.blo, blk.j});
    push_window(*heap, Window{std::min(w.bhi - (blk.j + blk.k), w.ahi - (blk.i + blk.k)),
                              blk.i + blk.k, w.ahi, blk.j + blk.k, w.bhi});
  }
  return static_cast<double>(2 * found) / static_cast<double>(la + lb);
}

bool ratio_at_least_scratch(std::span<const uint32_t> a, std::span<const uint32_t> b,
                            const MatcherIndex& ix, double t, uint32_t cap) {
  detail::Borrow<MatchScratch> ms(tls_match);
  // When the statistics pass reports true under cap, the answer is yes with no window search;
  // otherwise it leaves in ms the statistics the searches read.
  if (matching_statistics_until(a, ix, ms->ms_states, ms->ms_lens, cap)) return true;
  const uint64_t need = needed_total(a.size(), b.size(), t);
  if (need == 0) return true;
  if (a.empty() || b.empty()) return false;
  return matching_blocks_at_least(a, b, ix, *ms, need);
}

}  // namespace

uint64_t saturating_u64(double v) {
  if (!(v > 0.0)) return 0;  // negative, zero and NaN
  // 2^64, the first value past UINT64_MAX; anything below is truncated toward zero.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

uint64_t needed_total(uint64_t la, uint64_t lb, double t) {
  // Example: la=10, lb=7, t=0.6: 17 x 0.6 x 0.5 = 5.1, ceil 6; 2*6/17 is about 0.706, at least
  // 0.6, while 2*5/17 is about 0.588, below it.
  const double total = static_cast<double>(static_cast<int64_t>(la + lb));
  return saturating_u64(std::ceil(total * t * 0.5));
}

uint64_t common_prefix(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const uint64_t m = std::min(a.size(), b.size());
  uint64_t p = 0;
  while (p < m && a[p] == b[p]) ++p;
  return p;
}

// limit must be at most the shorter size, since the indexing reads back that far without a check.
uint64_t common_suffix(std::span<const uint32_t> a, std::span<const uint32_t> b, uint64_t limit) {
  uint64_t s = 0;
  while (s < limit && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  return s;
}

std::optional<bool> ratio_at_least_unindexed(std::span<const uint32_t> a,
                                             std::span<const uint32_t> b, double t) {
  const uint64_t la = a.size(), lb = b.size();
  // Two empty sequences count as ratio 1.0 and pass whatever t is.
  if (la + lb == 0) return true;
  const uint64_t need = needed_total(la, lb, t);
  if (need == 0) return true;
  if (la == 0 || lb == 0) return false;
  const uint64_t m = std::min(la, lb);
  const uint64_t p = common_prefix(a, b);
  // A common prefix or suffix is itself a common block, so the first and longest block is at least
  // as long and M >= k; when the shorter sequence is a prefix of the other, M = m. Limiting the
  // suffix to m - p keeps it off the prefix. Example: abcX against abcY gives p=3 and suffix 0, so
  // k=3.
  const uint64_t k = p == m ? m : std::max(p, common_suffix(a, b, m - p));
  if (k >= need) return true;
  return std::nullopt;
}

bool ratio_at_least(std::span<const uint32_t> a, std::span<const uint32_t> b,
                    const MatcherIndex& b_index, double t) {
  if (const std::optional<bool> settled = ratio_at_least_unindexed(a, b, t)) return *settled;
  const uint64_t need = needed_total(a.size(), b.size(), t);
  // need is clamped to 32 bits, the width of the statistics lengths the cap is compared with.
  return ratio_at_least_scratch(a, b, b_index, t,
                                static_cast<uint32_t>(std::min<uint64_t>(need, 0xFFFFFFFFu)));
}

SingleRatio ratio_single_pair(std::span<const uint32_t> a, std::span<const uint32_t> b,
                              const MatcherIndex& b_index, double t) {
  detail::Borrow<MatchScratch> ms(tls_match);
  matching_statistics(a, b_index, ms->ms_states, ms->ms_lens);
  const uint64_t la = a.size(), lb = b.size();
  if (la + lb == 0) return SingleRatio{true, 1.0};
  const uint64_t need = needed_total(la, lb, t);
  // With one side empty M is 0, so only a need of 0 accepts, with ratio 0.0.
  if (la == 0 || lb == 0) return SingleRatio{need == 0, 0.0};
  return matching_total_single(a, b, b_index, *ms, need);
}

double exact_ratio_if_lower(std::span<const uint32_t> a, const MatcherIndex& b_index,
                            std::span<const uint32_t> b, uint64_t bound) {
  detail::Borrow<MatchScratch> ms(tls_match);
  const uint32_t cap = static_cast<uint32_t>(std::min<uint64_t>(bound, 0xFFFFFFFFu));
  // A statistics pass that reports true under this cap returns 2.0 at once, the same value
  // matching_total_exact gives on reaching bound.
  if (matching_statistics_until(a, b_index, ms->ms_states, ms->ms_lens, cap)) return 2.0;
  return matching_total_exact(a, b, b_index, *ms, bound);
}

}  // namespace kelvane

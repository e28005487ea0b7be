#include "kelvane/match_stats.h"

#include <algorithm>
#include <array>

namespace kelvane {
namespace {

// Searches a state's transition group (sorted by symbol) for `symbol`. The bisection picks its
// half with a conditional move rather than a branch: which half holds a symbol is as good as
// random, and mispredicted branches were most of the search's cost.
bool search_group(const MatcherIndex& ix, uint32_t begin, uint32_t end, uint32_t symbol,
                  uint32_t& target) {
  size_t n = end - begin;
  if (n == 0) return false;
  const uint64_t key = uint64_t{symbol} << 32;
  const uint64_t* base = ix.transitions.data() + begin;
  while (n > 1) {
    const size_t half = n / 2;
    base = base[half] < key ? base + half : base;
    n -= half;
  }
  // The first word not below the key, if any, is this one or the next.
  const uint64_t* const it = base + (*base < key ? 1 : 0);
  if (it == ix.transitions.data() + end || static_cast<uint32_t>(*it >> 32) != symbol) return false;
  target = static_cast<uint32_t>(*it);
  return true;
}

constexpr size_t kStepPrefetch = 12;

// One step of the statistics walk from (s, h) on symbol x.
inline void step(const MatcherIndex& ix, uint32_t& s, uint32_t& h, uint32_t x) {
  for (;;) {
    if (s == 0) {
      uint32_t target = 0;
      bool found;
      if (x < 128) {
        const int32_t t = ix.root_next[x];
        found = t >= 0;
        target = static_cast<uint32_t>(t);
      } else {
        const StateStep& st = ix.state_steps[0];
        found = search_group(ix, st.group_begin(), st.group_end(), x, target);
      }
      if (found) {
        s = target;
        h = h + 1;
      } else {
        s = 0;
        h = 0;
      }
      return;
    }
    const StateStep& st = ix.state_steps[s];
    if (x == st.hint_symbol) {
      s = st.hint_target;
      ++h;
      // Along a stretch that a and b share the walk moves through the states of b's successive
      // prefixes, numbered in ascending order a state or two apart: fetch the records ahead.
      __builtin_prefetch(ix.state_steps.data() + s + kStepPrefetch);
      return;
    }
    if (!st.has_group()) {
      if (x == st.alt_symbol) {
        s = st.alt_target;
        ++h;
        return;
      }
    } else {
      uint32_t target = 0;
      if (search_group(ix, st.group_begin(), st.group_end(), x, target)) {
        s = target;
        ++h;
        return;
      }
    }
    s = st.link;
    h = st.link_length();
  }
}

// Shared body of the two statistics walks; `cap` of 0xFFFFFFFF never stops
// early since lengths stay below 2^32 - 1.
template <bool kUntil>
bool walk_statistics(std::span<const uint32_t> a, const MatcherIndex& ix,
                     std::vector<uint32_t>& ms_states, std::vector<uint32_t>& ms_lens,
                     uint32_t cap) {
  ms_states.resize(a.size());
  ms_lens.resize(a.size());
  const uint32_t p = match_prefix(a, ix, ms_states, ms_lens);
  if (kUntil && p >= cap) return true;
  uint32_t s = 0, h = 0;
  if (p > 0) {
    s = ix.prefix_state[p - 1];
    h = p;
  }
  for (size_t i = p; i < a.size(); ++i) {
    step(ix, s, h, a[i]);
    ms_states[i] = s;
    ms_lens[i] = h;
    if (kUntil && h >= cap) return true;
  }
  return false;
}

Block narrow_window(std::span<const uint32_t> a, std::span<const uint32_t> b, uint64_t alo,
                    uint64_t ahi, uint64_t blo, uint64_t bhi) {
  Block result{0, 0, 0};
  if (alo >= ahi) return result;
  const uint64_t w = bhi - blo;
  std::array<uint32_t, 9> prev{}, cur{};
  uint32_t best = 0;
  for (uint64_t u = alo; u < ahi; ++u) {
    uint32_t m = 0;
    uint64_t x0 = 0;
    cur[0] = 0;
    for (uint64_t x = 0; x < w; ++x) {
      cur[x + 1] = a[u] == b[blo + x] ? prev[x] + 1 : 0;
      if (cur[x + 1] > m) {
        m = cur[x + 1];
        x0 = x;
      }
    }
    if (m > best) {
      best = m;
      result = Block{u + 1 - m, blo + x0 + 1 - m, m};
    }
    std::swap(prev, cur);
  }
  return result;
}

// Largest end position of state r that is <= last; false when none.
bool largest_end_at_most(const MatcherIndex& ix, const StateOccurrences& r, uint32_t last,
                         uint32_t& w) {
  if (r.last_end <= last) {
    w = r.last_end;
    return true;
  }
  if (r.first_end > last) return false;
  if (r.sorted_slot >= 0) {
    const std::span<const uint32_t> copy = ix.sorted_end_positions.get(ix.end_positions, r);
    if (!copy.empty()) {
      auto it = std::upper_bound(copy.begin(), copy.end(), last);
      if (it == copy.begin()) return false;
      w = *(it - 1);
      return true;
    }
  }
  bool found = false;
  for (uint32_t k = r.occ_begin; k < r.occ_begin + r.occ_count; ++k) {
    const uint32_t e = ix.end_positions[k];
    if (e <= last && (!found || e > w)) {
      w = e;
      found = true;
    }
  }
  return found;
}

// Smallest end position of state r within [lo, last]; false when none.
bool smallest_end_within(const MatcherIndex& ix, const StateOccurrences& r, uint32_t lo,
                         uint32_t last, uint32_t& c) {
  if (r.first_end >= lo) {
    if (r.first_end > last) return false;
    c = r.first_end;
    return true;
  }
  if (r.last_end < lo) return false;
  if (r.sorted_slot >= 0) {
    const std::span<const uint32_t> copy = ix.sorted_end_positions.get(ix.end_positions, r);
    if (!copy.empty()) {
      auto it = std::lower_bound(copy.begin(), copy.end(), lo);
      if (it == copy.end() || *it > last) return false;
      c = *it;
      return true;
    }
  }
  bool found = false;
  for (uint32_t k = r.occ_begin; k < r.occ_begin + r.occ_count; ++k) {
    const uint32_t e = ix.end_positions[k];
    if (e >= lo && e <= last && (!found || e < c)) {
      c = e;
      found = true;
    }
  }
  return found;
}

}  // namespace

uint32_t match_prefix(std::span<const uint32_t> a, const MatcherIndex& ix,
                      std::vector<uint32_t>& ms_states, std::vector<uint32_t>& ms_lens) {
  const size_t lim = std::min(ix.prefix_state.size(), a.size());
  if (lim == 0) return 0;
  uint32_t s = 0;
  size_t i = 0;
  for (;;) {
    const uint32_t x = a[i];
    if (s == 0) {
      if (x >= 128 || ix.root_next[x] < 0) break;
      s = static_cast<uint32_t>(ix.root_next[x]);
    } else {
      const StateStep& st = ix.state_steps[s];
      if (x != st.hint_symbol) break;
      s = st.hint_target;
    }
    if (s != ix.prefix_state[i]) break;
    ms_states[i] = s;
    ms_lens[i] = static_cast<uint32_t>(i + 1);
    ++i;
    if (i == lim) break;
  }
  return static_cast<uint32_t>(i);
}

void matching_statistics(std::span<const uint32_t> a, const MatcherIndex& ix,
                         std::vector<uint32_t>& ms_states, std::vector<uint32_t>& ms_lens) {
  walk_statistics<false>(a, ix, ms_states, ms_lens, 0);
}

bool matching_statistics_until(std::span<const uint32_t> a, const MatcherIndex& ix,
                               std::vector<uint32_t>& ms_states, std::vector<uint32_t>& ms_lens,
                               uint32_t cap) {
  return walk_statistics<true>(a, ix, ms_states, ms_lens, cap);
}

Block longest_match_in_window(std::span<const uint32_t> a, std::span<const uint32_t> b,
                              const MatcherIndex& ix, const std::vector<uint32_t>& ms_states,
                              const std::vector<uint32_t>& ms_lens, std::vector<uint32_t>& caps,
                              uint64_t alo, uint64_t ahi, uint64_t blo, uint64_t bhi,
                              uint32_t step_limit) {
  if (bhi - blo <= 8) return narrow_window(a, b, alo, ahi, blo, bhi);
  Block result{0, 0, 0};
  if (alo >= ahi) return result;
  uint32_t best = 0;
  const uint32_t last = static_cast<uint32_t>(bhi - 1);
  const uint32_t blo32 = static_cast<uint32_t>(blo);
  uint64_t u = alo;
  for (;;) {
    const uint32_t reach = static_cast<uint32_t>(std::min<uint64_t>(u - alo + 1, 0xFFFFFFFFu));
    const uint32_t t = std::min({reach, ms_lens[u], caps[u]});
    if (t <= best) {
      u += best - t + 1;
      if (u >= ahi) return result;
      continue;
    }
    uint32_t s = ms_states[u];
    uint32_t steps = 0;
    uint32_t o = 0;
    bool lower_cap = true;
    bool found_here = false;
    for (;;) {
      if (steps == step_limit) {
        o = caps[u];
        lower_cap = false;
        break;
      }
      ++steps;
      const StateOccurrences& r = ix.state_occurrences[s];
      const uint32_t v = std::min(r.len, t);
      if (v <= best) {
        o = v;
        break;
      }
      if (v > r.link_len) {
        uint32_t w = 0;
        if (largest_end_at_most(ix, r, last, w) && w >= blo32) {
          const uint32_t ow = std::min(w - blo32 + 1, v);
          if (ow > r.link_len) {
            o = ow;
            if (o > best) {
              if (v > w - blo32) {
                // The block runs out of the window on the b side: cut at blo.
                best = o;
                result = Block{u + 1 - o, blo, o};
                found_here = true;
              } else {
                uint32_t c = 0;
                if (smallest_end_within(ix, r, blo32 + v - 1, last, c)) {
                  best = v;
                  result = Block{u + 1 - v, uint64_t{c} + 1 - v, v};
                  found_here = true;
                }
              }
            }
            break;
          }
        }
      }
      if (r.link == 0) {
        o = 0;
        break;
      }
      s = r.link;
    }
    if (lower_cap && o < caps[u]) caps[u] = o;
    if (found_here) {
      // The block just found is the longest ending at u, with the smallest j among those. While
      // the next symbols of a and b agree it grows by one per position and stays the longest
      // ending there (a longer one would end one step earlier in a block longer than this one),
      // and an earlier j would give an earlier j at u: so the search at u + 1 would find this
      // very block, one longer. Comparing the symbols skips the walk up the suffix links.
      uint64_t c = result.j + result.k;  // next position of b
      while (u + 1 < ahi && c <= last && a[u + 1] == b[c]) {
        ++u;
        ++c;
        ++best;
        if (best < caps[u]) caps[u] = best;
      }
      result.k = best;
      if (++u >= ahi) return result;
      continue;
    }
    u += (best >= o ? best - o : 0) + 1;
    if (u >= ahi) return result;
  }
}

}  // namespace kelvane

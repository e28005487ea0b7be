#include "kelvane/matcher_index.h"

#include <algorithm>
#include <limits>

#include "kelvane/fatal.h"

namespace kelvane {
namespace {

thread_local detail::ThreadScratch<AutomatonBuilder> tls_builder;

// Position of the transition on `symbol` in a group sorted by symbol, or end.
size_t find_in_group(const std::vector<uint64_t>& transitions, size_t begin, size_t end,
                     uint32_t symbol) {
  if (end - begin < 9) {
    for (size_t k = begin; k < end; ++k) {
      if (static_cast<uint32_t>(transitions[k] >> 32) == symbol) return k;
    }
    return end;
  }
  size_t lo = begin, hi = end;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (static_cast<uint32_t>(transitions[mid] >> 32) < symbol) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < end && static_cast<uint32_t>(transitions[lo] >> 32) == symbol) return lo;
  return end;
}

// Points the existing transition (state, symbol) at `target`.
void redirect_transition(AutomatonBuilder& bd, int32_t state, uint32_t symbol, uint32_t target) {
  // The root table only mirrors the root's slots; both must stay in step.
  if (state == 0 && symbol < 128) bd.root_table[symbol] = static_cast<int32_t>(target);
  auto& sl = bd.slots[state];
  for (int k = 0; k < 4; ++k) {
    if (sl[2 * k] == symbol) {
      sl[2 * k + 1] = target;
      return;
    }
  }
  for (int32_t e = bd.overflow_head[state]; e >= 0; e = bd.overflow_next[e]) {
    if (bd.overflow_symbol[e] == symbol) {
      bd.overflow_target[e] = target;
      return;
    }
  }
  detail::fatal("kelvane: redirected transition missing");
}

}  // namespace

void reset_matcher(AutomatonBuilder& bd, size_t n) {
  bd.len.clear();
  bd.link.clear();
  bd.first_end.clear();
  bd.primary.clear();
  bd.slots.clear();
  bd.trans_count.clear();
  bd.overflow_head.clear();
  bd.overflow_symbol.clear();
  bd.overflow_target.clear();
  bd.overflow_next.clear();
  const size_t states = 2 * n + 1;
  bd.len.reserve(states);
  bd.link.reserve(states);
  bd.first_end.reserve(states);
  bd.primary.reserve(states);
  bd.slots.reserve(states);
  bd.trans_count.reserve(states);
  bd.overflow_head.reserve(states);
  bd.root_table.fill(-1);
  bd.last = automaton_new_state(bd, 0, -1, 0, false);
}

int32_t automaton_new_state(AutomatonBuilder& bd, uint32_t len, int32_t link, uint32_t first_end,
                            bool primary) {
  const size_t id = bd.len.size();
  if (id > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    detail::fatal("state fits i32");
  }
  bd.len.push_back(len);
  bd.link.push_back(link);
  bd.first_end.push_back(first_end);
  bd.primary.push_back(primary ? 1 : 0);
  std::array<uint32_t, 8> empty;
  empty.fill(kNoSymbol);
  bd.slots.push_back(empty);
  bd.trans_count.push_back(0);
  bd.overflow_head.push_back(-1);
  return static_cast<int32_t>(id);
}

bool automaton_transition(const AutomatonBuilder& bd, int32_t state, uint32_t symbol,
                          uint32_t& target) {
  if (state == 0 && symbol < 128) {
    const int32_t t = bd.root_table[symbol];
    if (t < 0) return false;
    target = static_cast<uint32_t>(t);
    return true;
  }
  const auto& sl = bd.slots[state];
  for (int k = 0; k < 4; ++k) {
    if (sl[2 * k] == symbol) {
      target = sl[2 * k + 1];
      return true;
    }
  }
  if (bd.trans_count[state] > 4) {
    for (int32_t e = bd.overflow_head[state]; e >= 0; e = bd.overflow_next[e]) {
      if (bd.overflow_symbol[e] == symbol) {
        target = bd.overflow_target[e];
        return true;
      }
    }
  }
  return false;
}

void automaton_add_transition(AutomatonBuilder& bd, int32_t state, uint32_t symbol,
                              uint32_t target) {
  const uint32_t c = bd.trans_count[state];
  if (c < 4) {
    bd.slots[state][2 * c] = symbol;
    bd.slots[state][2 * c + 1] = target;
  } else {
    bd.overflow_symbol.push_back(symbol);
    bd.overflow_target.push_back(target);
    bd.overflow_next.push_back(bd.overflow_head[state]);
    bd.overflow_head[state] = static_cast<int32_t>(bd.overflow_symbol.size() - 1);
  }
  bd.trans_count[state] = c + 1;
  if (state == 0 && symbol < 128) bd.root_table[symbol] = static_cast<int32_t>(target);
}

void automaton_extend(AutomatonBuilder& bd, uint32_t symbol, uint32_t position) {
  const int32_t cur = automaton_new_state(bd, bd.len[bd.last] + 1, -1, position, true);
  int32_t p = bd.last;
  uint32_t target = 0;
  while (p != -1 && !automaton_transition(bd, p, symbol, target)) {
    automaton_add_transition(bd, p, symbol, static_cast<uint32_t>(cur));
    p = bd.link[p];
  }
  if (p == -1) {
    bd.link[cur] = 0;
  } else {
    const int32_t q = static_cast<int32_t>(target);
    if (bd.len[p] + 1 == bd.len[q]) {
      bd.link[cur] = q;
    } else {
      const int32_t clone =
          automaton_new_state(bd, bd.len[p] + 1, bd.link[q], bd.first_end[q], false);
      const uint32_t qc = bd.trans_count[q];
      for (uint32_t k = 0; k < std::min<uint32_t>(qc, 4); ++k) {
        automaton_add_transition(bd, clone, bd.slots[q][2 * k], bd.slots[q][2 * k + 1]);
      }
      for (int32_t e = bd.overflow_head[q]; e >= 0; e = bd.overflow_next[e]) {
        automaton_add_transition(bd, clone, bd.overflow_symbol[e], bd.overflow_target[e]);
      }
      while (p != -1 && automaton_transition(bd, p, symbol, target) &&
             target == static_cast<uint32_t>(q)) {
        redirect_transition(bd, p, symbol, static_cast<uint32_t>(clone));
        p = bd.link[p];
      }
      bd.link[q] = clone;
      bd.link[cur] = clone;
    }
  }
  bd.last = cur;
}

MatcherIndex automaton_occurrences(AutomatonBuilder& bd, std::span<const uint32_t> b) {
  const size_t states = bd.len.size();
  const size_t n = b.size();
  MatcherIndex ix;

  // 1. Transition groups, each sorted by symbol so that lookups can binary-search.
  bd.offsets.assign(states + 1, 0);
  for (size_t s = 0; s < states; ++s) bd.offsets[s + 1] = bd.offsets[s] + bd.trans_count[s];
  ix.transitions.resize(bd.offsets[states]);
  for (size_t s = 0; s < states; ++s) {
    size_t w = bd.offsets[s];
    const uint32_t c = bd.trans_count[s];
    for (uint32_t k = 0; k < std::min<uint32_t>(c, 4); ++k) {
      ix.transitions[w++] = (uint64_t{bd.slots[s][2 * k]} << 32) | bd.slots[s][2 * k + 1];
    }
    for (int32_t e = bd.overflow_head[s]; e >= 0; e = bd.overflow_next[e]) {
      ix.transitions[w++] = (uint64_t{bd.overflow_symbol[e]} << 32) | bd.overflow_target[e];
    }
    // Symbols are distinct within a group, so sorting the packed words sorts by symbol.
    std::sort(ix.transitions.begin() + bd.offsets[s], ix.transitions.begin() + w);
  }

  // 2. Root table.
  ix.root_next.assign(128, -1);
  for (size_t k = bd.offsets[0]; k < bd.offsets[1]; ++k) {
    const uint32_t sym = static_cast<uint32_t>(ix.transitions[k] >> 32);
    const uint32_t tgt = static_cast<uint32_t>(ix.transitions[k]);
    if (sym < 128) {
      if (tgt > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        detail::fatal("state fits i32");
      }
      ix.root_next[sym] = static_cast<int32_t>(tgt);
    }
  }

  // 3. Step records with the hint (the transition that follows b itself) and the alt.
  ix.state_steps.resize(states);
  for (size_t s = 0; s < states; ++s) {
    const size_t begin = bd.offsets[s], end = bd.offsets[s + 1];
    StateStep st{
        kNoSymbol, 0, kNoSymbol, 0, static_cast<uint32_t>(begin), static_cast<uint32_t>(end), 0, 0};
    size_t hint = begin < end ? begin : end;
    if (bd.primary[s] && size_t{bd.first_end[s]} + 1 < n) {
      const size_t found = find_in_group(ix.transitions, begin, end, b[bd.first_end[s] + 1]);
      if (found < end) hint = found;
    }
    if (hint < end) {
      st.hint_symbol = static_cast<uint32_t>(ix.transitions[hint] >> 32);
      st.hint_target = static_cast<uint32_t>(ix.transitions[hint]);
      for (size_t k = begin; k < end; ++k) {
        const uint32_t sym = static_cast<uint32_t>(ix.transitions[k] >> 32);
        if (sym != st.hint_symbol) {
          st.alt_symbol = sym;
          st.alt_target = static_cast<uint32_t>(ix.transitions[k]);
          break;
        }
      }
    }
    if (s != 0) {
      st.link = static_cast<uint32_t>(bd.link[s]);
      st.link_len = bd.len[bd.link[s]];
    }
    ix.state_steps[s] = st;
  }

  // 4. The primary state of every position.
  ix.prefix_state.assign(n, 0);
  for (size_t s = 0; s < states; ++s) {
    if (bd.primary[s]) ix.prefix_state[bd.first_end[s]] = static_cast<uint32_t>(s);
  }

  // 5. Counting sort by length, ties by state number.
  bd.buckets.assign(n + 2, 0);
  for (size_t s = 0; s < states; ++s) ++bd.buckets[bd.len[s] + 1];
  for (size_t l = 1; l < bd.buckets.size(); ++l) bd.buckets[l] += bd.buckets[l - 1];
  bd.order.resize(states);
  for (size_t s = 0; s < states; ++s) bd.order[bd.buckets[bd.len[s]]++] = static_cast<uint32_t>(s);

  // 6. End-position counts and last ends, pushed down the suffix links.
  bd.counts.resize(states);
  bd.last_ends.resize(states);
  for (size_t s = 0; s < states; ++s) {
    bd.counts[s] = bd.primary[s] ? 1 : 0;
    bd.last_ends[s] = bd.primary[s] ? bd.first_end[s] : 0;
  }
  for (size_t k = states; k-- > 1;) {
    const uint32_t s = bd.order[k];
    const int32_t l = bd.link[s];
    bd.counts[l] += bd.counts[s];
    bd.last_ends[l] = std::max(bd.last_ends[l], bd.last_ends[s]);
  }

  // 7. Nested ranges: every state's range lies inside its link's range.
  ix.end_positions.assign(n, 0);
  ix.state_occurrences.resize(states);
  bd.cursors.assign(states, 0);
  std::vector<uint32_t>& occ_begin = bd.offsets;  // reused: transition offsets are done
  occ_begin.assign(states, 0);
  for (size_t k = 0; k < states; ++k) {
    const uint32_t s = bd.order[k];
    if (k != 0) {
      const int32_t l = bd.link[s];
      occ_begin[s] = bd.cursors[l];
      bd.cursors[l] += bd.counts[s];
    }
    bd.cursors[s] = occ_begin[s];
    if (bd.primary[s]) ix.end_positions[bd.cursors[s]++] = bd.first_end[s];
  }

  // 8. The occurrence records; large ranges get room for a sorted copy, in state order.
  size_t sorted_total = 0;
  for (size_t s = 0; s < states; ++s) {
    StateOccurrences& r = ix.state_occurrences[s];
    r.len = bd.len[s];
    r.link = s == 0 ? 0 : static_cast<uint32_t>(bd.link[s]);
    r.link_len = s == 0 ? 0 : bd.len[bd.link[s]];
    r.sorted_begin = -1;
    r.first_end = bd.first_end[s];
    r.last_end = bd.last_ends[s];
    r.occ_begin = occ_begin[s];
    r.occ_count = bd.counts[s];
    // A periodic sequence (a long run of one token) nests a large range in every state, and
    // copies of all of them would take memory quadratic in its length: past the budget a
    // state's range is scanned instead, which gives the same answers.
    if (r.occ_count > kSortedCopyThreshold &&
        sorted_total + r.occ_count <= kSortedCopyBudgetPerSymbol * n) {
      if (sorted_total > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        detail::fatal("sorted copy offset fits i32");
      }
      r.sorted_begin = static_cast<int32_t>(sorted_total);
      sorted_total += r.occ_count;
    }
  }

  // 9. The sorted copies, filled by one walk over the positions in ascending order, so that no
  // copy needs sorting. A position's states are its primary state and that state's link
  // ancestors; each step of the walk jumps to the nearest ancestor-or-self that has a copy, so
  // the walk costs no more than the copies hold.
  ix.sorted_end_positions.resize(sorted_total);
  if (sorted_total != 0) {
    constexpr uint32_t kNone = ~uint32_t{0};
    std::vector<uint32_t>& copy_up = bd.cursors;  // reused: the range cursors are done
    std::vector<uint32_t>& fill = bd.last_ends;    // reused: copied into the records above
    for (size_t k = 0; k < states; ++k) {
      const uint32_t s = bd.order[k];  // links come before the states that point at them
      if (ix.state_occurrences[s].sorted_begin >= 0) {
        copy_up[s] = s;
      } else {
        copy_up[s] = s == 0 ? kNone : copy_up[bd.link[s]];
      }
    }
    for (size_t s = 0; s < states; ++s) {
      const int32_t begin = ix.state_occurrences[s].sorted_begin;
      fill[s] = begin < 0 ? 0 : static_cast<uint32_t>(begin);
    }
    for (size_t i = 0; i < n; ++i) {
      for (uint32_t s = copy_up[ix.prefix_state[i]]; s != kNone;
           s = s == 0 ? kNone : copy_up[bd.link[s]]) {
        ix.sorted_end_positions[fill[s]++] = static_cast<uint32_t>(i);
      }
    }
  }
  return ix;
}

MatcherIndex prepare_matcher(std::span<const uint32_t> b) {
  detail::Borrow<AutomatonBuilder> bd(tls_builder);
  reset_matcher(*bd, b.size());
  for (size_t i = 0; i < b.size(); ++i) automaton_extend(*bd, b[i], static_cast<uint32_t>(i));
  return automaton_occurrences(*bd, b);
}

size_t matcher_index_bytes(const MatcherIndex& ix) {
  return ix.transitions.capacity() * sizeof(uint64_t) + ix.root_next.capacity() * sizeof(int32_t) +
         ix.state_steps.capacity() * sizeof(StateStep) +
         ix.prefix_state.capacity() * sizeof(uint32_t) +
         ix.end_positions.capacity() * sizeof(uint32_t) +
         ix.state_occurrences.capacity() * sizeof(StateOccurrences) +
         ix.sorted_end_positions.capacity() * sizeof(uint32_t) + sizeof(MatcherIndex);
}

}  // namespace kelvane

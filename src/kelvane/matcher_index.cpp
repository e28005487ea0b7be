#include "kelvane/matcher_index.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "kelvane/thread_scratch.h"

namespace kelvane {
namespace {

thread_local detail::ThreadScratch<AutomatonBuilder> tls_builder;
// A builder that has grown for a sequence this long is given back once its index is made;
// shorter ones keep their room for the worker's next build, which then writes over arrays
// already in place instead of taking new ones. On a tree of many near-identical copies nearly
// every definition is indexed, most code points in sequences of 16 to 256 thousand: kept
// builders took about a tenth off the run's time there, and added about 30 MiB to the peak of a
// run on the Python standard library or on three copies of it. Keeping builders of up to 256
// thousand code points gained no more and added 50 MiB; keeping every builder added over
// 280 MiB on eight copies. The engine's caller gives the kept room back between stages
// (release_thread_scratch).
constexpr size_t kKeptBuilderSymbols = size_t{1} << 17;

// From this many states the finishing walks fetch nodes ahead (16 bytes each: about a quarter of
// a core's second-level cache), and how many steps ahead.
constexpr size_t kFetchAheadStates = size_t{1} << 15;
constexpr size_t kFetchAhead = 8;

// The target of `state` on `symbol` in the builder, if any.
inline bool lookup(const AutomatonBuilder& bd, int32_t state, uint32_t symbol, uint32_t& target) {
  if (state == 0 && symbol < 128) {
    const int32_t t = bd.root_table[symbol];
    if (t < 0) return false;
    target = static_cast<uint32_t>(t);
    return true;
  }
  const BuilderState& st = bd.states[static_cast<size_t>(state)];
  if (st.slots[0] == symbol) {
    target = st.slots[1];
    return true;
  }
  if (st.slots[2] == symbol) {
    target = st.slots[3];
    return true;
  }
  if (st.link_len & kOverflowBit) {
    for (int32_t e = bd.overflow_heads[static_cast<size_t>(state)]; e >= 0;
         e = bd.overflow[static_cast<size_t>(e)].next) {
      const OverflowEntry& o = bd.overflow[static_cast<size_t>(e)];
      if (o.symbol == symbol) {
        target = o.target;
        return true;
      }
    }
  }
  return false;
}

// Puts (symbol, target) at the head of the overflow list of `state`.
inline void push_overflow(AutomatonBuilder& bd, BuilderState& st, size_t state, uint32_t symbol,
                          uint32_t target) {
  if (state >= bd.overflow_heads.size()) bd.overflow_heads.resize(2 * state + 2);
  int32_t& head = bd.overflow_heads[state];
  if (!(st.link_len & kOverflowBit)) {
    head = -1;
    st.link_len |= kOverflowBit;
  }
  bd.overflow.push_back(OverflowEntry{symbol, target, head});
  head = static_cast<int32_t>(bd.overflow.size() - 1);
}

inline void add(AutomatonBuilder& bd, int32_t state, uint32_t symbol, uint32_t target) {
  BuilderState& st = bd.states[static_cast<size_t>(state)];
  if (st.slots[0] == kNoSymbol) {
    st.slots[0] = symbol;
    st.slots[1] = target;
  } else if (st.slots[2] == kNoSymbol) {
    st.slots[2] = symbol;
    st.slots[3] = target;
  } else {
    push_overflow(bd, st, static_cast<size_t>(state), symbol, target);
  }
  ++bd.transition_total;
  if (state == 0 && symbol < 128) bd.root_table[symbol] = static_cast<int32_t>(target);
}

inline int32_t new_state(AutomatonBuilder& bd, uint32_t len, int32_t link, uint32_t link_len,
                         uint32_t first_end, bool primary) {
  const size_t id = bd.states.size();
  if (id > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    detail::fatal("state fits i32");
  }
  BuilderState& st = bd.states.emplace_back();
  st.len = len;
  st.link = link;
  st.first_end = first_end | (primary ? kPrimaryBit : 0);
  st.link_len = link_len;
  st.slots[0] = kNoSymbol;
  st.slots[1] = 0;
  st.slots[2] = kNoSymbol;
  st.slots[3] = 0;
  return static_cast<int32_t>(id);
}

// The target word of the transition (state, symbol), or null when there is none. The root
// table only mirrors the root's slots: whoever writes through the word keeps both in step.
uint32_t* target_slot(AutomatonBuilder& bd, int32_t state, uint32_t symbol) {
  if (state == 0 && symbol < 128 && bd.root_table[symbol] < 0) return nullptr;
  BuilderState& st = bd.states[static_cast<size_t>(state)];
  if (st.slots[0] == symbol) return &st.slots[1];
  if (st.slots[2] == symbol) return &st.slots[3];
  if (st.link_len & kOverflowBit) {
    for (int32_t e = bd.overflow_heads[static_cast<size_t>(state)]; e >= 0;
         e = bd.overflow[static_cast<size_t>(e)].next) {
      OverflowEntry& o = bd.overflow[static_cast<size_t>(e)];
      if (o.symbol == symbol) return &o.target;
    }
  }
  return nullptr;
}

// Sorts a short group of packed transitions; most groups hold one or two.
inline void sort_group(uint64_t* first, uint64_t* last) {
  if (last - first > 16) {
    std::sort(first, last);
    return;
  }
  for (uint64_t* i = first + 1; i < last; ++i) {
    const uint64_t v = *i;
    uint64_t* j = i;
    for (; j > first && *(j - 1) > v; --j) *j = *(j - 1);
    *j = v;
  }
}

}  // namespace

void reset_matcher(AutomatonBuilder& bd, size_t n) {
  bd.states.clear();
  bd.overflow.clear();
  bd.transition_total = 0;
  if (n > kLinkMask) detail::fatal("kelvane: sequence too long for the matcher index");
  bd.states.reserve(2 * n + 1);
  // Left unwritten: a state's entry is set when it gets its first overflow entry.
  bd.overflow_heads.resize(std::max(bd.overflow_heads.size(), 2 * n + 1));
  bd.root_table.fill(-1);
  bd.last = new_state(bd, 0, -1, 0, 0, false);
}

int32_t automaton_new_state(AutomatonBuilder& bd, uint32_t len, int32_t link, uint32_t first_end,
                            bool primary) {
  if (first_end > kLinkMask) detail::fatal("kelvane: end position out of range");
  const uint32_t link_len = link < 0 ? 0 : bd.states[static_cast<size_t>(link)].len;
  return new_state(bd, len, link, link_len, first_end, primary);
}

bool automaton_transition(const AutomatonBuilder& bd, int32_t state, uint32_t symbol,
                          uint32_t& target) {
  return lookup(bd, state, symbol, target);
}

void automaton_add_transition(AutomatonBuilder& bd, int32_t state, uint32_t symbol,
                              uint32_t target) {
  add(bd, state, symbol, target);
}

void automaton_extend(AutomatonBuilder& bd, uint32_t symbol, uint32_t position) {
  const int32_t cur =
      new_state(bd, bd.states[static_cast<size_t>(bd.last)].len + 1, -1, 0, position, true);
  int32_t p = bd.last;
  uint32_t target = 0;
  while (p != -1 && !lookup(bd, p, symbol, target)) {
    add(bd, p, symbol, static_cast<uint32_t>(cur));
    p = bd.states[static_cast<size_t>(p)].link;
  }
  if (p == -1) {
    bd.states[static_cast<size_t>(cur)].link = 0;
  } else {
    const int32_t q = static_cast<int32_t>(target);
    const uint32_t p_len = bd.states[static_cast<size_t>(p)].len;
    if (p_len + 1 == bd.states[static_cast<size_t>(q)].len) {
      bd.states[static_cast<size_t>(cur)].link = q;
      bd.states[static_cast<size_t>(cur)].link_len = p_len + 1;
    } else {
      // The clone is q's record copied whole (its link, first end and inline transitions), with
      // its own copy of q's overflow list. Room is made first, so that q stays in place.
      if (bd.states.size() == bd.states.capacity()) bd.states.reserve(2 * bd.states.size() + 2);
      const size_t clone_id = bd.states.size();
      if (clone_id > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        detail::fatal("state fits i32");
      }
      const int32_t clone = static_cast<int32_t>(clone_id);
      const BuilderState& qs = bd.states[static_cast<size_t>(q)];
      BuilderState& cs = bd.states.emplace_back();
      cs = qs;
      cs.len = p_len + 1;
      cs.first_end &= kLinkMask;
      cs.link_len &= kLinkMask;
      bd.transition_total += (qs.slots[0] != kNoSymbol) + (qs.slots[2] != kNoSymbol);
      if (qs.link_len & kOverflowBit) {
        for (int32_t e = bd.overflow_heads[static_cast<size_t>(q)]; e >= 0;
             e = bd.overflow[static_cast<size_t>(e)].next) {
          const OverflowEntry o = bd.overflow[static_cast<size_t>(e)];
          push_overflow(bd, cs, clone_id, o.symbol, o.target);
          ++bd.transition_total;
        }
      }
      while (p != -1) {
        uint32_t* const slot = target_slot(bd, p, symbol);
        if (slot == nullptr || *slot != static_cast<uint32_t>(q)) break;
        *slot = static_cast<uint32_t>(clone);
        if (p == 0 && symbol < 128) bd.root_table[symbol] = clone;
        p = bd.states[static_cast<size_t>(p)].link;
      }
      BuilderState& qw = bd.states[static_cast<size_t>(q)];
      qw.link = clone;
      qw.link_len = (qw.link_len & kOverflowBit) | (p_len + 1);
      bd.states[static_cast<size_t>(cur)].link = clone;
      bd.states[static_cast<size_t>(cur)].link_len = p_len + 1;
    }
  }
  bd.last = cur;
  // The next extension starts its walk at cur's link, usually a state built long before.
  __builtin_prefetch(bd.states.data() + bd.states[static_cast<size_t>(cur)].link);
}

MatcherIndex automaton_occurrences(AutomatonBuilder& bd, std::span<const uint32_t> b) {
  const size_t states = bd.states.size();
  const size_t n = b.size();
  MatcherIndex ix;

  // One walk over the states in number order: each state's step record with the hint (the
  // transition that follows b itself, for a prefix state) and the alt, the prefix state of a
  // primary state, and the compact copies of lengths and links that the later walks read. Hint
  // and alt hold every transition of a state with at most two, which is nearly every state:
  // only the others (and the root) get a transition group, sorted by symbol so that lookups can
  // binary-search it.
  ix.state_steps.resize(states);
  ix.state_occurrences.resize(states);
  ix.prefix_state.resize(n);
  bd.lens.resize(states);
  bd.nodes.resize(states);
  bd.buckets.assign(n + 2, 0);
  bd.groups.resize(bd.transition_total);
  const BuilderState* const built = bd.states.data();
  StateStep* const steps = ix.state_steps.data();
  StateOccurrences* const occ = ix.state_occurrences.data();
  uint32_t* const prefix = ix.prefix_state.data();
  uint32_t* const lens = bd.lens.data();
  FinishNode* const nodes = bd.nodes.data();
  uint32_t* const buckets = bd.buckets.data();
  uint64_t* const trans = bd.groups.data();
  size_t w = 0;
  // The step record of a state with a group: its transitions go to the group, and the hint is
  // the one that follows b (for a prefix state) or the first slot's.
  auto group_step = [&](size_t s, bool primary, uint32_t first_end) {
    const BuilderState& bs = built[s];
    const size_t begin = w;
    for (int k = 0; k < 2; ++k) {
      if (bs.slots[2 * k] != kNoSymbol) {
        trans[w++] = (uint64_t{bs.slots[2 * k]} << 32) | bs.slots[2 * k + 1];
      }
    }
    for (int32_t e = (bs.link_len & kOverflowBit) ? bd.overflow_heads[s] : -1; e >= 0;
         e = bd.overflow[static_cast<size_t>(e)].next) {
      const OverflowEntry& o = bd.overflow[static_cast<size_t>(e)];
      trans[w++] = (uint64_t{o.symbol} << 32) | o.target;
    }
    // Symbols are distinct within a group, so sorting the packed words sorts by symbol.
    sort_group(trans + begin, trans + w);
    StateStep st{bs.slots[0], bs.slots[1], static_cast<uint32_t>(begin), static_cast<uint32_t>(w),
                 0,           kGroupBit};
    uint32_t target = 0;
    if (primary && size_t{first_end} + 1 < n &&
        lookup(bd, static_cast<int32_t>(s), b[first_end + 1], target)) {
      st.hint_symbol = b[first_end + 1];
      st.hint_target = target;
    }
    return st;
  };
  steps[0] = group_step(0, false, 0);
  occ[0].len = 0;
  occ[0].link = 0;
  occ[0].link_len = 0;
  occ[0].sorted_slot = -1;
  occ[0].first_end = 0;
  lens[0] = 0;
  nodes[0] = FinishNode{0, 0, 0, 0};
  ++buckets[1];
  for (size_t s = 1; s < states; ++s) {
    const BuilderState& bs = built[s];
    const bool primary = bs.first_end & kPrimaryBit;
    const uint32_t first_end = bs.first_end & kLinkMask;
    const uint32_t link = static_cast<uint32_t>(bs.link);
    const uint32_t link_len = bs.link_len & kLinkMask;
    StateStep st;
    if (!(bs.link_len & kOverflowBit)) {
      // At most two transitions, both in the slots (an empty second slot leaves the alt empty).
      // A prefix state's hint is the one on the next symbol of b, which it always has.
      const bool swap = primary && bs.slots[2] != kNoSymbol && size_t{first_end} + 1 < n &&
                        b[first_end + 1] == bs.slots[2];
      st = swap ? StateStep{bs.slots[2], bs.slots[3], bs.slots[0], bs.slots[1], link, link_len}
                : StateStep{bs.slots[0], bs.slots[1], bs.slots[2], bs.slots[3], link, link_len};
    } else {
      st = group_step(s, primary, first_end);
      st.link = link;
      st.link_len |= link_len;
    }
    steps[s] = st;

    StateOccurrences& r = occ[s];
    r.len = bs.len;
    r.link = link;
    r.link_len = link_len;
    r.sorted_slot = -1;
    r.first_end = first_end;
    if (primary) prefix[first_end] = static_cast<uint32_t>(s);
    lens[s] = bs.len;
    nodes[s] = primary ? FinishNode{link | kPrimaryBit, 1, first_end, first_end}
                       : FinishNode{link, 0, 0, 0};
    ++buckets[bs.len + 1];
  }
  ix.transitions.assign(trans, trans + w);

  // Root table.
  ix.root_next.assign(128, -1);
  for (size_t k = ix.state_steps[0].group_begin(); k < ix.state_steps[0].group_end(); ++k) {
    const uint32_t sym = static_cast<uint32_t>(ix.transitions[k] >> 32);
    const uint32_t tgt = static_cast<uint32_t>(ix.transitions[k]);
    if (sym < 128) {
      if (tgt > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        detail::fatal("state fits i32");
      }
      ix.root_next[sym] = static_cast<int32_t>(tgt);
    }
  }

  // Counting sort by length, ties by state number.
  for (size_t l = 1; l < n + 2; ++l) buckets[l] += buckets[l - 1];
  bd.order.resize(states);
  uint32_t* const by_length = bd.order.data();
  for (size_t s = 0; s < states; ++s) by_length[buckets[lens[s]]++] = static_cast<uint32_t>(s);

  // The walks in length order visit states far apart: they touch only the 16-byte nodes, and
  // the records are written afterwards in state order. Past the core's own cache the walks wait
  // on memory at every step, so a large automaton fetches the nodes a few steps ahead: a state's
  // own node first, its link's node once the own node has come in.
  FinishNode* const node = bd.nodes.data();
  const uint32_t* const order = bd.order.data();
  const bool fetch_ahead = states >= kFetchAheadStates;

  // End-position counts and last ends, pushed down the suffix links.
  for (size_t k = states; k-- > 1;) {
    if (fetch_ahead && k >= 2 * kFetchAhead) {
      __builtin_prefetch(node + order[k - 2 * kFetchAhead]);
      __builtin_prefetch(node + (node[order[k - kFetchAhead]].link & kLinkMask));
    }
    const FinishNode& x = node[order[k]];
    FinishNode& l = node[x.link & kLinkMask];
    l.count += x.count;
    l.last_end = std::max(l.last_end, x.last_end);
  }

  // Nested ranges: every state's range lies inside its link's range. A node's cursor holds its
  // first end until the state is placed, and the next free place of its range after that.
  ix.end_positions.resize(n);
  bd.occ_begin.resize(states);
  uint32_t* const ends = ix.end_positions.data();
  uint32_t* const occ_begin = bd.occ_begin.data();
  node[0].cursor = 0;
  occ_begin[0] = 0;
  for (size_t k = 1; k < states; ++k) {
    if (fetch_ahead && k + 2 * kFetchAhead < states) {
      __builtin_prefetch(node + order[k + 2 * kFetchAhead]);
      const uint32_t ahead = order[k + kFetchAhead];
      __builtin_prefetch(node + (node[ahead].link & kLinkMask), 1);
      __builtin_prefetch(occ_begin + ahead, 1);
    }
    const uint32_t s = order[k];
    FinishNode& x = node[s];
    FinishNode& l = node[x.link & kLinkMask];
    uint32_t begin = l.cursor;
    l.cursor += x.count;
    occ_begin[s] = begin;
    if (x.link & kPrimaryBit) ends[begin++] = x.cursor;
    x.cursor = begin;
  }

  // The records' ranges, and room for the sorted copies of large ranges, in state order. The
  // root is left out: the window search stops before it on every suffix-link chain, so its copy
  // would never be read.
  size_t sorted_total = 0;
  std::vector<uint32_t> copy_begins;
  for (size_t s = 0; s < states; ++s) {
    StateOccurrences& r = occ[s];
    r.occ_begin = occ_begin[s];
    r.occ_count = node[s].count;
    r.last_end = node[s].last_end;
    // A periodic sequence (a long run of one token) nests a large range in every state, and
    // copies of all of them would take memory quadratic in its length: past the budget a
    // state's range is scanned instead, which gives the same answers.
    if (s != 0 && r.occ_count > kSortedCopyThreshold &&
        sorted_total + r.occ_count <= kSortedCopyBudgetPerSymbol * n) {
      if (sorted_total > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        detail::fatal("sorted copy offset fits i32");
      }
      r.sorted_slot = static_cast<int32_t>(copy_begins.size());
      copy_begins.push_back(static_cast<uint32_t>(sorted_total));
      sorted_total += r.occ_count;
    }
  }

  ix.sorted_end_positions.reserve(sorted_total, std::move(copy_begins));
  return ix;
}

void SortedCopies::reserve(size_t total, std::vector<uint32_t> begins) {
  // Left uninitialised on purpose: only the copies that get filled are ever touched.
  data_.reset(total == 0 ? nullptr : new uint32_t[total]);
  size_ = total;
  begins_ = std::move(begins);
  filled_.reset(begins_.empty() ? nullptr : new std::atomic<uint8_t>[begins_.size()]);
  for (size_t k = 0; k < begins_.size(); ++k) filled_[k].store(0, std::memory_order_relaxed);
}

std::span<const uint32_t> SortedCopies::get(std::span<const uint32_t> end_positions,
                                            const StateOccurrences& r) const {
  const size_t slot = static_cast<size_t>(r.sorted_slot);
  if (r.sorted_slot < 0 || slot >= begins_.size()) detail::fatal("kelvane: no sorted copy");
  uint32_t* const copy = data_.get() + begins_[slot];
  std::atomic<uint8_t>& flag = filled_[slot];
  uint8_t seen = flag.load(std::memory_order_acquire);
  if (seen == 2) return {copy, r.occ_count};
  if (seen == 1 || !flag.compare_exchange_strong(seen, 1, std::memory_order_acq_rel)) {
    if (seen == 2) return {copy, r.occ_count};
    return {};
  }
  // The positions are distinct and lie in [first_end, last_end]: a bitmap over that span puts
  // them in order in time linear in the span's words and the range.
  static thread_local std::vector<uint64_t> bits;
  const uint32_t lo = r.first_end;
  const size_t words = (size_t{r.last_end} - lo) / 64 + 1;
  bits.assign(words, 0);
  for (uint32_t k = r.occ_begin; k < r.occ_begin + r.occ_count; ++k) {
    const uint32_t d = end_positions[k] - lo;
    bits[d / 64] |= uint64_t{1} << (d % 64);
  }
  uint32_t* out = copy;
  for (size_t w = 0; w < words; ++w) {
    for (uint64_t v = bits[w]; v != 0; v &= v - 1) {
      *out++ = lo + static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(v)));
    }
  }
  flag.store(2, std::memory_order_release);
  return {copy, r.occ_count};
}

size_t SortedCopies::bytes() const {
  return size_ * sizeof(uint32_t) + begins_.capacity() * sizeof(uint32_t) + begins_.size();
}

MatcherIndex prepare_matcher(std::span<const uint32_t> b) {
  detail::Borrow<AutomatonBuilder> bd(tls_builder);
  reset_matcher(*bd, b.size());
  for (size_t i = 0; i < b.size(); ++i) automaton_extend(*bd, b[i], static_cast<uint32_t>(i));
  MatcherIndex index = automaton_occurrences(*bd, b);
  if (b.size() >= kKeptBuilderSymbols) *bd = AutomatonBuilder();
  return index;
}

size_t matcher_index_bytes(const MatcherIndex& ix) {
  return ix.transitions.capacity() * sizeof(uint64_t) + ix.root_next.capacity() * sizeof(int32_t) +
         ix.state_steps.capacity() * sizeof(StateStep) +
         ix.prefix_state.capacity() * sizeof(uint32_t) +
         ix.end_positions.capacity() * sizeof(uint32_t) +
         ix.state_occurrences.capacity() * sizeof(StateOccurrences) +
         ix.sorted_end_positions.bytes() + sizeof(MatcherIndex);
}

}  // namespace kelvane

#pragma once

// The suffix-automaton index of one sequence b: built once, then shared
// read-only by every ratio test whose second sequence is b.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "kelvane/raw_vector.h"

namespace kelvane {

// Marks an empty transition slot; never a real symbol.
inline constexpr uint32_t kNoSymbol = 0xFFFFFFFFu;
// States with more end positions than this get a sorted copy for binary search.
inline constexpr uint32_t kSortedCopyThreshold = 256;
// The sorted copies of one index hold at most this many entries per symbol of the sequence;
// a state past the budget keeps sorted_slot = -1 and is scanned.
inline constexpr size_t kSortedCopyBudgetPerSymbol = 16;

inline constexpr uint32_t kLinkMask = 0x7FFFFFFFu;
inline constexpr uint32_t kGroupBit = 0x80000000u;

// What a step of the statistics walk reads of a state, in 24 bytes. Hint and alt hold the
// transitions of a state with at most two, which is nearly every state; a state with more (and
// the root) has a transition group instead, whose bounds take the alt's place.
struct StateStep {
  uint32_t hint_symbol;
  uint32_t hint_target;
  uint32_t alt_symbol;  // the group's begin when the state has one
  uint32_t alt_target;  // the group's end when the state has one
  uint32_t link;
  uint32_t link_len;  // kGroupBit set when the state has a transition group

  bool has_group() const { return (link_len & kGroupBit) != 0; }
  uint32_t group_begin() const { return alt_symbol; }
  uint32_t group_end() const { return alt_target; }
  uint32_t link_length() const { return link_len & kLinkMask; }
};
static_assert(sizeof(StateStep) == 24);

struct StateOccurrences {
  uint32_t len;
  uint32_t link;
  uint32_t link_len;
  int32_t sorted_slot;  // number of the state's sorted copy, -1 when none
  uint32_t first_end;
  uint32_t last_end;
  uint32_t occ_begin;
  uint32_t occ_count;
};

// The sorted copies of the large end-position ranges of one index. A copy is filled on the first
// window search that needs it: most are never asked for, and filling every copy up front cost a
// scattered write per copied entry and memory that was mostly never read. The room for all of
// them is reserved at once but only touched where a copy is filled.
class SortedCopies {
 public:
  // Reserves `total` entries; `begins` lists the start of every copy, ascending, in the order
  // of the states' `sorted_slot` numbers.
  void reserve(size_t total, std::vector<uint32_t> begins);
  // The sorted copy of the range of a state whose `sorted_slot` is set, filled now when it is
  // still empty. While another thread fills it, the result is empty and the caller scans the
  // range instead, which gives the same answers.
  std::span<const uint32_t> get(std::span<const uint32_t> end_positions,
                                const StateOccurrences& r) const;
  size_t size() const { return size_; }
  size_t bytes() const;

 private:
  std::unique_ptr<uint32_t[]> data_;
  size_t size_ = 0;
  std::vector<uint32_t> begins_;
  std::unique_ptr<std::atomic<uint8_t>[]> filled_;  // 0 empty, 1 being filled, 2 ready
};

struct MatcherIndex {
  // Symbol in the high 32 bits, target state in the low 32; each state's group is sorted by
  // symbol. Only the root and the states with three transitions or more have a group: the
  // hint and the alt of a step record hold the transitions of every other state.
  RawVector<uint64_t> transitions;
  std::vector<int32_t> root_next;  // 128 entries, -1 when none
  RawVector<StateStep> state_steps;
  RawVector<uint32_t> prefix_state;
  RawVector<uint32_t> end_positions;
  RawVector<StateOccurrences> state_occurrences;
  SortedCopies sorted_end_positions;
};

inline constexpr uint32_t kPrimaryBit = 0x80000000u;
inline constexpr uint32_t kOverflowBit = 0x80000000u;

// One state of the automaton under construction, in half a cache line: the suffix-link walks
// visit states far apart, and nearly every state has at most two transitions, which sit in its
// slots. A state with more keeps the rest in an overflow list.
struct alignas(32) BuilderState {
  uint32_t len;
  int32_t link;
  uint32_t first_end;  // kPrimaryBit set for the state made for a new position
  uint32_t link_len;   // len of the link, so that finishing never follows it; kOverflowBit set
                       // when the state has an overflow list
  uint32_t slots[4];   // two (symbol, target) pairs, filled in order; empty: (kNoSymbol, 0)
};
static_assert(sizeof(BuilderState) == 32);

struct OverflowEntry {
  uint32_t symbol;
  uint32_t target;
  int32_t next;  // -1 ends a list
};

// Finishing scratch of one state: its suffix link (with the primary flag in the top bit), its
// end-position count, its last end and a placement cursor.
struct FinishNode {
  uint32_t link;
  uint32_t count;
  uint32_t last_end;
  uint32_t cursor;
};
// Per-thread workspace for building; its buffers are reused between builds.
struct AutomatonBuilder {
  RawVector<BuilderState> states;
  std::vector<OverflowEntry> overflow;
  RawVector<int32_t> overflow_heads;  // per state, read only where kOverflowBit is set
  std::array<int32_t, 128> root_table{};
  int32_t last = 0;
  size_t transition_total = 0;
  // Finishing scratch, one entry per state (or per length).
  RawVector<uint64_t> groups;  // the transition groups, before they are copied to the index
  RawVector<uint32_t> lens;
  RawVector<FinishNode> nodes;
  std::vector<uint32_t> buckets;
  RawVector<uint32_t> order;
  RawVector<uint32_t> occ_begin;
};

MatcherIndex prepare_matcher(std::span<const uint32_t> b);

void reset_matcher(AutomatonBuilder& builder, size_t n);
int32_t automaton_new_state(AutomatonBuilder& builder, uint32_t len, int32_t link,
                            uint32_t first_end, bool primary);
// Returns whether `state` has a transition on `symbol`; its target goes to `target`.
bool automaton_transition(const AutomatonBuilder& builder, int32_t state, uint32_t symbol,
                          uint32_t& target);
void automaton_add_transition(AutomatonBuilder& builder, int32_t state, uint32_t symbol,
                              uint32_t target);
void automaton_extend(AutomatonBuilder& builder, uint32_t symbol, uint32_t position);
MatcherIndex automaton_occurrences(AutomatonBuilder& builder, std::span<const uint32_t> b);

// Bytes held by the index's vectors (capacity, not size).
size_t matcher_index_bytes(const MatcherIndex& index);

}  // namespace kelvane

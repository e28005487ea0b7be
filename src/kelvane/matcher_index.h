#pragma once

// The suffix-automaton index of one sequence b: built once, then shared
// read-only by every ratio test whose second sequence is b.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvane {

// Marks an empty transition slot; never a real symbol.
inline constexpr uint32_t kNoSymbol = 0xFFFFFFFFu;
// States with more end positions than this get a sorted copy for binary search.
inline constexpr uint32_t kSortedCopyThreshold = 256;
// The sorted copies of one index hold at most this many entries per symbol of the sequence;
// a state past the budget keeps sorted_begin = -1 and is scanned.
inline constexpr size_t kSortedCopyBudgetPerSymbol = 16;

struct StateStep {
  uint32_t hint_symbol;
  uint32_t hint_target;
  uint32_t alt_symbol;
  uint32_t alt_target;
  uint32_t trans_begin;
  uint32_t trans_end;
  uint32_t link;
  uint32_t link_len;
};

struct StateOccurrences {
  uint32_t len;
  uint32_t link;
  uint32_t link_len;
  int32_t sorted_begin;
  uint32_t first_end;
  uint32_t last_end;
  uint32_t occ_begin;
  uint32_t occ_count;
};

struct MatcherIndex {
  // Symbol in the high 32 bits, target state in the low 32; each state's
  // group is sorted by symbol.
  std::vector<uint64_t> transitions;
  std::vector<int32_t> root_next;  // 128 entries, -1 when none
  std::vector<StateStep> state_steps;
  std::vector<uint32_t> prefix_state;
  std::vector<uint32_t> end_positions;
  std::vector<StateOccurrences> state_occurrences;
  std::vector<uint32_t> sorted_end_positions;
};

// Per-thread workspace for building; its buffers are reused between builds.
struct AutomatonBuilder {
  std::vector<uint32_t> len;
  std::vector<int32_t> link;
  std::vector<uint32_t> first_end;
  std::vector<uint8_t> primary;
  std::vector<std::array<uint32_t, 8>> slots;  // four (symbol, target) pairs
  std::vector<uint32_t> trans_count;
  std::vector<int32_t> overflow_head;
  std::vector<uint32_t> overflow_symbol;
  std::vector<uint32_t> overflow_target;
  std::vector<int32_t> overflow_next;
  std::array<int32_t, 128> root_table{};
  int32_t last = 0;
  // Finishing scratch.
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> buckets;
  std::vector<uint32_t> order;
  std::vector<uint32_t> counts;
  std::vector<uint32_t> last_ends;
  std::vector<uint32_t> cursors;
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

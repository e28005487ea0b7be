/*
 * Each ColumnShare takes a slice of one process-wide byte counter when built and returns it when
 * destroyed, so a call's slot count is sized from what concurrent calls hold.
 */
#include "kelvane/index_budget.h"

#include <algorithm>
#include <atomic>

namespace kelvane {
namespace {

// Bytes of the column shares of the calls under way.
std::atomic<size_t> shares_taken{0};

}  // namespace

ColumnShare::ColumnShare(size_t longest, size_t wanted) {
  const size_t per_column = std::max<size_t>(1, longest) * kBuildBytesPerSymbol;
  size_t taken = shares_taken.load(std::memory_order_relaxed);
  for (;;) {
    // Once the counter is at or past kColumnBytes, left is zero and the clamp still grants one
    // slot, which pushes the counter further past the budget.
    const size_t left = taken < kColumnBytes ? kColumnBytes - taken : 0;
    slots_ = std::clamp<size_t>(left / per_column, 1, std::max<size_t>(1, wanted));
    bytes_ = slots_ * per_column;
    // On a race the weak exchange reloads taken, and the slots are worked out again from the newer
    // value.
    if (shares_taken.compare_exchange_weak(taken, taken + bytes_, std::memory_order_relaxed)) {
      return;
    }
  }
}

ColumnShare::~ColumnShare() {
  shares_taken.fetch_sub(bytes_, std::memory_order_relaxed);
}

}  // namespace kelvane

#pragma once

// How much memory the matcher indexes of the clustering calls may hold. An index takes about a
// hundred bytes per symbol of its sequence: a few hundred kilobytes of generated code make a
// sequence whose index outweighs its text many times over, and a call that kept one for each of
// its items could run out of memory long before it ran out of time.

#include <cstddef>

namespace kelvane {

// Bytes of a finished index per symbol of its sequence, and of a build at its peak (the
// builder's buffers beside the index it finishes), both rounded up from measured generated code.
inline constexpr size_t kIndexBytesPerSymbol = 112;
inline constexpr size_t kBuildBytesPerSymbol = 192;

// A call whose indexes would together hold more than this builds them a few at a time instead:
// each with the pairs that read it (a column), released when they are done.
inline constexpr size_t kHeldIndexBytes = size_t{256} << 20;

// What the columns of all calls may hold at once, builds included.
inline constexpr size_t kColumnBytes = size_t{1} << 30;

// The columns one call may hold at once: a share of kColumnBytes taken when the call begins,
// as many columns as fit what other calls left (each as large as the build of the call's
// longest sequence), at least one and at most `wanted`. The share goes back when it ends. A
// call never waits for one: past the budget it gets a single column.
class ColumnShare {
 public:
  ColumnShare(size_t longest, size_t wanted);
  ~ColumnShare();
  ColumnShare(const ColumnShare&) = delete;
  ColumnShare& operator=(const ColumnShare&) = delete;

  size_t slots() const { return slots_; }

 private:
  size_t slots_ = 1;
  size_t bytes_ = 0;
};

}  // namespace kelvane

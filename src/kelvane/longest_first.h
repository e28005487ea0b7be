// Running a list of unequal jobs on the pool, the longest first.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <span>

namespace kelvane {

// Calls `job(k)` once for every k of `order` on the pool. Each worker that joins takes the next
// job of the list, so jobs start in list order: listed longest first, the longest starts at once
// and the shorter ones fill the other workers around it. (A range split in halves would leave
// the second longest waiting behind the shortest.) Whatever a job writes must not depend on
// which worker ran it or when. At most `at_most` jobs run at once.
template <typename Job>
void run_in_order_on_pool(std::span<const size_t> order, Job&& job,
                          size_t at_most = static_cast<size_t>(-1)) {
  const size_t workers =
      std::min({order.size(), at_most,
                static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency()))});
  if (workers <= 1) {
    for (size_t k : order) job(k);
    return;
  }
  std::atomic<size_t> next{0};
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, workers, 1),
      [&](const tbb::blocked_range<size_t>&) {
        for (size_t x = next.fetch_add(1, std::memory_order_relaxed); x < order.size();
             x = next.fetch_add(1, std::memory_order_relaxed)) {
          job(order[x]);
        }
      },
      tbb::simple_partitioner());
}

}  // namespace kelvane

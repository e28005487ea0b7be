#include "kelvane/thread_scratch.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include "kelvane/engine.h"

namespace kelvane::detail {
namespace {

thread_local ThreadScratch<std::vector<int>> scratch;

// Threads that grew their scratch and are still alive have it emptied by one call from another
// thread; a slot borrowed at that moment keeps its contents, and a thread that has ended is no
// longer visited.
TEST(ThreadScratchTest, ReleaseEmptiesEveryLiveThreadsScratchButABorrowedOne) {
  constexpr int kThreads = 4;
  std::barrier grown(kThreads + 1), released(kThreads + 1);
  std::vector<size_t> capacity_after(kThreads + 1, 99);
  {
    // One thread starts and ends before the release: its slot must be gone from the list.
    std::thread([] { Borrow<std::vector<int>>(scratch)->assign(1000, 1); }).join();
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Borrow<std::vector<int>>(scratch)->assign(100000, t);
      grown.arrive_and_wait();
      released.arrive_and_wait();
      capacity_after[t] = scratch.value.capacity();
    });
  }
  // The main thread holds its own slot borrowed through the release.
  {
    Borrow<std::vector<int>> held(scratch);
    held->assign(10, 7);
    grown.arrive_and_wait();
    release_thread_scratch();
    capacity_after[kThreads] = held->size();
  }
  released.arrive_and_wait();
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(capacity_after[t], 0u) << "thread " << t;
  EXPECT_EQ(capacity_after[kThreads], 10u);
}

}  // namespace
}  // namespace kelvane::detail

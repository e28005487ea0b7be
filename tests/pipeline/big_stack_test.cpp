#include "pipeline/big_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>

namespace quorvel::pipeline {
namespace {

size_t own_stack_bytes() {
  pthread_attr_t attr;
  size_t size = 0;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(BigStack, RunsOnOneBigThreadAndCarriesErrors) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id first, nested, second;
  size_t stack = 0;
  run_on_big_stack([&] {
    first = std::this_thread::get_id();
    stack = own_stack_bytes();
    // Already there: runs in place rather than waiting on itself.
    run_on_big_stack([&] { nested = std::this_thread::get_id(); });
  });
  EXPECT_NE(first, caller);
  EXPECT_EQ(nested, first);
  EXPECT_GE(stack, BIG_STACK_BYTES);

  EXPECT_THROW(run_on_big_stack([] { throw std::runtime_error("job failed"); }),
               std::runtime_error);
  // The thread outlives a failed job and serves the next one.
  run_on_big_stack([&] { second = std::this_thread::get_id(); });
  EXPECT_EQ(second, first);
}

// With the workers given big stacks, the pool lets a waiting thread whose own stack is smaller
// take almost none of their work. The thread that runs the work must take its share of a
// nested step it waits for: here the long step's items hold out until the waiting thread has
// run one of them (or two seconds have passed).
TEST(BigStack, WaitingThreadTakesPartInNestedSteps) {
  tbb::global_control stack(tbb::global_control::thread_stack_size, BIG_STACK_BYTES);
  std::atomic<bool> taken{false};
  run_on_big_stack([&] {
    const std::thread::id waiting = std::this_thread::get_id();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto long_step = [&] {
      tbb::parallel_for(
          tbb::blocked_range<int>(0, 256, 1),
          [&](const tbb::blocked_range<int>&) {
            if (std::this_thread::get_id() == waiting) taken = true;
            while (!taken && std::chrono::steady_clock::now() < until) std::this_thread::yield();
          },
          tbb::simple_partitioner());
    };
    // Nested work of its own, long enough for the pool to spread it: a step with no work of
    // its own leaves the waiting thread free to take work either way.
    auto short_step = [] {
      tbb::parallel_for(0, 400, [](int) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (std::chrono::steady_clock::now() < end) {
        }
      });
    };
    // The first is handed to the pool and the second run here, after which this thread waits.
    tbb::parallel_invoke(long_step, short_step);
  });
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace quorvel::pipeline

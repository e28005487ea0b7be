#include "core/stack_room.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace quorvel::core {
namespace {

// Each level keeps a few KiB on the stack, as a sanitizer build's walker does.
int descend(int levels) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(levels);
  if (levels == 0) return frame[0];
  int below = 0;
  with_stack_room([&] { below = descend(levels - 1); });
  return below + 1 + frame[0] - static_cast<char>(levels);
}

// On a thread whose 2 MiB stack holds a few hundred such levels, ten thousand get through
// by moving to fresh stacks; an exception deep down still reaches the caller.
TEST(StackRoom, DeepRecursionMovesToFreshStacks) {
  struct Run {
    int result = -1;
    bool threw = false;
  } run;
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, std::size_t{2} << 20), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* r = static_cast<Run*>(arg);
                  r->result = descend(10000);
                  try {
                    run_on_fresh_stack([] { throw std::runtime_error("deep"); });
                  } catch (const std::runtime_error&) {
                    r->threw = true;
                  }
                  return nullptr;
                },
                &run),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(run.result, 10000);
  EXPECT_TRUE(run.threw);
}

}  // namespace
}  // namespace quorvel::core

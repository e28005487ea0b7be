/*
 * Finds and caches, per thread, the lowest address a check lets the stack reach. It also runs jobs
 * on a new thread with a large stack, waiting for that thread and carrying its exception back.
 */
#include "core/stack_room.h"

#include <pthread.h>

#include <cstdint>
#include <exception>

namespace quorvel::core {

namespace detail {

thread_local constinit std::uintptr_t t_stack_floor = 0;

std::uintptr_t find_stack_floor() {
  // A floor of 1 is never above a frame address, so stack_room_low stays false; because it is
  // nonzero, the thread never queries its bounds again.
  std::uintptr_t floor = 1;  // unknown bounds: never low
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && size > STACK_ROOM_RESERVE) {
      floor = reinterpret_cast<std::uintptr_t>(addr) + STACK_ROOM_RESERVE;
    }
    pthread_attr_destroy(&attr);
  }
  t_stack_floor = floor;
  return floor;
}

}  // namespace detail

void run_on_fresh_stack(const std::function<void()>& job) {
  struct Carried {
    const std::function<void()>* job;
    std::exception_ptr error;
  } carried{&job, nullptr};
  pthread_attr_t attr;
  bool started = false;
  pthread_t thread;
  if (pthread_attr_init(&attr) == 0) {
    started = pthread_attr_setstacksize(&attr, STACK_ROOM_THREAD_BYTES) == 0 &&
              pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                    auto* c = static_cast<Carried*>(arg);
                    try {
                      (*c->job)();
                    } catch (...) {
                      c->error = std::current_exception();
                    }
                    return nullptr;
                  },
                  &carried) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    job();
    return;
  }
  pthread_join(thread, nullptr);
  if (carried.error) std::rethrow_exception(carried.error);
}

}  // namespace quorvel::core

// Room on the thread's stack for recursive walks over syntax trees. A tree as
// deep as a parser accepts (near ten thousand levels) can outgrow a thread's
// stack when its walker's frames are large, as they are in sanitizer builds;
// a walker checks for room at each level and, when little is left, carries on
// on a fresh thread with a big stack while the current one waits.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace quorvel::core {

// Stack kept free below each check: more than any walker needs between two.
inline constexpr std::size_t STACK_ROOM_RESERVE = std::size_t{1} << 20;
// The stack of each fresh thread.
inline constexpr std::size_t STACK_ROOM_THREAD_BYTES = std::size_t{64} << 20;

// True when less than STACK_ROOM_RESERVE is left on the calling thread's stack.
bool stack_room_low();

// Runs `job` on a fresh thread with a STACK_ROOM_THREAD_BYTES stack and waits
// for it; an exception of the job is rethrown here. When no thread can be
// started the job runs on the calling thread.
void run_on_fresh_stack(const std::function<void()>& job);

// Runs `fn` here, or on a fresh stack when this one is nearly used up.
template <class F>
void with_stack_room(F&& fn) {
  if (stack_room_low()) {
    run_on_fresh_stack(std::function<void()>(std::forward<F>(fn)));
  } else {
    fn();
  }
}

}  // namespace quorvel::core

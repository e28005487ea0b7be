// Room on the thread's stack for recursive walks over syntax trees. A tree as
// deep as a parser accepts (near ten thousand levels) can outgrow a thread's
// stack when its walker's frames are large, as they are in sanitizer builds;
// a walker checks for room at each level and, when little is left, carries on
// on a fresh thread with a big stack while the current one waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace quorvel::core {

// Stack kept free below each check: more than any walker needs between two.
inline constexpr std::size_t STACK_ROOM_RESERVE = std::size_t{1} << 20;
// The stack of each fresh thread.
inline constexpr std::size_t STACK_ROOM_THREAD_BYTES = std::size_t{64} << 20;

namespace detail {
// The lowest address a check lets the stack reach, per thread; 0 until known.
extern thread_local constinit std::uintptr_t t_stack_floor;
std::uintptr_t find_stack_floor();
}  // namespace detail

// True when less than STACK_ROOM_RESERVE is left on the calling thread's stack. Inline: walkers
// ask once per node.
inline bool stack_room_low() {
  std::uintptr_t floor = detail::t_stack_floor;
  if (floor == 0) floor = detail::find_stack_floor();
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < floor;
}

// Runs `job` on a fresh thread with a STACK_ROOM_THREAD_BYTES stack and waits
// for it; an exception of the job is rethrown here. When no thread can be
// started the job runs on the calling thread.
void run_on_fresh_stack(const std::function<void()>& job);

// Runs `fn` on a fresh stack, as run_on_fresh_stack does, and returns its result: the rules of
// a recursive descent parser return what they parsed.
template <class F>
auto on_fresh_stack(F&& fn) -> decltype(fn()) {
  decltype(fn()) result{};
  run_on_fresh_stack([&] { result = fn(); });
  return result;
}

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

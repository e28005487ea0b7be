#include "kelvane/thread_scratch.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "kelvane/engine.h"

namespace kelvane {
namespace detail {
namespace {

struct Slots {
  std::mutex mutex;
  std::vector<std::pair<void*, void (*)(void*)>> live;
};

// Never destroyed: threads delist their slots as they end, which may be after static
// destruction has begun.
Slots& slots() {
  static Slots* s = new Slots;
  return *s;
}

}  // namespace

void enlist_scratch(void* slot, void (*empty)(void*)) {
  Slots& s = slots();
  std::lock_guard lock(s.mutex);
  s.live.emplace_back(slot, empty);
}

void delist_scratch(void* slot) {
  Slots& s = slots();
  std::lock_guard lock(s.mutex);
  auto it =
      std::find_if(s.live.begin(), s.live.end(), [&](const auto& e) { return e.first == slot; });
  if (it != s.live.end()) {
    *it = s.live.back();
    s.live.pop_back();
  }
}

}  // namespace detail

void release_thread_scratch() {
  detail::Slots& s = detail::slots();
  std::lock_guard lock(s.mutex);
  for (const auto& [slot, empty] : s.live) empty(slot);
}

}  // namespace kelvane

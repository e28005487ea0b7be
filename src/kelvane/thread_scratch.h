#pragma once

// Per-thread scratch structures of the engine, borrowed one at a time on their thread and kept
// between calls so that their storage is reused. They can also be emptied on every thread at
// once, between stages, so that a later stage reuses their storage instead of new pages.

#include "kelvane/fatal.h"

namespace kelvane::detail {

// Every live scratch slot of every thread, with how to empty it.
void enlist_scratch(void* slot, void (*empty)(void*));
void delist_scratch(void* slot);

template <typename T>
struct ThreadScratch {
  T value;
  bool borrowed = false;

  ThreadScratch() {
    enlist_scratch(this, [](void* p) {
      auto* s = static_cast<ThreadScratch*>(p);
      if (!s->borrowed) s->value = T();
    });
  }
  ~ThreadScratch() { delist_scratch(this); }
  ThreadScratch(const ThreadScratch&) = delete;
  ThreadScratch& operator=(const ThreadScratch&) = delete;
};

// Exclusive use of a per-thread scratch structure: a second borrow on the
// same thread while the first is held is a programming error.
template <typename T>
class Borrow {
 public:
  explicit Borrow(ThreadScratch<T>& slot) : slot_(slot) {
    if (slot_.borrowed) fatal("kelvane: per-thread scratch already borrowed");
    slot_.borrowed = true;
  }
  ~Borrow() { slot_.borrowed = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  T& operator*() { return slot_.value; }
  T* operator->() { return &slot_.value; }

 private:
  ThreadScratch<T>& slot_;
};

}  // namespace kelvane::detail

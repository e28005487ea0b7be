#pragma once

// Internal: a broken invariant stops the program with a short message.
namespace kelvane::detail {

[[noreturn]] void fatal(const char* message);

// Exclusive use of a per-thread scratch structure: a second borrow on the
// same thread while the first is held is a programming error.
template <typename T>
struct ThreadScratch {
  T value;
  bool borrowed = false;
};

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

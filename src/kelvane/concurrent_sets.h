#pragma once

// Disjoint sets that many threads join and query at once. A root is only ever hooked, by one
// exchange, under a root of a lower number, so every element's parent lies below it and the
// finds always end. Which root a set ends with depends on the order of the joins; the sets do
// not.

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace kelvane {

class ConcurrentSets {
 public:
  explicit ConcurrentSets(size_t n) : parent_(std::make_unique<std::atomic<size_t>[]>(n)) {
    for (size_t i = 0; i < n; ++i) parent_[i].store(i, std::memory_order_relaxed);
  }

  // The root of x's set as it stands, halving the path on the way.
  size_t find(size_t x) {
    for (;;) {
      size_t p = parent_[x].load(std::memory_order_relaxed);
      if (p == x) return x;
      const size_t grand = parent_[p].load(std::memory_order_relaxed);
      if (grand == p) return p;
      parent_[x].compare_exchange_weak(p, grand, std::memory_order_relaxed);
      x = grand;
    }
  }

  void join(size_t a, size_t b) {
    a = find(a);
    b = find(b);
    while (a != b) {
      if (a < b) std::swap(a, b);
      size_t root = a;
      if (parent_[a].compare_exchange_strong(root, b, std::memory_order_relaxed)) return;
      a = find(a);
      b = find(b);
    }
  }

  // Whether a and b are in one set by now. True stays true; false may be overtaken by a join on
  // another thread. Two roots found one after the other can differ only because the first was
  // hooked under another root in between: then both are looked up again. A first root that is
  // still one was a root when the second was found, so the sets were apart then.
  bool same(size_t a, size_t b) {
    for (;;) {
      a = find(a);
      b = find(b);
      if (a == b) return true;
      if (parent_[a].load(std::memory_order_relaxed) == a) return false;
    }
  }

 private:
  std::unique_ptr<std::atomic<size_t>[]> parent_;
};

}  // namespace kelvane

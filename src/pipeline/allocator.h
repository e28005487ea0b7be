#pragma once

// The process allocator's settings for one run of the tool, and the structures a run never
// frees.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel::pipeline {

// Large OS pages where the kernel offers them, and freed memory kept committed for reuse until
// the run ends. Called first thing in the main flow; an option that the environment names
// (MIMALLOC_...) keeps the environment's value, so the allocator can still be studied.
void configure_allocator();

// Takes ownership of an object that is no longer needed and never destroys it. The big
// structures of a run (the definitions, the findings) are millions of small allocations;
// freeing them one by one costs a large run a second on one thread just before it ends, when
// the process exit returns the memory all at once anyway. Only the main flow uses this.
void keep_until_exit(std::shared_ptr<void> kept);

template <class T>
void keep_until_exit(T&& value) {
  keep_until_exit(std::shared_ptr<void>(std::make_shared<std::decay_t<T>>(std::forward<T>(value))));
}

// Writes every page of `bytes` bytes at `data` once, on the pool: memory fresh from the kernel
// is faulted in and cleared by all workers rather than by the one thread that fills it later.
void touch_pages_in_parallel(void* data, size_t bytes);

// `n` default-constructed elements in memory touched on the pool first: constructing them is
// then one pass over warm pages.
template <class T>
std::vector<T> vector_on_touched_pages(size_t n) {
  std::vector<T> v;
  v.reserve(n);
  touch_pages_in_parallel(v.data(), n * sizeof(T));
  v.resize(n);
  return v;
}

}  // namespace quorvel::pipeline

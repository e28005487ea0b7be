#pragma once

// The process allocator's settings for one run of the tool, and the structures a run never
// frees.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel::pipeline {

// Freed memory kept committed for reuse until the run ends, on large OS pages where faulting
// them in is measured to cost less than small ones. Called first thing in the main flow; an
// option that the environment names (MIMALLOC_...) keeps the environment's value, so the
// allocator can still be studied.
void configure_allocator();

// Ends the process with `status` at once, its output flushed: no destructors run. The memory
// of the run is handed back to the kernel by `threads` threads side by side first; left to the
// process exit it is freed on one processor, which took a run's last tenth.
[[noreturn]] void exit_process(int status, size_t threads);

// Takes ownership of an object that is no longer needed and never destroys it. The big
// structures of a run (the definitions, the findings) are millions of small allocations;
// freeing them one by one costs a large run a second on one thread just before it ends, when
// the process exit returns the memory all at once anyway. Only the main flow, the scan and the
// converge pass of a run (through its table keeper) use this.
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

// Reorders `v` so that its element i is the one that was at `source(i)`; `source` must map
// 0 .. v.size()-1 onto itself one to one. Every step runs on the pool: the elements are moved out
// into raw memory, moved back in their new order and the moved-from husks destroyed. Sizing a new
// vector instead would construct every element, and free the old ones, on one thread.
template <class T, class Source>
void permute_on_pool(std::vector<T>& v, const Source& source) {
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>);
  const size_t n = v.size();
  if (n < 2) return;
  std::allocator<T> raw;
  T* held = raw.allocate(n);
  const tbb::blocked_range<size_t> all(0, n, 1024);
  tbb::parallel_for(all, [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) std::construct_at(held + i, std::move(v[i]));
  });
  tbb::parallel_for(all, [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) v[i] = std::move(held[source(i)]);
  });
  tbb::parallel_for(all, [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) std::destroy_at(held + i);
  });
  raw.deallocate(held, n);
}

}  // namespace quorvel::pipeline

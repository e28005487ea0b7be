#include "pipeline/allocator.h"

#include <mimalloc.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace quorvel::pipeline {
namespace {

void set_unless_named(mi_option_t option, const char* variable, long value) {
  if (std::getenv(variable) == nullptr) mi_option_set(option, value);
}

}  // namespace

void configure_allocator() {
  // A run allocates and frees gigabytes of short-lived arrays (matcher indexes, candidate
  // lists); on 4 KiB pages each fresh array costs one page fault per page. Large pages are only
  // advised, so a kernel without transparent huge pages simply ignores the request.
  set_unless_named(mi_option_large_os_pages, "MIMALLOC_LARGE_OS_PAGES", 1);
  // Returning freed memory to the kernel only to fault it in again moments later is the other
  // half of that cost; a run is short, so freed pages stay committed until it ends.
  set_unless_named(mi_option_allow_decommit, "MIMALLOC_ALLOW_DECOMMIT", 0);
  // By default a thread's first segment is committed piecemeal, 4 KiB pages as they are
  // touched and never a large page: with a heap per worker, that made an 8-thread run take three
  // times the page faults of a one-thread run. Committed whole at once, a segment is faulted in
  // on large pages like every later one.
  set_unless_named(mi_option_eager_commit_delay, "MIMALLOC_EAGER_COMMIT_DELAY", 0);
}

void touch_pages_in_parallel(void* data, size_t bytes) {
  constexpr size_t kChunk = size_t{1} << 20;
  auto* base = static_cast<unsigned char*>(data);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, (bytes + kChunk - 1) / kChunk, 1),
                    [&](const auto& r) {
                      for (size_t c = r.begin(); c != r.end(); ++c) {
                        std::memset(base + c * kChunk, 0, std::min(kChunk, bytes - c * kChunk));
                      }
                    });
}

void keep_until_exit(std::shared_ptr<void> kept) {
  static std::mutex guard;
  // Never destroyed: neither at exit nor by a static destructor.
  static auto* held = new std::vector<std::shared_ptr<void>>();
  std::lock_guard lock(guard);
  held->push_back(std::move(kept));
}

}  // namespace quorvel::pipeline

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
  // lists). Returning freed memory to the kernel only to fault it in again moments later costs
  // a large run about half its time in page faults; a run is short, so freed pages stay
  // committed until it ends.
  set_unless_named(mi_option_allow_decommit, "MIMALLOC_ALLOW_DECOMMIT", 0);
  // Large OS pages are left off. On the virtual machines the tool runs on, a fresh 2 MiB page
  // often has to be found and cleared by the host first: faulting one in then took 10 to 40
  // times as long as faulting in 512 small pages, and an eight-thread run spent more time in the
  // kernel than in the program. When the host has large pages at hand they save little: the
  // small pages a run touches cost it a few percent.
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

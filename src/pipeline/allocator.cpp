#include "pipeline/allocator.h"

#include <mimalloc.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace quorvel::pipeline {
namespace {

void set_unless_named(mi_option_t option, const char* variable, long value) {
  if (std::getenv(variable) == nullptr) mi_option_set(option, value);
}

// The address range every allocation of the run is served from, when it could be reserved.
struct Arena {
  char* start = nullptr;
  size_t bytes = 0;
};
Arena g_arena;

constexpr size_t kArenaBytes = size_t{64} << 30;
constexpr size_t kReleaseChunk = size_t{32} << 20;

// One share of the release: the chunks are taken in turn by every releasing thread.
struct Release {
  char* start;
  size_t chunks;
  size_t bytes;
  std::atomic<size_t> next{0};
  sem_t arrived;  // posted by each worker once it is parked
  sem_t go;       // posted once every worker is parked
  sem_t done;     // posted by each worker when no chunk is left
};

void release_chunks(Release& r) {
  for (size_t k = r.next.fetch_add(1); k < r.chunks; k = r.next.fetch_add(1)) {
    const size_t len = std::min(kReleaseChunk, r.bytes - k * kReleaseChunk);
    ::madvise(r.start + k * kReleaseChunk, len, MADV_DONTNEED);
  }
}

void wait_on(sem_t& s) {
  while (sem_wait(&s) != 0 && errno == EINTR) {
  }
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

  // One large range of address space, reserved up front (never more than it touches is
  // committed by the kernel), serves every allocation: at the end of the run its pages are
  // handed back by all processors at once, see `exit_process`. Under an address-space limit
  // the range would take the room of the run's own memory, and under strict accounting the
  // kernel would charge all of it to the run at once: in both cases it is left out.
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return;
  if (std::FILE* mode = std::fopen("/proc/sys/vm/overcommit_memory", "r")) {
    const int c = std::fgetc(mode);
    std::fclose(mode);
    if (c == '2') return;
  }
  mi_arena_id_t id{};
  if (mi_reserve_os_memory_ex(kArenaBytes, true, false, false, &id) != 0) return;
  size_t bytes = 0;
  void* start = mi_arena_area(id, &bytes);
  if (start == nullptr) return;
  g_arena = Arena{static_cast<char*>(start), bytes};
}

void exit_process(int status, size_t threads) {
  // The allocator's statistics, when asked for, are printed by its own handler at exit; a
  // sanitized build checks for leaks there.
#ifdef QUORVEL_SANITIZED
  std::exit(status);
#endif
  if (mi_option_is_enabled(mi_option_show_stats) || mi_option_is_enabled(mi_option_verbose)) {
    std::exit(status);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (g_arena.start != nullptr && threads > 1) {
    static Release r;
    r.start = g_arena.start;
    r.bytes = g_arena.bytes;
    r.chunks = (g_arena.bytes + kReleaseChunk - 1) / kReleaseChunk;
    sem_init(&r.arrived, 0, 0);
    sem_init(&r.go, 0, 0);
    sem_init(&r.done, 0, 0);
    // Every worker is first parked in a task of its own, blocked on `r` alone: the pool keeps
    // its state in the memory about to be released, and an idle worker would go on reading it.
    // Parking takes microseconds, where stopping the workers made each one hand its heap back to
    // the allocator in turn. The parked workers then take their shares of the release.
    const size_t workers = threads - 1;
    static tbb::task_arena parking(static_cast<int>(threads));
    for (size_t i = 0; i < workers; ++i) {
      parking.enqueue([] {
        sem_post(&r.arrived);
        wait_on(r.go);
        release_chunks(r);
        sem_post(&r.done);
        // Never returns: the pool would read its state from the memory just released.
        for (;;) ::pause();
      });
    }
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 1;
    size_t parked = 0;
    while (parked < workers) {
      if (sem_timedwait(&r.arrived, &until) == 0) {
        ++parked;
      } else if (errno != EINTR) {
        break;
      }
    }
    // A worker that did not come in time may still be reading the pool's state: the memory is
    // then left to the process exit.
    if (parked == workers) {
      // From here on nothing allocates: the memory of the allocator itself is being released.
      for (size_t i = 0; i < workers; ++i) sem_post(&r.go);
      release_chunks(r);
      for (size_t i = 0; i < workers; ++i) wait_on(r.done);
    }
  }
  ::_exit(status);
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

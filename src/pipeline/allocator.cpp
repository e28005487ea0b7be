#include "pipeline/allocator.h"

#include <mimalloc.h>
#include <semaphore.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "pipeline/big_blocks.h"
#include "pipeline/timing.h"

namespace quorvel::pipeline {
namespace {

void set_unless_named(mi_option_t option, const char* variable, long value) {
  if (std::getenv(variable) == nullptr) mi_option_set(option, value);
}

// The address range every allocation of the run is served from, when it could be reserved,
// and the range of the large blocks all threads share (see big_blocks.h).
struct Arena {
  char* start = nullptr;
  size_t bytes = 0;
  bool large_pages = false;
  char* blocks_start = nullptr;
  size_t blocks_bytes = 0;
};
Arena g_arena;

constexpr size_t kArenaBytes = size_t{64} << 30;
constexpr size_t kBlocksBytes = size_t{64} << 30;
constexpr size_t kReleaseChunk = size_t{32} << 20;

// One share of the release: the chunks of both ranges are taken in turn by every releasing
// thread, the arena's first.
struct Release {
  char* start;
  size_t chunks;
  size_t bytes;
  char* blocks_start;
  size_t blocks_chunks;
  size_t blocks_bytes;
  std::atomic<size_t> next{0};
  sem_t arrived;  // posted by each worker once it is parked
  sem_t go;       // posted once every worker is parked
  sem_t done;     // posted by each worker when no chunk is left
};

void release_chunks(Release& r) {
  for (size_t k = r.next.fetch_add(1); k < r.chunks + r.blocks_chunks; k = r.next.fetch_add(1)) {
    const bool arena = k < r.chunks;
    const size_t c = arena ? k : k - r.chunks;
    const size_t len =
        std::min(kReleaseChunk, (arena ? r.bytes : r.blocks_bytes) - c * kReleaseChunk);
    ::madvise((arena ? r.start : r.blocks_start) + c * kReleaseChunk, len, MADV_DONTNEED);
  }
}

// The range of the shared large blocks, advised as the arena is. Its pages are faulted in only
// as blocks are first written, like the arena's.
[[maybe_unused]] void reserve_big_blocks() {  // unused in a sanitized build
  // The range starts on a large-page boundary, which is also a boundary of the blocks: a block
  // is then aligned as the blocks promise, and its pages can all be large ones. The kernel
  // need not place a mapping so; the range is mapped that much longer and its start moved up.
  constexpr size_t kAlign = size_t{2} << 20;
  static_assert(kAlign % BigBlocks::kGranule == 0);
  void* m = ::mmap(nullptr, kBlocksBytes + kAlign, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return;
  char* start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(m) + kAlign - 1) &
                                        ~(uintptr_t{kAlign} - 1));
  if (g_arena.large_pages) ::madvise(start, kBlocksBytes, MADV_HUGEPAGE);
  g_arena.blocks_start = start;
  g_arena.blocks_bytes = kBlocksBytes;
  // Never destroyed: blocks are given back up to the process exit.
  set_big_blocks(new BigBlocks(g_arena.blocks_start, g_arena.blocks_bytes));
}

void wait_on(sem_t& s) {
  while (sem_wait(&s) != 0 && errno == EINTR) {
  }
}

double seconds_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Probe {
  char* mapping = nullptr;
  size_t mapped = 0;
  char* start = nullptr;
};

// A fresh anonymous mapping with `bytes` from `start` on, aligned to `align` and advised with
// `advice`; `start` is nullptr when it cannot be made.
Probe map_probe(size_t bytes, size_t align, int advice) {
  Probe p;
  p.mapped = bytes + align;
  void* m = ::mmap(nullptr, p.mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return Probe{};
  p.mapping = static_cast<char*>(m);
  p.start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p.mapping) + align - 1) &
                                    ~(uintptr_t{align} - 1));
  ::madvise(p.start, bytes, advice);
  return p;
}

void unmap_probe(const Probe& p) {
  if (p.mapping != nullptr) ::munmap(p.mapping, p.mapped);
}

// Whether faulting memory in on 2 MiB pages costs less than on 4 KiB pages, measured on this
// machine now. The price of a fault is set by the host as much as by the kernel: under some
// hypervisors every small page's first touch traps to the host (about 10 us, and a large run
// touches a million pages), while on others a fresh large page must first be found and cleared
// by the host, 10 to 40 times the cost of the 512 small pages it replaces. One large page and a
// few dozen small ones, timed at start-up, tell the two apart in a few milliseconds at most.
// Large pages also spare most misses of the address translation caches, so a tie goes to them.
bool large_pages_measured_cheaper() {
  constexpr size_t kSmall = 4096;
  constexpr size_t kLarge = size_t{2} << 20;
  constexpr size_t kSmallProbes = 64;
  Probe large = map_probe(kLarge, kLarge, MADV_HUGEPAGE);
  Probe small = map_probe(kSmallProbes * kSmall, kSmall, MADV_NOHUGEPAGE);
  bool cheaper = false;
  if (large.start != nullptr && small.start != nullptr) {
    const double t0 = seconds_now();
    *static_cast<volatile char*>(large.start) = 1;
    const double large_seconds = seconds_now() - t0;
    // The median of single faults: one preemption must not decide the run's pages.
    std::vector<double> each(kSmallProbes);
    for (size_t i = 0; i < kSmallProbes; ++i) {
      const double s0 = seconds_now();
      *static_cast<volatile char*>(small.start + i * kSmall) = 1;
      each[i] = seconds_now() - s0;
    }
    std::nth_element(each.begin(), each.begin() + kSmallProbes / 2, each.end());
    cheaper = large_seconds <= each[kSmallProbes / 2] * static_cast<double>(kLarge / kSmall);
  }
  unmap_probe(large);
  unmap_probe(small);
  return cheaper;
}

// Whether the kernel gives large pages to a range advised for them: not when its transparent
// huge pages are set to "never" (the probe would then time a small page and take it for large).
bool transparent_huge_pages_offered() {
  std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (f == nullptr) return false;
  char setting[128] = {};  // stays terminated: at most 127 bytes are read
  const size_t read = std::fread(setting, 1, sizeof setting - 1, f);
  std::fclose(f);
  return read > 0 && std::strstr(setting, "[never]") == nullptr;
}

// Large OS pages for the run's memory: as the environment says when it names the allocator's
// option, else as measured.
bool large_pages_pay() {
  if (const char* named = std::getenv("MIMALLOC_LARGE_OS_PAGES")) {
    // Read as the allocator reads its own options.
    for (const char* yes : {"1", "true", "yes", "on"}) {
      if (strcasecmp(named, yes) == 0) return true;
    }
    return std::strtol(named, nullptr, 10) != 0;
  }
  return transparent_huge_pages_offered() && large_pages_measured_cheaper();
}

}  // namespace

void configure_allocator() {
  // A run allocates and frees gigabytes of short-lived arrays (matcher indexes, candidate
  // lists). Returning freed memory to the kernel only to fault it in again moments later costs
  // a large run about half its time in page faults; a run is short, so freed pages stay
  // committed until it ends.
  set_unless_named(mi_option_allow_decommit, "MIMALLOC_ALLOW_DECOMMIT", 0);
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
  const double t0 = seconds_now();
  g_arena.large_pages = large_pages_pay() && ::madvise(start, bytes, MADV_HUGEPAGE) == 0;
#ifndef QUORVEL_SANITIZED
  // A sanitized build keeps the sanitizer's operators new and delete, which never ask for them.
  reserve_big_blocks();
#endif
  if (std::getenv("QVL_TIMING") != nullptr) {
    write_timing_line(g_arena.large_pages ? "pages:large" : "pages:small",
                      (seconds_now() - t0) * 1e3);
  }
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
  // On large pages the kernel frees the range quickly at exit on its own, while releasing it
  // from every processor at once made them queue on the kernel's locks and on each other's
  // address-translation flushes: a run took 2 to 3% more time.
  if (g_arena.start != nullptr && !g_arena.large_pages && threads > 1) {
    static Release r;
    r.start = g_arena.start;
    r.bytes = g_arena.bytes;
    r.chunks = (g_arena.bytes + kReleaseChunk - 1) / kReleaseChunk;
    r.blocks_start = g_arena.blocks_start;
    // Only the blocks' pages up to the highest block ever taken were faulted in.
    r.blocks_bytes = big_blocks() != nullptr ? big_blocks()->high_water() : 0;
    r.blocks_chunks = (r.blocks_bytes + kReleaseChunk - 1) / kReleaseChunk;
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

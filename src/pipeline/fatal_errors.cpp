#include "pipeline/fatal_errors.h"

#include <mimalloc.h>
#include <pthread.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvel::pipeline {

namespace {

constexpr std::string_view OUT_OF_MEMORY = "quorvel: out of memory";
constexpr std::string_view NO_THREADS = "quorvel: cannot start worker threads: ";
constexpr std::string_view INTERNAL = "quorvel: internal error: ";

// oneTBB reports a worker it could not create with this runtime_error text;
// std::thread reports it as resource_unavailable_try_again.
bool is_thread_start_failure(const std::exception& e) {
  if (std::string_view(e.what()).starts_with("pthread_create has failed")) return true;
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
    return s->code() == std::errc::resource_unavailable_try_again;
  }
  return false;
}

enum class Fatal { OutOfMemory, NoThreads, Other };

Fatal classify(std::exception_ptr error, const char*& what) {
  what = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return Fatal::OutOfMemory;
  } catch (const std::exception& e) {
    what = e.what();
    return is_thread_start_failure(e) ? Fatal::NoThreads : Fatal::Other;
  } catch (...) {
    return Fatal::Other;
  }
}

void write_all(std::string_view s) {
  while (!s.empty()) {
    ssize_t put = ::write(STDERR_FILENO, s.data(), s.size());
    if (put <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(put));
  }
}

[[noreturn]] void on_terminate() {
  // Several threads may fail at once: the first reports, the others wait for the exit.
  static std::atomic<bool> reporting{false};
  if (reporting.exchange(true)) {
    for (;;) ::pause();
  }
  if (std::exception_ptr error = std::current_exception()) {
    print_fatal_message(error);
    std::fflush(stdout);
    std::_Exit(FATAL_EXIT_STATUS);
  }
  std::abort();
}

}  // namespace

std::string fatal_message(std::exception_ptr error) {
  const char* what = nullptr;
  switch (classify(error, what)) {
    case Fatal::OutOfMemory:
      return std::string(OUT_OF_MEMORY);
    case Fatal::NoThreads:
      return std::string(NO_THREADS) + what;
    case Fatal::Other:
      break;
  }
  return std::string(INTERNAL) + what;
}

void print_fatal_message(std::exception_ptr error) {
  const char* what = nullptr;
  switch (classify(error, what)) {
    case Fatal::OutOfMemory:
      write_all(OUT_OF_MEMORY);
      break;
    case Fatal::NoThreads:
      write_all(NO_THREADS);
      write_all(what);
      break;
    case Fatal::Other:
      write_all(INTERNAL);
      write_all(what);
      break;
  }
  write_all("\n");
}

void install_fatal_handlers() {
  // The allocator is C: out of memory in `new` it would abort, and a throw from its error hook
  // would need memory for the exception. Say so and end here; nothing recovers from this.
  mi_register_error(
      [](int err, void*) {
        if (err != ENOMEM && err != EOVERFLOW) return;
        write_all(OUT_OF_MEMORY);
        write_all("\n");
        std::_Exit(FATAL_EXIT_STATUS);
      },
      nullptr);
  std::set_terminate(on_terminate);
}

namespace {

// The process's thread count as the kernel keeps it, or 0 when it cannot be read.
std::size_t threads_now() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  std::size_t threads = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Threads:", 8) == 0) {
      threads = std::strtoul(line + 8, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return threads;
}

}  // namespace

std::size_t startable_threads(std::size_t wanted, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  const std::size_t before = threads_now();
  // Each probe thread lives until every one has been asked for: one that ended at once would
  // leave its room under a process limit to the next, and the count would be of threads that
  // can be started in turn, not of threads that can run side by side.
  std::atomic<bool> go{false};
  std::size_t started = 0;
  std::vector<pthread_t> threads(wanted);
  if (pthread_attr_setstacksize(&attr, stack_bytes) == 0) {
    for (; started < wanted; ++started) {
      auto wait = [](void* flag) -> void* {
        auto* go_on = static_cast<std::atomic<bool>*>(flag);
        while (!go_on->load()) std::this_thread::yield();
        return nullptr;
      };
      if (pthread_create(&threads[started], &attr, wait, &go) != 0) break;
    }
  }
  pthread_attr_destroy(&attr);
  go = true;
  for (std::size_t i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
  // A joined thread goes on counting against a process limit until the kernel has released
  // it, a little later: the threads the run starts next could be refused meanwhile. The count
  // is back once the process has no more threads than before (bounded: a second at most).
  if (before != 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (threads_now() > before && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  return started;
}

void start_workers(std::size_t threads) {
  std::atomic<std::size_t> arrived{0};
  tbb::parallel_for(
      std::size_t{0}, threads, std::size_t{1},
      [&](std::size_t) {
        arrived.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (arrived.load() < threads && std::chrono::steady_clock::now() < until) {
          std::this_thread::yield();
        }
      },
      tbb::simple_partitioner{});
}

}  // namespace quorvel::pipeline

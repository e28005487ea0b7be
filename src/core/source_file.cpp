#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "core/frontend.h"

namespace quorvel::core {

std::span<const KindSpec* const> kinds_for_request(std::span<const KindSpec* const> with_lenses,
                                                   const RequestedKinds& requested) {
  return kinds_contain(requested, "lenses") ? with_lenses
                                            : with_lenses.first(with_lenses.size() - 1);
}

std::vector<size_t> largest_first(std::span<const SourceFile> files) {
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto size_of = [&](size_t i) { return files[i].bytes ? files[i].bytes->size() : 0; };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return size_of(a) > size_of(b); });
  return order;
}

void for_each_largest_first(std::span<const SourceFile> files,
                            const std::function<void(size_t)>& job) {
  const std::vector<size_t> order = largest_first(files);
  // A parallel_for over the order itself would not keep it: the range is halved again and
  // again and the halves are stolen, so some of the biggest files start last. Here one task per
  // worker takes files from a shared counter.
  const size_t takers =
      std::min(order.size(), static_cast<size_t>(tbb::this_task_arena::max_concurrency()));
  std::atomic<size_t> next{0};
  tbb::parallel_for(
      size_t{0}, takers, size_t{1},
      [&](size_t) {
        for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < order.size();
             k = next.fetch_add(1, std::memory_order_relaxed)) {
          // After a failure elsewhere, the files not yet started are left alone.
          if (tbb::is_current_task_group_canceling()) return;
          job(order[k]);
        }
      },
      tbb::simple_partitioner{});
}

std::optional<std::string> read_file_bytes(const std::string& os_path, uint64_t max_bytes) {
  // Only regular files are read: a FIFO, a device (a link to /dev/zero) or a socket yields
  // nothing and is never opened. O_NONBLOCK covers a file swapped for a FIFO after the stat.
  struct stat st {};
  if (::stat(os_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  int fd = ::open(os_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > max_bytes) {  // a file that grew while being read
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace quorvel::core

#include "pipeline/allocator.h"

#include <gtest/gtest.h>
#include <mimalloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::pipeline {
namespace {

TEST(PermuteOnPool, PutsEachElementAtItsPlaceAndLosesNothing) {
  // Enough elements to be split over the workers; owning elements show a lost or doubled move.
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{5000}}) {
    std::vector<std::unique_ptr<std::string>> v;
    for (size_t i = 0; i < n; ++i) v.push_back(std::make_unique<std::string>(std::to_string(i)));
    std::vector<uint32_t> source(n);
    // A fixed scramble: i * 7919 mod n is a permutation when n shares no factor with 7919.
    for (size_t i = 0; i < n; ++i) source[i] = static_cast<uint32_t>(i * 7919 % n);
    permute_on_pool(v, [&](size_t i) { return source[i]; });
    ASSERT_EQ(v.size(), n);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(v[i]) << i;
      EXPECT_EQ(*v[i], std::to_string(source[i])) << i;
    }
  }
}

// The VmFlags line of the mapping that holds `p`, from /proc/self/smaps; empty when not found.
std::string mapping_flags(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t lo = 0, hi = 0;
    // Only a mapping's first line reads as two addresses (the field names never do).
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &lo, &hi) == 2) {
      inside = lo <= at && at < hi;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return "";
}

// The run's work is done on a thread started after the range is reserved: its small
// allocations must come from the range, advised for large pages, and not from segments of the
// kernel's own (as the first thread's first one, taken before the range, is).
TEST(ConfigureAllocator, ThreadStartedAfterItAllocatesFromLargePages) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY)
    GTEST_SKIP() << "no range is reserved under an address-space limit";
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::stringstream setting;
  setting << thp.rdbuf();
  if (!thp || setting.str().find("[never]") != std::string::npos)
    GTEST_SKIP() << "the kernel offers no large pages";
  void* before = mi_malloc(16);
  ASSERT_EQ(mapping_flags(before).find(" hg"), std::string::npos) << mapping_flags(before);
  ::setenv("MIMALLOC_LARGE_OS_PAGES", "1", 1);
  configure_allocator();
  std::string flags;
  std::thread([&] {
    void* after = mi_malloc(16);
    flags = mapping_flags(after);
    mi_free(after);
  }).join();
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
  mi_free(before);
}

}  // namespace
}  // namespace quorvel::pipeline

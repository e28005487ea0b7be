#include "pipeline/allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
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

}  // namespace
}  // namespace quorvel::pipeline

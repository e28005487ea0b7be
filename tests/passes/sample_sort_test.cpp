#include "passes/sample_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::passes {
namespace {

std::vector<uint64_t> next_values(size_t n, uint64_t seed) {
  std::vector<uint64_t> out(n);
  for (uint64_t& v : out) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    v = seed;
  }
  return out;
}

TEST(SampleSort, MatchesTheSerialSortAtEverySize) {
  // Below the serial cut-off, just past it, and over many blocks; the last has its keys
  // clustered in a narrow range so that a few buckets hold most of them.
  for (size_t n :
       {size_t{0}, size_t{1}, size_t{1000}, size_t{16384}, size_t{16385}, size_t{300001}}) {
    std::vector<uint64_t> v = next_values(n, n + 1);
    for (size_t i = 0; i < n; ++i) v[i] = (v[i] & 0xffff) | (uint64_t{i} << 16);  // distinct
    if (n > 100000) {
      for (size_t i = 0; i < n; i += 3) v[i] = uint64_t{i};  // a third packed at the bottom
    }
    std::vector<uint64_t> expected = v;
    std::sort(expected.begin(), expected.end());
    sort_distinct_on_pool(v, std::less<>{});
    EXPECT_EQ(v, expected) << "n=" << n;
  }
}

TEST(SampleSort, OrdersByTheGivenComparisonAndMovesEveryElement) {
  // Strings sharing long prefixes, ordered longest first, then by bytes.
  std::vector<std::string> v;
  const std::vector<uint64_t> r = next_values(40000, 3);
  for (size_t i = 0; i < r.size(); ++i) {
    v.push_back("/some/long/shared/prefix/" + std::string(r[i] % 7, 'd') + std::to_string(i));
  }
  auto longer_first = [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    return a < b;
  };
  std::vector<std::string> expected = v;
  std::sort(expected.begin(), expected.end(), longer_first);
  sort_distinct_on_pool(v, longer_first);
  EXPECT_EQ(v, expected);
}

}  // namespace
}  // namespace quorvel::passes

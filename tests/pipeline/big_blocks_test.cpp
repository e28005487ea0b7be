#include "pipeline/big_blocks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace quorvel::pipeline {
namespace {

constexpr size_t kG = BigBlocks::kGranule;

class BigBlocksTest : public ::testing::Test {
 protected:
  static constexpr size_t kBytes = 64 * kG;
  void SetUp() override {
    void* m = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    range_ = static_cast<char*>(m);
  }
  void TearDown() override { ::munmap(range_, kBytes); }
  size_t at(const void* p) const {
    return static_cast<size_t>(static_cast<const char*>(p) - range_);
  }
  char* range_ = nullptr;
};

TEST_F(BigBlocksTest, FreedBlocksAreReusedLowestFirstAndMergedWithTheirNeighbours) {
  BigBlocks b(range_, kBytes);
  void* x = b.take(kG);
  void* y = b.take(kG + 1);  // rounded up to two granules
  void* z = b.take(kG);
  void* top = b.take(kG);
  EXPECT_EQ(at(x), 0u);
  EXPECT_EQ(at(y), kG);
  EXPECT_EQ(at(z), 3 * kG);
  EXPECT_EQ(at(top), 4 * kG);
  EXPECT_TRUE(b.owns(z));
  EXPECT_FALSE(b.owns(range_ + kBytes));

  // x and z alone leave two stretches; giving back y between them joins all three into one.
  b.give(x);
  b.give(z);
  EXPECT_EQ(b.free_stretches(), 2u);
  b.give(y);
  EXPECT_EQ(b.free_stretches(), 1u);
  // The joined stretch holds a block no single one of the three held, at the lowest place.
  void* big = b.take(4 * kG);
  EXPECT_EQ(at(big), 0u);
  EXPECT_EQ(b.free_stretches(), 0u);

  // Blocks given back at the top lower it instead of leaving a stretch.
  b.give(top);
  b.give(big);
  EXPECT_EQ(b.free_stretches(), 0u);
  EXPECT_EQ(at(b.take(kG)), 0u);
  EXPECT_EQ(b.high_water(), 5 * kG);
}

TEST_F(BigBlocksTest, AFullRangeRefusesAndAcceptsAgainOnceBlocksComeBack) {
  BigBlocks b(range_, kBytes);
  void* all = b.take(kBytes);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(b.take(1), nullptr);
  b.give(all);
  EXPECT_NE(b.take(kBytes / 2), nullptr);
  EXPECT_NE(b.take(kBytes / 2), nullptr);
  EXPECT_EQ(b.take(kG), nullptr);
}

// Threads taking and giving back at once never get overlapping blocks: each fills its block
// with its own byte and finds it unchanged before giving it back.
TEST_F(BigBlocksTest, ThreadsNeverShareABlock) {
  BigBlocks b(range_, kBytes);
  std::vector<std::thread> threads;
  std::vector<int> broken(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        const size_t n = kG * (1 + (round + t) % 3);
        auto* p = static_cast<unsigned char*>(b.take(n));
        if (p == nullptr) continue;
        std::memset(p, t + 1, n);
        std::this_thread::yield();
        broken[t] += std::count(p, p + n, static_cast<unsigned char>(t + 1)) != std::ptrdiff_t(n);
        b.give(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(broken, std::vector<int>(4, 0));
  EXPECT_EQ(b.free_stretches(), 0u);
  EXPECT_EQ(at(b.take(kBytes)), 0u);  // everything came back and merged
}

}  // namespace
}  // namespace quorvel::pipeline

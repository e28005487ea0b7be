/*
 * Checks create_engine and run_clustering_in_pool together. A pool exists only when a thread count
 * is given, the parameter is kept as passed, and gpu_active stays false even under GpuMode::On or
 * Only. A pool that cannot be built quietly leaves an engine with no pool that still clusters.
 * Clustering results must equal the brute-force clusters with no pool, one thread, eight threads,
 * and when the call comes from inside the engine's own pool.
 */
#include "kelvane/engine.h"

#include <gtest/gtest.h>

#include <random>

#include "test_util.h"

namespace kelvane {
namespace {

TEST(Engine, CreateKeepsParameterAndNeverActivatesTheGpu) {
  const Engine plain = create_engine(EngineConfig{std::nullopt, 0.5, quorvel::core::GpuMode::On});
  EXPECT_FALSE(plain.pool);
  EXPECT_EQ(plain.param, 0.5);
  EXPECT_FALSE(plain.gpu_active);
  const Engine pooled = create_engine(EngineConfig{3, 0.0, quorvel::core::GpuMode::Only});
  ASSERT_TRUE(pooled.pool);
  EXPECT_EQ(pooled.pool->max_concurrency(), 3);
  EXPECT_FALSE(pooled.gpu_active);
}

TEST(Engine, PoolThatCannotBeBuiltLeavesAWorkingEngine) {
  ::testing::internal::CaptureStderr();
  // Asking for 2^40 threads must not build a pool, and stderr is captured to check that this
  // failure prints nothing.
  const Engine engine = create_engine(EngineConfig{size_t{1} << 40, 0.0, {}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(engine.pool);
  const Sequences seqs = {{1, 2, 3}, {1, 2, 3}};
  // With no pool, two identical sequences still form one cluster {0, 1} whose minimum ratio is
  // 1.0.
  EXPECT_EQ(run_clustering_in_pool(engine, seqs, 0.9), (std::vector<RoCluster>{{{0, 1}, 1.0}}));
}

TEST(Engine, ResultIsTheSameWithAnyPool) {
  std::mt19937_64 rng(8);
  const Sequences seqs = testing_util::random_families(rng, 5, 30, 80, 20, {1, 2, 3, 4, 5});
  // brute_clusters gives the reference answer; every engine below must match it exactly, including
  // cluster order.
  const auto want = testing_util::brute_clusters(seqs, 0.7);
  for (std::optional<size_t> threads :
       {std::optional<size_t>{}, std::optional<size_t>{1}, std::optional<size_t>{8}}) {
    const Engine engine = create_engine(EngineConfig{threads, 0.0, {}});
    EXPECT_EQ(run_clustering_in_pool(engine, seqs, 0.7), want);
  }
  // Called from inside its own pool, the engine runs the clustering in place.
  const Engine engine = create_engine(EngineConfig{2, 0.0, {}});
  // execute hands back the lambda's result, so the nested call's clusters can be compared
  // directly.
  const auto inside =
      engine.pool->execute([&] { return run_clustering_in_pool(engine, seqs, 0.7); });
  EXPECT_EQ(inside, want);
}

}  // namespace
}  // namespace kelvane

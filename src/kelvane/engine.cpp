#include "kelvane/engine.h"

#include <tbb/task_arena.h>

#include <limits>

#include "kelvane/cluster.h"

namespace kelvane {

Engine create_engine(const EngineConfig& config) {
  Engine engine;
  if (config.threads) {
    const size_t threads = *config.threads;
    // A pool that cannot be built leaves the engine without one, silently.
    if (threads <= static_cast<size_t>(std::numeric_limits<int>::max())) {
      try {
        const int concurrency =
            threads == 0 ? tbb::task_arena::automatic : static_cast<int>(threads);
        auto arena = std::make_shared<tbb::task_arena>(concurrency);
        arena->initialize();
        engine.pool = std::move(arena);
      } catch (...) {
        engine.pool.reset();
      }
    }
  }
  engine.param = config.param;
  engine.gpu_active = false;
  return engine;
}

std::vector<RoCluster> run_clustering_in_pool(const Engine& engine, const Sequences& sequences,
                                              double t) {
  if (!engine.pool) return cluster_by_ratio(sequences, t);
  // execute() runs inline when already inside this arena, and otherwise joins
  // it, waiting for the result.
  return engine.pool->execute([&] { return cluster_by_ratio(sequences, t); });
}

std::vector<RoCluster> run_clustering_in_pool(const Engine& engine, const Sequences& sequences,
                                              double t,
                                              const std::vector<TokenHistogram>& histograms) {
  if (!engine.pool) return cluster_by_ratio(sequences, t, histograms);
  return engine.pool->execute([&] { return cluster_by_ratio(sequences, t, histograms); });
}

}  // namespace kelvane

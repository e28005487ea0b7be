#pragma once

// The engine handle of one run, and the clustering entry point.

#include <tbb/task_arena.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/gpu_mode.h"
#include "kelvane/assembly.h"
#include "kelvane/histogram.h"
#include "kelvane/sequences.h"

namespace kelvane {

struct EngineConfig {
  // Worker count of a dedicated pool; absent: run on the caller's pool.
  std::optional<size_t> threads;
  // Stored by the engine; no operation reads it.
  double param = 0.0;
  // Carried along; no operation reads it.
  quorvel::core::GpuMode gpu = quorvel::core::GpuMode::Off;
};

// Never changed after create_engine, so any number of threads may share it.
struct Engine {
  std::shared_ptr<tbb::task_arena> pool;
  double param = 0.0;
  bool gpu_active = false;  // always false: every computation runs on the processor
};

Engine create_engine(const EngineConfig& config);

// Empties the engine's per-thread scratch on every thread, so that what follows reuses its
// storage. Only while no computation of the engine runs.
void release_thread_scratch();

// cluster_by_ratio of the sequences at t, inside the engine's pool when it has one.
std::vector<RoCluster> run_clustering_in_pool(const Engine& engine, const Sequences& sequences,
                                              double t);

// The same, from the token histograms of the sequences (one per sequence) that the caller has.
std::vector<RoCluster> run_clustering_in_pool(const Engine& engine, const Sequences& sequences,
                                              double t,
                                              const std::vector<TokenHistogram>& histograms);

}  // namespace kelvane

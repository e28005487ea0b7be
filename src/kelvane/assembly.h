#pragma once

// Cluster assembly: accepted pairs become connected components, each with
// the exact minimum ratio over all pairs of its members.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kelvane/histogram.h"
#include "kelvane/matcher_cache.h"
#include "kelvane/sequences.h"

namespace kelvane {

// One accepted pair, i < j; `ratio` is present only when it was computed exactly.
struct RatioEdge {
  size_t i;
  size_t j;
  std::optional<double> ratio;
};

struct RoCluster {
  std::vector<size_t> members;  // ascending, at least two
  double min_ratio;             // exact minimum pairwise ratio
  friend bool operator==(const RoCluster&, const RoCluster&) = default;
};

struct MissingPairTask {
  double quick_ratio;
  uint32_t cluster;
  uint32_t a;
  uint32_t b;
};

struct ClusterMinContext {
  std::vector<std::atomic<uint64_t>>& minima;  // bit patterns of non-negative doubles
  const Sequences& sequences;
  const MatcherCache& cache;
};

// The index of one item, built before assembly and handed over to it.
struct HeldIndex {
  uint32_t item;
  MatcherIndex index;
};

// Beyond this many pairs held at once, candidate pairs and missing pairs are streamed in blocks.
// Symbols from which a step with fewer than 32 items still goes to the pool: a few pairs of
// long sequences are worth spreading, and the results do not depend on it.
inline constexpr size_t kParallelSymbols = size_t{1} << 16;

inline constexpr size_t kDefaultPairBlock = size_t{1} << 22;

// With more than `pair_block` missing pairs in all, the pairs are walked member row by member
// row instead of being listed: the same minima, with memory linear in n.
// `histograms`, when given, holds the token histogram of every sequence; otherwise those of the
// members that need one are computed here.
// With `column_slots` set, the cache is left alone: the pairs are taken a column (a member with
// all earlier members of its cluster) at a time, each column's index built for it and released
// after it, at most `column_slots` of them at once; `held`, when given, serves its item's column
// instead of a build, and is released with it (or at once when no column needs it).
std::vector<RoCluster> assemble_clusters(size_t n, std::vector<RatioEdge>&& edges,
                                         const Sequences& sequences, const MatcherCache& cache,
                                         size_t pair_block = kDefaultPairBlock,
                                         const std::vector<TokenHistogram>* histograms = nullptr,
                                         size_t column_slots = 0,
                                         std::optional<HeldIndex> held = std::nullopt);

// Lowers the task's cluster minimum to the pair's ratio when that is lower.
void update_cluster_min(const ClusterMinContext& ctx, const MissingPairTask& task);
// The same with the index of the task's b at hand.
void update_cluster_min(const ClusterMinContext& ctx, const MissingPairTask& task,
                        const MatcherIndex& b_index);

}  // namespace kelvane

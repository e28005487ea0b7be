#pragma once

// Ratcliff-Obershelp clustering: items whose ratio reaches a threshold,
// joined transitively, each cluster with its exact minimum pairwise ratio.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kelvane/assembly.h"
#include "kelvane/candidates.h"
#include "kelvane/histogram.h"
#include "kelvane/index_budget.h"
#include "kelvane/matcher_cache.h"
#include "kelvane/sequences.h"

namespace kelvane {

// Clusters sorted by first member; the result does not depend on the
// number of threads. Prints progress lines on standard error when
// KELVANE_PROGRESS is present in the environment.
std::vector<RoCluster> cluster_by_ratio(const Sequences& sequences, double t);

// The same clusters, holding at most about `pair_block` candidate pairs (and missing pairs of
// assembly) at once: beyond it they are streamed in blocks, so memory grows linearly with n.
std::vector<RoCluster> cluster_by_ratio(const Sequences& sequences, double t, size_t pair_block);

// What one call may hold at once: `pair_block` as above, and `index_bytes` of matcher indexes,
// beyond which they are built column by column and released (index_budget.h).
struct ClusterLimits {
  size_t pair_block = kDefaultPairBlock;
  size_t index_bytes = kHeldIndexBytes;
};

std::vector<RoCluster> cluster_by_ratio(const Sequences& sequences, double t,
                                        const ClusterLimits& limits);

// The same clusters from the token histograms of the sequences, one per sequence, when the
// caller has them already: nothing in the call computes them again.
std::vector<RoCluster> cluster_by_ratio(const Sequences& sequences, double t,
                                        const std::vector<TokenHistogram>& histograms);

bool verify_pair(const Sequences& sequences, const MatcherCache& cache, double t,
                 const IdPair& pair);
std::vector<IdPair> verify_batch_sequential(const Sequences& sequences, const MatcherCache& cache,
                                            double t, const std::vector<IdPair>& batch);
std::vector<IdPair> verify_batch_parallel(const Sequences& sequences, const MatcherCache& cache,
                                          double t, const std::vector<IdPair>& batch);

// The text of one progress line, its newline included.
std::string progress_line(size_t done, size_t candidates, size_t tested, size_t edges);

}  // namespace kelvane

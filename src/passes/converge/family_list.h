// The family list, weighted by subject and ordered, and the selection of the pairs to rank:
// one best pair per group of pair scores.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "passes/converge/families.h"
#include "passes/converge/pair_scoring.h"

namespace quorvel::passes::converge {

struct WeightedFamily {
  std::vector<uint32_t> members;
  std::vector<uint32_t> shape_ids;
  double strength = 0.0;
  double weighted_score = 0.0;
  uint32_t subject = 0;
};

struct FamiliesAndPairs {
  std::vector<WeightedFamily> families;  // in ranking order
  std::vector<BestPair> best_pairs;      // ascending group key
};

FamiliesAndPairs select_families_and_pairs(const FamilyInputs& in,
                                           std::span<const PairScore> scores);

// Weighted score descending, then member list ascending; NaN after every number.
bool family_order_less(const WeightedFamily& a, const WeightedFamily& b);

}  // namespace quorvel::passes::converge

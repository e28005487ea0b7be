// Families: three or more definitions around one subject, paired by scored pairs, that share
// weighted statement shapes. Found per subject by a greedy clique cover.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "passes/converge/class_profiles.h"
#include "passes/converge/pair_scoring.h"
#include "passes/converge/subjects.h"

namespace quorvel::passes::converge {

struct SubjectEdge {
  uint32_t subject = 0, lo = 0, hi = 0;
  friend auto operator<=>(const SubjectEdge&, const SubjectEdge&) = default;
};

struct SubjectRun {
  uint64_t start = 0;
  uint32_t subject = 0;
  uint64_t end = 0;
};

struct Family {
  std::vector<uint32_t> members;  // key positions, ascending
  double strength = 0.0;
  std::vector<uint32_t> shape_ids;  // common shapes, heaviest first
};

// Inputs the family search reads; all finished and read-only.
struct FamilyInputs {
  std::span<const ClassProfile> profiles;
  const ConvergeWeights& weights;
  const Subjects& subjects;
  uint64_t converge_cap;
};

std::vector<SubjectRun> subject_runs(std::span<const SubjectEdge> edges);

struct FamilyShape {
  double strength = 0.0;
  std::vector<uint32_t> shape_ids;
};

FamilyShape family_shape(const FamilyInputs& in, std::span<const uint32_t> members);

// family_shape(...).strength of `members` with each one left out in turn, in member order:
// worked out together, as refining a family weighs every drop. Needs at least three members.
void strengths_without_each(const FamilyInputs& in, std::span<const uint32_t> members,
                            std::vector<double>& out);

std::optional<Family> refine_family(const FamilyInputs& in, std::vector<uint32_t> clique);

std::vector<Family> families_for_subject(const FamilyInputs& in, const SubjectRun& run,
                                         std::span<const SubjectEdge> edges);

}  // namespace quorvel::passes::converge

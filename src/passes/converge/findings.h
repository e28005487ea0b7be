// Converge findings: a pair ("converge") or a family ("converge-family"), with the notes that
// show where the definitions agree, where they part and what they share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "passes/converge/class_profiles.h"
#include "passes/converge/family_list.h"
#include "passes/converge/pair_scoring.h"
#include "passes/converge/ranking.h"
#include "passes/converge/statement_tokens.h"
#include "passes/converge/subjects.h"

namespace quorvel::passes::converge {

// The finished tables the findings read.
struct FindingTables {
  std::span<const core::Def> defs;
  const Subjects& subjects;
  std::span<const ClassProfile> profiles;
  const Vocabularies& vocab;
  std::span<const PairCandidate> candidates;  // those the scores name
  std::span<const PairScore> scores;
  std::span<const BestPair> best_pairs;
  std::span<const WeightedFamily> families;
};

// Truncated toward zero; negative and NaN give 0, too large saturates.
uint64_t facet_count(double value);

RankedFinding build_converge_finding(const FindingTables& t, const ConvergeCandidate& c);

void family_shape_lines(std::span<const uint32_t> shape_ids,
                        std::span<const std::string> shape_texts, std::vector<std::string>& notes);

core::Finding write_converge_notes(const FindingTables& t, RankedFinding r);

}  // namespace quorvel::passes::converge

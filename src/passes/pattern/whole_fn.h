// Families of functions with the same tree shape, each generalised into one helper template.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/gpu_mode.h"
#include "kelvane/cosine_join.h"
#include "passes/pattern/dialect.h"
#include "passes/pattern/records.h"
#include "passes/pattern/template_tree.h"

namespace quorvel::passes::pattern {

struct FamilyTemplate {
  std::vector<size_t> members;  // ascending bucket positions
  TemplateNode tmpl;
  double similarity = 1.0;  // least pairwise cosine of the members' gram vectors
};

using Adjacency = std::vector<std::vector<size_t>>;  // sorted neighbour lists

std::vector<PatternCandidate> mine_whole_fn_families(const PatternDialect& dialect,
                                                     std::span<const std::string> texts,
                                                     double pattern_theta,
                                                     const PatternConfig& config,
                                                     core::GpuMode gpu);

// Bigram keys, then trigram keys, of one function's constructor names.
std::vector<uint64_t> node_kind_grams(std::span<const std::string_view> names,
                                      const std::unordered_map<std::string_view, uint32_t>& ids);

// `ids` ascending, repeats kept; returns the tf-idf row and its Euclidean norm.
std::pair<kelvane::SparseDoc, double> gram_vector(std::span<const uint32_t> ids,
                                                  std::span<const double> idf);

std::vector<std::vector<size_t>> fold_cliques(std::span<const size_t> component,
                                              const Adjacency& adjacency);

std::optional<FamilyTemplate> family_template(std::span<const size_t> family,
                                              std::span<const kelvane::SparseDoc> vectors,
                                              std::span<const double> norms,
                                              std::span<const std::string> texts);

std::optional<PatternCandidate> whole_fn_candidate(const FamilyTemplate& family,
                                                   const PatternDialect& dialect,
                                                   const PatternConfig& config);

}  // namespace quorvel::passes::pattern

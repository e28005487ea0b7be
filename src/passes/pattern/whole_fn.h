// Families of functions with the same tree shape, each generalised into one helper template.
#pragma once

#include <cstdint>
#include <functional>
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

// The link graph of a bucket whose identical gram vectors were joined once. Functions with one
// vector score alike against every other vector, so a function is linked to every function of
// each vector its own vector is linked to, and to the other functions of its own vector when
// that vector is linked to itself. Nothing is stored per link, so thousands of functions of one
// shape cost no more than one.
struct CopyGraph {
  std::vector<size_t> row_of;               // per function: its distinct vector
  std::vector<std::vector<size_t>> copies;  // per distinct vector: its functions, ascending
  Adjacency links;                          // per distinct vector: sorted other linked vectors
  std::vector<uint8_t> self_linked;         // per distinct vector: its functions are linked
  std::vector<size_t> degree;               // per distinct vector: links of each of its functions
  // Per function: a number shared exactly by the functions of equal texts; may be left empty.
  std::vector<size_t> text_of;
  // Per text number: the first function with that text, whose text is the one read.
  std::vector<size_t> first_of_text;
  // Per function: its text is in the regular notation of python_positional_dump; may be empty.
  std::span<const uint8_t> regular;

  // Whether a function of vector u and a different function of vector v are linked.
  bool rows_linked(size_t u, size_t v) const;
};

// The constructor names of texts, read ahead of the search: per function, ids into `names` in
// the order for_each_node_kind_name gives them; an empty list where the text is to be scanned.
struct KnownKinds {
  std::span<const std::vector<uint8_t>> ids;
  std::span<const std::string_view> names;
};

// With `collapse_copies`, identical gram vectors are joined and folded once as a CopyGraph; the
// candidates are the same either way (false only to check just that). `regular`, per function,
// may mark the texts in the regular notation of python_positional_dump, which are then stepped
// through faster. `first_equal`, per function, may give the first function with the same text
// (each first its own), so that the texts need not be compared again; with it and
// `collapse_copies`, only those first functions' texts are read and the others may be empty.
// `kinds` may give texts' constructor names, which are then not scanned for.
std::vector<PatternCandidate> mine_whole_fn_families(
    const PatternDialect& dialect, std::span<const std::string> texts, double pattern_theta,
    const PatternConfig& config, core::GpuMode gpu, bool collapse_copies = true,
    std::span<const uint8_t> regular = {}, std::span<const uint32_t> first_equal = {},
    const KnownKinds& kinds = {});

// Numbers items 0..n-1 by equality, each group by its first item: `group_of` per item, and
// `first_of` per group in the order of first items. Items are grouped by hash in a flat table,
// then checked against their group's first item in parallel; should two unequal items share a
// hash, they are grouped again, each compared with the groups of its hash.
void group_equal(std::span<const uint64_t> hashes, const std::function<bool(size_t, size_t)>& equal,
                 std::vector<size_t>& group_of, std::vector<size_t>& first_of);

// The connected components of the functions of a CopyGraph, as connected_components gives them
// for the graph written out: functions ascending, components by their first function.
std::vector<std::vector<size_t>> copy_graph_components(const CopyGraph& graph);

std::vector<std::vector<size_t>> fold_cliques(std::span<const size_t> component,
                                              const CopyGraph& graph);
// The same fold, handing each family to `family_formed` as soon as it is formed, in order.
void fold_cliques(std::span<const size_t> component, const CopyGraph& graph,
                  const std::function<void(std::vector<size_t>)>& family_formed);

// Bigram keys, then trigram keys, of one function's constructor names.
std::vector<uint64_t> node_kind_grams(std::span<const std::string_view> names,
                                      const std::unordered_map<std::string_view, uint32_t>& ids);

// Sorts `ids`, each below 2^bits, ascending; `scratch` is working space.
void sort_gram_ids(std::vector<uint32_t>& ids, unsigned bits, std::vector<uint32_t>& scratch);

// `ids` ascending, repeats kept; returns the tf-idf row and its Euclidean norm.
std::pair<kelvane::SparseDoc, double> gram_vector(std::span<const uint32_t> ids,
                                                  std::span<const double> idf);
// The same in two steps: the row of each distinct id with its count, then the counts weighed
// by the ids' idf in place, which returns the norm.
kelvane::SparseDoc gram_counts(std::span<const uint32_t> ids);
double weigh_gram_counts(kelvane::SparseDoc& row, std::span<const double> idf);

std::vector<std::vector<size_t>> fold_cliques(std::span<const size_t> component,
                                              const Adjacency& adjacency);

std::optional<FamilyTemplate> family_template(std::span<const size_t> family,
                                              std::span<const kelvane::SparseDoc> vectors,
                                              std::span<const double> norms,
                                              std::span<const std::string> texts);

// The same template, with the vectors and norms given per distinct vector of the graph: each
// pair of distinct vectors is scored once.
std::optional<FamilyTemplate> family_template(std::span<const size_t> family,
                                              std::span<const kelvane::SparseDoc> row_vectors,
                                              std::span<const double> row_norms,
                                              std::span<const std::string> texts,
                                              const CopyGraph& graph);

std::optional<PatternCandidate> whole_fn_candidate(const FamilyTemplate& family,
                                                   const PatternDialect& dialect,
                                                   const PatternConfig& config);

}  // namespace quorvel::passes::pattern

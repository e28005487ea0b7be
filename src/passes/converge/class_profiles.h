// Per-class statement data in flat arrays, and the inverse-frequency weights of texts, shapes,
// names and subjects.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "passes/converge/statement_tokens.h"
#include "passes/converge/stream_classes.h"
#include "passes/converge/subjects.h"

namespace quorvel::passes::converge {

// The weight first: with the flag after the id, a record takes 16 bytes, not 24.
struct BestName {
  double weight = 0.0;
  uint32_t name_id = 0;
  bool present = false;
};

struct ClassProfile {
  // Built with the profile.
  std::vector<std::string_view> texts;
  std::vector<uint32_t> text_ids;
  std::vector<uint16_t> depths;
  std::vector<uint32_t> normalized_ids;
  std::vector<uint32_t> shape_ids;
  std::vector<std::span<const StmtToken>> tokens;  // per statement, borrowed from its term
  std::vector<uint64_t> skeleton_hashes;
  std::vector<uint8_t> tokens_clean;
  std::vector<uint32_t> name_offsets;
  std::vector<uint32_t> name_ids;
  std::vector<uint32_t> members;
  bool dialect = false;
  // Filled once the weights exist.
  std::vector<uint8_t> has_names;
  std::vector<double> stmt_weights;
  std::vector<BestName> best_names;
  std::vector<uint32_t> distinct_normalized_ids;
  std::vector<uint32_t> distinct_shape_ids;
  std::vector<uint32_t> shape_counts;
  // Per distinct shape: the log of its count times its weight, as the overlaps and family
  // strengths compute it for a class's whole count.
  std::vector<double> shape_masses;
  // Per distinct shape, its weight: read beside the shapes instead of from the whole table.
  // Empty when the masses are.
  std::vector<double> shape_weights;
  std::vector<uint16_t> shape_positions;
  std::vector<uint16_t> stmt_shape_index;
  // Per statement (normalized id, distinct shape position), ordered by normalized id then
  // statement: walks beside another class's sorted normalized ids without searching.
  std::vector<std::pair<uint32_t, uint16_t>> shape_index_by_normalized;

  size_t count() const { return texts.size(); }
  std::span<const StmtToken> stmt_tokens(size_t s) const {
    return s < tokens.size() ? tokens[s] : std::span<const StmtToken>();
  }
  uint64_t token_count(size_t s) const { return stmt_tokens(s).size(); }
};

struct ConvergeWeights {
  std::vector<double> text_weights;
  std::vector<double> shape_weights;
  std::vector<double> name_weights;
  std::vector<double> subject_weights;
  std::vector<uint64_t> audience;
  std::unordered_map<std::string_view, uint32_t> name_index;
  double unseen_name_weight = 0.0;
};

ClassProfile build_class_profile(const StreamClasses& sc, const Vocabularies& v, size_t c);

// The same, moving the class's view, name ids and members into the profile; they are left empty.
ClassProfile take_class_profile(StreamClasses& sc, Vocabularies& v, size_t c);

ConvergeWeights compute_weights(std::span<const ClassProfile> profiles, const Vocabularies& v,
                                const Subjects& subjects, size_t key_count);

// compute_weights in two parts, so that the name index can be built beside the rest and the
// completion of the profiles, which do not read it.
void compute_weights_but_names(ConvergeWeights& w, std::span<const ClassProfile> profiles,
                               const Vocabularies& v, const Subjects& subjects, size_t key_count);
std::unordered_map<std::string_view, uint32_t> name_index_of(const Vocabularies& v);

void complete_profile(ClassProfile& p, const ConvergeWeights& w);

double term_weight(const ConvergeWeights& w, std::string_view name);

// log(n) + 1 for a statement count. The small counts nearly every class has come from a table
// filled by the same call, so every value keeps its bits.
class CountLogs {
 public:
  CountLogs();
  double operator()(uint32_t n) const { return n < kSize ? table_[n] : std::log(double(n)) + 1.0; }

 private:
  static constexpr uint32_t kSize = 256;
  double table_[kSize];
};
const CountLogs& count_logs();

}  // namespace quorvel::passes::converge

// Where two aligned definitions part: the heaviest name only one side uses, how alike the two
// sides are, equal-shape statement pairs of the subject route, and the names each side uses alone.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "passes/converge/anchors.h"
#include "passes/converge/class_profiles.h"

namespace quorvel::passes::converge {

inline constexpr uint32_t kNoId = 0xFFFFFFFFu;

struct ForkKey {
  std::array<uint32_t, 3> ids_a{kNoId, kNoId, kNoId};
  std::array<uint32_t, 3> ids_b{kNoId, kNoId, kNoId};
  uint8_t dialect_a = 0, dialect_b = 0;
  uint32_t index = 0;
};

struct ForkMeasure {
  uint64_t matched = 0;
  uint64_t len_a = 0, len_b = 0;
  double fork_weight = 0.0;
};

struct ForkSummary {
  uint32_t status = 2;  // 2 not measured, 1 measured with a best name, 0 measured without one
  uint32_t best_name = 0;
  double similarity = 0.0;
  double fork_weight = 0.0;
};

struct ShapePair {
  uint32_t text_f = 0, text_g = 0;
  bool dialect = false;
  friend auto operator<=>(const ShapePair&, const ShapePair&) = default;
};

struct NameDifference {
  std::vector<std::string> only_a, only_b;
};

ForkKey fork_key(const ClassAnchor& x, uint32_t index, std::span<const ClassProfile> profiles);

// Equal in everything but the index: same parted texts under the same dialects.
bool same_fork(const ForkKey& a, const ForkKey& b);
bool fork_key_less(const ForkKey& a, const ForkKey& b);
// The tokens the comparison walk of two token lists leaves unpaired, in walk order: (from A,
// position in its list).
std::vector<std::pair<bool, size_t>> lcs_unpaired_positions(std::span<const StmtToken> a,
                                                            std::span<const StmtToken> b);

// A hash of what same_fork compares.
uint64_t fork_key_hash(const ForkKey& k);

bool range_tokens(size_t start, size_t count, const ClassProfile& p, std::vector<StmtToken>& out);

// Whether a token list holds a name: without one on either side a comparison weighs 0.
bool has_name(std::span<const StmtToken> tokens);

ForkMeasure name_overlap_measure(std::span<const StmtToken> a, std::span<const StmtToken> b,
                                 const ConvergeWeights& w);

// name_overlap_measure's weight alone.
double name_overlap_weight(std::span<const StmtToken> a, std::span<const StmtToken> b,
                           const ConvergeWeights& w);

ForkMeasure text_fork_measure(std::string_view a, std::string_view b, bool dialect_a,
                              bool dialect_b, const ConvergeWeights& w);

std::optional<ForkMeasure> measure_fork(const ClassAnchor& x,
                                        std::span<const ClassProfile> profiles,
                                        const ConvergeWeights& w);

// With `aligned`, `x` is an alignment's own anchor, its positions not cut short: the agreed
// statements then pair off with equal token counts, and the second class is not read for them.
ForkSummary fork_summary(const ClassAnchor& x, const std::optional<ForkMeasure>& r,
                         std::span<const ClassProfile> profiles, bool aligned = false);

std::vector<ShapePair> shape_pairs(const ClassProfile& f, const ClassProfile& g);

// A shape pair with the statement positions it was read at: k in the first class, q in the
// second.
struct PlacedShapePair {
  ShapePair pair;
  uint16_t k = 0, q = 0;
};
std::vector<PlacedShapePair> placed_shape_pairs(const ClassProfile& f, const ClassProfile& g);

double shape_pair_weight(const ShapePair& sp, std::span<const std::string_view> stmt_texts,
                         const ConvergeWeights& w);

// `pairs` sorted and distinct, `weights` beside them.
double shape_fork_weight(const ClassProfile& f, const ClassProfile& g,
                         std::span<const ShapePair> pairs, std::span<const double> weights);

NameDifference names_that_differ(std::string_view text1, std::string_view text2, bool dialect);

// The statements [start, start + count) of a class, cut at its end, joined by "; ".
std::string join_statements(const ClassProfile& p, size_t start, size_t count);

}  // namespace quorvel::passes::converge

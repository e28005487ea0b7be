// Clustering the texts of one (kind, name) group by Ratcliff-Obershelp similarity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvane/engine.h"

namespace quorvel::passes {

// (code point, count) pairs, code points ascending, counts at least 1.
using CharHistogram = std::vector<std::pair<uint32_t, uint32_t>>;

// Clusters of text positions whose texts reach ratio `t` pairwise through a chain, each with
// the smallest ratio between two of its texts. Identical texts are collapsed before the engine
// sees them, and texts that cannot reach `t` with any other are never handed to it. Clusters
// are disjoint and ordered by first member.
std::vector<kelvane::RoCluster> cluster_name_group(const kelvane::Engine& engine,
                                                   std::span<const std::string_view> texts,
                                                   double t);

// One code-point sequence per text.
kelvane::Sequences texts_to_chars(std::span<const std::string_view> texts);

CharHistogram char_histogram(std::span<const uint32_t> sequence);

// The sequence numbers whose mark is set, ascending.
std::vector<size_t> collect_marked_texts(std::span<const uint8_t> marks);

}  // namespace quorvel::passes

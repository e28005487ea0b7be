#pragma once

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "kelvane/sequences.h"

namespace kelvane::testing_util {

inline Sequence code_points(std::string_view text) {
  Sequence out;
  for (unsigned char c : text) out.push_back(c);
  return out;
}

inline Sequence random_sequence(std::mt19937_64& rng, const std::vector<uint32_t>& alphabet,
                                size_t length) {
  Sequence out(length);
  for (auto& x : out) x = alphabet[rng() % alphabet.size()];
  return out;
}

// A copy of `base` with `edits` random insertions, deletions and replacements.
inline Sequence mutate(std::mt19937_64& rng, const Sequence& base,
                       const std::vector<uint32_t>& alphabet, size_t edits) {
  Sequence out = base;
  for (size_t e = 0; e < edits; ++e) {
    const size_t pos = out.empty() ? 0 : rng() % out.size();
    switch (out.empty() ? 0 : rng() % 3) {
      case 0:
        out.insert(out.begin() + pos, alphabet[rng() % alphabet.size()]);
        break;
      case 1:
        out.erase(out.begin() + pos);
        break;
      default:
        out[pos] = alphabet[rng() % alphabet.size()];
    }
  }
  return out;
}

}  // namespace kelvane::testing_util

#include <algorithm>
#include <functional>
#include <numeric>

#include "kelvane/assembly.h"
#include "kelvane/ratio.h"
#include "plain_ratio.h"

namespace kelvane::testing_util {

// The clusters of a component labelling (one label per item), each with the smallest ratio
// between two of its members, ordered by first member.
inline std::vector<RoCluster> clusters_with_minimum(const std::vector<size_t>& component,
                                                    const std::vector<std::vector<double>>& ratio) {
  std::vector<std::vector<size_t>> groups(component.size());
  for (size_t i = 0; i < component.size(); ++i) groups[component[i]].push_back(i);
  std::vector<RoCluster> out;
  for (auto& g : groups) {
    if (g.size() < 2) continue;
    double lowest = 1.0;
    for (size_t x = 0; x < g.size(); ++x) {
      for (size_t y = x + 1; y < g.size(); ++y) lowest = std::min(lowest, ratio[g[x]][g[y]]);
    }
    out.push_back(RoCluster{g, lowest});
  }
  std::sort(out.begin(), out.end(),
            [](const RoCluster& x, const RoCluster& y) { return x.members[0] < y.members[0]; });
  return out;
}

// Connected components of the "ratio reaches t" graph with their exact
// minimum pairwise ratio, by brute force over all pairs.
inline std::vector<RoCluster> brute_clusters(const Sequences& seqs, double t) {
  const size_t n = seqs.size();
  std::vector<size_t> parent(n);
  std::iota(parent.begin(), parent.end(), size_t{0});
  std::function<size_t(size_t)> find = [&](size_t x) {
    return parent[x] == x ? x : parent[x] = find(parent[x]);
  };
  std::vector<std::vector<double>> ratio(n, std::vector<double>(n, 1.0));
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      const uint64_t m = plain::matched_total(seqs[i], seqs[j]);
      ratio[i][j] = plain::ratio(seqs[i], seqs[j]);
      if (m >= needed_total(seqs[i].size(), seqs[j].size(), t)) parent[find(i)] = find(j);
    }
  }
  std::vector<size_t> component(n);
  for (size_t i = 0; i < n; ++i) component[i] = find(i);
  return clusters_with_minimum(component, ratio);
}

// Families of mutated copies of a few random bases, shuffled together.
inline Sequences random_families(std::mt19937_64& rng, size_t families, size_t per_family,
                                 size_t base_len, size_t max_edits,
                                 const std::vector<uint32_t>& alphabet) {
  Sequences out;
  for (size_t f = 0; f < families; ++f) {
    const Sequence base = random_sequence(rng, alphabet, base_len);
    for (size_t k = 0; k < per_family; ++k)
      out.push_back(mutate(rng, base, alphabet, rng() % (max_edits + 1)));
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

}  // namespace kelvane::testing_util

#include "passes/pattern/whole_fn.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "passes/pattern/accept.h"
#include "passes/pattern/anti_unify.h"
#include "passes/pattern/phase_timing.h"
#include "passes/simgraph.h"

namespace quorvel::passes::pattern {
namespace {

constexpr size_t kMinPiece = 64;
constexpr uint64_t kBigram = uint64_t{1} << 60;
constexpr uint64_t kTrigram = uint64_t{2} << 60;

// Ordered parallel map over 0..n in pieces of at least kMinPiece.
template <typename Fn>
void for_each_index(size_t n, Fn&& fn) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kMinPiece),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) fn(i);
                    });
}

bool adjacent(const Adjacency& adjacency, size_t a, size_t b) {
  return std::binary_search(adjacency[a].begin(), adjacency[a].end(), b);
}

double dot(const kelvane::SparseDoc& a, const kelvane::SparseDoc& b) {
  double sum = 0.0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].first < b[j].first) {
      ++i;
    } else if (b[j].first < a[i].first) {
      ++j;
    } else {
      sum += a[i].second * b[j].second;
      ++i;
      ++j;
    }
  }
  return sum;
}

}  // namespace

std::vector<uint64_t> node_kind_grams(std::span<const std::string_view> names,
                                      const std::unordered_map<std::string_view, uint32_t>& ids) {
  const size_t n = names.size();
  std::vector<uint64_t> keys;
  if (n < 2) return keys;
  std::vector<uint64_t> id(n);
  for (size_t i = 0; i < n; ++i) id[i] = ids.at(names[i]);
  keys.reserve(2 * n);
  for (size_t i = 0; i + 1 < n; ++i) keys.push_back(kBigram + (id[i] << 20) + id[i + 1]);
  for (size_t i = 0; i + 2 < n; ++i) {
    keys.push_back(kTrigram + (id[i] << 40) + (id[i + 1] << 20) + id[i + 2]);
  }
  return keys;
}

std::pair<kelvane::SparseDoc, double> gram_vector(std::span<const uint32_t> ids,
                                                  std::span<const double> idf) {
  kelvane::SparseDoc row;
  double squares = 0.0;
  for (size_t i = 0; i < ids.size();) {
    size_t j = i;
    while (j < ids.size() && ids[j] == ids[i]) ++j;
    const double w = double(j - i) * idf[ids[i]];
    row.emplace_back(ids[i], w);
    squares += w * w;
    i = j;
  }
  return {std::move(row), std::sqrt(squares)};
}

std::vector<std::vector<size_t>> fold_cliques(std::span<const size_t> component,
                                              const Adjacency& adjacency) {
  std::vector<std::vector<size_t>> families;
  if (component.size() <= 2) {
    families.emplace_back(component.begin(), component.end());
    return families;
  }
  auto by_degree = [&](size_t a, size_t b) {
    const size_t da = adjacency[a].size();
    const size_t db = adjacency[b].size();
    return da != db ? da > db : a < b;
  };
  std::vector<size_t> seeds(component.begin(), component.end());
  std::sort(seeds.begin(), seeds.end(), by_degree);
  std::unordered_set<size_t> assigned;
  auto is_assigned = [&](size_t x) { return assigned.contains(x); };
  for (size_t seed : seeds) {
    if (is_assigned(seed)) continue;
    std::vector<size_t> clique{seed};
    std::vector<size_t> candidates;
    for (size_t nb : adjacency[seed]) {
      if (!is_assigned(nb)) candidates.push_back(nb);
    }
    std::sort(candidates.begin(), candidates.end(), by_degree);
    for (size_t c : candidates) {
      bool all = true;
      for (size_t m : clique) {
        if (!adjacent(adjacency, c, m)) {
          all = false;
          break;
        }
      }
      if (all) clique.push_back(c);
    }
    assigned.insert(clique.begin(), clique.end());
    if (clique.size() >= 2) {
      std::sort(clique.begin(), clique.end());
      families.push_back(std::move(clique));
    }
  }
  return families;
}

std::optional<FamilyTemplate> family_template(std::span<const size_t> family,
                                              std::span<const kelvane::SparseDoc> vectors,
                                              std::span<const double> norms,
                                              std::span<const std::string> texts) {
  if (family.size() < 2) return std::nullopt;
  FamilyTemplate out;
  out.members.assign(family.begin(), family.end());
  std::sort(out.members.begin(), out.members.end());
  const auto& m = out.members;
  for (size_t i = 0; i < m.size(); ++i) {
    for (size_t j = i + 1; j < m.size(); ++j) {
      double cosine = 0.0;
      if (norms[m[i]] != 0.0 && norms[m[j]] != 0.0) {
        cosine = dot(vectors[m[i]], vectors[m[j]]) / (norms[m[i]] * norms[m[j]]);
      }
      if (!std::isnan(cosine)) out.similarity = std::min(out.similarity, cosine);
    }
  }
  for (size_t i = 0; i < m.size(); ++i) {
    CanonReader reader(texts[m[i]]);
    TemplateNode tree = reader.read_node();
    out.tmpl = i == 0 ? std::move(tree) : anti_unify(out.tmpl, tree);
  }
  return out;
}

std::optional<PatternCandidate> whole_fn_candidate(const FamilyTemplate& family,
                                                   const PatternDialect& dialect,
                                                   const PatternConfig& config) {
  std::optional<AcceptedTemplate> accepted = accept_template(dialect, family.tmpl, config);
  if (!accepted) return std::nullopt;
  PatternCandidate c;
  c.members.assign(family.members.begin(), family.members.end());
  c.signature = std::move(accepted->signature);
  c.template_ = std::move(accepted->helper_text);
  c.granularity = GRANULARITY_WHOLE_FN;
  c.similarity = family.similarity;
  c.support = family.members.size();
  c.params = accepted->params;
  return c;
}

std::vector<PatternCandidate> mine_whole_fn_families(const PatternDialect& dialect,
                                                     std::span<const std::string> texts,
                                                     double pattern_theta,
                                                     const PatternConfig& config,
                                                     core::GpuMode gpu) {
  const size_t n = texts.size();
  if (n < 2) return {};
  std::vector<std::vector<std::string_view>> names(n);
  timed_phase("    pf:grams", [&] {
    for_each_index(n, [&](size_t i) { names[i] = node_kind_names(texts[i]); });
    return 0;
  });

  std::unordered_map<std::string_view, uint32_t> kind_ids;
  for (const auto& list : names) {
    for (std::string_view name : list) kind_ids.try_emplace(name, uint32_t(kind_ids.size()));
  }
  std::vector<std::vector<uint64_t>> keys(n);
  for_each_index(n, [&](size_t i) { keys[i] = node_kind_grams(names[i], kind_ids); });

  std::unordered_map<uint64_t, uint32_t> gram_ids;
  std::vector<std::vector<uint32_t>> grams(n);
  for (size_t i = 0; i < n; ++i) {
    grams[i].reserve(keys[i].size());
    for (uint64_t k : keys[i]) {
      grams[i].push_back(gram_ids.try_emplace(k, uint32_t(gram_ids.size())).first->second);
    }
    std::vector<uint64_t>().swap(keys[i]);
  }
  for_each_index(n, [&](size_t i) { std::sort(grams[i].begin(), grams[i].end()); });

  std::vector<uint32_t> df(gram_ids.size(), 0);
  for (const auto& g : grams) {
    for (size_t i = 0; i < g.size(); ++i) {
      if (i == 0 || g[i] != g[i - 1]) ++df[g[i]];
    }
  }
  std::vector<double> idf(df.size());
  for (size_t g = 0; g < df.size(); ++g) idf[g] = 1.0 + std::log(double(n) / double(df[g]));

  std::vector<kelvane::SparseDoc> vectors(n);
  std::vector<double> norms(n);
  for_each_index(n, [&](size_t i) {
    auto [row, norm] = gram_vector(grams[i], idf);
    vectors[i] = std::move(row);
    norms[i] = norm;
  });
  grams.clear();

  const kelvane::CosineIndex index = kelvane::cosine_join_build(vectors);
  const std::vector<kelvane::SimPair> pairs = timed_phase(
      "    pf:cosine-join", [&] { return kelvane::run_cosine_join(index, pattern_theta, gpu); });

  std::vector<Edge> edges;
  Adjacency adjacency(n);
  for (const kelvane::SimPair& p : pairs) {
    if (!(p.sim >= pattern_theta)) continue;
    const size_t i = std::min(p.c, p.q);
    const size_t j = std::max(p.c, p.q);
    edges.emplace_back(i, j);
    adjacency[i].push_back(j);
    adjacency[j].push_back(i);
  }
  for (auto& nb : adjacency) {
    std::sort(nb.begin(), nb.end());
    nb.erase(std::unique(nb.begin(), nb.end()), nb.end());
  }

  std::vector<std::vector<FamilyTemplate>> per_component = timed_phase("    pf:clique-fold", [&] {
    const std::vector<std::vector<size_t>> components = connected_components(n, edges);
    std::vector<std::vector<FamilyTemplate>> out(components.size());
    tbb::parallel_for(size_t{0}, components.size(), [&](size_t c) {
      for (const auto& family : fold_cliques(components[c], adjacency)) {
        if (auto t = family_template(family, vectors, norms, texts))
          out[c].push_back(std::move(*t));
      }
    });
    return out;
  });

  std::vector<PatternCandidate> candidates;
  for (const auto& families : per_component) {
    for (const FamilyTemplate& f : families) {
      if (auto c = whole_fn_candidate(f, dialect, config)) candidates.push_back(std::move(*c));
    }
  }
  return candidates;
}

}  // namespace quorvel::passes::pattern

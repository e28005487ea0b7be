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

void lower_similarity(double& similarity, std::span<const kelvane::SparseDoc> vectors,
                      std::span<const double> norms, size_t a, size_t b) {
  double cosine = 0.0;
  if (norms[a] != 0.0 && norms[b] != 0.0) {
    cosine = dot(vectors[a], vectors[b]) / (norms[a] * norms[b]);
  }
  if (!std::isnan(cosine)) similarity = std::min(similarity, cosine);
}

// The template: the first member's tree generalised against each further one, in order.
void generalise_members(FamilyTemplate& out, std::span<const std::string> texts) {
  const auto& m = out.members;
  for (size_t i = 0; i < m.size(); ++i) {
    CanonReader reader(texts[m[i]]);
    TemplateNode tree = reader.read_node();
    out.tmpl = i == 0 ? std::move(tree) : anti_unify(out.tmpl, tree);
  }
}

// Whether the joined rows of `index` would pair a row with an identical copy of itself: the
// join's own sum, over the row's entries in order.
bool copies_link(const kelvane::CosineIndex& index, size_t row, double t) {
  const uint64_t begin = index.row_offsets[row], end = index.row_offsets[row + 1];
  if (begin == end) return false;  // an empty row shares no feature, so it is never paired
  double sim = 0.0;
  for (uint64_t k = begin; k < end; ++k) sim += index.weights[k] * index.weights[k];
  return sim >= t;
}

}  // namespace

bool CopyGraph::texts_linked(size_t u, size_t v) const {
  if (u == v) return self_linked[u] != 0;
  return std::binary_search(links[u].begin(), links[u].end(), v);
}

std::vector<std::vector<size_t>> copy_graph_components(const CopyGraph& graph) {
  const size_t d = graph.copies.size();
  std::vector<size_t> parent(d);
  for (size_t u = 0; u < d; ++u) parent[u] = u;
  auto find = [&](size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (size_t u = 0; u < d; ++u) {
    for (size_t v : graph.links[u]) {
      const size_t ru = find(u), rv = find(v);
      if (ru != rv) parent[ru] = rv;
    }
  }
  // A function has a link when its text links to another text, or to its own other copies.
  std::vector<size_t> slot_of_root(d, SIZE_MAX);
  std::vector<std::vector<size_t>> components;
  for (size_t f = 0; f < graph.text_of.size(); ++f) {
    const size_t u = graph.text_of[f];
    const bool linked =
        !graph.links[u].empty() || (graph.self_linked[u] && graph.copies[u].size() >= 2);
    if (!linked) continue;
    const size_t r = find(u);
    if (slot_of_root[r] == SIZE_MAX) {
      slot_of_root[r] = components.size();
      components.emplace_back();
    }
    components[slot_of_root[r]].push_back(f);
  }
  return components;
}

std::vector<std::vector<size_t>> fold_cliques(std::span<const size_t> component,
                                              const CopyGraph& graph) {
  std::vector<std::vector<size_t>> families;
  if (component.size() <= 2) {
    families.emplace_back(component.begin(), component.end());
    return families;
  }
  auto by_degree = [&](size_t a, size_t b) {
    const size_t da = graph.degree[graph.text_of[a]];
    const size_t db = graph.degree[graph.text_of[b]];
    return da != db ? da > db : a < b;
  };
  std::vector<size_t> seeds(component.begin(), component.end());
  std::sort(seeds.begin(), seeds.end(), by_degree);
  std::unordered_set<size_t> assigned;
  auto is_assigned = [&](size_t x) { return assigned.contains(x); };
  for (size_t seed : seeds) {
    if (is_assigned(seed)) continue;
    const size_t seed_text = graph.text_of[seed];
    std::vector<size_t> clique{seed};
    // A function joins when it is linked to every function of the clique, that is, to one of
    // each distinct text in it.
    std::vector<size_t> clique_texts{seed_text};
    std::vector<size_t> candidates;
    auto add_unassigned = [&](size_t text) {
      for (size_t f : graph.copies[text]) {
        if (f != seed && !is_assigned(f)) candidates.push_back(f);
      }
    };
    for (size_t v : graph.links[seed_text]) add_unassigned(v);
    if (graph.self_linked[seed_text]) add_unassigned(seed_text);
    std::sort(candidates.begin(), candidates.end(), by_degree);
    for (size_t c : candidates) {
      bool all = true;
      for (size_t u : clique_texts) {
        if (!graph.texts_linked(graph.text_of[c], u)) {
          all = false;
          break;
        }
      }
      if (!all) continue;
      clique.push_back(c);
      if (std::find(clique_texts.begin(), clique_texts.end(), graph.text_of[c]) ==
          clique_texts.end()) {
        clique_texts.push_back(graph.text_of[c]);
      }
    }
    assigned.insert(clique.begin(), clique.end());
    if (clique.size() >= 2) {
      std::sort(clique.begin(), clique.end());
      families.push_back(std::move(clique));
    }
  }
  return families;
}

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
      lower_similarity(out.similarity, vectors, norms, m[i], m[j]);
    }
  }
  generalise_members(out, texts);
  return out;
}

std::optional<FamilyTemplate> family_template(std::span<const size_t> family,
                                              std::span<const kelvane::SparseDoc> vectors,
                                              std::span<const double> norms,
                                              std::span<const std::string> texts,
                                              const CopyGraph& graph) {
  if (family.size() < 2) return std::nullopt;
  FamilyTemplate out;
  out.members.assign(family.begin(), family.end());
  std::sort(out.members.begin(), out.members.end());
  // One function per distinct text, and whether the text has two functions here.
  std::vector<size_t> first;
  std::vector<uint8_t> repeated;
  std::unordered_map<size_t, size_t> slot;
  for (size_t f : out.members) {
    auto [it, fresh] = slot.try_emplace(graph.text_of[f], first.size());
    if (fresh) {
      first.push_back(f);
      repeated.push_back(0);
    } else {
      repeated[it->second] = 1;
    }
  }
  // The minimum takes no account of order, and two copies score exactly as their texts do.
  for (size_t i = 0; i < first.size(); ++i) {
    if (repeated[i]) lower_similarity(out.similarity, vectors, norms, first[i], first[i]);
    for (size_t j = i + 1; j < first.size(); ++j) {
      lower_similarity(out.similarity, vectors, norms, first[i], first[j]);
    }
  }
  generalise_members(out, texts);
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

namespace {

std::vector<PatternCandidate> accepted_candidates(
    const std::vector<std::vector<FamilyTemplate>>& per_component, const PatternDialect& dialect,
    const PatternConfig& config) {
  std::vector<PatternCandidate> candidates;
  for (const auto& families : per_component) {
    for (const FamilyTemplate& f : families) {
      if (auto c = whole_fn_candidate(f, dialect, config)) candidates.push_back(std::move(*c));
    }
  }
  return candidates;
}

// The join, the components and the fold over distinct texts; the families are those of the
// graph written out function by function.
std::vector<PatternCandidate> mine_collapsed(const PatternDialect& dialect,
                                             std::span<const std::string> texts,
                                             double pattern_theta, const PatternConfig& config,
                                             core::GpuMode gpu,
                                             const std::vector<kelvane::SparseDoc>& vectors,
                                             const std::vector<double>& norms, CopyGraph graph) {
  const size_t d = graph.copies.size();
  std::vector<kelvane::SparseDoc> rows(d);
  for (size_t u = 0; u < d; ++u) rows[u] = vectors[graph.copies[u].front()];
  const kelvane::CosineIndex index = kelvane::cosine_join_build(rows);
  rows.clear();
  const std::vector<kelvane::SimPair> pairs = timed_phase(
      "    pf:cosine-join", [&] { return kelvane::run_cosine_join(index, pattern_theta, gpu); });

  graph.links.assign(d, {});
  for (const kelvane::SimPair& p : pairs) {
    if (!(p.sim >= pattern_theta)) continue;
    graph.links[p.c].push_back(p.q);
    graph.links[p.q].push_back(p.c);
  }
  graph.self_linked.assign(d, 0);
  graph.degree.assign(d, 0);
  for (size_t u = 0; u < d; ++u) {
    auto& nb = graph.links[u];
    std::sort(nb.begin(), nb.end());
    nb.erase(std::unique(nb.begin(), nb.end()), nb.end());
    const size_t k = graph.copies[u].size();
    graph.self_linked[u] = k >= 2 && copies_link(index, u, pattern_theta) ? 1 : 0;
    size_t degree = graph.self_linked[u] ? k - 1 : 0;
    for (size_t v : nb) degree += graph.copies[v].size();
    graph.degree[u] = degree;
  }

  std::vector<std::vector<FamilyTemplate>> per_component = timed_phase("    pf:clique-fold", [&] {
    const std::vector<std::vector<size_t>> components = copy_graph_components(graph);
    std::vector<std::vector<FamilyTemplate>> out(components.size());
    tbb::parallel_for(size_t{0}, components.size(), [&](size_t c) {
      for (const auto& family : fold_cliques(components[c], graph)) {
        if (auto t = family_template(family, vectors, norms, texts, graph))
          out[c].push_back(std::move(*t));
      }
    });
    return out;
  });
  return accepted_candidates(per_component, dialect, config);
}

}  // namespace

std::vector<PatternCandidate> mine_whole_fn_families(const PatternDialect& dialect,
                                                     std::span<const std::string> texts,
                                                     double pattern_theta,
                                                     const PatternConfig& config, core::GpuMode gpu,
                                                     bool collapse_copies) {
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

  // Identical texts have identical rows: each distinct row goes to the join once. The join
  // scales and numbers rows by their values alone, so a pair of distinct rows scores as any
  // pair of their copies would.
  CopyGraph graph;
  graph.text_of.resize(n);
  {
    std::unordered_map<std::string_view, size_t> text_ids;
    for (size_t i = 0; i < n; ++i) {
      auto [it, fresh] = text_ids.try_emplace(texts[i], graph.copies.size());
      if (fresh) graph.copies.emplace_back();
      graph.copies[it->second].push_back(i);
      graph.text_of[i] = it->second;
    }
  }
  if (collapse_copies && graph.copies.size() < n) {
    return mine_collapsed(dialect, texts, pattern_theta, config, gpu, vectors, norms,
                          std::move(graph));
  }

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

  return accepted_candidates(per_component, dialect, config);
}

}  // namespace quorvel::passes::pattern

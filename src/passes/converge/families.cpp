#include "passes/converge/families.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

std::vector<SubjectRun> subject_runs(std::span<const SubjectEdge> edges) {
  std::vector<SubjectRun> runs;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (i == 0 || edges[i].subject != edges[i - 1].subject) {
      if (!runs.empty()) runs.back().end = i;
      runs.push_back(SubjectRun{i, edges[i].subject, edges.size()});
    }
  }
  return runs;
}

namespace {

// Calls f with the mass of each distinct shape of `p`, in shape order.
template <class F>
void for_each_shape_mass(const FamilyInputs& in, const ClassProfile& p, F&& f) {
  const auto& w = in.weights.shape_weights;
  const CountLogs& log1 = count_logs();
  // Every distinct shape counts at least one statement: its mass is the profile's own.
  if (p.shape_masses.size() == p.distinct_shape_ids.size()) {
    for (size_t i = 0; i < p.distinct_shape_ids.size(); ++i) {
      f(p.shape_counts[i] > 0
            ? p.shape_masses[i]
            : log1(std::max<uint32_t>(p.shape_counts[i], 1)) * w[p.distinct_shape_ids[i]]);
    }
    return;
  }
  for (size_t i = 0; i < p.distinct_shape_ids.size(); ++i)
    f(log1(std::max<uint32_t>(p.shape_counts[i], 1)) * w[p.distinct_shape_ids[i]]);
}

// The strength of a member list and, in `common`, its common (shape, count) pairs.
double family_strength(const FamilyInputs& in, std::span<const uint32_t> members,
                       std::vector<std::pair<uint32_t, uint32_t>>& common) {
  common.clear();
  if (members.empty()) return 0.0;
  const auto& w = in.weights.shape_weights;
  const CountLogs& log1 = count_logs();
  auto profile_of = [&](uint32_t key) -> const ClassProfile& {
    return in.profiles[in.subjects.entries[key].class_id];
  };
  const ClassProfile& first = profile_of(members[0]);
  for (size_t i = 0; i < first.distinct_shape_ids.size(); ++i) {
    common.emplace_back(first.distinct_shape_ids[i], first.shape_counts[i]);
  }
  for (size_t m = 1; m < members.size() && !common.empty(); ++m) {
    const ClassProfile& p = profile_of(members[m]);
    // Kept in place: a kept pair never lies after the one being read.
    size_t kept = 0;
    for (size_t i = 0, j = 0; i < common.size() && j < p.distinct_shape_ids.size();) {
      if (common[i].first < p.distinct_shape_ids[j]) {
        ++i;
      } else if (p.distinct_shape_ids[j] < common[i].first) {
        ++j;
      } else {
        const uint32_t c = std::min(common[i].second, p.shape_counts[j]);
        if (c > 0) common[kept++] = {common[i].first, c};
        ++i;
        ++j;
      }
    }
    common.resize(kept);
  }
  double b = 0.0;
  for (const auto& [shape, count] : common) b += log1(std::max<uint32_t>(count, 1)) * w[shape];
  double s = 0.0;
  for (uint32_t key : members) for_each_shape_mass(in, profile_of(key), [&](double m) { s += m; });
  const double k = double(members.size());
  return s > 0 ? b * ((k * b) / s) : 0.0;
}

using ShapeCounts = std::vector<std::pair<uint32_t, uint32_t>>;

// The (shape, count) pairs of both lists' shapes, each with the smaller count; a count of 0 goes.
void intersect_counts(const ShapeCounts& x, const ShapeCounts& y, ShapeCounts& out) {
  out.clear();
  for (size_t i = 0, j = 0; i < x.size() && j < y.size();) {
    if (x[i].first < y[j].first) {
      ++i;
    } else if (y[j].first < x[i].first) {
      ++j;
    } else {
      const uint32_t c = std::min(x[i].second, y[j].second);
      if (c > 0) out.emplace_back(x[i].first, c);
      ++i;
      ++j;
    }
  }
}

// family_strength of a member list with each member left out in turn. The common shapes of the
// members before the one left out and of those after it are each found once, and so are the
// shape masses of those before it, summed: a common count is the least of the members' counts
// in any order, and the masses are added in the order family_strength adds them.
class LeaveOneOut {
 public:
  void prepare(const FamilyInputs& in, std::span<const uint32_t> members) {
    k_ = members.size();
    own_.resize(k_);
    before_.resize(k_);
    after_.resize(k_);
    masses_.clear();
    mass_starts_.assign(1, 0);
    mass_before_.assign(1, 0.0);
    for (size_t j = 0; j < k_; ++j) {
      const ClassProfile& p = in.profiles[in.subjects.entries[members[j]].class_id];
      own_[j].clear();
      for (size_t i = 0; i < p.distinct_shape_ids.size(); ++i)
        own_[j].emplace_back(p.distinct_shape_ids[i], p.shape_counts[i]);
      double s = mass_before_.back();
      for_each_shape_mass(in, p, [&](double m) {
        masses_.push_back(m);
        s += m;
      });
      mass_starts_.push_back(masses_.size());
      mass_before_.push_back(s);
    }
    before_[0] = own_[0];
    for (size_t j = 1; j < k_; ++j) intersect_counts(before_[j - 1], own_[j], before_[j]);
    after_[k_ - 1] = own_[k_ - 1];
    for (size_t j = k_ - 1; j-- > 0;) intersect_counts(own_[j], after_[j + 1], after_[j]);
  }

  // Needs at least three members.
  double strength_without(const FamilyInputs& in, size_t i) {
    const ShapeCounts* common = &both_;
    if (i == 0) {
      common = &after_[1];
    } else if (i == k_ - 1) {
      common = &before_[k_ - 2];
    } else {
      intersect_counts(before_[i - 1], after_[i + 1], both_);
    }
    const auto& w = in.weights.shape_weights;
    const CountLogs& log1 = count_logs();
    double b = 0.0;
    for (const auto& [shape, count] : *common) b += log1(std::max<uint32_t>(count, 1)) * w[shape];
    double s = mass_before_[i];
    for (size_t m = mass_starts_[i + 1]; m < masses_.size(); ++m) s += masses_[m];
    const double k = double(k_ - 1);
    return s > 0 ? b * ((k * b) / s) : 0.0;
  }

 private:
  size_t k_ = 0;
  std::vector<ShapeCounts> own_, before_, after_;  // per member: its own, up to it, from it
  ShapeCounts both_;
  std::vector<double> masses_;       // the members' shape masses, member after member
  std::vector<size_t> mass_starts_;  // per member, then the end
  std::vector<double> mass_before_;  // per member, the sum of the masses before it
};

}  // namespace

FamilyShape family_shape(const FamilyInputs& in, std::span<const uint32_t> members) {
  FamilyShape r;
  thread_local std::vector<std::pair<uint32_t, uint32_t>> common;
  r.strength = family_strength(in, members, common);
  const auto& w = in.weights.shape_weights;
  for (const auto& sc : common) r.shape_ids.push_back(sc.first);
  std::stable_sort(r.shape_ids.begin(), r.shape_ids.end(), [&](uint32_t x, uint32_t y) {
    const int c = compare_desc(w[x], w[y]);
    return c != 0 ? c < 0 : x < y;
  });
  return r;
}

void strengths_without_each(const FamilyInputs& in, std::span<const uint32_t> members,
                            std::vector<double>& out) {
  thread_local LeaveOneOut without;
  without.prepare(in, members);
  out.resize(members.size());
  for (size_t i = 0; i < members.size(); ++i) out[i] = without.strength_without(in, i);
}

std::optional<Family> refine_family(const FamilyInputs& in, std::vector<uint32_t> members) {
  std::sort(members.begin(), members.end());
  thread_local std::vector<std::pair<uint32_t, uint32_t>> common;
  thread_local std::vector<double> without;
  // Strengths alone decide the drops; the shapes are read once the members are settled.
  double cur = family_strength(in, members, common);
  while (members.size() >= 4) {
    std::optional<size_t> drop;
    double best = 0.0;
    strengths_without_each(in, members, without);
    for (size_t i = 0; i < members.size(); ++i) {
      const double f = without[i];
      if (f > cur && (!drop || f > best)) {
        drop = i;
        best = f;
      }
    }
    if (!drop) break;
    members.erase(members.begin() + *drop);
    cur = best;
  }
  if (!(cur > 0)) return std::nullopt;
  FamilyShape shape = family_shape(in, members);
  return Family{std::move(members), shape.strength, std::move(shape.shape_ids)};
}

std::vector<Family> families_for_subject(const FamilyInputs& in, const SubjectRun& run,
                                         std::span<const SubjectEdge> edges) {
  std::vector<Family> out;
  if (in.weights.audience[run.subject] > in.converge_cap) return out;
  std::vector<uint32_t> nodes;
  for (uint64_t e = run.start; e < run.end; ++e) {
    nodes.push_back(edges[e].lo);
    nodes.push_back(edges[e].hi);
  }
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  auto node_pos = [&](uint32_t key) {
    return uint32_t(std::lower_bound(nodes.begin(), nodes.end(), key) - nodes.begin());
  };
  // Neighbours as node positions, ascending, in one list with a start per node. The edges come
  // in (lo, hi) order, so laid out in edge order a node's list holds the nodes below it,
  // ascending, then those above it, ascending: already in order.
  const size_t node_count = nodes.size(), edge_count = run.end - run.start;
  std::vector<uint32_t> edge_lo(edge_count), edge_hi(edge_count);
  std::vector<uint32_t> starts(node_count + 1, 0);
  for (size_t e = 0; e < edge_count; ++e) {
    edge_lo[e] = node_pos(edges[run.start + e].lo);
    edge_hi[e] = node_pos(edges[run.start + e].hi);
    ++starts[edge_lo[e] + 1];
    ++starts[edge_hi[e] + 1];
  }
  for (size_t i = 0; i < node_count; ++i) starts[i + 1] += starts[i];
  std::vector<uint32_t> neighbours(starts.back());
  {
    std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
    for (size_t e = 0; e < edge_count; ++e) {
      neighbours[fill[edge_lo[e]]++] = edge_hi[e];
      neighbours[fill[edge_hi[e]]++] = edge_lo[e];
    }
  }
  auto adjacency = [&](uint32_t x) {
    return std::span<const uint32_t>(neighbours.data() + starts[x], starts[x + 1] - starts[x]);
  };
  for (uint32_t x = 0; x < node_count; ++x) {
    const auto nbs = adjacency(x);
    // Only a pair given with its ends swapped would break the order.
    if (!std::is_sorted(nbs.begin(), nbs.end())) {
      std::sort(neighbours.begin() + starts[x], neighbours.begin() + starts[x + 1]);
    }
  }
  auto adjacent = [&](uint32_t x, uint32_t y) {
    const auto nbs = adjacency(x);
    return std::binary_search(nbs.begin(), nbs.end(), y);
  };
  // Nodes are walked in ascending order, so the seed rule needs no set iteration. Each node's
  // count of unassigned neighbours is kept as nodes are assigned, not counted again per seed.
  std::vector<char> assigned(node_count, 0);
  std::vector<size_t> unassigned_degree(node_count);
  for (uint32_t x = 0; x < node_count; ++x) unassigned_degree[x] = starts[x + 1] - starts[x];
  std::vector<std::vector<uint32_t>> cliques;
  std::vector<uint32_t> clique;
  for (size_t left = nodes.size(); left > 0;) {
    uint32_t seed = uint32_t(node_count);
    size_t seed_degree = 0;
    for (uint32_t i = 0; i < node_count; ++i) {
      if (assigned[i]) continue;
      const size_t d = unassigned_degree[i];
      if (seed == node_count || d > seed_degree) {
        seed = i;
        seed_degree = d;
      }
    }
    clique.assign(1, seed);
    for (uint32_t c : adjacency(seed)) {
      if (assigned[c]) continue;
      if (std::all_of(clique.begin(), clique.end(), [&](uint32_t m) { return adjacent(c, m); })) {
        clique.push_back(c);
      }
    }
    for (uint32_t m : clique) {
      assigned[m] = 1;
      for (uint32_t nb : adjacency(m)) --unassigned_degree[nb];
      --left;
    }
    // A clique of fewer than three makes no family: only the others are kept.
    if (clique.size() < 3) continue;
    std::vector<uint32_t>& keys = cliques.emplace_back();
    keys.reserve(clique.size());
    for (uint32_t m : clique) keys.push_back(nodes[m]);
  }
  // The cliques are refined apart from one another, on the pool: a subject shared by many
  // definitions has many large cliques, whose refinement alone kept one core busy long after
  // the other subjects were done.
  std::vector<std::optional<Family>> refined(cliques.size());
  parallel_each(cliques.size(),
                [&](size_t c) { refined[c] = refine_family(in, std::move(cliques[c])); });
  for (auto& f : refined) {
    if (f) out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace quorvel::passes::converge

#include "passes/name_pass.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/thickness.h"
#include "passes/key_groups.h"
#include "passes/name_group.h"
#include "passes/sample_sort.h"

namespace quorvel::passes {
namespace {

using core::Def;
using core::Finding;
using core::Severity;

template <typename Grade>
std::vector<Finding> build_findings(std::vector<kelvane::RoCluster>&& clusters,
                                    const NameGroup& group, std::span<const Def> defs,
                                    size_t min_size, Grade grade) {
  std::vector<Finding> out;
  const core::KindSpec* kind = defs[group.indices.front()].kind;
  for (kelvane::RoCluster& cluster : clusters) {
    if (cluster.members.size() < min_size) continue;
    std::vector<size_t> members;
    members.reserve(cluster.members.size());
    for (size_t p : cluster.members) members.push_back(group.indices[p]);
    Finding f;
    f.min_sim = cluster.min_ratio;
    f.name = std::string(group.name);
    f.text_orig = defs[members.front()].text_orig;
    for (size_t m : members) {
      f.members.push_back(core::build_member(defs, m));
      f.loc = std::max(f.loc, defs[m].loc);
      f.args = std::max(f.args, defs[m].args);
    }
    f.facets = core::compute_facets(defs, members);
    f.pass = core::PASS_NAME;
    f.kind = kind;
    f.thickness = core::compute_thickness(defs, members, cluster.min_ratio, f.loc, f.args);
    f.severity = grade(cluster.min_ratio);
    out.push_back(std::move(f));
  }
  return out;
}

struct GroupCosts {
  // Bytes of text times the square root of the group's size: the measure of its work that
  // orders the groups. Every text gets an index built over its bytes, and its pairs add more;
  // but the copies that make a group large are often identical and compared once, while a few
  // long texts cost their index builds in full.
  std::vector<uint64_t> work;
  // Bytes of text times the group's size: the measure of its pair work, which a group spreads
  // over the pool.
  std::vector<uint64_t> pairs;
};

GroupCosts group_costs(const std::vector<NameGroup>& groups, std::span<const Def> defs) {
  GroupCosts cost{std::vector<uint64_t>(groups.size(), 0), std::vector<uint64_t>(groups.size(), 0)};
  for (size_t g = 0; g < groups.size(); ++g) {
    uint64_t bytes = 0;
    for (size_t i : groups[g].indices) {
      const Def& d = defs[i];
      bytes += d.kind->body ? (d.cluster_canonical ? d.cluster_canonical->size() : 0)
                            : d.text_orig.size();
    }
    const size_t size = groups[g].indices.size();
    cost.work[g] =
        static_cast<uint64_t>(static_cast<double>(bytes) * std::sqrt(static_cast<double>(size)));
    cost.pairs[g] = bytes * size;
  }
  return cost;
}

// Group numbers, costliest first.
std::vector<size_t> costliest_first(const std::vector<uint64_t>& cost) {
  std::vector<size_t> order(cost.size());
  for (size_t g = 0; g < order.size(); ++g) order[g] = g;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return cost[x] > cost[y]; });
  return order;
}

}  // namespace

std::vector<NameGroup> name_groups(std::span<const Def> defs,
                                   std::optional<size_t> max_name_group) {
  using Key = std::pair<std::string_view, std::string_view>;
  constexpr size_t kShardBits = 8;
  constexpr size_t kShards = size_t{1} << kShardBits;
  constexpr size_t kBlock = 2048;
  const size_t n = defs.size();
  auto key_of = [&](size_t i) { return Key{defs[i].kind->id, defs[i].name}; };
  kelvane::RawVector<uint64_t> hashes(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kBlock), [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) hashes[i] = hash_key(key_of(i));
  });
  const HashShards shards = deal_by_hash<kShardBits>(
      hashes, [](size_t) { return true; }, kBlock);
  // Nearly every name is single: a shard sorts its positions by hash and keeps only the runs
  // that hold a group worth comparing, so no single ever gets a group of its own.
  auto kept = [&](size_t size) {
    return size >= 2 && (!max_name_group || size <= *max_name_group);
  };
  std::vector<std::vector<NameGroup>> per_shard(kShards);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, kShards, 1), [&](const auto& r) {
    std::vector<std::pair<uint64_t, size_t>> at;
    std::vector<size_t> run;
    std::vector<uint8_t> taken;
    for (size_t s = r.begin(); s != r.end(); ++s) {
      // (hash, position) pairs sorted as values: each run of one hash lists its positions
      // ascending.
      at.clear();
      for (size_t k = shards.begin[s]; k < shards.begin[s + 1]; ++k) {
        at.emplace_back(hashes[shards.positions[k]], shards.positions[k]);
      }
      std::sort(at.begin(), at.end());
      for (size_t k = 0; k < at.size();) {
        size_t e = k + 1;
        while (e < at.size() && at[e].first == at[k].first) ++e;
        if (e - k >= 2) {
          // Distinct keys of one hash are told apart here.
          taken.assign(e - k, 0);
          for (size_t x = k; x < e; ++x) {
            if (taken[x - k]) continue;
            const Key key = key_of(at[x].second);
            run.clear();
            for (size_t y = x; y < e; ++y) {
              if (!taken[y - k] && key_of(at[y].second) == key) {
                taken[y - k] = 1;
                run.push_back(at[y].second);
              }
            }
            if (kept(run.size())) per_shard[s].push_back(NameGroup{key.first, key.second, run});
          }
        }
        k = e;
      }
    }
  });
  size_t kept_count = 0;
  for (const std::vector<NameGroup>& shard : per_shard) kept_count += shard.size();
  std::vector<NameGroup> groups;
  groups.reserve(kept_count);
  for (std::vector<NameGroup>& shard : per_shard) {
    std::move(shard.begin(), shard.end(), std::back_inserter(groups));
  }
  // Keys are distinct, so the order is the keys' alone.
  sort_distinct_on_pool(groups, [](const NameGroup& a, const NameGroup& b) {
    if (a.kind_id != b.kind_id) return a.kind_id < b.kind_id;
    return a.name < b.name;
  });
  return groups;
}

std::vector<std::string_view> canonical_texts_of(std::span<const size_t> indices,
                                                 std::span<const Def> defs) {
  std::vector<std::string_view> out;
  out.reserve(indices.size());
  for (size_t i : indices) {
    const auto& c = defs[i].cluster_canonical;
    out.push_back(c ? std::string_view(*c) : std::string_view());
  }
  return out;
}

std::vector<std::string_view> orig_texts_of(std::span<const size_t> indices,
                                            std::span<const Def> defs) {
  std::vector<std::string_view> out;
  out.reserve(indices.size());
  for (size_t i : indices) out.push_back(defs[i].text_orig);
  return out;
}

std::vector<Finding> build_name_findings(std::vector<kelvane::RoCluster>&& clusters,
                                         const NameGroup& group, std::span<const Def> defs,
                                         size_t min_size, double error_threshold) {
  // A chained cluster may hold a pair below the threshold; it is still a duplicate, never INFO.
  return build_findings(std::move(clusters), group, defs, min_size, [&](double r) {
    return r >= error_threshold ? Severity::Error : Severity::Warning;
  });
}

std::vector<Finding> build_graded_name_findings(std::vector<kelvane::RoCluster>&& clusters,
                                                const NameGroup& group, std::span<const Def> defs,
                                                size_t min_size, double threshold,
                                                double error_threshold) {
  return build_findings(std::move(clusters), group, defs, min_size, [&](double r) {
    if (r >= error_threshold) return Severity::Error;
    if (r >= threshold) return Severity::Warning;
    return Severity::Info;
  });
}

std::vector<Finding> cluster_name_group_job(const NamePassContext& ctx, const NameGroup& group) {
  const core::KindSpec* kind = ctx.defs[group.indices.front()].kind;
  if (kind->body) {
    const auto texts = canonical_texts_of(group.indices, ctx.defs);
    auto clusters = cluster_name_group(ctx.engine, texts, ctx.threshold);
    return build_name_findings(std::move(clusters), group, ctx.defs, ctx.min_size,
                               ctx.error_threshold);
  }
  // Without a body the whole group is one cluster, graded by how alike its source texts are.
  const auto texts = orig_texts_of(group.indices, ctx.defs);
  auto clusters = cluster_name_group(ctx.engine, texts, 0.0);
  return build_graded_name_findings(std::move(clusters), group, ctx.defs, ctx.min_size,
                                    ctx.threshold, ctx.error_threshold);
}

std::vector<Finding> name_pass(std::span<const Def> defs, double threshold, double error_threshold,
                               size_t min_size, std::optional<size_t> max_name_group,
                               const kelvane::Engine& engine) {
  const std::vector<NameGroup> groups = name_groups(defs, max_name_group);
  const NamePassContext ctx{defs, engine, threshold, error_threshold, min_size};
  std::vector<std::vector<Finding>> per_group(groups.size());
  // One large group can outweigh all others together: the groups are handed out costliest
  // first (by their work), so that it starts at once and the small ones fill the other workers
  // around it. Each group is a task of its own: a worker that finishes one goes back to the pool,
  // where it can also take a share of the work a large group spreads out. A large group waits on
  // its own work only (isolated; large by its pair work), so it is never held up behind another
  // group its worker picked up meanwhile; a small one's worker takes whatever there is while it
  // waits. Each result keeps its group's slot, so the order of work never shows.
  const GroupCosts cost = group_costs(groups, defs);
  const std::vector<size_t> order = costliest_first(cost.work);
  uint64_t total = 0;
  for (uint64_t c : cost.pairs) total += c;
  const auto workers = static_cast<uint64_t>(tbb::this_task_arena::max_concurrency());
  tbb::task_group tasks;
  for (size_t g : order) {
    if (cost.pairs[g] >= total / (4 * workers)) {
      tasks.run([&, g] {
        tbb::this_task_arena::isolate(
            [&] { per_group[g] = cluster_name_group_job(ctx, groups[g]); });
      });
    } else {
      tasks.run([&, g] { per_group[g] = cluster_name_group_job(ctx, groups[g]); });
    }
  }
  tasks.wait();
  // Joined in group order, each group's findings moved to their place on the pool, where what
  // is left of them is freed too: tens of thousands of them on a tree of many copies.
  std::vector<size_t> first(per_group.size() + 1, 0);
  for (size_t g = 0; g < per_group.size(); ++g) first[g + 1] = first[g] + per_group[g].size();
  std::vector<Finding> out(first.back());
  tbb::parallel_for(size_t{0}, per_group.size(), [&](size_t g) {
    std::move(per_group[g].begin(), per_group[g].end(),
              out.begin() + static_cast<ptrdiff_t>(first[g]));
    per_group[g] = {};
  });
  return out;
}

}  // namespace quorvel::passes

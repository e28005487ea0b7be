#include "passes/converge/subjects.h"

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <unordered_map>

#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

using core::Def;

std::vector<std::string_view> module_path_prefixes(std::string_view path) {
  std::vector<std::string_view> out;
  for_each_module_prefix(path, [&](std::string_view p) { out.push_back(p); });
  return out;
}

uint64_t hash_reach_set(const Def& def) {
  Fnv64 h;
  for (const auto& path : def.reach) {
    h.value<uint64_t>(path->size());
    h.bytes(path->data(), path->size());
  }
  return h.h;
}

namespace {

bool same_reach(const Def& a, const Def& b) {
  if (a.reach.size() != b.reach.size()) return false;
  for (size_t i = 0; i < a.reach.size(); ++i) {
    if (a.reach[i] != b.reach[i] && *a.reach[i] != *b.reach[i]) return false;
  }
  return true;
}

}  // namespace

Subjects build_subjects(std::span<const Def> defs, const StreamClasses& sc) {
  Subjects s;
  const auto& keys = sc.keys;
  const HashRuns by_hash = runs_by_hash(
      keys.size(), [&](size_t k) { return hash_reach_set(defs[keys[k].def_index]); }, 256);
  const std::vector<HashedIndex>& hashes = by_hash.sorted;
  const std::vector<uint64_t>& bounds = by_hash.runs;
  s.groups = parallel_flat_map<ReachGroup>(bounds.size() - 1, [&](size_t r) {
    std::vector<ReachGroup> made;
    for (uint64_t p = bounds[r]; p < bounds[r + 1]; ++p) {
      const uint32_t key = hashes[p].index;
      const Def& d = defs[keys[key].def_index];
      bool joined = false;
      for (ReachGroup& g : made) {
        if (same_reach(defs[keys[g.members.front()].def_index], d)) {
          g.members.push_back(key);
          joined = true;
          break;
        }
      }
      if (!joined) made.push_back(ReachGroup{{key}, {}});
    }
    return made;
  });
  tbb::parallel_sort(s.groups.begin(), s.groups.end(),
                     [](const ReachGroup& a, const ReachGroup& b) {
                       return a.members.front() < b.members.front();
                     });

  // Numbered on this thread: ids follow first appearance in definition order.
  s.group_of_key.assign(keys.size(), 0xFFFFFFFFu);
  std::unordered_map<std::string_view, uint32_t> index;
  for (size_t g = 0; g < s.groups.size(); ++g) {
    ReachGroup& group = s.groups[g];
    for (uint32_t k : group.members) s.group_of_key[k] = saturate_u32(g);
    const Def& first = defs[keys[group.members.front()].def_index];
    for (const auto& path : first.reach) {
      for_each_module_prefix(*path, [&](std::string_view subject) {
        // Views into the definitions' paths, which outlive this.
        auto [it, added] = index.try_emplace(subject, saturate_u32(s.texts.size()));
        if (added) s.texts.emplace_back(subject);
        group.subjects.push_back(it->second);
      });
    }
    std::sort(group.subjects.begin(), group.subjects.end());
    group.subjects.erase(std::unique(group.subjects.begin(), group.subjects.end()),
                         group.subjects.end());
  }

  s.entries = parallel_map<DefEntry>(
      keys.size(),
      [&](size_t k) {
        return DefEntry{keys[k].def_index, sc.class_of_key.empty() ? 0 : sc.class_of_key[k],
                        s.group_of_key[k]};
      },
      1024);
  // Every member of a group adds 1 to each of the group's subjects.
  s.audience.assign(s.texts.size(), 0);
  for (const ReachGroup& group : s.groups) {
    for (uint32_t subj : group.subjects) s.audience[subj] += group.members.size();
  }
  return s;
}

}  // namespace quorvel::passes::converge

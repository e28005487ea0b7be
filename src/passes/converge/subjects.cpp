/*
 * Groups the keyed definitions by identical reach lists and gives each group its subjects.
 * Definitions are bucketed by a hash of their reach paths, buckets are split by full comparison,
 * and groups are ordered by their first key. Each group's module-path prefixes, taken from its
 * first member, are interned and renumbered by first appearance; the group keeps its sorted
 * distinct subject ids, and audience counts the members reaching each subject.
 */
#include "passes/converge/subjects.h"

#include <tbb/parallel_sort.h>

#include <algorithm>

#include "passes/converge/parallel.h"
#include "passes/converge/statement_tokens.h"

namespace quorvel::passes::converge {

using core::Def;

std::vector<std::string_view> module_path_prefixes(std::string_view path) {
  std::vector<std::string_view> out;
  for_each_module_prefix(path, [&](std::string_view p) { out.push_back(p); });
  return out;
}

// Order counts, and each path is length-prefixed so adjacent paths cannot run together.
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
    // Equal handles skip the text comparison.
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
  // Groups come out in hash order; sorting by front key, which is distinct per group, makes
  // numbering follow key order.
  tbb::parallel_sort(s.groups.begin(), s.groups.end(),
                     [](const ReachGroup& a, const ReachGroup& b) {
                       return a.members.front() < b.members.front();
                     });

  // Ids follow first appearance in group order: the subject texts of all groups, in that
  // order, are interned, and one walk over them numbers each distinct text where it first
  // appears.
  const size_t groups = s.groups.size();
  s.group_of_key.assign(keys.size(), 0xFFFFFFFFu);
  const std::vector<std::vector<std::string_view>> lists =
      parallel_map<std::vector<std::string_view>>(
          groups,
          [&](size_t g) {
            const ReachGroup& group = s.groups[g];
            // Each key is in exactly one group, so these parallel writes never share a slot.
            for (uint32_t k : group.members) s.group_of_key[k] = saturate_u32(g);
            std::vector<std::string_view> list;
            // Views into the definitions' paths, which outlive the pass.
            for (const auto& path : defs[keys[group.members.front()].def_index].reach) {
              for_each_module_prefix(*path, [&](std::string_view p) { list.push_back(p); });
            }
            return list;
          },
          64);
  std::vector<uint64_t> at(groups + 1, 0);
  for (size_t g = 0; g < groups; ++g) at[g + 1] = at[g] + lists[g].size();
  std::vector<std::string_view> flat(at[groups]);
  parallel_each(
      groups, [&](size_t g) { std::copy(lists[g].begin(), lists[g].end(), flat.begin() + at[g]); },
      256);
  const StringVocabulary vocab = intern_strings(flat, false);
  constexpr uint32_t kUnset = 0xFFFFFFFFu;
  std::vector<uint32_t> subject_of(vocab.strings.size(), kUnset);
  std::vector<uint64_t> first_at;  // per subject id: the position of its first appearance
  // Flat texts x, y, x, z give subject ids 0, 1, 0, 2 and first_at 0, 1, 3, whatever ids the
  // vocabulary chose.
  for (size_t i = 0; i < flat.size(); ++i) {
    uint32_t& id = subject_of[vocab.ids[i]];
    if (id == kUnset) {
      id = saturate_u32(first_at.size());
      first_at.push_back(i);
    }
  }
  s.texts.resize(first_at.size());
  parallel_each(
      first_at.size(), [&](size_t id) { s.texts[id] = std::string(flat[first_at[id]]); }, 1024);
  parallel_each(
      groups,
      [&](size_t g) {
        std::vector<uint32_t>& subjects = s.groups[g].subjects;
        subjects.reserve(at[g + 1] - at[g]);
        for (uint64_t i = at[g]; i < at[g + 1]; ++i) subjects.push_back(subject_of[vocab.ids[i]]);
        // Dropping repeats counts each subject once per group even when several paths yield the
        // same prefix, which the audience sums rely on.
        std::sort(subjects.begin(), subjects.end());
        subjects.erase(std::unique(subjects.begin(), subjects.end()), subjects.end());
      },
      64);

  s.entries = parallel_map<DefEntry>(
      keys.size(),
      [&](size_t k) {
        // class_of_key is empty when there were fewer than 2 keys.
        return DefEntry{keys[k].def_index, sc.class_of_key.empty() ? 0 : sc.class_of_key[k],
                        s.group_of_key[k]};
      },
      1024);
  // Every member of a group adds 1 to each of the group's subjects.
  s.audience.assign(s.texts.size(), 0);
  for (const ReachGroup& group : s.groups) {
    // E.g. 3 members with subjects 0 and 4 add 3 to each.
    for (uint32_t subj : group.subjects) s.audience[subj] += group.members.size();
  }
  return s;
}

}  // namespace quorvel::passes::converge

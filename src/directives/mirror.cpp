/*
 * Finds findings whose members all sit in same-named files across several directories and turns
 * the largest such mirrored trees into suppress directives. detect_mirror_trees picks a root per
 * finding with pick_root, keys every other copy-like directory with mirror_key, and adds each
 * key's references to all of its leading path prefixes. Per key it chooses the deepest prefix that
 * reaches MIRROR_MIN_REFS, keeps only chosen prefixes with none beneath them, and emits at most
 * MIRROR_MAX_ROWS rows, largest first, through make_inferred.
 */
#include "directives/mirror.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "directives/noise.h"
#include "glimra/parse.h"
#include "report/display_paths.h"

namespace quorvel::directives {

namespace {

// A key or prefix needs this many finding references to become a suggestion.
constexpr size_t MIRROR_MIN_REFS = 30;
constexpr size_t MIRROR_MAX_ROWS = 5;

struct MirrorEntry {
  // One reference per copy directory that produced this key, so a finding can appear under several
  // keys.
  FindingRefs findings;
  std::set<std::string> roots;
};

struct MirrorRow {
  std::string prefix;
  // Points into the totals table of detect_mirror_trees, which is not changed once built, so the
  // pointer stays valid while the rows are used.
  const FindingRefs* findings = nullptr;
  std::set<std::string> roots;
};

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// Always yields at least one segment: "" gives one empty segment and "a//b" gives "a", "", "b".
std::vector<std::string_view> split_segments(std::string_view text) {
  std::vector<std::string_view> segs;
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      segs.push_back(text.substr(start));
      return segs;
    }
    segs.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string join_segments(std::span<const std::string_view> segs) {
  std::string out;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(segs[i]);
  }
  return out;
}

size_t segment_count(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '/')) + 1;
}

// Empty for a bare file name; path_vendor_score gives that 0, so such a directory never becomes a
// key.
std::string_view dir_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The directory of a qualifying finding that the others mirror: the least
// vendor-like, then the shallowest, then the first in byte order.
std::string_view pick_root(const std::set<std::string_view>& dirs) {
  std::string_view best;
  unsigned best_score = 0;
  size_t best_segs = 0;
  bool first = true;
  for (std::string_view d : dirs) {
    const unsigned score = path_vendor_score(d);
    const size_t segs = segment_count(d);
    // Strict comparisons keep the earlier directory on a full tie, and the set iterates in byte
    // order, which yields the first in byte order.
    if (first || score < best_score || (score == best_score && segs < best_segs)) {
      best = d, best_score = score, best_segs = segs, first = false;
    }
  }
  return best;
}

// The part of `dir` in front of the segments it shares, from the end, with `root`.
std::string mirror_key(std::string_view dir, std::string_view root) {
  const std::vector<std::string_view> d = split_segments(dir);
  const std::vector<std::string_view> r = split_segments(root);
  size_t k = 0;
  while (k < d.size() && k < r.size() && d[d.size() - 1 - k] == r[r.size() - 1 - k]) ++k;
  std::string key = join_segments(std::span(d).first(d.size() - k));
  return key.empty() ? std::string(dir) : key;
}

}  // namespace

unsigned path_vendor_score(std::string_view dir) {
  unsigned score = 0;
  // Fragments need a slash on both sides, so "tests" as the first or last segment does not match.
  // The test bit is or-ed in, so fixtures plus tests give 10|5 = 15, and all terms together give
  // 15+8+5+1 = 29.
  if (contains(dir, "/fixtures/") || contains(dir, "/__fixtures__/")) score = 10;
  if (contains(dir, "/test/") || contains(dir, "/tests/") || contains(dir, "/__tests__/")) {
    score |= 5;
  }
  if (contains(dir, "/vendor/") || contains(dir, "/vendored/") || contains(dir, "/third_party/")) {
    score += 8;
  }
  if (contains(dir, "/util/vs/")) {
    score += 5;
  } else if (contains(dir, "/util/")) {
    score += 1;
  }
  if (contains(dir, "/extensions/") || contains(dir, "/extension/")) score += 1;
  return score;
}

std::vector<report::InferredDirective> detect_mirror_trees(std::span<const core::Finding> findings,
                                                           std::string_view repo_root) {
  std::unordered_map<std::string, MirrorEntry> table;
  for (const core::Finding& f : findings) {
    std::set<std::string_view> names;
    std::set<std::string_view> dirs;
    for (const core::Member& m : f.members) {
      names.insert(name_of(m.file));
      dirs.insert(dir_of(m.file));
    }
    // A finding counts as a mirror only when its members share one file name and lie in at least
    // two directories.
    if (names.size() != 1 || dirs.size() < 2) continue;
    const std::string_view root = pick_root(dirs);
    for (std::string_view d : dirs) {
      if (d == root || path_vendor_score(d) == 0) continue;
      MirrorEntry& e = table[mirror_key(d, root)];
      e.findings.push_back(&f);
      e.roots.emplace(root);
    }
  }

  std::unordered_map<std::string, FindingRefs> totals;
  for (const auto& [key, entry] : table) {
    if (key.empty()) continue;
    const std::vector<std::string_view> segs = split_segments(key);
    // Key "a/b" adds its references to "a" and to "a/b", so a shallow prefix holds the sum of all
    // keys beneath it.
    for (size_t i = 1; i <= segs.size(); ++i) {
      FindingRefs& t = totals[join_segments(std::span(segs).first(i))];
      t.insert(t.end(), entry.findings.begin(), entry.findings.end());
    }
  }

  std::map<std::string, const FindingRefs*> chosen;
  for (const auto& [key, entry] : table) {
    const std::vector<std::string_view> segs = split_segments(key);
    // From the deepest prefix upward, the first whose total reaches MIRROR_MIN_REFS is chosen for
    // this key, and a key with no such prefix chooses nothing. split_segments never returns an
    // empty list, so i starts at 1 or more and the loop ends after i reaches 1.
    for (size_t i = segs.size(); i >= 1; --i) {
      std::string prefix = join_segments(std::span(segs).first(i));
      const auto it = totals.find(prefix);
      if (it != totals.end() && it->second.size() >= MIRROR_MIN_REFS) {
        chosen.emplace(std::move(prefix), &it->second);
        break;
      }
    }
  }

  // Only the deepest chosen prefixes: one with a chosen prefix below it goes.
  std::vector<MirrorRow> rows;
  for (const auto& [prefix, refs] : chosen) {
    const std::string below = prefix + "/";
    const bool has_deeper = std::any_of(chosen.begin(), chosen.end(), [&](const auto& q) {
      return q.first != prefix && q.first.starts_with(below);
    });
    if (has_deeper) continue;
    MirrorRow row{prefix, refs, {}};
    for (const auto& [key, entry] : table) {
      if (key.starts_with(prefix)) row.roots.insert(entry.roots.begin(), entry.roots.end());
    }
    rows.push_back(std::move(row));
  }
  // chosen is iterated in byte order, so the stable sort leaves rows of equal size in prefix
  // order.
  std::stable_sort(rows.begin(), rows.end(), [](const MirrorRow& a, const MirrorRow& b) {
    return a.findings->size() > b.findings->size();
  });
  if (rows.size() > MIRROR_MAX_ROWS) rows.resize(MIRROR_MAX_ROWS);

  std::vector<report::InferredDirective> out;
  for (const MirrorRow& row : rows) {
    const std::string shown = report::display_path(row.prefix, repo_root);
    // The root shown is the first of the row's roots in byte order.
    const std::string root_shown =
        row.roots.empty() ? std::string{} : report::display_path(*row.roots.begin(), repo_root);
    // The shown path goes into a glob: escape it so it matches only itself and
    // cannot split the directive at an '@' or '='.
    std::string directive = "suppress:*@*" + glimra::directive_escape_pattern(shown) +
                            "*=likely vendored / fork snapshot mirroring " + root_shown;
    std::string rationale = std::to_string(row.findings->size()) +
                            " clusters have all members in same-named files across `" + shown +
                            "` and a parallel source root";
    out.push_back(make_inferred(std::move(directive), std::move(rationale), *row.findings));
  }
  return out;
}

}  // namespace quorvel::directives

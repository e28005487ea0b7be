/*
 * Runs directives over findings in two passes: a match set is computed for every finding in
 * parallel with TBB, then a sequential retain pass applies each set in order, adding notes,
 * stepping severity and dropping suppressed findings. Between the passes, shown paths are computed
 * once, only for the member files of matched findings, and copied into an owning map. StageState
 * holds the cursor into the match sets, so apply_directive_matches must run exactly once per
 * finding, in finding order.
 */
#include "directives/stage.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cassert>

#include "report/json_report.h"

namespace quorvel::directives {

// Steps that overshoot stop at the ends: an ordinal of -2 still gives ERROR, and 7 gives INFO.
core::Severity clamp_severity(int64_t ordinal) {
  if (ordinal < 1) return core::Severity::Error;
  if (ordinal == 1) return core::Severity::Warning;
  return core::Severity::Info;
}

bool name_glob_matches(const glimra::Glob& glob, const core::Finding& finding) {
  const std::string_view name = finding.name;
  // Each part is tried before the whole name. For example, "pkg/util" matches the glob "util"
  // through its second part, and "a//b" also offers an empty part.
  if (name.find('/') != std::string_view::npos) {
    size_t start = 0;
    for (;;) {
      const size_t slash = name.find('/', start);
      const std::string_view part =
          name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
      if (glimra::glob_is_match(glob, part)) return true;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  // The whole name is still tried, so a glob that contains '/' can match across parts.
  return glimra::glob_is_match(glob, name);
}

bool any_member_path_matches(const glimra::Glob& glob, const core::Finding& finding) {
  return std::any_of(finding.members.begin(), finding.members.end(),
                     [&](const core::Member& m) { return glimra::glob_is_match(glob, m.file); });
}

MatchSet match_directives_for_finding(std::span<const glimra::Directive> directives,
                                      const core::Finding& finding) {
  MatchSet set;
  for (size_t i = 0; i < directives.size(); ++i) {
    const glimra::Directive& d = directives[i];
    if (d.action == glimra::DirectiveAction::Set) continue;
    // A kind filter also excludes findings that have no kind.
    if (d.kind_filter && (finding.kind == nullptr || *d.kind_filter != finding.kind->id)) continue;
    if (!name_glob_matches(d.name, finding)) continue;
    if (d.path && !any_member_path_matches(*d.path, finding)) continue;
    // Indices are pushed in increasing order, so apply_directive_matches walks directives, and
    // appends their notes, in list order.
    set.push_back(static_cast<uint32_t>(i));
  }
  return set;
}

MatchLists new_match_lists(size_t count) {
  return MatchLists(count);
}

ShownPathMap rekey_display_path_map(const report::DisplayPathMap& map) {
  ShownPathMap out;
  out.reserve(map.size());
  for (const auto& [file, shown] : map) out.emplace(std::string(file), shown);
  return out;
}

std::vector<std::string> member_shown_paths(const core::Finding& finding,
                                            const ShownPathMap& paths) {
  std::vector<std::string> shown;
  shown.reserve(finding.members.size());
  for (const core::Member& m : finding.members) {
    const auto it = paths.find(m.file);
    // The map was built from the members of exactly the matched findings.
    assert(it != paths.end());
    // Falls back to the stored path when asserts are compiled out.
    shown.push_back(it != paths.end() ? it->second : m.file);
  }
  // Several members in one file yield that file's shown path only once.
  std::sort(shown.begin(), shown.end());
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  return shown;
}

bool apply_directive_matches(StageState& state, core::Finding& finding) {
  assert(state.next < state.match_sets.size());
  const MatchSet& set = state.match_sets[state.next++];
  // The cursor has already moved on, so an unmatched finding is kept as it is without building a
  // key or paths.
  if (set.empty()) return true;
  const std::string key = report::make_allowlist_key(finding);
  const std::vector<std::string> files = member_shown_paths(finding, *state.paths);
  bool suppress = false;
  int64_t steps = 0;
  for (const uint32_t i : set) {
    const glimra::Directive& d = state.directives[i];
    (*state.lists)[i].push_back(DirectiveMatch{key, files});
    if (d.note) finding.notes.push_back(*d.note);
    switch (d.action) {
      case glimra::DirectiveAction::Suppress:
        suppress = true;
        break;
      case glimra::DirectiveAction::DeEscalate:
        ++steps;
        break;
      case glimra::DirectiveAction::Escalate:
        --steps;
        break;
      case glimra::DirectiveAction::Note:
      case glimra::DirectiveAction::Set:
        break;
    }
  }
  // Escalations and de-escalations cancel each other. One of each leaves the severity untouched,
  // and a net of +2 moves it two ordinals toward INFO before clamping.
  if (steps != 0) finding.severity = clamp_severity(static_cast<int64_t>(finding.severity) + steps);
  return !suppress;
}

MatchLists stage_directives(std::vector<core::Finding>& findings,
                            std::span<const glimra::Directive> directives,
                            std::string_view repo_root) {
  // No match lists are built in this case, unlike the one-per-directive result below.
  if (directives.empty()) return {};

  // Each slot is written by one task only, and matching only reads the findings, so the parallel
  // pass needs no locking.
  std::vector<MatchSet> sets(findings.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, findings.size()),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) {
                        sets[i] = match_directives_for_finding(directives, findings[i]);
                      }
                    });

  // These views point into findings that the retain pass moves or drops, so the display map is
  // rebuilt with owned keys before that pass runs.
  std::vector<std::string_view> files;
  for (size_t i = 0; i < findings.size(); ++i) {
    if (sets[i].empty()) continue;
    for (const core::Member& m : findings[i].members) files.push_back(m.file);
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  ShownPathMap paths;
  // With no matched finding, the root is not prepared at all.
  if (!files.empty()) {
    const std::string root = report::prepare_root(repo_root);
    paths = rekey_display_path_map(report::build_display_paths(files, root));
  }

  MatchLists lists = new_match_lists(directives.size());
  StageState state{sets, 0, &paths, directives, &lists};
  retain_findings(findings, [&](core::Finding& f) { return apply_directive_matches(state, f); });
  return lists;
}

}  // namespace quorvel::directives

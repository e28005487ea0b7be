// The directive stage: match every directive against every finding and apply
// the actions (notes, severity steps, suppression), recording what matched.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/finding.h"
#include "glimra/parse.h"
#include "report/directive_entry.h"
#include "report/display_paths.h"

namespace quorvel::directives {

using report::DirectiveMatch;

// One list per directive, index-aligned with the directive list; within a list
// the findings in the order they had when the stage ran.
using MatchLists = std::vector<std::vector<DirectiveMatch>>;

// Ascending indices of the directives that match one finding.
using MatchSet = std::vector<uint32_t>;

// Stored member file path -> shown path, owning its keys so that it outlives
// the findings the stage drops.
using ShownPathMap = std::unordered_map<std::string, std::string>;

// Below 1: ERROR; 1: WARNING; above 1: INFO.
core::Severity clamp_severity(int64_t ordinal);

// True when the glob matches one '/'-separated part of the name (empty parts
// kept, nothing trimmed) or the whole name.
bool name_glob_matches(const glimra::Glob& glob, const core::Finding& finding);

// True when the glob matches the stored file path of some member.
bool any_member_path_matches(const glimra::Glob& glob, const core::Finding& finding);

MatchSet match_directives_for_finding(std::span<const glimra::Directive> directives,
                                      const core::Finding& finding);

MatchLists new_match_lists(size_t count);

ShownPathMap rekey_display_path_map(const report::DisplayPathMap& map);

// The sorted, de-duplicated shown paths of the finding's members.
std::vector<std::string> member_shown_paths(const core::Finding& finding,
                                            const ShownPathMap& paths);

// What the per-finding step of the retain pass reads and writes.
struct StageState {
  std::span<const MatchSet> match_sets;  // one per finding, in finding order
  size_t next = 0;                       // the match set of the next finding
  const ShownPathMap* paths = nullptr;
  std::span<const glimra::Directive> directives;
  MatchLists* lists = nullptr;
};

// Applies the next match set to `finding`; returns whether to keep it.
bool apply_directive_matches(StageState& state, core::Finding& finding);

// Calls `step` once per finding in order and keeps, in order, those it keeps.
template <class Step>
void retain_findings(std::vector<core::Finding>& findings, Step&& step) {
  size_t out = 0;
  for (size_t i = 0; i < findings.size(); ++i) {
    if (!step(findings[i])) continue;
    if (out != i) findings[out] = std::move(findings[i]);
    ++out;
  }
  findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(out), findings.end());
}

// The whole stage. No directives: an empty result (not one list per directive)
// and the findings untouched.
MatchLists stage_directives(std::vector<core::Finding>& findings,
                            std::span<const glimra::Directive> directives,
                            std::string_view repo_root);

}  // namespace quorvel::directives

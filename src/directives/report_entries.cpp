/*
 * Pairs each directive with its formatted origin and the match list the directive stage recorded
 * for it, by index, and turns each triple into a report entry. build_directive_report reserves
 * room for the shortest of the three inputs and hands the work to directive_report_entries, which
 * moves every match list it reaches into its entry.
 */
#include "directives/report_entries.h"

#include <algorithm>

namespace quorvel::directives {

void directive_report_entries(std::span<const glimra::Directive> directives,
                              std::span<const std::string> origins, MatchLists& match_lists,
                              std::vector<report::DirectiveReportEntry>& out) {
  const size_t n = std::min({directives.size(), origins.size(), match_lists.size()});
  for (size_t i = 0; i < n; ++i) {
    const glimra::Directive& d = directives[i];
    report::DirectiveReportEntry e;
    e.directive = glimra::directive_to_text(d);
    e.origin = origins[i];
    e.action = std::string(glimra::action_name(d.action));
    e.findings = std::move(match_lists[i]);
    // match_directives_for_finding skips Set directives, so only the other actions get a matched
    // count here; a Set entry keeps the field's default.
    if (d.action != glimra::DirectiveAction::Set) e.matched = e.findings.size();
    out.push_back(std::move(e));
  }
}

std::vector<report::DirectiveReportEntry> build_directive_report(
    std::span<const glimra::Directive> directives, std::span<const std::string> origins,
    MatchLists match_lists) {
  std::vector<report::DirectiveReportEntry> out;
  out.reserve(std::min({directives.size(), origins.size(), match_lists.size()}));
  directive_report_entries(directives, origins, match_lists, out);
  return out;
}

}  // namespace quorvel::directives

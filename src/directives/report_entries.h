// One report entry per directive: its normalised text, origin, action and what
// it matched at the directive stage.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "directives/stage.h"
#include "glimra/parse.h"
#include "report/directive_entry.h"

namespace quorvel::directives {

// Appends one entry per position, stopping at the end of the shortest list;
// the match lists are moved into the entries.
void directive_report_entries(std::span<const glimra::Directive> directives,
                              std::span<const std::string> origins, MatchLists& match_lists,
                              std::vector<report::DirectiveReportEntry>& out);

// The entries in directive order. No directives (and so no match lists): empty.
std::vector<report::DirectiveReportEntry> build_directive_report(
    std::span<const glimra::Directive> directives, std::span<const std::string> origins,
    MatchLists match_lists);

}  // namespace quorvel::directives

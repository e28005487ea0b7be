#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/finding.h"
#include "report/directive_entry.h"
#include "report/display_paths.h"

namespace quorvel::report {

struct JsonMember {
  std::string file;  // shown path
  uint64_t line = 0;
};

// One group object of the JSON report, fields in output order.
struct JsonFinding {
  std::string_view kind;  // kind label
  std::string name;
  std::string_view severity;
  std::string_view pass;
  std::optional<double> min_sim;
  bool cross_name = false;
  double thickness = 0.0;
  uint64_t loc = 0;
  uint64_t args = 0;
  std::vector<JsonMember> members;
  std::string allowlist_key;
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, uint64_t>> facets;  // key left out when empty
  std::optional<core::PatternInfo> pattern;
};

// "type-3", "pattern" and "cross-name" group definitions across names.
bool is_cross_name_pass(std::string_view pass);

// "dup-xname <name>" for the cross-name passes, else "dup-<kind label in lower
// case> <name>". Directive reports use the same text to name a finding.
std::string make_allowlist_key(const core::Finding& finding);

std::vector<JsonMember> json_members(std::span<const core::Member> members,
                                     const DisplayPathMap& paths);
JsonFinding build_json_finding(const core::Finding& finding, const DisplayPathMap& paths);
std::vector<JsonFinding> build_json_findings(std::span<const core::Finding> findings,
                                             const DisplayPathMap& paths);

// The whole pretty-printed report object ("groups", "summary", and "directives"
// when any directive was given), ending in a newline.
std::string render_json_report(std::span<const core::Finding> findings,
                               std::string_view repo_root_text,
                               std::vector<DirectiveReportEntry> directives);

}  // namespace quorvel::report

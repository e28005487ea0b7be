#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::report {

// What one directive matched, as the JSON report lists it. The directive stage
// fills these records; the report only prints them.
struct DirectiveMatch {
  std::string key;                 // make_allowlist_key of the matched finding
  std::vector<std::string> files;  // sorted shown paths of its members
};

struct DirectiveReportEntry {
  std::string directive;            // the directive rendered back to text
  std::string origin;               // "<inline>" or "path:line"
  std::string action;               // "suppress", "de-escalate", "escalate", "note" or "set"
  std::optional<uint64_t> matched;  // findings.size(); absent for a set directive
  std::vector<DirectiveMatch> findings;
};

}  // namespace quorvel::report

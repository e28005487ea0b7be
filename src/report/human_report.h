#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/finding.h"
#include "core/kind.h"
#include "report/directive_entry.h"

namespace quorvel::report {

// The kinds each selected front end emits for the requested kinds (its
// `kinds` operation), one list per front end in registry order. The report
// takes the lists rather than the front ends so that it needs no pipeline.
using FrontendKindLists = std::span<const std::vector<const core::KindSpec*>>;

struct ReportOptions {
  double threshold = 0.5;
  double error_threshold = 0.85;
  bool show_info = false;
  bool json = false;
  std::string repo_root = ".";
};

// The text the tool prints when it does not calibrate: the JSON report of all
// findings with `json`, else the human report (INFO findings only with
// `show_info`). The human report does not show the directive report.
std::string render_report(std::span<const core::Finding> findings,
                          std::vector<DirectiveReportEntry> directive_report,
                          const ReportOptions& options, FrontendKindLists frontend_kinds);

// One titled section per kind and pass family, one line per finding plus one per
// member, then the summary line.
std::string render_human_report(std::span<const core::Finding* const> findings,
                                FrontendKindLists frontend_kinds, double threshold,
                                double error_threshold, std::string_view repo_root_text);

// "name×count" per facet, in list order.
std::vector<std::string> facet_texts(std::span<const core::FacetCount> facets);

// The kind's section plus, for function-like kinds, the pass family's offset.
uint64_t section_key(const core::Finding& finding);

}  // namespace quorvel::report

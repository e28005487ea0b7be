/*
 * Builds pointer views of the final finding list filtered by severity: everything except INFO,
 * ERROR only, or WARNING only. Each view keeps list order and points into `findings`, so it is
 * valid only while that storage lives.
 */
#include "report/finding_lists.h"

namespace quorvel::report {
namespace {

template <typename Keep>
std::vector<const core::Finding*> collect(std::span<const core::Finding> findings, Keep keep) {
  std::vector<const core::Finding*> out;
  for (const core::Finding& f : findings) {
    if (keep(f.severity)) out.push_back(&f);
  }
  return out;
}

}  // namespace

std::vector<const core::Finding*> collect_shown_findings(std::span<const core::Finding> findings) {
  return collect(findings, [](core::Severity s) { return s != core::Severity::Info; });
}

std::vector<const core::Finding*> collect_error_findings(std::span<const core::Finding> findings) {
  return collect(findings, [](core::Severity s) { return s == core::Severity::Error; });
}

std::vector<const core::Finding*> collect_warning_findings(
    std::span<const core::Finding> findings) {
  return collect(findings, [](core::Severity s) { return s == core::Severity::Warning; });
}

}  // namespace quorvel::report

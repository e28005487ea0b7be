#pragma once

#include <span>
#include <vector>

#include "core/finding.h"

namespace quorvel::report {

// Views of the final finding list, in list order.
std::vector<const core::Finding*> collect_shown_findings(std::span<const core::Finding> findings);
std::vector<const core::Finding*> collect_error_findings(std::span<const core::Finding> findings);
std::vector<const core::Finding*> collect_warning_findings(std::span<const core::Finding> findings);

}  // namespace quorvel::report

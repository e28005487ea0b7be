// The final order of findings and the exit status that follows from them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/finding.h"

namespace quorvel::pipeline {

uint64_t finding_rank(const core::Finding& f);

// A strict weak ordering: rank; then, within the converge passes, thicker first (a NaN
// thickness after every number); then name; then the first member's file, line, column.
bool finding_order_less(const core::Finding& a, const core::Finding& b);

// Stable sort by finding_order_less; the timed stage "sort-find".
void sort_findings(std::vector<core::Finding>& findings);

// 1 when any finding is ERROR, else 0.
int exit_status_for(const std::vector<core::Finding>& findings);

void keep_errors_only(std::vector<core::Finding>& findings);

}  // namespace quorvel::pipeline

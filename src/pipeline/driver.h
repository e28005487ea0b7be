// The pipeline driver: kind filter, definition order, the passes, and the severity gates.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "kelvane/engine.h"
#include "pipeline/settings.h"

namespace quorvel::pipeline {

using PassFn =
    std::function<std::vector<core::Finding>(std::span<const core::Def>, const Settings&)>;
// Pass 1 alone gets the run's similarity engine.
using NamePassFn = std::function<std::vector<core::Finding>(
    std::span<const core::Def>, const Settings&, const kelvane::Engine&)>;

// The passes in their fixed order; an empty entry is a pass not built into this binary.
struct PassTable {
  NamePassFn name;
  PassFn cross_name;
  PassFn type3;
  PassFn pattern;
  PassFn converge;
};

// The passes this build has.
const PassTable& default_pass_table();

// The same passes for a run that ends once its report is written: the tables the converge pass
// builds are kept until the process exits rather than freed as the pass returns.
const PassTable& final_run_pass_table();

void retain_requested_kinds(std::vector<core::Def>& defs, const std::vector<std::string>& kinds);

// Stable: by file text, line, column.
void sort_definitions(std::vector<core::Def>& defs);

void drop_thin_patterns(std::vector<core::Finding>& findings, const Settings& settings);

void apply_severity_gates(std::vector<core::Finding>& findings, const Settings& settings);

// Works on `defs` in place (sorted, filtered by kind) and leaves them with the caller, which
// decides when to free them. Before the advisory passes, the canonical texts and lines that
// only earlier passes read are given back.
std::vector<core::Finding> run_pipeline(std::vector<core::Def>&& defs, const Settings& settings,
                                        const PassTable& passes = default_pass_table());

}  // namespace quorvel::pipeline

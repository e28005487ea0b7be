// The diagnostic run modes switched by QVL_SNAPSHOT, QVL_BENCH, QVL_DUMP_T3 and QVL_DUMP: dumps
// of the intermediate data, benches of single stages, and the snapshot bench that replaces the
// scan. They act at three points of the main flow; each point either lets the run go on or
// ends it with an exit status.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "core/gpu_mode.h"
#include "pipeline/cli.h"
#include "pipeline/discovery.h"
#include "pipeline/driver.h"
#include "pipeline/settings.h"
#include "report/snapshot.h"

namespace quorvel::pipeline {

// Empty: the run goes on. Otherwise the run ends with this status: 0 after a mode that ends the
// run, 101 when a snapshot file could not be written or read (the message is already printed).
using RunModeExit = std::optional<int>;

// The value of an environment variable that counts as set: it exists and is valid UTF-8 (the
// empty value included).
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

// One run of the Type-3 group finder on statement lines and names, with theta and gpu mode; the
// groups are dropped.
using Type3GroupsFn =
    std::function<void(const std::vector<std::vector<std::string>>& lines,
                       const std::vector<std::string>& names, double theta, core::GpuMode gpu)>;

// What the main flow holds at the three points, and how to reach the stages the benches time.
struct RunModeContext {
  const Cli& cli;
  const Settings& settings;
  const FrontendList& frontends;
  const PassTable& passes;
  Type3GroupsFn find_type3_groups;  // the "type3" snapshot bench; empty: not available
  EnvLookup env = process_env;
  std::FILE* err = stderr;  // dump, bench and failure lines
};

// Before the scan: with QVL_SNAPSHOT and QVL_BENCH both set, the snapshot bench replaces the run.
RunModeExit run_modes_before_scan(const RunModeContext& ctx);

// After the scan: QVL_DUMP_T3 (writes type3.json, ends the run), QVL_DUMP (writes defs.json and
// type3.json), QVL_BENCH (a scan or pass bench on the scanned definitions, ends the run).
RunModeExit run_modes_after_scan(const RunModeContext& ctx, std::span<const core::Def> defs);

// After the final sort: QVL_DUMP writes findings.json.
RunModeExit run_modes_after_sort(const RunModeContext& ctx,
                                 std::span<const core::Finding> findings);

// The Type-3 pass's selection over the whole scan output, in scan order: function-like
// definitions with an analysis of more than two statement lines.
report::Type3Input collect_type3_dump_input(std::span<const core::Def> defs);

}  // namespace quorvel::pipeline

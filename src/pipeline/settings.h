// The pipeline's settings: built once from the command line and the `set` directives, then only
// read by the scan, the driver and the benches.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/gpu_mode.h"
#include "pipeline/cli.h"

namespace quorvel::pipeline {

using core::GpuMode;

struct Settings {
  std::optional<uint64_t> max_name_group;         // absent: no cap
  std::vector<std::string> paths;                 // PATHS, in command-line order
  std::optional<std::vector<std::string>> kinds;  // checked kind ids; absent: the default set
  double threshold = 0.5;
  double error_threshold = 0.85;
  double type3_theta = 0.7;
  double pattern_theta = 0.85;
  uint64_t pattern_support = 3;
  double pattern_min_thickness = 0.0;  // only a `set` key changes it; 0 is off
  uint64_t converge_top = 50;
  uint64_t converge_cap = 60;  // only a `set` key changes it; never below 2
  uint64_t min_size = 2;
  double error_thickness = 0.0;
  double warning_thickness = 0.0;
  double escalate_thickness = 0.0;
  bool patternology = false;
  bool converge = false;
  bool no_cross_name = false;
  bool no_type3 = false;
  GpuMode gpu = GpuMode::Off;  // only a `set` key changes it
};

// One `set` directive: the key is its name pattern text, the value its note (empty when none).
struct SettingsPair {
  std::string key;
  std::string value;
};

// A value that a settings key refuses: the message ("quorvel: settings:..."), one line without
// its newline, and the exit code of the run.
struct SettingsError {
  std::string message;
  int exit_code = 2;
};

// What applying the pairs reports. `warnings` ("quorvel: ignoring unknown settings key ...",
// one line each, without newline) come from the pairs before the first bad one and are printed
// in order, before `error` when there is one.
struct SettingsOutcome {
  std::vector<std::string> warnings;
  std::optional<SettingsError> error;
};

// A copy of the PATHS values, in their order.
std::vector<std::string> clone_paths(const Cli& cli);

// The record made from the options, with the defaults of the three fields no option sets.
// `kinds` is copied as given: the caller has checked every name against the kind table.
Settings settings_from_cli(const Cli& cli);

// Applies the pairs in order, each overwriting its field; stops at the first bad value, leaving
// the fields of the pairs before it applied.
SettingsOutcome apply_settings_pairs(Settings& settings, std::span<const SettingsPair> pairs);

struct SettingsBuild {
  Settings settings;  // complete only when `outcome.error` is absent
  SettingsOutcome outcome;
};

// `settings_from_cli` followed by `apply_settings_pairs`.
SettingsBuild build_settings(const Cli& cli, std::span<const SettingsPair> pairs);

}  // namespace quorvel::pipeline

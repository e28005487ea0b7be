// The snapshot files defs.json, findings.json and type3.json: writing them into a directory and
// loading them back. Nothing here prints; failures come back as one line of text for the caller,
// which names the step.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/def.h"
#include "core/finding.h"
#include "report/snapshot.h"

namespace quorvel::report {

inline constexpr std::string_view DEFS_FILE = "defs.json";
inline constexpr std::string_view FINDINGS_FILE = "findings.json";
inline constexpr std::string_view TYPE3_FILE = "type3.json";

// Each writer creates the directory with its missing parents (an empty path is the working
// directory), replaces the file and writes compact JSON through an 8 KiB buffer. The result is
// the I/O error, if any; the file may then be left partly written.
std::optional<std::string> dump_defs_json(const std::filesystem::path& dir,
                                          std::span<const core::Def> defs);
std::optional<std::string> dump_findings_json(const std::filesystem::path& dir,
                                              std::span<const core::Finding> findings);
std::optional<std::string> dump_type3_json(const std::filesystem::path& dir,
                                           const Type3Input& input);

// Loaded records point into `arena` (kinds, language codes, pass labels): keep it with them.
struct LoadedDefs {
  std::vector<core::Def> defs;
  std::unique_ptr<SnapshotArena> arena;
};
struct LoadedFindings {
  std::vector<core::Finding> findings;
  std::unique_ptr<SnapshotArena> arena;
};

// The error is the operating system's message for a file that cannot be opened or read, or the
// reader's message with its line and column.
std::variant<LoadedDefs, std::string> load_defs_json(const std::filesystem::path& dir);
std::variant<LoadedFindings, std::string> load_findings_json(const std::filesystem::path& dir);
std::variant<Type3Input, std::string> load_type3_json(const std::filesystem::path& dir);

}  // namespace quorvel::report

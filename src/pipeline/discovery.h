// Discovery: PATHS walked into one sorted, de-duplicated file list per front end.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/frontend.h"

namespace quorvel::pipeline {

using FrontendList = std::vector<const core::Frontend*>;

// One list per front end, in the order of `frontends`; each sorted by path text (then by the
// file-system path, so two names that differ only in invalid bytes both stay).
std::vector<std::vector<core::SourceFile>> discover_files(std::span<const std::string> paths,
                                                          const FrontendList& frontends);

// The first PATHS value that does not name a readable file or directory, as the message
// "quorvel: {path}: {reason}"; nothing when all of them do. A FIFO, device or socket named
// here is refused: it is never opened, so no run waits on one.
std::optional<std::string> check_path_arguments(std::span<const std::string> paths);

// Candidates below a directory (not the directory itself), in listing order; directories after
// what they hold.
std::vector<std::string> walk_directory(const std::string& dir);

bool is_skipped_dir_name(std::string_view name);

// The extension of the last path component, if it has one.
std::optional<std::string_view> path_extension(std::string_view path);

std::optional<std::pair<size_t, core::SourceFile>> assign_frontends(const std::string& path,
                                                                    const FrontendList& frontends);

}  // namespace quorvel::pipeline

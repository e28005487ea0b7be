#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel::report {

// File text (a member's `file`, compared by exact bytes) -> shown path. Keys are
// views of the findings' own texts, so a map lives no longer than those findings.
using DisplayPathMap = std::unordered_map<std::string_view, std::string>;

// The repository root in the form every comparison uses: the canonical path of
// the --repo-root text, or that text unchanged when it cannot be made canonical.
std::string prepare_root(std::string_view repo_root_text);

// One entry per input text. `files` must be sorted by bytes and free of
// duplicates; `root` is already prepared. Directories are canonicalized once
// each, files in parallel. Never fails: file-system trouble falls back to
// showing the text as given.
DisplayPathMap build_display_paths(std::span<const std::string_view> files, std::string_view root);

// The five steps every report takes: prepare the root, gather the member files
// of the findings given by `member_files` (already flattened, in order), sort,
// de-duplicate, build.
DisplayPathMap build_display_paths_for(std::vector<std::string_view> member_files,
                                       std::string_view repo_root_text);

// The shown path of one path with a prepared root, without a directory map.
std::string repo_relative_path(std::string_view path, std::string_view root);

// repo_relative_path with the raw --repo-root text, prepared at every call.
std::string display_path(std::string_view path, std::string_view repo_root_text);

// The value stored for `file`. A miss breaks the map's construction invariant
// and stops the program.
const std::string& lookup_shown_path(const DisplayPathMap& map, std::string_view file);

}  // namespace quorvel::report

// Subjects of the converge pass: every module path a definition reaches, and each of its dotted
// prefixes, with the number of taking-part definitions that reach it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "passes/converge/stream_classes.h"

namespace quorvel::passes::converge {

struct ReachGroup {
  std::vector<uint32_t> members;   // key positions, ascending
  std::vector<uint32_t> subjects;  // subject ids, ascending, no repeats
};

struct DefEntry {
  uint32_t def_index = 0;
  uint32_t class_id = 0;
  uint32_t group = 0;
};

struct Subjects {
  std::vector<ReachGroup> groups;  // ordered by first member
  std::vector<uint32_t> group_of_key;
  std::vector<std::string> texts;  // by subject id, in order of first appearance
  std::vector<DefEntry> entries;   // per key position
  std::vector<uint64_t> audience;  // per subject id
};

// The path, then the text before its last "." repeatedly; never the empty string.
template <class F>
void for_each_module_prefix(std::string_view path, F&& f) {
  while (!path.empty()) {
    f(path);
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return;
    path = path.substr(0, dot);
  }
}
std::vector<std::string_view> module_path_prefixes(std::string_view path);

uint64_t hash_reach_set(const core::Def& def);

Subjects build_subjects(std::span<const core::Def> defs, const StreamClasses& sc);

}  // namespace quorvel::passes::converge

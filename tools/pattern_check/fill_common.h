// What the pattern_fill tools share: reading templates back from canonical texts, filling a
// template's holes from one member's tree, and reading a QVL_DUMP definitions snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "passes/pattern/template_tree.h"
#include "report/snapshot_reader.h"

namespace quorvel::tools::pattern_fill {

using passes::pattern::TemplateNode;

TemplateNode read_tree(std::string_view text);

size_t count_holes(const TemplateNode& v);

// How a template node's children pair with the member's. InPlace: each child in its place (the
// positional Python dumps), the member's further children kept as they are. Aligned: as the
// items of a list, a hole standing for a run of them (Rust and TypeScript nodes, whose child
// counts vary with arguments, fields and arms, and generalise with a trailing hole).
enum class Children { InPlace, Aligned };

// Whether the member's tree `m` is an instance of the template `t`; `filled` is then the member's
// tree with the template's fixed parts. A list item hole stands for any run of the member's items
// (a gap of the alignment) or, where the lists were paired by position, for one item: one item
// is tried first, then none, then longer runs.
bool match(const TemplateNode& t, const TemplateNode& m, TemplateNode& filled, Children children);

// A finding's template rebuilt from its members' texts: a whole-function family's by
// anti-unifying the members in order, a sub-block's from its signature read back through
// `with_holes` (which turns the signature's "?" into holes). nullopt where the render budget cut
// the signature short ("…"): it cannot be read back.
std::optional<TemplateNode> rebuild_template(const nlohmann::json& pattern,
                                             const std::vector<std::string_view>& member_texts,
                                             TemplateNode (*with_holes)(TemplateNode));

// The first run of a member's body statements that a sub-block's statements template matches.
struct Window {
  size_t start = 0;
  TemplateNode filled;  // the run, as a list, with the template's fixed parts
};
std::optional<Window> match_window(const TemplateNode& statements,
                                   const std::vector<TemplateNode>& body, Children children);

// The definitions of a QVL_DUMP defs.json; nullopt (the reason on stderr) when it cannot be read.
std::optional<std::vector<report::DefSnap>> read_defs(const char* path);

// Where a definition stands: its file (as the snapshot names it) and its 1-based line.
using Place = std::pair<std::string, uint64_t>;

// The opening fields of a finding's output line: index, name, granularity and template.
nlohmann::json finding_line(const nlohmann::json& group, size_t index);

// The places of a finding's members, in the report's order (files under `root`, which ends
// with "/").
std::vector<Place> finding_members(const nlohmann::json& group, const std::string& root);

// The first definition at each member's place, or fewer entries than members where one is missing.
template <class Entry>
std::vector<const Entry*> entries_at(const std::map<Place, std::vector<Entry>>& by_place,
                                     const std::vector<Place>& members) {
  std::vector<const Entry*> entries;
  for (const Place& key : members) {
    auto it = by_place.find(key);
    if (it == by_place.end() || it->second.empty()) break;
    entries.push_back(&it->second.front());
  }
  return entries;
}

}  // namespace quorvel::tools::pattern_fill

// The uses lens: describes a top-level definition by how the rest of the code base uses it.
// Every statement that mentions a definition's name is rendered with that name abstracted, and
// tagged with the kind of place it stands in and the method calls of its block.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/def.h"
#include "core/lens.h"
#include "core/naming.h"
#include "py_canon/ast.h"

namespace py_canon {

// One distinct file content and the number of files holding exactly that text.
struct PyContent {
  std::string_view text;
  uint64_t copies = 1;
};

// One use of one known name in one statement.
struct PyUseSite {
  std::string name;
  std::string rendering;  // before the markers are numbered
  // Attribute-call markers of the block, sorted, distinct: one list per block, which all the
  // sites of the block share.
  std::shared_ptr<const std::vector<std::string>> cooc;
  std::string_view context;  // "try", "loop", "guard" or "plain"
  uint64_t copies = 0;
  // While the rendering is put off: the statement's number in walk order; else UINT32_MAX.
  uint32_t statement = UINT32_MAX;
  size_t content = 0;  // the content the site was found in, once grouped
};

using PyKnownNames = std::unordered_set<std::string_view>;
using PyMarkerMap = std::unordered_map<std::string, uint32_t>;

// Items ("use:", "usectx:", "cooc:") by definition name, for the groups of uses that are
// neither too rare nor too common and that are used in more than one way.
quorvel::core::LensExtras collect_py_use_facts(std::span<const PyContent> contents,
                                               std::span<const quorvel::core::Def> defs);

// The sites of one content (copies not yet set); none when the text does not parse.
std::vector<PyUseSite> extract_py_use_sites(std::string_view text, const PyKnownNames& known);

// ".attr" of every call through an attribute in the statements' own expressions, sorted,
// distinct; nested blocks are not entered.
std::vector<std::string> collect_py_statement_names(const Seq<Stmt*>& statements);

// Whether the group's total copies lie within [2, 300].
bool filter_py_use_group(std::span<const PyUseSite> group);

// The items of a kept group, or none when fewer than `min_distinct` numbered renderings differ.
std::optional<std::vector<std::string>> py_use_group_facts(std::vector<PyUseSite> group,
                                                           size_t min_distinct);

// Replaces every "#name#" marker by "_a<N>", numbering names through `markers`.
std::string number_py_use_placeholders(std::string_view text, PyMarkerMap& markers);

}  // namespace py_canon

// The kinds of definition the tool reports on, and the fixed table of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::core {

// A static kind descriptor. Two kinds are the same kind exactly when their ids are equal.
struct KindSpec {
  std::string_view id;           // kebab-case plural: what --kinds and directives name
  std::string_view label;        // upper-case singular, printed after "DUPLICATE "
  std::string_view noun_plural;  // section titles of the human report
  uint16_t section;              // base rank in the finding order
  bool body;                     // compared by its canonical body text
  bool fn_like;                  // may carry an Analysis and a statement stream
};

inline constexpr KindSpec KIND_SPECS[] = {
    {"functions", "FUNCTION", "functions", 1, true, true},
    {"methods", "METHOD", "methods", 4, true, true},
    {"classes", "CLASS", "classes", 7, true, false},
    {"interfaces", "INTERFACE", "interfaces", 8, true, false},
    {"type-aliases", "TYPE_ALIAS", "type aliases", 9, false, false},
    {"constants", "CONSTANT", "constants", 0, false, false},
    {"lenses", "LENSES", "lens consensus", 20, true, true},
};

inline constexpr const KindSpec& KIND_FUNCTIONS = KIND_SPECS[0];
inline constexpr const KindSpec& KIND_METHODS = KIND_SPECS[1];
inline constexpr const KindSpec& KIND_CLASSES = KIND_SPECS[2];
inline constexpr const KindSpec& KIND_INTERFACES = KIND_SPECS[3];
inline constexpr const KindSpec& KIND_TYPE_ALIASES = KIND_SPECS[4];
inline constexpr const KindSpec& KIND_CONSTANTS = KIND_SPECS[5];
inline constexpr const KindSpec& KIND_LENSES = KIND_SPECS[6];

// The record whose id equals `id` byte for byte; no trimming, no case folding.
const KindSpec* lookup_kind(std::string_view id);

// True when the list is present and holds `name` exactly. An absent list never contains a name.
bool kinds_contain(const std::optional<std::vector<std::string>>& requested, std::string_view name);

// The kind ids in the order the "unknown kind" message lists them.
std::span<const std::string_view> known_kind_ids();

}  // namespace quorvel::core

// `set` directives as (key, value) pairs for the settings.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "glimra/parse.h"

namespace quorvel::directives {

struct SettingsPair {
  std::string key;
  std::string value;

  friend bool operator==(const SettingsPair&, const SettingsPair&) = default;
};

// One pair per `set` directive, in order: its name pattern text and its note
// (empty when absent). Kind filter and path are not looked at.
std::vector<SettingsPair> settings_pairs_from_directives(
    std::span<const glimra::Directive> directives);

}  // namespace quorvel::directives

/*
 * Pulls the key and value of each set directive out of a parsed directive list; directives with
 * any other action are skipped.
 */
#include "directives/settings.h"

namespace quorvel::directives {

std::vector<SettingsPair> settings_pairs_from_directives(
    std::span<const glimra::Directive> directives) {
  std::vector<SettingsPair> pairs;
  for (const glimra::Directive& d : directives) {
    if (d.action != glimra::DirectiveAction::Set) continue;
    pairs.push_back({d.name.source, d.note.value_or(std::string{})});
  }
  return pairs;
}

}  // namespace quorvel::directives

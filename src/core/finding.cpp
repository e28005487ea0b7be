/*
 * Helpers that fill findings from definitions: the severity label, a member's position, and the
 * kind a finding reports for mixed members.
 */
#include "core/finding.h"

#include <cassert>

namespace quorvel::core {

std::string_view severity_text(Severity s) {
  switch (s) {
    case Severity::Error: return "ERROR";
    case Severity::Warning: return "WARNING";
    case Severity::Info: return "INFO";
  }
  return "INFO";
}

Member build_member(std::span<const Def> defs, size_t index) {
  assert(index < defs.size());
  const Def& d = defs[index];
  return Member{*d.file, d.line + 1, d.col};
}

const KindSpec* pick_representative_kind(std::span<const Def> defs,
                                         std::span<const size_t> members) {
  assert(!members.empty());
  bool all_methods = true;
  for (size_t m : members) {
    if (defs[m].kind->id != "methods") {
      all_methods = false;
      break;
    }
  }
  // E.g. kinds methods, functions, methods give the functions kind; three methods give the first
  // member's.
  if (all_methods) return defs[members.front()].kind;
  for (size_t m : members) {
    if (defs[m].kind->id == "functions") return defs[m].kind;
  }
  return defs[members.front()].kind;
}

}  // namespace quorvel::core

// Small findings for the directive tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/finding.h"
#include "core/kind.h"

namespace quorvel::directives::testing {

inline core::Finding make_finding(std::string name, std::initializer_list<std::string> files,
                                  core::Severity severity = core::Severity::Warning,
                                  const core::KindSpec& kind = core::KIND_FUNCTIONS,
                                  std::string_view pass = core::PASS_NAME, double thickness = 0.5) {
  core::Finding f;
  f.name = std::move(name);
  uint64_t line = 1;
  for (const std::string& file : files) f.members.push_back({file, line++, 0});
  f.severity = severity;
  f.kind = &kind;
  f.pass = pass;
  f.thickness = thickness;
  return f;
}

}  // namespace quorvel::directives::testing

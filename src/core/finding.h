// Findings: the groups of definitions the passes report, with their members and severities.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/kind.h"

namespace quorvel::core {

// Lower ordinal, more severe.
enum class Severity : uint8_t { Error = 0, Warning = 1, Info = 2 };

std::string_view severity_text(Severity s);  // "ERROR", "WARNING", "INFO"

// Pass labels: compared as texts by the finding order and the reports.
inline constexpr std::string_view PASS_NAME = "name";
inline constexpr std::string_view PASS_CROSS_NAME = "cross-name";
inline constexpr std::string_view PASS_TYPE3 = "type-3";
inline constexpr std::string_view PASS_PATTERN = "pattern";
inline constexpr std::string_view PASS_CONVERGE = "converge";
inline constexpr std::string_view PASS_CONVERGE_FAMILY = "converge-family";

// One definition inside a finding: line is 1-based, col 0-based in characters.
struct Member {
  std::string file;
  uint64_t line = 0;
  uint64_t col = 0;
};

struct FacetCount {
  std::string name;
  uint64_t count = 0;
};

// The payload of a helper-candidate finding.
struct PatternInfo {
  std::string template_;  // the proposed helper body
  std::string signature;
  uint64_t params = 0;
  std::string_view granularity;  // "whole-fn" or "sub-block"
  uint64_t support = 0;
  uint64_t loc_saved = 0;
};

struct Finding {
  std::optional<double> min_sim;
  std::string name;
  std::string text_orig;
  std::vector<std::string> notes;
  std::vector<Member> members;
  std::vector<FacetCount> facets;
  std::optional<PatternInfo> pattern;
  std::string_view pass;  // one of the pass labels; static text
  const KindSpec* kind = nullptr;
  uint64_t loc = 0;   // largest member loc
  uint64_t args = 0;  // largest member args
  double thickness = 0.0;
  Severity severity = Severity::Warning;
};

Member build_member(std::span<const Def> defs, size_t index);

// Methods only: methods; else the first function; else the first member's kind.
const KindSpec* pick_representative_kind(std::span<const Def> defs,
                                         std::span<const size_t> members);

}  // namespace quorvel::core

// Glob patterns: brace alternation, `*`, `?`, `[...]` classes and backslash
// escapes, matched byte by byte, case-sensitive, with no special meaning for '/'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimra {

// One byte accepted by a class: a single byte, or every byte from `first` to
// `last` inclusive (none when first > last).
struct ClassItem {
  enum class Kind : uint8_t { Single, Range };
  Kind kind = Kind::Single;
  unsigned char first = 0;
  unsigned char last = 0;

  friend bool operator==(const ClassItem&, const ClassItem&) = default;
};

struct GlobToken {
  enum class Kind : uint8_t { Star, AnyOne, Literal, Class };
  Kind kind = Kind::Literal;
  unsigned char byte = 0;        // Literal
  bool negated = false;          // Class
  std::vector<ClassItem> items;  // Class

  friend bool operator==(const GlobToken&, const GlobToken&) = default;
};

using GlobAlternative = std::vector<GlobToken>;

struct Glob {
  std::string source;                         // the pattern as given, backslashes included
  std::vector<GlobAlternative> alternatives;  // never empty
};

// Brace expansion multiplies alternatives group by group; a pattern that would
// expand to more alternatives, or more bytes in all, is refused instead of
// eating memory.
inline constexpr uint64_t MAX_GLOB_ALTERNATIVES = 4096;
inline constexpr uint64_t MAX_GLOB_EXPANDED_BYTES = uint64_t{1} << 24;

// How many alternatives brace expansion gives for `pattern`, saturating at
// MAX_GLOB_ALTERNATIVES + 1, computed without expanding.
uint64_t glob_alternative_count(std::string_view pattern);

// True when brace expansion of `pattern` stays within both limits above.
bool glob_expansion_fits(std::string_view pattern);

// The brace-free alternatives of `pattern`, in expansion order. Groups do not
// nest: a group ends at the first unescaped '}' after its '{'. The caller keeps
// the expansion within bounds (see glob_expansion_fits).
std::vector<std::string> glob_expand_braces(std::string_view pattern);

GlobAlternative glob_compile_alternative(std::string_view alternative);
std::vector<GlobAlternative> glob_compile_alternatives(
    const std::vector<std::string>& alternatives);

// The compiled glob, or none when its brace expansion does not fit.
std::optional<Glob> glob_new(std::string_view pattern);

// True when `text` matches one alternative in full.
bool glob_is_match(const Glob& glob, std::string_view text);

// `text` with every glob metacharacter (and the backslash) escaped, so the
// result matches exactly `text`.
std::string glob_escape(std::string_view text);

}  // namespace glimra

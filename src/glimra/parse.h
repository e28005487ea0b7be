// The directive language: `ACTION:[<KIND>]NAME[@PATH][=NOTE]`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "glimra/glob.h"

namespace glimra {

enum class DirectiveAction : uint8_t {
  Suppress = 0,
  DeEscalate = 1,
  Escalate = 2,
  Note = 3,
  Set = 4
};

// "suppress", "de-escalate", "escalate", "note", "set".
std::string_view action_name(DirectiveAction action);

struct Directive {
  Glob name;
  std::optional<std::string> kind_filter;  // unescaped; absent = any kind
  std::optional<Glob> path;
  std::optional<std::string> note;  // as written, untrimmed
  DirectiveAction action = DirectiveAction::Note;
};

struct DirectiveParseError {
  enum class Kind : uint8_t {
    NoColon,
    EqualsBeforeColon,
    EmptyAction,
    UnknownAction,  // text: the trimmed action
    EmptyKind,
    EmptyName,
    TooManyAlternatives,  // text: "name" or "path", the pattern that grew too large
  };
  Kind kind = Kind::NoColon;
  std::string text;

  friend bool operator==(const DirectiveParseError&, const DirectiveParseError&) = default;
};

using DirectiveParseResult = std::variant<Directive, DirectiveParseError>;

DirectiveParseResult parse_directive(std::string_view text);

// Removes escaping backslashes; a trailing lone backslash stays.
std::string directive_unescape(std::string_view text);

// Trimmed, ASCII lower-cased, dashes removed, then looked up ("settings" is `set`).
std::optional<DirectiveAction> parse_action_name(std::string_view text);

std::string fmt_directive_parse_error(const DirectiveParseError& error);

// The directive as one normalised line that parses back to the same directive.
std::string directive_to_text(const Directive& directive);

// `text` escaped so that, as a NAME or PATH of a directive, it matches exactly
// `text` and splits nowhere: glob metacharacters, '=' and '@' get a backslash.
std::string directive_escape_pattern(std::string_view text);

}  // namespace glimra

/*
 * Parses a directive line `ACTION:[<KIND>]NAME[@PATH][=NOTE]` into a Directive and writes one back
 * as text. parse_directive splits at the first unescaped ':', then at the first unescaped '='
 * after it for the note, then takes an optional leading `<...>` kind filter, then splits at the
 * first unescaped '@' for the path. The name and path go through glob_new, which can refuse an
 * oversized brace expansion. directive_to_text reverses these steps, and the escape helpers
 * produce text that survives this file's splitting, trimming and unescaping.
 */
#include "glimra/parse.h"

#include <array>
#include <cassert>
#include <utility>

#include "glimra/text.h"

namespace glimra {

namespace {

// Indexed by the numeric value of DirectiveAction, so the order here must follow the enum's values
// 0 to 4.
constexpr std::array<std::string_view, 5> ACTION_NAMES = {"suppress", "de-escalate", "escalate",
                                                          "note", "set"};

DirectiveParseError error(DirectiveParseError::Kind kind, std::string text = {}) {
  return DirectiveParseError{kind, std::move(text)};
}

// The byte length of the UTF-8 character starting at `i` (1 for a stray byte).
size_t char_len(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // A byte below 0xC0 (ASCII or a stray continuation byte) counts as one; for example "é" (C3 A9)
  // gives 2, but a sequence cut off by the end of the text, or one without enough continuation
  // bytes, gives 1.
  size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = 1;
  for (size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

// True when `s` starts with a White_Space character.
bool starts_with_white_space(std::string_view s) {
  // trim_start strips only whole, well-formed White_Space characters, so any shortening means the
  // text starts with one.
  return !s.empty() && trim_start(s).size() != s.size();
}

// True when `s` ends in a backslash that escapes nothing; such a text must not be
// followed directly by a delimiter, which that backslash would swallow.
bool ends_with_lone_backslash(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == '\\') ++n;
  // An odd run of trailing backslashes leaves the last one unpaired: `a\` gives true, `a\\` gives
  // false.
  return n % 2 == 1;
}

// A kind filter written back between angle brackets: escaped so that the
// closing bracket, the note's equals sign, backslashes, a lone star and a
// leading blank survive the parser's splitting, trimming and unescaping.
std::string escape_kind(std::string_view kind) {
  std::string out;
  // Unescaped, a lone "*" would be read back as the any-kind marker, and a leading blank would be
  // trimmed; directive_unescape removes the added backslash again.
  if (kind == "*" || starts_with_white_space(kind)) out.push_back('\\');
  for (const char c : kind) {
    // '>' would close the filter early, and '=' would be found by the note split, which searches
    // the whole text after the colon before the kind is taken out.
    if (c == '\\' || c == '>' || c == '=') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string_view action_name(DirectiveAction action) {
  // No range check: `action` must be one of the five enumerators.
  return ACTION_NAMES[static_cast<size_t>(action)];
}

std::optional<DirectiveAction> parse_action_name(std::string_view text) {
  std::string norm;
  for (const char c : trim(text)) {
    if (c == '-') continue;
    // Dashes are dropped anywhere, so " De-Escalate " and "deescalate" both give DeEscalate.
    norm.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (norm == "suppress") return DirectiveAction::Suppress;
  if (norm == "deescalate") return DirectiveAction::DeEscalate;
  if (norm == "escalate") return DirectiveAction::Escalate;
  if (norm == "note") return DirectiveAction::Note;
  if (norm == "set" || norm == "settings") return DirectiveAction::Set;
  return std::nullopt;
}

std::string directive_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A backslash copies the whole UTF-8 character after it, so an escaped multibyte character
    // stays intact; a trailing backslash has nothing after it and is kept by the else branch.
    if (text[i] == '\\' && i + 1 < text.size()) {
      const size_t len = char_len(text, i + 1);
      out.append(text.substr(i + 1, len));
      i += 1 + len;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

DirectiveParseResult parse_directive(std::string_view text) {
  using K = DirectiveParseError::Kind;
  const size_t colon = find_unescaped(text, ':');
  if (colon == NPOS) return error(K::NoColon);
  // The '=' check runs over the whole text, so `note=x:y` is refused rather than read as action
  // "note=x".
  if (find_unescaped(text, '=') < colon) return error(K::EqualsBeforeColon);
  const std::string_view action_text = trim(text.substr(0, colon));
  if (action_text.empty()) return error(K::EmptyAction);
  const std::optional<DirectiveAction> action = parse_action_name(action_text);
  if (!action) return error(K::UnknownAction, std::string(action_text));

  Directive d;
  d.action = *action;
  const std::string_view rest = text.substr(colon + 1);
  std::string_view pattern;
  // The note is everything after the first unescaped '=', kept untrimmed, so an '=' meant inside
  // the kind, name or path must be escaped.
  if (const size_t eq = find_unescaped(rest, '='); eq != NPOS) {
    d.note = std::string(rest.substr(eq + 1));
    pattern = trim(rest.substr(0, eq));
  } else {
    pattern = trim(rest);
  }

  // A kind filter needs a leading '<' and an unescaped '>' after it; `<ab` without a '>' stays
  // part of the name.
  if (pattern.size() >= 2 && pattern[0] == '<') {
    if (const size_t close = find_unescaped(pattern, '>', 1); close != NPOS) {
      const std::string_view kind = trim(pattern.substr(1, close - 1));
      if (kind.empty()) return error(K::EmptyKind);
      // Only the exact text "*" means any kind; an escaped `\*` unescapes to the literal kind "*".
      if (kind != "*") d.kind_filter = directive_unescape(kind);
      pattern = trim_start(pattern.substr(close + 1));
    }
  }

  std::string_view name = pattern;
  std::optional<std::string_view> path;
  // Only the first unescaped '@' splits, and an empty path still goes to glob_new.
  if (const size_t at = find_unescaped(pattern, '@'); at != NPOS) {
    name = trim(pattern.substr(0, at));
    path = trim(pattern.substr(at + 1));
  }
  if (name.empty()) return error(K::EmptyName);

  // The name compiles first, so when both patterns are too large the error names "name".
  std::optional<Glob> name_glob = glob_new(name);
  if (!name_glob) return error(K::TooManyAlternatives, "name");
  d.name = std::move(*name_glob);
  if (path) {
    std::optional<Glob> path_glob = glob_new(*path);
    if (!path_glob) return error(K::TooManyAlternatives, "path");
    d.path = std::move(*path_glob);
  }
  return d;
}

std::string fmt_directive_parse_error(const DirectiveParseError& e) {
  using K = DirectiveParseError::Kind;
  switch (e.kind) {
    case K::NoColon:
      return "expected `ACTION:\u2026` (no `:` found)";
    case K::EqualsBeforeColon:
      return "`=` appeared before the action `:`";
    case K::EmptyAction:
      return "empty action";
    case K::UnknownAction:
      return "unknown action " + quote_text(e.text);
    case K::EmptyKind:
      return "empty `<>` kind filter";
    case K::EmptyName:
      return "empty name pattern";
    case K::TooManyAlternatives:
      return "brace expansion of the " + e.text + " pattern exceeds " +
             std::to_string(MAX_GLOB_ALTERNATIVES) + " alternatives or " +
             std::to_string(MAX_GLOB_EXPANDED_BYTES) + " bytes";
  }
  // Reached only for a kind outside the enumerators, as the switch has no default.
  return {};
}

std::string directive_to_text(const Directive& d) {
  std::string out(action_name(d.action));
  out += ':';
  std::string pattern = d.name.source;
  if (d.path) {
    // The blank becomes the byte that the backslash escapes, and the parser's trim of the name
    // removes it, which gives back the same name source.
    if (ends_with_lone_backslash(pattern)) pattern += ' ';
    pattern += '@';
    pattern += d.path->source;
  }
  if (d.kind_filter) {
    out += '<';
    out += escape_kind(*d.kind_filter);
    out += '>';
  } else if (pattern.size() >= 2 && pattern[0] == '<' && find_unescaped(pattern, '>', 1) != NPOS) {
    // Without an explicit any-kind marker, this name would be read as a kind.
    out += "<*>";
  }
  out += pattern;
  if (d.note) {
    // As with '@', the blank keeps the backslash from escaping '=' and is trimmed away with the
    // pattern when the line is parsed.
    if (ends_with_lone_backslash(out)) out += ' ';
    out += '=';
    out += *d.note;
  }
  return out;
}

std::string directive_escape_pattern(std::string_view text) {
  std::string out;
  // A leading blank would be trimmed and a leading '<' could open a kind filter, so the first byte
  // is escaped in both cases.
  if (starts_with_white_space(text) || (!text.empty() && text[0] == '<')) out.push_back('\\');
  for (const char c : text) {
    switch (c) {
      case '*':
      case '?':
      case '[':
      case ']':
      case '{':
      case '}':
      // ',' separates brace alternatives; '=' and '@' would split the directive. ':' needs no
      // escape, as only the first unescaped colon splits and it lies before the pattern.
      case ',':
      case '\\':
      case '=':
      case '@':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace glimra

// Where directives come from: inline `--directive` values, directive files
// (`@PATH`) and standard input (`@-`), each directive kept with its origin.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "glimra/parse.h"

namespace quorvel::directives {

struct DirectiveOrigin {
  enum class Kind : uint8_t { Inline, File };
  Kind kind = Kind::Inline;
  std::string path;   // File: the path as given, or "<stdin>"
  uint64_t line = 0;  // File: 1-based

  friend bool operator==(const DirectiveOrigin&, const DirectiveOrigin&) = default;
};

struct SourcedDirective {
  glimra::Directive directive;
  DirectiveOrigin origin;
};

struct DirectiveSourceError {
  enum class Kind : uint8_t { Io, Parse };
  Kind kind = Kind::Io;
  std::string path;                         // Io: the path as given, or "<stdin>"
  std::string io_error;                     // Io: the platform's description of the failure
  DirectiveOrigin origin;                   // Parse
  glimra::DirectiveParseError parse_error;  // Parse
};

using DirectiveLoad = std::variant<std::vector<SourcedDirective>, DirectiveSourceError>;

inline constexpr std::string_view STDIN_PATH = "<stdin>";

// "<inline>", or the path, ':' and the line number.
std::string fmt_directive_origin(const DirectiveOrigin& origin);

// "path: io error" or "origin: parse message".
std::string fmt_directive_source_error(const DirectiveSourceError& error);

// The whole line the main flow prints for a bad source (without the line feed):
// "quorvel: invalid --directive: " and the error text.
std::string invalid_directive_message(const DirectiveSourceError& error);

// The directives of one source text, skipping blank and '#' lines; stops at the
// first bad line. `path` names the source in origins.
DirectiveLoad parse_directive_text(std::string_view text, std::string_view path);

// Directive sources longer than this are refused: a source such as /dev/zero never ends.
inline constexpr size_t MAX_DIRECTIVE_SOURCE_BYTES = size_t{16} << 20;
inline constexpr std::string_view TOO_LONG_SOURCE = "longer than 16 MiB";

// Reads the file, at most MAX_DIRECTIVE_SOURCE_BYTES of it. A FIFO without a writer reads as
// empty rather than waiting for one.
DirectiveLoad read_directive_file(std::string_view path);

// Reads all of `in`, at most MAX_DIRECTIVE_SOURCE_BYTES; a read failure, a longer input or text
// that is not UTF-8 is an Io error.
DirectiveLoad read_directive_stream(std::istream& in);

// One `--directive` value: "@-" reads `stdin_stream`, "@PATH" reads the file,
// anything else is one inline directive, parsed untouched.
DirectiveLoad load_directive_arg(std::string_view value, std::istream& stdin_stream);

// Every value in order, or the error of the first value that fails (later
// values are not read).
DirectiveLoad collect_directive_values(std::span<const std::string> values,
                                       std::istream& stdin_stream);

// One value; on error prints invalid_directive_message to standard error and
// ends the process with status 2.
std::vector<SourcedDirective> parse_directive_arg_or_exit(std::string_view value);

// Every value through parse_directive_arg_or_exit, reading "@-" from std::cin.
std::vector<SourcedDirective> collect_directive_args(std::span<const std::string> values);

std::vector<std::string> format_directive_origins(std::span<const SourcedDirective> directives);

std::vector<glimra::Directive> directives_without_origins(std::vector<SourcedDirective> directives);
inline std::vector<glimra::Directive> strip_directive_origins(
    std::vector<SourcedDirective> directives) {
  return directives_without_origins(std::move(directives));
}

}  // namespace quorvel::directives

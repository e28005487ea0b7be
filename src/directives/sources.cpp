/*
 * Loads directives from command-line values: inline text is parsed as one directive, "@PATH" reads
 * a file through POSIX calls and "@-" reads a stream, both capped at MAX_DIRECTIVE_SOURCE_BYTES
 * and checked as UTF-8 before parse_directive_text splits them into lines. Each directive is
 * paired with an origin, either inline or a path with a 1-based line, and a failure becomes a
 * DirectiveSourceError returned through the DirectiveLoad variant. collect_directive_values stops
 * at the first failing value, while the _or_exit path prints the error and ends the process with
 * status 2.
 */
#include "directives/sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "glimra/text.h"

namespace quorvel::directives {

namespace {

// A UTF-8 byte order mark, dropped from the front of a source so that it never joins the first
// directive.
constexpr std::string_view BOM = "\xEF\xBB\xBF";
// Reported as an Io error rather than a parse error, because the check runs before any line is
// parsed.
constexpr std::string_view NOT_UTF8 = "stream did not contain valid UTF-8";

DirectiveSourceError io_error(std::string_view path, std::string message) {
  DirectiveSourceError e;
  e.kind = DirectiveSourceError::Kind::Io;
  e.path = std::string(path);
  e.io_error = std::move(message);
  return e;
}

DirectiveSourceError parse_error(DirectiveOrigin origin, glimra::DirectiveParseError error) {
  DirectiveSourceError e;
  e.kind = DirectiveSourceError::Kind::Parse;
  e.origin = std::move(origin);
  e.parse_error = std::move(error);
  return e;
}

std::string errno_text(int err) {
  return std::strerror(err);
}

// Why a read failed: the errno of the failing call, or a source longer than the cap.
struct ReadFailure {
  int err = 0;  // 0: the cap was reached
};

std::string failure_text(const ReadFailure& f) {
  return f.err == 0 ? std::string(TOO_LONG_SOURCE) : errno_text(f.err);
}

// The whole file, or why not. Plain POSIX calls so that a directory or an unreadable file fails
// with its own reason. The open never waits: a FIFO without a writer then reads as empty.
std::optional<ReadFailure> read_whole_file(const std::string& path, std::string& out) {
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer. The flag is cleared right
  // after open, so later reads block as usual.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ReadFailure{errno};
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A zero-byte read is end of file, which is also what a FIFO without a writer gives.
    if (n == 0) break;
    if (n < 0) {
      // A read that a signal interrupted is retried rather than reported.
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const int err = errno;
      ::close(fd);
      return ReadFailure{err};
    }
    out.append(buf, static_cast<size_t>(n));
    // The check runs after appending, so a file of exactly 16 MiB is accepted and one byte more
    // fails with err 0.
    if (out.size() > MAX_DIRECTIVE_SOURCE_BYTES) {
      ::close(fd);
      return ReadFailure{0};
    }
  }
  ::close(fd);
  return std::nullopt;
}

DirectiveLoad text_to_directives(std::string text, std::string_view path) {
  // The whole text is validated first, so one bad byte anywhere yields no directives, even from
  // earlier lines that are valid.
  if (!glimra::is_valid_utf8(text)) return io_error(path, std::string(NOT_UTF8));
  return parse_directive_text(text, path);
}

}  // namespace

std::string fmt_directive_origin(const DirectiveOrigin& origin) {
  if (origin.kind == DirectiveOrigin::Kind::Inline) return "<inline>";
  return origin.path + ":" + std::to_string(origin.line);
}

std::string fmt_directive_source_error(const DirectiveSourceError& e) {
  if (e.kind == DirectiveSourceError::Kind::Io) return e.path + ": " + e.io_error;
  return fmt_directive_origin(e.origin) + ": " + glimra::fmt_directive_parse_error(e.parse_error);
}

std::string invalid_directive_message(const DirectiveSourceError& e) {
  return "quorvel: invalid --directive: " + fmt_directive_source_error(e);
}

DirectiveLoad parse_directive_text(std::string_view text, std::string_view path) {
  // Only one mark at the very start is removed.
  if (text.starts_with(BOM)) text.remove_prefix(BOM.size());
  std::vector<SourcedDirective> out;
  uint64_t line_no = 0;
  size_t pos = 0;
  for (;;) {
    const size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
    ++line_no;
    // A CRLF ending loses its '\r' before trimming.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = glimra::trim_end(line);
    // Leading space is trimmed only for the blank and comment test. The parser still gets the line
    // with its leading whitespace and only its trailing space cut.
    const std::string_view content = glimra::trim_start(line);
    if (!content.empty() && content[0] != '#') {
      DirectiveOrigin origin{DirectiveOrigin::Kind::File, std::string(path), line_no};
      glimra::DirectiveParseResult r = glimra::parse_directive(line);
      if (auto* err = std::get_if<glimra::DirectiveParseError>(&r)) {
        // The first bad line ends the whole source, and the directives parsed before it are
        // dropped.
        return parse_error(std::move(origin), std::move(*err));
      }
      out.push_back({std::move(std::get<glimra::Directive>(r)), std::move(origin)});
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

DirectiveLoad read_directive_file(std::string_view path) {
  std::string text;
  if (const std::optional<ReadFailure> failure = read_whole_file(std::string(path), text)) {
    return io_error(path, failure_text(*failure));
  }
  return text_to_directives(std::move(text), path);
}

DirectiveLoad read_directive_stream(std::istream& in) {
  std::string text;
  char buf[1 << 16];
  // A last short read sets failbit but still reports its bytes in gcount, so the loop also goes on
  // while gcount is positive.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    if (text.size() > MAX_DIRECTIVE_SOURCE_BYTES) {
      return io_error(STDIN_PATH, std::string(TOO_LONG_SOURCE));
    }
  }
  // bad() separates a real stream failure from the end-of-file failbit that the final read always
  // sets.
  if (in.bad()) return io_error(STDIN_PATH, "failed to read standard input");
  return text_to_directives(std::move(text), STDIN_PATH);
}

DirectiveLoad load_directive_arg(std::string_view value, std::istream& stdin_stream) {
  // Tested before the '@' prefix, so "@-" never opens a file named "-".
  if (value == "@-") return read_directive_stream(stdin_stream);
  if (value.starts_with('@')) return read_directive_file(value.substr(1));
  glimra::DirectiveParseResult r = glimra::parse_directive(value);
  if (auto* err = std::get_if<glimra::DirectiveParseError>(&r)) {
    return parse_error(DirectiveOrigin{}, std::move(*err));
  }
  std::vector<SourcedDirective> out;
  out.push_back({std::move(std::get<glimra::Directive>(r)), DirectiveOrigin{}});
  return out;
}

DirectiveLoad collect_directive_values(std::span<const std::string> values,
                                       std::istream& stdin_stream) {
  std::vector<SourcedDirective> all;
  for (const std::string& value : values) {
    DirectiveLoad one = load_directive_arg(value, stdin_stream);
    // Directives already gathered from earlier values are dropped along with the error.
    if (auto* err = std::get_if<DirectiveSourceError>(&one)) return std::move(*err);
    for (SourcedDirective& d : std::get<std::vector<SourcedDirective>>(one)) {
      all.push_back(std::move(d));
    }
  }
  return all;
}

std::vector<SourcedDirective> parse_directive_arg_or_exit(std::string_view value) {
  DirectiveLoad one = load_directive_arg(value, std::cin);
  if (auto* err = std::get_if<DirectiveSourceError>(&one)) {
    std::fprintf(stderr, "%s\n", invalid_directive_message(*err).c_str());
    std::fflush(stderr);
    std::exit(2);
  }
  return std::move(std::get<std::vector<SourcedDirective>>(one));
}

std::vector<SourcedDirective> collect_directive_args(std::span<const std::string> values) {
  std::vector<SourcedDirective> all;
  for (const std::string& value : values) {
    for (SourcedDirective& d : parse_directive_arg_or_exit(value)) all.push_back(std::move(d));
  }
  return all;
}

// Index-aligned with the input, as is the list directives_without_origins returns for the same
// directives.
std::vector<std::string> format_directive_origins(std::span<const SourcedDirective> directives) {
  std::vector<std::string> out;
  out.reserve(directives.size());
  for (const SourcedDirective& d : directives) out.push_back(fmt_directive_origin(d.origin));
  return out;
}

std::vector<glimra::Directive> directives_without_origins(
    std::vector<SourcedDirective> directives) {
  std::vector<glimra::Directive> out;
  out.reserve(directives.size());
  for (SourcedDirective& d : directives) out.push_back(std::move(d.directive));
  return out;
}

}  // namespace quorvel::directives

/*
 * Writes a report to a stdio stream and turns any failure into one message. errno is cleared
 * first, so the system reason is appended only when one of these calls set it.
 */
#include "report/output.h"

#include <cerrno>
#include <cstring>

namespace quorvel::report {

std::optional<std::string> write_report_text(std::FILE* stream, std::string_view text) {
  errno = 0;
  const size_t written = text.empty() ? 0 : std::fwrite(text.data(), 1, text.size(), stream);
  const bool flushed = std::fflush(stream) == 0;
  if (written == text.size() && flushed && !std::ferror(stream)) return std::nullopt;
  const int err = errno;
  std::string message = "quorvel: cannot write the report";
  if (err != 0) {
    message += ": ";
    message += std::strerror(err);
  }
  return message;
}

}  // namespace quorvel::report

#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::report {

// Writes the whole text to `stream` and flushes it. A report must never be lost
// silently: on a short write or a failed flush this returns the user message
// ("quorvel: cannot write the report: ...") for the main flow to print on
// standard error before it exits with a failure status.
std::optional<std::string> write_report_text(std::FILE* stream, std::string_view text);

}  // namespace quorvel::report

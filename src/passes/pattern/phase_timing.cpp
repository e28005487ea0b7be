/*
 * Formats the pattern pass's timing lines, a phase with its milliseconds or a bucket label with
 * its size, and writes each to standard error.
 */
#include "passes/pattern/phase_timing.h"

#include <fmt/format.h>

#include <cstdio>

namespace quorvel::passes::pattern {

std::string format_phase_line(std::string_view phase, double millis) {
  return fmt::format("[timing] {:<12} {:>8.1f} ms\n", phase, millis);
}

std::string format_bucket_line(std::string_view label, uint64_t size) {
  return fmt::format("[timing]   pat:N-{:<9} {:>6}\n", label, size);
}

void write_timing_text(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Flushed at once, so each line shows before the next step runs.
  std::fflush(stderr);
}

}  // namespace quorvel::passes::pattern

/*
 * Formats one stage-timing line and writes it to standard error.
 */
#include "pipeline/timing.h"

#include <fmt/format.h>

#include <cstdio>

namespace quorvel::pipeline {

std::string format_timing_line(std::string_view stage, double millis) {
  // The name is left-aligned in 12 columns and the value right-aligned in 8 with one decimal, so
  // 12.34 ms prints as "    12.3".
  return fmt::format("[timing] {:<12} {:>8.1f} ms\n", stage, millis);
}

void write_timing_line(std::string_view stage, double millis) {
  std::string line = format_timing_line(stage, millis);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace quorvel::pipeline

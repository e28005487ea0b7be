// Timing lines of the pattern pass, in the pipeline's stage format, only when QVL_TIMING exists.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::passes::pattern {

std::string format_phase_line(std::string_view phase, double millis);
std::string format_bucket_line(std::string_view label, uint64_t size);

void write_timing_text(const std::string& line);

inline bool timing_enabled() {
  return std::getenv("QVL_TIMING") != nullptr;
}

// Runs `work`, then writes its phase line; the variable is looked up before the step starts.
template <typename Work>
auto timed_phase(std::string_view phase, Work&& work) {
  if (!timing_enabled()) return std::forward<Work>(work)();
  const auto start = std::chrono::steady_clock::now();
  auto result = std::forward<Work>(work)();
  const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
  if (timing_enabled()) write_timing_text(format_phase_line(phase, ms.count()));
  return result;
}

// Consecutive steps of one stretch of code: each `lap` writes the time since the last one.
class PhaseLaps {
 public:
  void lap(std::string_view phase) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double, std::milli> ms = now - start_;
    write_timing_text(format_phase_line(phase, ms.count()));
    start_ = now;
  }

 private:
  bool enabled_ = timing_enabled();
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace quorvel::passes::pattern

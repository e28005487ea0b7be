// Stage timing: one "[timing] " line per stage on standard error, only when QVL_TIMING exists.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quorvel::pipeline {

// "[timing] {:<12} {:>8.1} ms\n"
std::string format_timing_line(std::string_view stage, double millis);

void write_timing_line(std::string_view stage, double millis);

// Runs `work` and returns its value; looks QVL_TIMING up afresh each time, so the clock is read
// only when the line will be written.
template <typename Work>
decltype(auto) timed_stage(std::string_view stage, Work&& work) {
  if (std::getenv("QVL_TIMING") == nullptr) return std::forward<Work>(work)();
  auto start = std::chrono::steady_clock::now();
  auto finish = [&] {
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    write_timing_line(stage, ms.count());
  };
  if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
    std::forward<Work>(work)();
    finish();
  } else {
    auto result = std::forward<Work>(work)();
    finish();
    return result;
  }
}

}  // namespace quorvel::pipeline

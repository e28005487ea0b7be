// Micro-benchmarks of single stages (QVL_BENCH): iteration counts, timing, the result line, and
// the pass bench that runs one pass of the pipeline over a fixed set of definitions.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "pipeline/driver.h"
#include "pipeline/settings.h"

namespace quorvel::pipeline {

// The count after the first ":" of a QVL_BENCH value: an optional "+" then decimal digits within 64
// bits; anything else, or no ":", gives `fallback`. A count of 0 runs once.
uint64_t bench_iterations(std::string_view bench_value, uint64_t fallback);

// The value up to its first ":".
std::string_view bench_phase(std::string_view bench_value);

struct BenchSummary {
  double min_ms = 0.0;
  double median_ms = 0.0;  // element n/2 of the sorted samples: the upper middle for even n
};

// `samples` must not be empty.
BenchSummary summarize_samples(std::vector<double> samples);

// "[bench <label>] <count_name>=<count> iters=<n> min=<x.x>ms median=<x.x>ms", line feed included.
std::string format_bench_line(std::string_view label, std::string_view count_name, size_t count,
                              uint64_t iterations, const BenchSummary& summary);

// Runs `work` `iterations` times, each timed on a monotonic clock, in milliseconds.
template <typename Work>
std::vector<double> time_iterations(uint64_t iterations, Work&& work) {
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(std::min<uint64_t>(iterations, 1u << 20)));
  for (uint64_t i = 0; i < iterations; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    samples.push_back(ms.count());
  }
  return samples;
}

// Runs the pass named by the value's phase ("pass1", "pass2", "type3", "converge") over copies of
// the definitions of the requested kinds, sorted as the driver sorts them, and prints one result
// line on `err`. An unknown phase prints the list of phases instead.
void bench_passes(std::string_view bench_value, std::span<const core::Def> defs, const Settings& settings,
                  const PassTable& passes, std::FILE* err);

}  // namespace quorvel::pipeline

/*
 * Times one pass over the scanned definitions and reports the minimum and median wall time.
 * bench_passes splits the bench value "phase:count" with bench_phase and bench_iterations, looks
 * the phase up in the PassTable, and prepares the input the way the driver does (kind filter, then
 * sort). It then runs the pass the requested number of times under time_iterations.
 * summarize_samples and format_bench_line turn the samples into one line on `err`. An unknown
 * phase, or a phase whose pass is missing from this build, prints one line and runs nothing.
 */
#include "pipeline/pass_bench.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <optional>

namespace quorvel::pipeline {

// "type3:+12" gives 12; "type3", "type3:" and "type3:1x" give `fallback`; "type3:0" gives 1. The
// overflow test rejects any digit string above UINT64_MAX instead of letting it wrap.
uint64_t bench_iterations(std::string_view bench_value, uint64_t fallback) {
  size_t colon = bench_value.find(':');
  if (colon == std::string_view::npos) return fallback;
  std::string_view count = bench_value.substr(colon + 1);
  if (!count.empty() && count.front() == '+') count.remove_prefix(1);
  if (count.empty()) return fallback;
  uint64_t n = 0;
  for (char c : count) {
    if (c < '0' || c > '9') return fallback;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return fallback;
    n = n * 10 + digit;
  }
  return n == 0 ? 1 : n;
}

// With no colon, find returns npos and substr keeps the whole value, so "pass2" is its own phase.
std::string_view bench_phase(std::string_view bench_value) {
  return bench_value.substr(0, bench_value.find(':'));
}

// Takes the samples by value and sorts that copy. The median is the upper middle for even counts:
// 3,1,4,2 sorts to 1,2,3,4, so min is 1 and median is samples[2], 3. Samples must not be empty.
BenchSummary summarize_samples(std::vector<double> samples) {
  assert(!samples.empty());
  std::sort(samples.begin(), samples.end());
  return {samples.front(), samples[samples.size() / 2]};
}

std::string format_bench_line(std::string_view label, std::string_view count_name, size_t count,
                              uint64_t iterations, const BenchSummary& summary) {
  return fmt::format("[bench {}] {}={} iters={} min={:.1f}ms median={:.1f}ms\n", label, count_name,
                     count, iterations, summary.min_ms, summary.median_ms);
}

void bench_passes(std::string_view bench_value, std::span<const core::Def> defs, const Settings& settings,
                  const PassTable& passes, std::FILE* err) {
  const std::string_view phase = bench_phase(bench_value);
  const uint64_t iterations = bench_iterations(bench_value, 5);

  const bool name_pass = phase == "pass1";
  const PassFn* pass = nullptr;
  if (phase == "pass2") pass = &passes.cross_name;
  if (phase == "type3") pass = &passes.type3;
  if (phase == "converge") pass = &passes.converge;
  if (!name_pass && pass == nullptr) {
    std::fputs(
        fmt::format("[bench] unknown phase '{}' (use pass1|pass2|type3|converge)\n", phase).c_str(),
        err);
    return;
  }
  // An empty std::function marks a pass not built into this binary, so the check must come before
  // calling it.
  if (name_pass ? !passes.name : !*pass) {
    std::fputs(fmt::format("[bench] phase '{}' has no pass in this build\n", phase).c_str(), err);
    return;
  }

  // The driver's preparation: the requested kinds, in (file, line, column) order.
  std::vector<core::Def> input(defs.begin(), defs.end());
  if (settings.kinds) retain_requested_kinds(input, *settings.kinds);
  sort_definitions(input);

  // Pass 1's engine is made once for the whole bench, as the driver makes it: no pool of its own.
  std::optional<kelvane::Engine> engine;
  if (name_pass) engine = kelvane::create_engine({std::nullopt, 0.0, settings.gpu});

  // The findings die inside the timed call: releasing them is part of the measured work.
  std::vector<double> samples = time_iterations(iterations, [&] {
    if (engine) {
      passes.name(input, settings, *engine);
    } else {
      (*pass)(input, settings);
    }
  });
  std::fputs(format_bench_line(phase, "defs", input.size(), iterations,
                               summarize_samples(std::move(samples)))
                 .c_str(),
             err);
}

}  // namespace quorvel::pipeline

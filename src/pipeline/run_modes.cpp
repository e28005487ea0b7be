/*
 * Carries out the diagnostic modes that the main flow checks at three points, reading each switch
 * through ctx.env. Dumps write JSON snapshots into a directory. Benches time one stage with
 * time_iterations, print one line on ctx.err and end the run with 0. A failed dump or load prints
 * its step and ends the run with 101. The snapshot bench reads back files that a QVL_DUMP run
 * wrote, so render, grouping or a pass can be timed without scanning.
 */
#include "pipeline/run_modes.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "pipeline/pass_bench.h"
#include "pipeline/scan.h"
#include "report/finding_lists.h"
#include "report/human_report.h"
#include "report/snapshot_files.h"
#include "core/text.h"

namespace quorvel::pipeline {
namespace {

constexpr int INTERNAL_FAILURE = 101;

void print(const RunModeContext& ctx, const std::string& text) {
  std::fputs(text.c_str(), ctx.err);
  // Flushed at once so each line reaches the stream before the exit status that follows it.
  std::fflush(ctx.err);
}

// An internal failure of a run mode: names the step, ends the run with 101.
int fail(const RunModeContext& ctx, std::string_view step, const std::string& error) {
  print(ctx, fmt::format("quorvel: {}: {}\n", step, error));
  return INTERNAL_FAILURE;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

RunModeExit dump_type3(const RunModeContext& ctx, const std::string& dir,
                       std::span<const core::Def> defs) {
  report::Type3Input input = collect_type3_dump_input(defs);
  if (auto error = report::dump_type3_json(dir, input)) return fail(ctx, "dump type3", *error);
  print(ctx, fmt::format("[dump] type3 → {}/type3.json ({} fns)\n", dir, input.names.size()));
  return std::nullopt;
}

int bench_scan(const RunModeContext& ctx, std::string_view bench_value, size_t defs_found) {
  // Each iteration repeats discovery and the whole scan; QVL_BENCH=scan:10 gives 10 runs, and a
  // plain scan gives 3. The defs count printed is from the scan that already ran.
  uint64_t n = bench_iterations(bench_value, 3);
  std::vector<double> samples = time_iterations(
      n, [&] { discover_and_scan(ctx.settings.paths, ctx.frontends, ctx.cli.kinds); });
  print(ctx,
        format_bench_line("scan", "defs", defs_found, n, summarize_samples(std::move(samples))));
  return 0;
}

int bench_render(const RunModeContext& ctx, const std::string& dir, std::string_view bench_value) {
  auto loaded = report::load_findings_json(dir);
  if (auto* error = std::get_if<std::string>(&loaded)) {
    return fail(ctx, "load findings.json", *error);
  }
  const auto& findings = std::get<report::LoadedFindings>(loaded).findings;
  std::vector<const core::Finding*> shown = report::collect_shown_findings(findings);
  std::vector<std::vector<const core::KindSpec*>> kind_lists;
  // The kind lists are built once, outside the timed loop, so that only render_human_report is
  // timed.
  for (const core::Frontend* fe : ctx.frontends) {
    auto kinds = fe->kinds(ctx.cli.kinds);
    kind_lists.emplace_back(kinds.begin(), kinds.end());
  }
  uint64_t n = bench_iterations(bench_value, 20);
  std::vector<double> samples = time_iterations(n, [&] {
    report::render_human_report(shown, kind_lists, ctx.cli.threshold, ctx.cli.error_threshold,
                                ctx.cli.repo_root);
  });
  print(ctx, format_bench_line("render", "findings", shown.size(), n,
                               summarize_samples(std::move(samples))));
  return 0;
}

int bench_type3_groups(const RunModeContext& ctx, const std::string& dir, std::string_view bench_value) {
  auto loaded = report::load_type3_json(dir);
  if (auto* error = std::get_if<std::string>(&loaded)) {
    return fail(ctx, "load type3.json", *error);
  }
  const auto& input = std::get<report::Type3Input>(loaded);
  if (!ctx.find_type3_groups) {
    print(ctx, "[bench] phase 'type3' has no Type-3 group finder in this build\n");
    return 0;
  }
  uint64_t n = bench_iterations(bench_value, 5);
  std::vector<double> samples = time_iterations(n, [&] {
    // GPU is forced off whatever the settings say.
    ctx.find_type3_groups(input.lines, input.names, ctx.cli.type3_theta, core::GpuMode::Off);
  });
  print(ctx, format_bench_line("type3", "fns", input.names.size(), n,
                               summarize_samples(std::move(samples))));
  return 0;
}

int bench_snapshot(const RunModeContext& ctx, const std::string& dir, const std::string& bench_value) {
  // Dispatch is by prefix: "render" and "type3" read their own snapshot files, so type3 here times
  // the group finder on type3.json, not the Type-3 pass. Anything else goes to bench_passes on
  // defs.json.
  if (starts_with(bench_value, "render")) return bench_render(ctx, dir, bench_value);
  if (starts_with(bench_value, "type3")) return bench_type3_groups(ctx, dir, bench_value);
  auto loaded = report::load_defs_json(dir);
  if (auto* error = std::get_if<std::string>(&loaded)) return fail(ctx, "load defs.json", *error);
  bench_passes(bench_value, std::get<report::LoadedDefs>(loaded).defs, ctx.settings, ctx.passes, ctx.err);
  return 0;
}

bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad = 0;
    // A length of 0 means no acceptable sequence starts here, and it rejects the whole value.
    size_t len = core::utf8_sequence_length(text, i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  // An unset value and one that is not valid UTF-8 are treated alike, so the mode stays off; an
  // empty value still counts as set.
  if (value == nullptr || !valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

report::Type3Input collect_type3_dump_input(std::span<const core::Def> defs) {
  report::Type3Input input;
  for (const core::Def& d : defs) {
    // Lines and names stay parallel: entry k of each comes from the same definition.
    if (!d.kind->fn_like || !d.analysis || d.analysis->type3_lines.size() <= 2) continue;
    input.lines.push_back(d.analysis->type3_lines);
    input.names.push_back(d.name);
  }
  return input;
}

RunModeExit run_modes_before_scan(const RunModeContext& ctx) {
  std::optional<std::string> snapshot = ctx.env("QVL_SNAPSHOT");
  std::optional<std::string> bench = ctx.env("QVL_BENCH");
  // Either variable alone does nothing here; QVL_BENCH alone is handled after the scan.
  if (!snapshot || !bench) return std::nullopt;
  return bench_snapshot(ctx, *snapshot, *bench);
}

RunModeExit run_modes_after_scan(const RunModeContext& ctx, std::span<const core::Def> defs) {
  // QVL_DUMP_T3 is checked first and ends the run with 0 even when QVL_DUMP or QVL_BENCH is also
  // set.
  if (std::optional<std::string> dir = ctx.env("QVL_DUMP_T3")) {
    if (RunModeExit failed = dump_type3(ctx, *dir, defs)) return failed;
    return 0;
  }
  if (std::optional<std::string> dir = ctx.env("QVL_DUMP")) {
    if (auto error = report::dump_defs_json(*dir, defs)) return fail(ctx, "dump defs", *error);
    print(ctx, fmt::format("[dump] defs → {}/defs.json ({} defs)\n", *dir, defs.size()));
    // A successful QVL_DUMP falls through, so the same run can still bench, or go on to write
    // findings.json after the sort.
    if (RunModeExit failed = dump_type3(ctx, *dir, defs)) return failed;
  }
  if (std::optional<std::string> bench = ctx.env("QVL_BENCH")) {
    if (starts_with(*bench, "scan")) return bench_scan(ctx, *bench, defs.size());
    // Every phase other than scan, unknown ones included, goes to bench_passes on the definitions
    // just scanned.
    bench_passes(*bench, defs, ctx.settings, ctx.passes, ctx.err);
    return 0;
  }
  return std::nullopt;
}

RunModeExit run_modes_after_sort(const RunModeContext& ctx,
                                 std::span<const core::Finding> findings) {
  std::optional<std::string> dir = ctx.env("QVL_DUMP");
  if (!dir) return std::nullopt;
  if (auto error = report::dump_findings_json(*dir, findings)) {
    return fail(ctx, "dump findings", *error);
  }
  print(ctx,
        fmt::format("[dump] findings → {}/findings.json ({} findings)\n", *dir, findings.size()));
  return std::nullopt;
}

}  // namespace quorvel::pipeline

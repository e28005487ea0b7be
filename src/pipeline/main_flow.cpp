#include "pipeline/main_flow.h"

#include <fmt/format.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/kind.h"
#include "directives/infer.h"
#include "directives/report_entries.h"
#include "directives/settings.h"
#include "directives/sources.h"
#include "directives/stage.h"
#include "passes/large_groups.h"
#include "passes/type3.h"
#include "pipeline/allocator.h"
#include "pipeline/big_stack.h"
#include "pipeline/cli.h"
#include "pipeline/discovery.h"
#include "pipeline/driver.h"
#include "pipeline/fatal_errors.h"
#include "pipeline/finding_order.h"
#include "pipeline/registry.h"
#include "pipeline/run_modes.h"
#include "pipeline/scan.h"
#include "pipeline/settings.h"
#include "pipeline/timing.h"
#include "report/calibration.h"
#include "report/calibration_text.h"
#include "report/human_report.h"
#include "report/output.h"

namespace quorvel::pipeline {

namespace {

// Name groups this large are reported to the calibration report's inferred directives.
constexpr size_t LARGE_NAME_GROUP_LIMIT = 256;

void print_error_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out;
}

// Writes the report exactly as rendered; a report that cannot be written is a failure, never
// a silent success.
int write_report_or_fail(const std::string& text, int status_if_written) {
  if (auto error = report::write_report_text(stdout, text)) {
    print_error_line(*error);
    return 101;
  }
  return status_if_written;
}

int run_steps(int argc, const char* const* argv);

}  // namespace

int run_main(int argc, const char* const* argv) {
  configure_allocator();
  install_fatal_handlers();
  // Every worker of the process gets a 64 MiB stack, so deep syntax trees never exhaust a
  // thread that happens to have been created before the scan.
  tbb::global_control stack(tbb::global_control::thread_stack_size, BIG_STACK_BYTES);
  // Under an address-space or process limit the run takes the threads it can start (the work's
  // own thread and the workers all have 64 MiB stacks) rather than failing for want of more.
  // The probe asks for one stack more than the run wants: where only the wanted stacks fit,
  // they would fill the room the run's own heap needs (with three processors and room for
  // three stacks, a run on a handful of files ran out of memory).
  const auto wanted = static_cast<std::size_t>(tbb::info::default_concurrency());
  const std::size_t probed = startable_threads(wanted + 1, BIG_STACK_BYTES);
  std::size_t startable = std::min(probed, wanted);
  // When the limit cut the probe short, the probe's stacks filled the room the run's own heap
  // needs: give one stack's worth back to it.
  if (probed <= wanted && startable > 1) --startable;
  if (startable < wanted) {
    // Kept for the life of the process: lifting the limit would start the missing workers.
    static const auto* limit = new tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                                       std::max<std::size_t>(startable, 1));
    (void)limit;
  }
  try {
    // The workers first: under a process limit the thread below is the one to go without, and
    // the work then runs here.
    start_workers(std::max<std::size_t>(startable, 1));
    // The work runs on a thread with the workers' stack size: the pool lets a thread with a
    // smaller stack, such as this one, take almost no work while it waits for a nested step.
    int status = 0;
    run_on_big_stack([&] { status = run_steps(argc, argv); });
    exit_process(status, std::max<std::size_t>(startable, 1));
  } catch (...) {
    print_fatal_message(std::current_exception());
    return FATAL_EXIT_STATUS;
  }
}

namespace {

int run_steps(int argc, const char* const* argv) {
  // 1. Options.
  CliParse parsed = parse_cli(build_cli_command(), argc, argv);
  if (auto* stop = std::get_if<CliStop>(&parsed)) {
    std::FILE* stream = stop->exit_code == 0 ? stdout : stderr;
    std::fwrite(stop->text.data(), 1, stop->text.size(), stream);
    std::fflush(stream);
    return stop->exit_code;
  }
  Cli cli = std::move(std::get<Cli>(parsed));

  // 2. Front ends.
  const FrontendList& registry = frontend_registry();
  FrontendList frontends = registry;
  if (cli.only) {
    std::vector<std::string> known = known_language_codes(registry);
    for (const std::string& code : *cli.only) {
      if (std::find(known.begin(), known.end(), code) == known.end()) {
        print_error_line(fmt::format("quorvel: unknown language code {} for --only (known: {})",
                                     code, join(known)));
        return 2;
      }
    }
    frontends = select_frontends(registry, *cli.only);
  }

  // 3. Kinds.
  if (cli.kinds) {
    for (const std::string& kind : *cli.kinds) {
      if (core::lookup_kind(kind) == nullptr) {
        std::vector<std::string> ids(core::known_kind_ids().begin(), core::known_kind_ids().end());
        print_error_line(
            fmt::format("quorvel: unknown kind {} for --kinds (known: {})", kind, join(ids)));
        return 2;
      }
    }
  }

  // 4. Directives.
  directives::DirectiveLoad loaded = directives::collect_directive_values(cli.directives, std::cin);
  if (auto* error = std::get_if<directives::DirectiveSourceError>(&loaded)) {
    print_error_line(directives::invalid_directive_message(*error));
    return 2;
  }
  auto sourced = std::move(std::get<std::vector<directives::SourcedDirective>>(loaded));
  std::vector<std::string> origins = directives::format_directive_origins(sourced);
  std::vector<glimra::Directive> directive_list =
      directives::directives_without_origins(std::move(sourced));

  // 5. Settings.
  std::vector<SettingsPair> pairs;
  for (auto& p : directives::settings_pairs_from_directives(directive_list)) {
    pairs.push_back({std::move(p.key), std::move(p.value)});
  }
  SettingsBuild built = build_settings(cli, pairs);
  for (const std::string& warning : built.outcome.warnings) print_error_line(warning);
  if (built.outcome.error) {
    print_error_line(built.outcome.error->message);
    return built.outcome.error->exit_code;
  }
  Settings settings = std::move(built.settings);

  // 6. Run modes before the scan: the snapshot bench replaces the run.
  RunModeContext modes{.cli = cli,
                       .settings = settings,
                       .frontends = frontends,
                       .passes = default_pass_table(),
                       .find_type3_groups = [](const std::vector<std::vector<std::string>>& lines,
                                               const std::vector<std::string>& names, double theta,
                                               core::GpuMode gpu) {
                         passes::find_type3_groups(lines, names, theta, gpu);
                       }};
  if (RunModeExit exit = run_modes_before_scan(modes)) return *exit;

  // 7. Scan. A mistyped or unreadable PATHS value ends the run: an empty scan would pass the gate.
  if (std::optional<std::string> bad_path = check_path_arguments(settings.paths)) {
    print_error_line(*bad_path);
    return 2;
  }
  std::vector<core::Def> defs = discover_and_scan(settings.paths, frontends, cli.kinds);

  // 8. Run modes after the scan: dumps, and benches that end the run.
  if (RunModeExit exit = run_modes_after_scan(modes, defs)) return *exit;

  // 9. Large name groups, for the calibration report's inferred directives. The stage runs and
  // is timed on every run, so that the stage timings keep one shape whatever the report.
  std::vector<passes::LargeNameGroup> large_groups = timed_stage("large-groups", [&] {
    return passes::count_large_name_groups(defs, LARGE_NAME_GROUP_LIMIT);
  });

  // 10. Passes and gates.
  std::vector<core::Finding> findings =
      run_pipeline(std::move(defs), settings, final_run_pass_table());
  keep_until_exit(std::move(defs));

  // 11. Directives.
  std::vector<report::DirectiveReportEntry> directive_report = timed_stage("directives", [&] {
    directives::MatchLists matches =
        directives::stage_directives(findings, directive_list, cli.repo_root);
    return directives::build_directive_report(directive_list, origins, std::move(matches));
  });

  // 12, 13. Filter and order.
  if (cli.errors_only) keep_errors_only(findings);
  sort_findings(findings);

  // 14. Run modes after the sort: the findings dump.
  if (RunModeExit exit = run_modes_after_sort(modes, findings)) return *exit;

  // 15, 16. Render.
  if (cli.calibrate) {
    std::string text;
    if (cli.json) {
      text = report::render_calibration_json_report(
          findings, cli.repo_root,
          directives::infer_directives(findings, large_groups, cli.repo_root));
    } else {
      text = report::render_calibration_text_report(findings, cli.repo_root, [&] {
        return directives::infer_directives(findings, large_groups, cli.repo_root);
      });
    }
    return write_report_or_fail(text, 0);
  }
  std::vector<std::vector<const core::KindSpec*>> kind_lists;
  for (const core::Frontend* fe : frontends) {
    auto kinds = fe->kinds(cli.kinds);
    kind_lists.emplace_back(kinds.begin(), kinds.end());
  }
  report::ReportOptions options;
  options.threshold = cli.threshold;
  options.error_threshold = cli.error_threshold;
  options.show_info = cli.show_info;
  options.json = cli.json;
  options.repo_root = cli.repo_root;
  std::string text = timed_stage("render", [&] {
    return report::render_report(findings, std::move(directive_report), options, kind_lists);
  });
  int status = write_report_or_fail(text, exit_status_for(findings));
  keep_until_exit(std::move(findings));
  return status;
}

}  // namespace

}  // namespace quorvel::pipeline

// Definitions per second of the Rust front end on one thread: every .rs file under
// RS_PARSE_CORPUS (default /usr/share/cargo/registry), read once up front, goes through
// extract_rs_defs. Beside the parser's own benchmark this shows what the front end adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/text.h"
#include "rs_canon/extract.h"

namespace {

std::vector<std::string> load_corpus() {
  const char* env = std::getenv("RS_PARSE_CORPUS");
  std::string dir = env != nullptr ? env : "/usr/share/cargo/registry";
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return {};
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && it->path().extension() == ".rs") paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> files;
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (quorvel::core::is_valid_utf8(text)) files.push_back(std::move(text));
  }
  return files;
}

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = load_corpus();
  return files;
}

void run_extract(benchmark::State& state, const quorvel::core::RequestedKinds& kinds) {
  const auto& files = corpus();
  if (files.empty()) {
    state.SkipWithError("no corpus: set RS_PARSE_CORPUS");
    return;
  }
  const auto path = quorvel::core::make_shared_str("bench.rs");
  std::size_t bytes = 0, defs = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      auto out = rs_canon::extract_rs_defs(f, path, kinds);
      defs += out.size();
      benchmark::DoNotOptimize(out);
      bytes += f.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["defs"] = static_cast<double>(defs) / static_cast<double>(state.iterations());
}

void BM_ExtractDefs(benchmark::State& state) { run_extract(state, std::nullopt); }
BENCHMARK(BM_ExtractDefs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExtractDefsWithLenses(benchmark::State& state) {
  run_extract(state, std::vector<std::string>{"functions", "methods", "classes", "interfaces",
                                              "constants", "type-aliases", "lenses"});
}
BENCHMARK(BM_ExtractDefsWithLenses)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

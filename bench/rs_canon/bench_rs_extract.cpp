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

#include "common/corpus.h"
#include "common/throughput.h"
#include "core/text.h"
#include "rs_canon/extract.h"

namespace {

std::vector<std::string> load_corpus() {
  std::vector<std::string> files;
  for (auto& f : quorvel::bench::load_corpus(
           quorvel::bench::corpus_dir("RS_PARSE_CORPUS", "/usr/share/cargo/registry"), {".rs"})) {
    files.push_back(std::move(f.text));
  }
  return files;
}

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = load_corpus();
  return files;
}

void run_extract(benchmark::State& state, const quorvel::core::RequestedKinds& kinds) {
  const auto path = quorvel::core::make_shared_str("bench.rs");
  quorvel::bench::over_corpus(state, corpus(), "RS_PARSE_CORPUS", "defs",
                              [&](const std::string& f) {
                                auto out = rs_canon::extract_rs_defs(f, path, kinds);
                                benchmark::DoNotOptimize(out);
                                return out.size();
                              });
}

void BM_ExtractDefs(benchmark::State& state) {
  run_extract(state, std::nullopt);
}
BENCHMARK(BM_ExtractDefs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExtractDefsWithLenses(benchmark::State& state) {
  run_extract(state, std::vector<std::string>{"functions", "methods", "classes", "interfaces",
                                              "constants", "type-aliases", "lenses"});
}
BENCHMARK(BM_ExtractDefsWithLenses)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

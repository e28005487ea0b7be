// Throughput of the TypeScript front end in source bytes per second, one thread: the parse
// alone, then whole extraction without and with lens facts, so the cost of the printers and
// analyses shows as the difference. The corpus is every .ts/.tsx/.mts/.cts file under
// TS_CANON_CORPUS, read once up front; without it the benchmarks skip.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "core/def.h"
#include "ts_canon/extract.h"
#include "ts_canon/parse/parser.h"

namespace {

struct File {
  quorvel::core::SharedStr path;
  std::string text;
};

std::vector<File> load_corpus() {
  std::vector<File> files;
  for (auto& f : quorvel::bench::load_corpus(quorvel::bench::corpus_dir("TS_CANON_CORPUS"),
                                             {".ts", ".tsx", ".mts", ".cts"})) {
    files.push_back({quorvel::core::make_shared_str(f.path), std::move(f.text)});
  }
  return files;
}

const std::vector<File>& corpus() {
  static const std::vector<File> files = load_corpus();
  return files;
}

int64_t corpus_bytes() {
  int64_t n = 0;
  for (const File& f : corpus()) n += static_cast<int64_t>(f.text.size());
  return n;
}

void BM_ParseOnly(benchmark::State& state) {
  if (corpus().empty()) return state.SkipWithError("no corpus: set TS_CANON_CORPUS");
  for (auto _ : state) {
    for (const File& f : corpus()) {
      ts_canon::Arena arena;
      auto source = ts_canon::source_type_from_path(*f.path).value_or(ts_canon::SourceType{});
      benchmark::DoNotOptimize(ts_canon::parse_typescript(f.text, source, arena).program);
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

void extract_all(benchmark::State& state, const quorvel::core::RequestedKinds& kinds) {
  if (corpus().empty()) return state.SkipWithError("no corpus: set TS_CANON_CORPUS");
  size_t defs = 0;
  for (auto _ : state) {
    defs = 0;
    for (const File& f : corpus()) defs += ts_canon::extract_ts_defs(f.text, f.path, kinds).size();
  }
  state.counters["defs"] = static_cast<double>(defs);
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

void BM_Extract(benchmark::State& state) {
  extract_all(state, std::nullopt);
}

void BM_ExtractWithLenses(benchmark::State& state) {
  extract_all(state, std::vector<std::string>{"functions", "methods", "classes", "interfaces",
                                              "constants", "type-aliases", "lenses"});
}

}  // namespace

BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractWithLenses)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Parse throughput of the Python parser in bytes per second, one thread.
// The corpus is every .py file under PY_PARSE_CORPUS (default: the CPython
// 3.13 standard library of the pyenv installation), read once up front.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "py_canon/parser.h"
#include "py_canon/tokenizer.h"

namespace {

std::vector<std::string> load_corpus() {
  std::string fallback;
  if (const char* home = std::getenv("HOME")) {
    fallback = std::string(home) + "/.pyenv/versions/3.13.0/lib/python3.13";
  }
  std::vector<std::string> files;
  for (auto& f : quorvel::bench::load_corpus(
           quorvel::bench::corpus_dir("PY_PARSE_CORPUS", fallback), {".py"})) {
    files.push_back(std::move(f.text));
  }
  return files;
}

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = load_corpus();
  return files;
}

void BM_ParseModule(benchmark::State& state) {
  const auto& files = corpus();
  if (files.empty()) {
    state.SkipWithError("no corpus: set PY_PARSE_CORPUS");
    return;
  }
  std::size_t bytes = 0, accepted = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      auto tree = py_canon::parse_module(f);
      accepted += tree != nullptr;
      benchmark::DoNotOptimize(tree);
      bytes += f.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["accepted"] =
      static_cast<double>(accepted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseModule)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Tokenize(benchmark::State& state) {
  const auto& files = corpus();
  if (files.empty()) {
    state.SkipWithError("no corpus: set PY_PARSE_CORPUS");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& f : files) {
      auto toks = py_canon::tokenize(f);
      benchmark::DoNotOptimize(toks);
      bytes += f.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

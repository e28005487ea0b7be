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
#include "common/throughput.h"
#include "py_canon/parser.h"
#include "py_canon/tokenizer.h"

namespace {

std::vector<std::string> load_corpus() {
  std::string fallback;
  // Without HOME the fallback stays empty, so unless PY_PARSE_CORPUS is set the corpus is empty
  // and both benchmarks skip themselves with an error naming that variable.
  if (const char* home = std::getenv("HOME")) {
    fallback = std::string(home) + "/.pyenv/versions/3.13.0/lib/python3.13";
  }
  std::vector<std::string> files;
  for (auto& f : quorvel::bench::load_corpus(
           quorvel::bench::corpus_dir("PY_PARSE_CORPUS", fallback), {".py"})) {
    // Only the text is kept: a plain string matches the text_of overload that over_corpus uses to
    // count bytes. The path order from the shared loader is kept.
    files.push_back(std::move(f.text));
  }
  return files;
}

const std::vector<std::string>& corpus() {
  // Function-local static, so the corpus is read on the first benchmark that asks for it and then
  // shared by both.
  static const std::vector<std::string> files = load_corpus();
  return files;
}

void BM_ParseModule(benchmark::State& state) {
  quorvel::bench::over_corpus(state, corpus(), "PY_PARSE_CORPUS", "accepted",
                              [](const std::string& f) {
                                auto tree = py_canon::parse_module(f);
                                benchmark::DoNotOptimize(tree);
                                // The bool becomes 1 or 0, so the "accepted" counter is the number
                                // of files per pass that gave a non-null tree.
                                return tree != nullptr;
                              });
}
BENCHMARK(BM_ParseModule)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Tokenize(benchmark::State& state) {
  quorvel::bench::over_corpus(state, corpus(), "PY_PARSE_CORPUS", nullptr,
                              [](const std::string& f) {
                                auto toks = py_canon::tokenize(f);
                                benchmark::DoNotOptimize(toks);
                                return 0;
                              });
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

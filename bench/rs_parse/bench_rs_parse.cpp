// Parse throughput of the Rust parser in bytes per second, one thread. The
// corpus is every .rs file under RS_PARSE_CORPUS (default: Debian's cargo
// registry, /usr/share/cargo/registry), read once up front; the benchmarks
// skip themselves when there is none.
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
#include "rs_canon/parse/lexer.h"
#include "rs_canon/parse/parser.h"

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

void BM_ParseFile(benchmark::State& state) {
  quorvel::bench::over_corpus(state, corpus(), "RS_PARSE_CORPUS", "accepted",
                              [](const std::string& f) {
                                auto tree = rs_canon::parse_file(f);
                                benchmark::DoNotOptimize(tree);
                                return tree != nullptr;
                              });
}
BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Tokenize(benchmark::State& state) {
  quorvel::bench::over_corpus(
      state, corpus(), "RS_PARSE_CORPUS", nullptr, [](const std::string& f) {
        auto r =
            rs_canon::tokenize(f.substr(rs_canon::dropped_prefix_len(f)), rs_canon::kMaxNesting);
        benchmark::DoNotOptimize(r);
        return 0;
      });
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

// Tokenizer and parser throughput of the TypeScript parser in bytes per
// second, one thread. The corpus is every .ts/.tsx/.mts/.cts file under
// TS_PARSE_CORPUS, read once up front; without it the benchmarks skip.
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
#include "ts_canon/parse/lexer.h"
#include "ts_canon/parse/parser.h"

namespace {

struct File {
  std::string path;
  std::string text;
  ts_canon::SourceType source;
};

std::vector<File> load_corpus() {
  std::vector<File> files;
  for (auto& f : quorvel::bench::load_corpus(quorvel::bench::corpus_dir("TS_PARSE_CORPUS"),
                                             {".ts", ".tsx", ".mts", ".cts"})) {
    auto st = ts_canon::source_type_from_path(f.path);
    if (!st) continue;
    files.push_back({std::move(f.path), std::move(f.text), *st});
  }
  return files;
}

const std::vector<File>& corpus() {
  static const std::vector<File> files = load_corpus();
  return files;
}

void BM_Parse(benchmark::State& state) {
  quorvel::bench::over_corpus(state, corpus(), "TS_PARSE_CORPUS", "accepted", [](const File& f) {
    ts_canon::Arena arena;
    ts_canon::ParseResult r = ts_canon::parse_typescript(f.text, f.source, arena);
    benchmark::DoNotOptimize(r.program);
    return !r.gave_up;
  });
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The tokenizer alone, scanning every token in its default mode (a `/` is a
// division, `}` a brace): the parser's re-scans are left out.
void BM_Tokenize(benchmark::State& state) {
  quorvel::bench::over_corpus(state, corpus(), "TS_PARSE_CORPUS", "tokens", [](const File& f) {
    std::size_t tokens = 0;
    try {
      ts_canon::Lexer lex(f.text);
      while (lex.tok().kind != ts_canon::Tok::EndOfFile) {
        lex.next();
        ++tokens;
      }
    } catch (const ts_canon::SyntaxError&) {
      // Regular expressions and template middles scanned out of context.
    }
    return tokens;
  });
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

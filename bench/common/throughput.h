// Corpus throughput: one pass over every file per benchmark iteration, in bytes per second.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace quorvel::bench {

inline const std::string& text_of(const std::string& file) {
  return file;
}
template <class File>
const std::string& text_of(const File& file) {
  return file.text;
}

// Runs `work` on every file in each iteration and reports the bytes read per second. `work`
// returns a count for its file (trees accepted, definitions, tokens), reported per pass under
// `counter` when that is given. Without files the benchmark is skipped and names `variable`,
// the environment variable that points at a corpus.
template <class File, class Work>
void over_corpus(benchmark::State& state, const std::vector<File>& files, const char* variable,
                 const char* counter, Work work) {
  if (files.empty()) {
    state.SkipWithError((std::string("no corpus: set ") + variable).c_str());
    return;
  }
  std::size_t bytes = 0, counted = 0;
  for (auto _ : state) {
    for (const File& f : files) {
      counted += static_cast<std::size_t>(work(f));
      bytes += text_of(f).size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["files"] = static_cast<double>(files.size());
  if (counter != nullptr) {
    state.counters[counter] =
        static_cast<double>(counted) / static_cast<double>(state.iterations());
  }
}

}  // namespace quorvel::bench

// Benchmark corpora: every source file of some extensions under a directory, read once.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::bench {

struct CorpusFile {
  std::string path;
  std::string text;
};

// The directory named by the environment variable, else `fallback`.
inline std::string corpus_dir(const char* variable, std::string fallback = {}) {
  const char* value = std::getenv(variable);
  return value != nullptr ? std::string(value) : fallback;
}

// Every regular file under `dir` whose extension (dot included) is one of `extensions`, sorted
// by path and read whole; empty when `dir` is empty or not a directory.
inline std::vector<CorpusFile> load_corpus(const std::string& dir,
                                           std::initializer_list<std::string_view> extensions) {
  std::vector<CorpusFile> files;
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return files;
  std::vector<std::filesystem::path> paths;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = it->path().extension().string();
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
      paths.push_back(it->path());
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    files.push_back({p.string(), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  return files;
}

}  // namespace quorvel::bench

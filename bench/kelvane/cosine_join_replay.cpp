// Replays the cosine join on rows saved to a file (u32 entry count, then (u32 feature, f64
// weight) entries, per row): the build and join times, the pair count and a digest of the
// pairs, so that two builds of the join can be compared on real input.
//
//   cosine_join_replay ROWS_FILE THRESHOLD [THREADS] [REPEATS]

#include <tbb/global_control.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kelvane/cosine_join.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cosine_join_replay ROWS_FILE THRESHOLD [THREADS] [REPEATS]\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "cosine_join_replay: cannot open %s\n", argv[1]);
    return 2;
  }
  const double t = std::atof(argv[2]);
  const int threads = argc > 3 ? std::atoi(argv[3]) : 0;
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 1;
  std::vector<kelvane::SparseDoc> rows;
  uint32_t k;
  while (std::fread(&k, 4, 1, f) == 1) {
    kelvane::SparseDoc row(k);
    for (auto& e : row) {
      if (std::fread(&e.first, 4, 1, f) != 1 || std::fread(&e.second, 8, 1, f) != 1) return 2;
    }
    rows.push_back(std::move(row));
  }
  std::fclose(f);
  std::unique_ptr<tbb::global_control> limit;
  if (threads > 0) {
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  threads);
  }
  using clock = std::chrono::steady_clock;
  for (int r = 0; r < repeats; ++r) {
    const auto a = clock::now();
    const kelvane::CosineIndex index = kelvane::cosine_join_build(rows);
    const auto b = clock::now();
    const std::vector<kelvane::SimPair> pairs = kelvane::cosine_join(index, t);
    const auto c = clock::now();
    uint64_t digest = 0xcbf29ce484222325ull;
    for (const auto& p : pairs) {
      uint64_t bits;
      std::memcpy(&bits, &p.sim, 8);
      for (uint64_t v : {p.c, p.q, bits}) digest = (digest ^ v) * 0x100000001b3ull;
    }
    std::printf("rows %zu build %.1f ms join %.1f ms pairs %zu digest %016llx\n", rows.size(),
                std::chrono::duration<double, std::milli>(b - a).count(),
                std::chrono::duration<double, std::milli>(c - b).count(), pairs.size(),
                static_cast<unsigned long long>(digest));
  }
  return 0;
}

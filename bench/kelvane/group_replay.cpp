// Replays clustering calls recorded from a real run: each file holds one call's sequences and
// threshold. Prints, per file, the time to build every index and the time of the whole call,
// so that the engine can be measured (or run under callgrind) on the texts that dominate a run.
//
// File format (little endian): u64 n, f64 t, then n times: u64 length, length u32 symbols.

#include <fmt/format.h>
#include <tbb/global_control.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelvane/cluster.h"
#include "kelvane/matcher_index.h"

namespace {

struct Call {
  kelvane::Sequences sequences;
  double t = 0.0;
};

bool read_call(const char* path, Call& call) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint64_t n = 0;
  bool ok = std::fread(&n, 8, 1, f) == 1 && std::fread(&call.t, 8, 1, f) == 1;
  for (uint64_t k = 0; ok && k < n; ++k) {
    uint64_t len = 0;
    ok = std::fread(&len, 8, 1, f) == 1;
    kelvane::Sequence s(ok ? len : 0);
    ok = ok && std::fread(s.data(), 4, len, f) == len;
    call.sequences.push_back(std::move(s));
  }
  std::fclose(f);
  return ok;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: group_replay [--build-only|--cluster-only] FILE...\n", stderr);
    return 2;
  }
  bool build = true, cluster = true;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--build-only") cluster = false;
    if (arg == "--cluster-only") build = false;
    if (arg.starts_with("--")) continue;
    Call call;
    if (!read_call(argv[k], call)) {
      std::fprintf(stderr, "group_replay: cannot read %s\n", argv[k]);
      return 2;
    }
    size_t symbols = 0;
    for (const auto& s : call.sequences) symbols += s.size();
    std::string line = fmt::format("{}: n={} symbols={}", arg, call.sequences.size(), symbols);
    if (build) {
      const auto t0 = std::chrono::steady_clock::now();
      size_t bytes = 0;
      for (const auto& s : call.sequences) {
        bytes += kelvane::matcher_index_bytes(kelvane::prepare_matcher(s));
      }
      line += fmt::format(" build={:.1f}ms ({:.0f} ns/symbol, {:.0f} B/symbol)", ms_since(t0),
                          ms_since(t0) * 1e6 / static_cast<double>(symbols),
                          static_cast<double>(bytes) / static_cast<double>(symbols));
    }
    if (cluster) {
      const auto t0 = std::chrono::steady_clock::now();
      const auto clusters = kelvane::cluster_by_ratio(call.sequences, call.t);
      line += fmt::format(" cluster={:.1f}ms clusters={}", ms_since(t0), clusters.size());
      for (const auto& c : clusters) {
        line += fmt::format(" [{}:{}]", c.members.size(), c.min_ratio);
      }
    }
    std::puts(line.c_str());
  }
  return 0;
}

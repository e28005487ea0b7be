// Runs the whole-function search alone over a definitions snapshot (QVL_DUMP=DIR writes
// DIR/defs.json): its time, its candidate count and a digest of the candidates (members,
// signature, template, similarity bits, support, params), so that two builds, or two thread
// counts, can be compared on real input. With QVL_TIMING set it prints its phase lines.
//
//   whole_fn_replay DIR [RUNS] [THREADS]
#include <tbb/global_control.h>
#include <xxhash.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include "passes/pattern/dialect.h"
#include "passes/pattern/pattern_pass.h"
#include "passes/pattern/whole_fn.h"
#include "pipeline/driver.h"
#include "report/snapshot_files.h"

namespace pat = quorvel::passes::pattern;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: whole_fn_replay DIR [RUNS] [THREADS]\n");
    return 2;
  }
  auto loaded = quorvel::report::load_defs_json(argv[1]);
  if (auto* error = std::get_if<std::string>(&loaded)) {
    std::fprintf(stderr, "whole_fn_replay: %s\n", error->c_str());
    return 2;
  }
  auto& defs = std::get<quorvel::report::LoadedDefs>(loaded).defs;
  quorvel::pipeline::sort_definitions(defs);
  const int runs = argc >= 3 ? std::atoi(argv[2]) : 1;
  std::unique_ptr<tbb::global_control> threads;
  if (argc == 4) {
    threads = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    size_t(std::atoi(argv[3])));
  }
  const auto buckets = pat::prepare_buckets(defs);
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    size_t made = 0;
    XXH3_state_t* digest = XXH3_createState();
    XXH3_64bits_reset(digest);
    for (const pat::DialectBucket& b : buckets) {
      if (b.texts.size() < 2) continue;
      const auto candidates =
          pat::mine_whole_fn_families(*b.dialect, b.texts, 0.85, pat::PatternConfig{},
                                      quorvel::core::GpuMode::Off, true, b.regular, b.first_equal);
      made += candidates.size();
      for (const pat::PatternCandidate& c : candidates) {
        XXH3_64bits_update(digest, c.members.data(), c.members.size() * sizeof(c.members[0]));
        XXH3_64bits_update(digest, c.signature.data(), c.signature.size() + 0);
        XXH3_64bits_update(digest, c.template_.data(), c.template_.size());
        uint64_t bits;
        std::memcpy(&bits, &c.similarity, 8);
        const uint64_t fields[] = {bits, c.support, c.params, c.members.size()};
        XXH3_64bits_update(digest, fields, sizeof fields);
      }
    }
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "[replay] %zu candidates, digest %016llx, in %.1f ms\n", made,
                 static_cast<unsigned long long>(XXH3_64bits_digest(digest)), ms.count());
    XXH3_freeState(digest);
  }
  return 0;
}

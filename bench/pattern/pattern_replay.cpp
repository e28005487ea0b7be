// Runs the pattern pass over a definitions snapshot (QVL_DUMP=DIR writes DIR/defs.json), so that
// the pass can be timed or profiled without the scan; with QVL_TIMING set it prints its phase
// lines. The step "all" is the whole pass, "prepare" the buckets alone, "subblock" the buckets
// and the sub-block search of each; "shapes" checks each body statement's place and shape, as
// the sub-block search reads them, against the statement trees, and those the positional dump
// found on its way against those read from it; "dumps" checks the positional
// Python dumps against the ones written value by value.
//
//   pattern_replay DIR [all|prepare|subblock|shapes|dumps] [RUNS] [THREADS]
//
// With THREADS 1 every step runs on the main thread, where a profiler counts it to its caller.
#include <tbb/global_control.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "passes/pattern/dialect.h"
#include "passes/pattern/pattern_pass.h"
#include "passes/pattern/py_fields.h"
#include "passes/pattern/sub_block.h"
#include "pipeline/driver.h"
#include "report/snapshot_files.h"

namespace pat = quorvel::passes::pattern;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(
        stderr, "usage: pattern_replay DIR [all|prepare|subblock|shapes|dumps] [RUNS] [THREADS]\n");
    return 2;
  }
  auto loaded = quorvel::report::load_defs_json(argv[1]);
  if (auto* error = std::get_if<std::string>(&loaded)) {
    std::fprintf(stderr, "pattern_replay: %s\n", error->c_str());
    return 2;
  }
  auto& defs = std::get<quorvel::report::LoadedDefs>(loaded).defs;
  quorvel::pipeline::sort_definitions(defs);
  const std::string_view step = argc >= 3 ? argv[2] : "all";
  const int runs = argc >= 4 ? std::atoi(argv[3]) : 1;
  std::unique_ptr<tbb::global_control> threads;
  if (argc == 5) {
    threads = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    size_t(std::atoi(argv[4])));
  }
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    size_t made = 0;
    if (step == "dumps") {
      size_t wrong = 0;
      for (const quorvel::core::Def& d : defs) {
        if (!d.analysis || d.analysis->dialect != quorvel::core::Dialect::Python) continue;
        const std::string& text = d.analysis->xname_canonical;
        const bool same =
            pat::python_positional_dump(text) == pat::python_positional_dump_by_values(text);
        if (!same && ++wrong <= 3) std::fprintf(stderr, "[dumps] differ: %s\n", text.c_str());
        made += same;
      }
      std::fprintf(stderr, "[dumps] %zu texts differ\n", wrong);
    } else if (step == "shapes") {
      const auto buckets = pat::prepare_buckets(defs);
      size_t wrong = 0;
      size_t given = 0;
      for (const pat::DialectBucket& b : buckets) {
        for (size_t p = 0; p < b.texts.size(); ++p) {
          if (b.first_equal[p] != p) continue;  // a copy's text is held at its first position
          const std::string& text = b.texts[p];
          const auto items = b.dialect->body_item_shapes(text);
          if (p < b.body_shapes.size() && b.body_shapes[p]) {
            // Those the dump's walk found on the way agree with the ones read from the dump.
            ++given;
            const auto& found = *b.body_shapes[p];
            bool same = items && items->size() == found.size();
            for (size_t st = 0; same && st < found.size(); ++st) {
              same = found.items[st].begin == (*items)[st].begin &&
                     found.items[st].end == (*items)[st].end &&
                     found.shape(st) == (*items)[st].shape;
            }
            if (!same && ++wrong <= 3)
              std::fprintf(stderr, "[shapes] walk differs: %s\n", text.c_str());
          }
          if (!items) continue;
          const std::vector<pat::TemplateNode> body = b.dialect->function_body(text);
          bool same = items->size() == body.size();
          for (size_t st = 0; same && st < body.size(); ++st) {
            pat::CanonReader reader(text);
            reader.set_pos((*items)[st].begin);
            same = (*items)[st].shape == pat::statement_shape(body[st]) &&
                   reader.read_node() == body[st] && reader.pos() == (*items)[st].end;
          }
          if (!same && ++wrong <= 3) std::fprintf(stderr, "[shapes] differ: %s\n", text.c_str());
          made += same;
        }
      }
      std::fprintf(stderr, "[shapes] %zu texts differ (%zu shaped by the dump's walk)\n", wrong,
                   given);
    } else if (step == "all") {
      made = pat::pattern_pass(defs, 0.85, 3, quorvel::core::GpuMode::Off).size();
    } else {
      auto buckets = pat::prepare_buckets(defs);
      for (pat::DialectBucket& b : buckets) {
        if (step != "subblock" || b.texts.size() < 2) continue;
        made += pat::mine_sub_blocks(*b.dialect, b.texts, b.first_equal, 3, pat::PatternConfig{},
                                     b.regular, b.body_shapes)
                    .size();
      }
    }
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "[replay] %zu candidates in %.1f ms\n", made, ms.count());
  }
  return 0;
}

#include "pipeline/driver.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstdint>

#include "kelvane/raw_vector.h"
#include "passes/sample_sort.h"
#include "pipeline/allocator.h"
#include "pipeline/timing.h"

namespace quorvel::pipeline {

void retain_requested_kinds(std::vector<core::Def>& defs, const std::vector<std::string>& kinds) {
  std::erase_if(defs, [&](const core::Def& d) {
    return std::find(kinds.begin(), kinds.end(), d.kind->id) == kinds.end();
  });
}

void sort_definitions(std::vector<core::Def>& defs) {
  const size_t n = defs.size();
  if (n < 2) return;
  // Every definition of a file shares the file's text, so the texts are ranked once and the
  // definitions are then ordered by small integer keys. Equal texts held apart get one rank,
  // and the position breaks the remaining ties, which makes the order the stable one.
  // A file's definitions come one after another: most repeats go here, each block of
  // definitions on the pool, before the sort.
  constexpr size_t kBlock = 4096;
  const size_t blocks = (n + kBlock - 1) / kBlock;
  std::vector<std::vector<const std::string*>> block_texts(blocks);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    std::vector<const std::string*>& out = block_texts[b];
    for (size_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
      if (out.empty() || out.back() != defs[i].file.get()) out.push_back(defs[i].file.get());
    }
  });
  std::vector<const std::string*> texts;
  for (const auto& block : block_texts) texts.insert(texts.end(), block.begin(), block.end());
  tbb::parallel_sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::vector<uint32_t> by_bytes(texts.size());
  for (uint32_t i = 0; i < by_bytes.size(); ++i) by_bytes[i] = i;
  // Equal texts get one rank below, so their order here does not matter.
  tbb::parallel_sort(by_bytes.begin(), by_bytes.end(),
                     [&](uint32_t a, uint32_t b) { return *texts[a] < *texts[b]; });
  std::vector<uint32_t> rank_of(texts.size());
  uint32_t rank = 0;
  for (size_t k = 0; k < by_bytes.size(); ++k) {
    if (k > 0 && *texts[by_bytes[k]] != *texts[by_bytes[k - 1]]) ++rank;
    rank_of[by_bytes[k]] = rank;
  }

  struct Key {
    uint64_t line;
    uint64_t col;
    uint32_t file;
    uint32_t index;
  };
  kelvane::RawVector<Key> keys(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1024), [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      auto at = std::lower_bound(texts.begin(), texts.end(), defs[i].file.get());
      keys[i] = {defs[i].line, defs[i].col, rank_of[static_cast<size_t>(at - texts.begin())],
                 static_cast<uint32_t>(i)};
    }
  });
  // The position makes every key distinct.
  passes::sort_distinct_on_pool(keys, [](const Key& a, const Key& b) {
    if (a.file != b.file) return a.file < b.file;
    if (a.line != b.line) return a.line < b.line;
    if (a.col != b.col) return a.col < b.col;
    return a.index < b.index;
  });
  permute_on_pool(defs, [&](size_t i) { return keys[i].index; });
}

namespace {

// The lists one after another. A list alone is taken over whole; otherwise each list's
// findings are moved to their place on the pool.
std::vector<core::Finding> join_in_order(std::vector<std::vector<core::Finding>>& lists) {
  if (lists.empty()) return {};
  std::vector<size_t> first(lists.size() + 1, 0);
  size_t non_empty = 0;
  for (size_t k = 0; k < lists.size(); ++k) {
    first[k + 1] = first[k] + lists[k].size();
    if (!lists[k].empty()) non_empty = k;
  }
  if (first.back() == lists[non_empty].size()) return std::move(lists[non_empty]);
  std::vector<core::Finding> out = vector_on_touched_pages<core::Finding>(first.back());
  tbb::parallel_for(size_t{0}, lists.size(), [&](size_t k) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, lists[k].size(), 256), [&](const auto& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) out[first[k] + i] = std::move(lists[k][i]);
    });
  });
  return out;
}

}  // namespace

void drop_thin_patterns(std::vector<core::Finding>& findings, const Settings& settings) {
  double floor = settings.pattern_min_thickness;
  std::erase_if(findings, [&](const core::Finding& f) {
    return f.pass == core::PASS_PATTERN && !(f.thickness >= floor);
  });
}

void apply_severity_gates(std::vector<core::Finding>& findings, const Settings& settings) {
  using core::Severity;
  // `x > 0` is false for 0, negatives and NaN alike: each switches its gate off. A NaN
  // thickness fails every comparison and so is never moved.
  if (settings.error_thickness > 0) {
    for (auto& f : findings) {
      if (f.severity == Severity::Error && f.thickness < settings.error_thickness) {
        f.severity = Severity::Warning;
      }
    }
  }
  if (settings.warning_thickness > 0) {
    for (auto& f : findings) {
      if (f.severity == Severity::Warning && f.thickness < settings.warning_thickness) {
        f.severity = Severity::Info;
      }
    }
  }
  if (settings.escalate_thickness > 0) {
    for (auto& f : findings) {
      if (f.severity != Severity::Error && f.thickness >= settings.escalate_thickness) {
        f.severity = Severity::Error;
      }
    }
  }
}

namespace {

// Gives back, on the pool, a canonical material of every definition that no pass still to run
// reads. The advisory passes then take memory the kernel has already handed over, where they
// would otherwise fault in fresh pages: on the Python standard library the advisory run's peak
// memory fell by about a twentieth.
template <class Drop>
void release_unread(std::vector<core::Def>& defs, Drop drop) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, defs.size(), 256),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) drop(defs[i]);
                    });
}

void drop_cluster_canonical(core::Def& d) {
  d.cluster_canonical.reset();
}
void drop_xname_canonical(core::Def& d) {
  if (d.analysis) std::string().swap(d.analysis->xname_canonical);
}
void drop_type3_lines(core::Def& d) {
  if (d.analysis) std::vector<std::string>().swap(d.analysis->type3_lines);
}

}  // namespace

std::vector<core::Finding> run_pipeline(std::vector<core::Def>&& defs, const Settings& settings,
                                        const PassTable& passes) {
  if (settings.kinds) retain_requested_kinds(defs, *settings.kinds);
  timed_stage("sort", [&] { sort_definitions(defs); });

  // No thread count: the engine has no pool of its own and runs on the shared one.
  const kelvane::Engine engine = kelvane::create_engine({std::nullopt, 0.0, settings.gpu});

  std::vector<std::vector<core::Finding>> per_pass;
  auto append = [&](std::vector<core::Finding> found) { per_pass.push_back(std::move(found)); };
  auto run = [&](std::string_view stage, const PassFn& pass) {
    if (pass) append(timed_stage(stage, [&] { return pass(defs, settings); }));
  };
  if (passes.name) {
    append(timed_stage("pass1-name", [&] { return passes.name(defs, settings, engine); }));
  }
  // The name pass's scratch, kept by each worker for its next comparison and its next index,
  // is given back at once: the later passes then take its pages instead of fresh ones.
  kelvane::release_thread_scratch();
  // Only the name pass reads the cluster texts, the cross-name and pattern passes the
  // cross-name texts, the Type-3 pass the statement lines. Memory freed is worth its freeing
  // only before a pass that allocates much: the advisory ones.
  const bool advisory = settings.patternology || settings.converge;
  if (advisory) release_unread(defs, drop_cluster_canonical);
  if (!settings.no_cross_name) run("pass2-xname", passes.cross_name);
  if (!settings.no_type3) run("pass3-type3", passes.type3);
  if (advisory) {
    release_unread(defs, [&](core::Def& d) {
      drop_type3_lines(d);
      if (!settings.patternology) drop_xname_canonical(d);
    });
  }
  if (settings.patternology) run("pass4-pattern", passes.pattern);
  if (settings.patternology && settings.converge) release_unread(defs, drop_xname_canonical);
  if (settings.converge) run("pass5-converge", passes.converge);

  std::vector<core::Finding> findings = join_in_order(per_pass);
  if (settings.pattern_min_thickness > 0) drop_thin_patterns(findings, settings);
  apply_severity_gates(findings, settings);
  return findings;
}

}  // namespace quorvel::pipeline

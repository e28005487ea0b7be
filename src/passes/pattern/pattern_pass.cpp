#include "passes/pattern/pattern_pass.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "passes/pattern/dialect.h"
#include "passes/pattern/equal_texts.h"
#include "passes/pattern/pattern_finding.h"
#include "passes/pattern/phase_timing.h"
#include "passes/pattern/py_fields.h"
#include "passes/pattern/sub_block.h"
#include "passes/pattern/template_tree.h"
#include "passes/pattern/whole_fn.h"

namespace quorvel::passes::pattern {
namespace {

size_t bucket_slot(core::Dialect d) {
  switch (d) {
    case core::Dialect::Python:
      return 0;
    case core::Dialect::Rust:
      return 1;
    default:
      return 2;
  }
}

}  // namespace

std::vector<PatternCandidate> drop_subsumed_subblocks(std::vector<PatternCandidate> sub_blocks,
                                                      std::span<const MemberSet> whole_fn_sets) {
  // A set that holds all of a candidate's functions holds its first one: only the sets of that
  // function are tried, in their order, rather than every set for every candidate.
  std::unordered_map<uint64_t, std::vector<size_t>> sets_of;
  for (size_t k = 0; k < whole_fn_sets.size(); ++k) {
    for (uint64_t f : whole_fn_sets[k]) sets_of[f].push_back(k);
  }
  std::vector<uint8_t> covered(sub_blocks.size(), 0);
  tbb::parallel_for(size_t{0}, sub_blocks.size(), [&](size_t i) {
    const MemberSet members(sub_blocks[i].members.begin(), sub_blocks[i].members.end());
    if (members.empty()) {
      covered[i] = !whole_fn_sets.empty();
      return;
    }
    const auto it = sets_of.find(*members.begin());
    if (it == sets_of.end()) return;
    for (size_t k : it->second) {
      const MemberSet& family = whole_fn_sets[k];
      if (std::includes(family.begin(), family.end(), members.begin(), members.end())) {
        covered[i] = 1;
        return;
      }
    }
  });
  std::vector<PatternCandidate> kept;
  for (size_t i = 0; i < sub_blocks.size(); ++i) {
    if (!covered[i]) kept.push_back(std::move(sub_blocks[i]));
  }
  return kept;
}

std::array<DialectBucket, 3> prepare_buckets(std::span<const core::Def> defs) {
  std::array<DialectBucket, 3> buckets = {{{"py", &python_dialect(), {}, {}, {}, {}, {}, {}},
                                           {"rs", &rust_dialect(), {}, {}, {}, {}, {}, {}},
                                           {"ts", &typescript_dialect(), {}, {}, {}, {}, {}, {}}}};
  // Many definitions share their text (copies of one module side by side): the constructor
  // names are counted and the positional dump made once per distinct text of a dialect.
  // Each definition's bucket is read on the pool: the kinds and analyses lie scattered, and
  // one thread reading them all in turn left the other cores idle.
  constexpr uint8_t kNoSlot = 3;
  std::vector<uint8_t> slot_of(defs.size());
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, defs.size(), 1024), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const core::Def& d = defs[i];
          slot_of[i] =
              d.kind->fn_like && d.analysis ? uint8_t(bucket_slot(d.analysis->dialect)) : kNoSlot;
        }
      });
  std::vector<size_t> candidates[3];
  for (size_t i = 0; i < defs.size(); ++i) {
    if (slot_of[i] != kNoSlot) candidates[slot_of[i]].push_back(i);
  }
  for (size_t slot = 0; slot < 3; ++slot) {
    DialectBucket& b = buckets[slot];
    const std::vector<size_t>& cands = candidates[slot];
    auto text_of = [&](size_t k) -> const std::string& {
      return defs[cands[k]].analysis->xname_canonical;
    };
    // Each text is hashed, counted and dumped in one visit, while it is in cache: reading every
    // text once to hash it and again to dump it cost a second trip to memory for each. Copies
    // of earlier texts are few; their dumps are made too, and dropped.
    std::vector<uint64_t> hashes(cands.size());
    std::vector<uint8_t> eligible(cands.size(), 0);
    std::vector<std::string> dumped(slot == 0 ? cands.size() : 0);
    std::vector<uint8_t> regular(cands.size(), 0);
    std::vector<std::optional<PackedShapes>> shapes(slot == 0 ? cands.size() : 0);
    std::vector<std::vector<uint8_t>> kinds(slot == 0 ? cands.size() : 0);
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, cands.size(), 16), [&](const tbb::blocked_range<size_t>& r) {
          for (size_t k = r.begin(); k != r.end(); ++k) {
            hashes[k] = XXH3_64bits(text_of(k).data(), text_of(k).size());
            if (slot != 0) {
              eligible[k] = count_node_kind_names(text_of(k), MIN_PATTERN_NODE_KINDS) >=
                            MIN_PATTERN_NODE_KINDS;
              continue;
            }
            // Python dumps leave absent fields out; with every field in its
            // place, trees compare field by field and a template's holes stand
            // only where the code differs.
            // The statement shapes of the sub-block search and the constructor names of the
            // whole-function search come from the same walk. The names of a regular dump are
            // those of its text, so they also tell whether the text has enough of them: only
            // the irregular texts are counted apart, and the dumps of texts with too few (small
            // ones) are dropped.
            bool r = false;
            dumped[k] = python_positional_dump(text_of(k), r, shapes[k], &kinds[k]);
            regular[k] = r;
            eligible[k] =
                (!kinds[k].empty() ? kinds[k].size()
                                   : count_node_kind_names(text_of(k), MIN_PATTERN_NODE_KINDS)) >=
                MIN_PATTERN_NODE_KINDS;
            if (!eligible[k]) {
              std::string().swap(dumped[k]);
              shapes[k].reset();
              std::vector<uint8_t>().swap(kinds[k]);
              regular[k] = 0;
            }
          }
        });
    const std::vector<uint32_t> first =
        first_equal_hashed(hashes, [&](size_t k) { return std::string_view(text_of(k)); });
    std::vector<uint32_t> position_of(cands.size(), 0);  // candidate -> bucket position
    for (size_t k = 0; k < cands.size(); ++k) {
      if (!eligible[first[k]]) continue;
      position_of[k] = uint32_t(b.def_indices.size());
      b.def_indices.push_back(cands[k]);
      b.first_equal.push_back(position_of[first[k]]);
      b.regular.push_back(regular[first[k]]);
    }
    b.texts.resize(b.def_indices.size());
    if (slot == 0) {
      b.body_shapes.resize(b.def_indices.size());
      b.kinds.resize(b.def_indices.size());
      tbb::parallel_for(tbb::blocked_range<size_t>(0, cands.size(), 64),
                        [&](const tbb::blocked_range<size_t>& r) {
                          for (size_t k = r.begin(); k != r.end(); ++k) {
                            if (!eligible[k] || first[k] != k) continue;
                            b.body_shapes[position_of[k]] = std::move(shapes[k]);
                            b.kinds[position_of[k]] = std::move(kinds[k]);
                          }
                        });
    }
    // Only the first position of each distinct text holds it: the miners read a copy's text
    // from there, and writing out every copy cost fresh pages on the way into both searches.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, cands.size(), 64),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t k = r.begin(); k != r.end(); ++k) {
                          if (!eligible[k] || first[k] != k) continue;
                          b.texts[position_of[k]] = slot == 0 ? std::move(dumped[k]) : text_of(k);
                        }
                      });
  }

  return buckets;
}

std::vector<core::Finding> pattern_pass(std::span<const core::Def> defs, double pattern_theta,
                                        uint64_t pattern_support, core::GpuMode gpu) {
  const PatternConfig config;
  PhaseLaps laps;
  std::array<DialectBucket, 3> buckets = prepare_buckets(defs);

  // Nothing to mine writes no line at all.
  if (std::any_of(std::begin(buckets), std::end(buckets),
                  [](const DialectBucket& b) { return b.texts.size() >= 2; })) {
    laps.lap("  pat:prepare");
  }
  std::vector<core::Finding> out;
  for (DialectBucket& b : buckets) {
    if (b.texts.size() < 2) continue;
    if (timing_enabled()) write_timing_text(format_bucket_line(b.label, b.texts.size()));
    // The two searches read the bucket alone and neither needs the other's result: run side by
    // side, each fills the cores the other leaves idle in its narrow stretches (the join's last
    // rows, the fold of a large component, the hand-overs between phases). Their phase lines
    // then overlap in time.
    std::vector<PatternCandidate> whole, sub;
    tbb::parallel_invoke(
        [&] {
          whole = timed_phase("  pat:whole-fn", [&] {
            const KnownKinds known{b.kinds, b.kinds.empty() ? std::span<const std::string_view>()
                                                            : python_kind_names()};
            return mine_whole_fn_families(*b.dialect, b.texts, pattern_theta, config, gpu, true,
                                          b.regular, b.first_equal, known);
          });
        },
        [&] {
          sub = timed_phase("  pat:subblock", [&] {
            return mine_sub_blocks(*b.dialect, b.texts, b.first_equal, pattern_support, config,
                                   b.regular, b.body_shapes);
          });
        });
    std::vector<MemberSet> member_sets;
    member_sets.reserve(whole.size());
    for (const PatternCandidate& c : whole)
      member_sets.emplace_back(c.members.begin(), c.members.end());
    PhaseLaps tail;
    sub = drop_subsumed_subblocks(std::move(sub), member_sets);
    // Whole-function candidates, then the kept sub-block ones, each made a finding in place.
    const size_t first = out.size();
    out.resize(first + whole.size() + sub.size());
    tbb::parallel_for(size_t{0}, whole.size() + sub.size(), [&](size_t k) {
      PatternCandidate& c = k < whole.size() ? whole[k] : sub[k - whole.size()];
      out[first + k] = patternology_finding(std::move(c), defs, b.def_indices);
    });
    tail.lap("  pat:findings");
  }
  // The bucket texts are large allocations, one per function: released in parallel.
  for (DialectBucket& b : buckets) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, b.texts.size(), 64),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t k = r.begin(); k != r.end(); ++k) {
                          std::string().swap(b.texts[k]);
                          if (k < b.kinds.size()) std::vector<uint8_t>().swap(b.kinds[k]);
                        }
                      });
  }
  return out;
}

}  // namespace quorvel::passes::pattern

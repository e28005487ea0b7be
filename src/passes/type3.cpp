#include "passes/type3.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ranges>
#include <span>
#include <utility>

#include "kelvane/cosine_join.h"
#include "kelvane/raw_vector.h"
#include "passes/converge/parallel.h"
#include "passes/key_groups.h"
#include "passes/pattern/phase_timing.h"
#include "passes/sample_sort.h"
#include "passes/simgraph.h"
#include "passes/type3_tokens.h"

namespace quorvel::passes {
namespace {

using IdSeq = std::span<const uint32_t>;

[[noreturn]] void internal_error(const char* what) {
  std::fprintf(stderr, "quorvel: internal error: %s\n", what);
  std::abort();
}

// A hash of the bytes, eight at a time: the strings here are mostly short.
uint64_t hash_text(std::string_view s) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t k;
    std::memcpy(&k, s.data() + i, 8);
    h = (h ^ k) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  if (i < s.size()) {
    uint64_t k = 0;
    for (size_t j = i; j < s.size(); ++j) k = (k << 8) | static_cast<unsigned char>(s[j]);
    h = (h ^ k) * 0xff51afd7ed558ccdull;
  }
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// Dense ids of distinct texts, numbered in the order they are first met, by open addressing on
// their hashes. One table per worker and piece of input; reset between pieces.
class TextIds {
 public:
  // Empties the table, with room for about `expected` distinct texts before it grows.
  void reset(size_t expected) {
    slots_.assign(std::bit_ceil(std::max<size_t>(2 * expected, 16)), Slot{0, kEmpty});
    strings_.clear();
  }
  uint32_t id_of(uint64_t hash, std::string_view text) {
    if (2 * (strings_.size() + 1) > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = start(hash) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == kEmpty) {
        slot = Slot{hash, static_cast<uint32_t>(strings_.size())};
        strings_.push_back(text);
        return slot.id;
      }
      if (slot.hash == hash && strings_[slot.id] == text) return slot.id;
    }
  }
  // The distinct texts by id; the table is left empty.
  std::vector<std::string_view> take_strings() { return std::exchange(strings_, {}); }

 private:
  struct Slot {
    uint64_t hash;
    uint32_t id;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static size_t start(uint64_t hash) { return hash ^ (hash >> 29); }
  void grow() {
    std::vector<Slot> old(std::max<size_t>(2 * slots_.size(), 16), Slot{0, kEmpty});
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& e : old) {
      if (e.id == kEmpty) continue;
      size_t i = start(e.hash) & mask;
      while (slots_[i].id != kEmpty) i = (i + 1) & mask;
      slots_[i] = e;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> strings_;
};

// Bytes `from` .. `from` + 7 of `s` as a big-endian number, zero past the end.
uint64_t leading_bytes(std::string_view s, size_t from) {
  uint64_t k = 0;
  for (size_t i = from; i < from + 8; ++i) {
    k = (k << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
  }
  return k;
}

// Equal strings share a number; `strings` holds each number's string.
// The lists are sized unwritten and filled in full on the pool.
struct Numbering {
  kelvane::RawVector<uint32_t> ids;  // per occurrence
  converge::FilledVector<std::string_view> strings;
  converge::FilledVector<uint32_t> counts;  // per number, its occurrences
};

// Numbers `count` string occurrences, `text_of(i)` giving occurrence i. The occurrences are
// dealt into shards by hash and each shard is numbered by a table of its own, so no string is
// looked up twice and neither the work nor the numbers depend on the number of workers: a
// string's number is its shard's first number plus its place among the shard's strings in
// order of first occurrence.
template <typename TextOf>
Numbering number_strings(size_t count, TextOf&& text_of) {
  if (count >= (uint64_t{1} << 32)) internal_error("too many strings to number");
  constexpr size_t kShardBits = 10;
  constexpr size_t kShards = size_t{1} << kShardBits;
  constexpr size_t kBlock = 8192;
  auto shard_of = [](uint64_t h) { return static_cast<size_t>(h >> (64 - kShardBits)); };
  // The large arrays here are sized unfilled and written in full on the pool: zeroing them first
  // was a serial pass over fresh memory. Each block of occurrences hashes its strings and counts
  // them per shard, then copies them to their places: the shards' tables read their occurrences
  // one after another, and each shard lists its occurrences in input order.
  struct Occurrence {
    uint64_t hash;
    const char* text;
    uint32_t size;
    uint32_t index;
  };
  const size_t blocks = (count + kBlock - 1) / kBlock;
  kelvane::RawVector<uint64_t> hashes(count);
  kelvane::RawVector<std::array<size_t, kShards>> next(blocks);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    std::array<size_t, kShards>& counts = next[b];
    counts.fill(0);
    for (size_t i = b * kBlock; i < std::min(count, (b + 1) * kBlock); ++i) {
      const uint64_t h = hash_text(text_of(i));
      hashes[i] = h;
      ++counts[shard_of(h)];
    }
  });
  const std::vector<size_t> shard_begin = place_blocks_in_shards<kShards>(next);
  kelvane::RawVector<Occurrence> by_shard(count);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    std::array<size_t, kShards>& at = next[b];
    for (size_t i = b * kBlock; i < std::min(count, (b + 1) * kBlock); ++i) {
      const std::string_view text = text_of(i);
      if (text.size() > UINT32_MAX) internal_error("a string too long to number");
      const uint64_t h = hashes[i];
      by_shard[at[shard_of(h)]++] =
          Occurrence{h, text.data(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(i)};
    }
  });

  Numbering out;
  out.ids.resize(count);
  std::vector<std::vector<std::string_view>> shard_strings(kShards);
  std::vector<std::vector<uint32_t>> shard_counts(kShards);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, kShards, 4), [&](const auto& r) {
    TextIds table;
    for (size_t s = r.begin(); s != r.end(); ++s) {
      const size_t n = shard_begin[s + 1] - shard_begin[s];
      if (n == 0) continue;
      table.reset(n);
      std::vector<uint32_t>& counts = shard_counts[s];
      for (size_t k = shard_begin[s]; k < shard_begin[s + 1]; ++k) {
        const Occurrence& o = by_shard[k];
        const uint32_t id = table.id_of(o.hash, std::string_view(o.text, o.size));
        if (id == counts.size()) counts.push_back(0);
        ++counts[id];
        out.ids[o.index] = id;
      }
      shard_strings[s] = table.take_strings();
    }
  });
  std::vector<uint32_t> first(kShards + 1, 0);
  for (size_t s = 0; s < kShards; ++s) {
    first[s + 1] = first[s] + static_cast<uint32_t>(shard_strings[s].size());
  }
  out.strings.resize(first[kShards]);
  out.counts.resize(first[kShards]);
  tbb::parallel_for(size_t{0}, kShards, [&](size_t s) {
    std::copy(shard_strings[s].begin(), shard_strings[s].end(), out.strings.begin() + first[s]);
    std::copy(shard_counts[s].begin(), shard_counts[s].end(), out.counts.begin() + first[s]);
  });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kBlock), [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) out.ids[i] += first[shard_of(hashes[i])];
  });
  return out;
}

// Renumbers `numbering` by the rank of each string in byte order, and orders its strings so.
void rank_by_bytes(Numbering& numbering) {
  struct Key {
    uint64_t head0, head1;  // the first 16 bytes settle most comparisons
    const char* text;
    uint32_t size;
    uint32_t id;
    std::string_view view() const { return {text, size}; }
  };
  const size_t d = numbering.strings.size();
  kelvane::RawVector<Key> keys(d);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, d, 4096), [&](const auto& r) {
    for (size_t k = r.begin(); k != r.end(); ++k) {
      const std::string_view t = numbering.strings[k];
      keys[k] = Key{leading_bytes(t, 0), leading_bytes(t, 8), t.data(),
                    static_cast<uint32_t>(t.size()), static_cast<uint32_t>(k)};
    }
  });
  // The strings are distinct, so the order is the bytes' alone.
  sort_distinct_on_pool(keys, [](const Key& a, const Key& b) {
    if (a.head0 != b.head0) return a.head0 < b.head0;
    if (a.head1 != b.head1) return a.head1 < b.head1;
    return a.view() < b.view();
  });
  kelvane::RawVector<uint32_t> rank(d);
  converge::FilledVector<uint32_t> counts(d);  // written in full below
  tbb::parallel_for(tbb::blocked_range<size_t>(0, d, 4096), [&](const auto& r) {
    for (size_t k = r.begin(); k != r.end(); ++k) {
      rank[keys[k].id] = static_cast<uint32_t>(k);
      numbering.strings[k] = keys[k].view();
      counts[k] = numbering.counts[keys[k].id];
    }
  });
  numbering.counts = std::move(counts);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, numbering.ids.size(), 8192), [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) numbering.ids[i] = rank[numbering.ids[i]];
  });
}

struct Vocabulary {
  converge::FilledVector<std::string_view> lines;  // ascending by bytes; a line's id is its rank
  converge::FilledVector<uint32_t> freq;           // per line, its occurrences over all functions
  kelvane::RawVector<uint32_t> ids;  // every function's line ids, one function after another
  std::vector<IdSeq> seqs;           // per function, its lines' ids in order, within `ids`
};

// The distinct lines ranked by bytes, and every function's line-id sequence.
Vocabulary build_vocabulary(std::span<const LineList> docs) {
  const size_t n = docs.size();
  std::vector<size_t> begin(n + 1, 0);
  for (size_t p = 0; p < n; ++p) begin[p + 1] = begin[p] + docs[p].size();
  kelvane::RawVector<const std::string*> occurrences(begin[n]);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 128), [&](const auto& r) {
    for (size_t p = r.begin(); p != r.end(); ++p) {
      for (size_t k = 0; k < docs[p].size(); ++k) occurrences[begin[p] + k] = &docs[p][k];
    }
  });
  Numbering numbering = number_strings(occurrences.size(),
                                       [&](size_t i) { return std::string_view(*occurrences[i]); });
  rank_by_bytes(numbering);
  Vocabulary vocab;
  vocab.lines = std::move(numbering.strings);
  vocab.freq = std::move(numbering.counts);
  vocab.ids = std::move(numbering.ids);
  vocab.seqs.resize(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1024), [&](const auto& r) {
    for (size_t p = r.begin(); p != r.end(); ++p) {
      vocab.seqs[p] = IdSeq(vocab.ids).subspan(begin[p], begin[p + 1] - begin[p]);
    }
  });
  return vocab;
}

// Every vocabulary line's tokens, numbered: `ids` from `begin`[l] to `begin`[l+1] are line l's
// tokens in order. Only the counts per number matter, never the numbers' order.
struct LineTokens {
  std::vector<size_t> begin;
  kelvane::RawVector<uint32_t> ids;
  size_t distinct = 0;
};

LineTokens tokenize_vocabulary(std::span<const std::string_view> lines) {
  // Each block of lines numbers its tokens by a small table of its own, which stays in the
  // cache; the blocks' distinct tokens are then numbered together. The lines come in byte order,
  // so the few very long ones (data tables written as one statement) lie side by side: a run of
  // lines holding more than its share of the bytes is cut further, so that no block holds much
  // more work than another. Token numbers only tell tokens apart, so the split changes no result.
  constexpr size_t kGrain = 2048;
  constexpr size_t kLineCost = 32;  // bytes' worth of work per line besides its own bytes
  constexpr size_t kBlocksByCost = 128;
  const size_t v = lines.size();
  const size_t runs = (v + kGrain - 1) / kGrain;
  auto run_end = [&](size_t r) { return std::min(v, (r + 1) * kGrain); };
  std::vector<size_t> run_cost(runs, 0);
  tbb::parallel_for(size_t{0}, runs, [&](size_t r) {
    size_t cost = 0;
    for (size_t l = r * kGrain; l < run_end(r); ++l) cost += lines[l].size() + kLineCost;
    run_cost[r] = cost;
  });
  size_t total_cost = 0;
  for (size_t c : run_cost) total_cost += c;
  const size_t block_cost = std::max<size_t>(total_cost / kBlocksByCost, 1);
  // Per run, the ends of its blocks: the run's own end, and before it wherever the bytes since
  // the last cut reach a block's share.
  std::vector<std::vector<size_t>> cuts(runs);
  tbb::parallel_for(size_t{0}, runs, [&](size_t r) {
    if (run_cost[r] > block_cost) {
      for (size_t l = r * kGrain, cost = 0; l + 1 < run_end(r); ++l) {
        cost += lines[l].size() + kLineCost;
        if (cost >= block_cost) {
          cuts[r].push_back(l + 1);
          cost = 0;
        }
      }
    }
    cuts[r].push_back(run_end(r));
  });
  std::vector<size_t> first_line{0};  // block b is lines first_line[b] .. first_line[b + 1]
  for (const std::vector<size_t>& run : cuts)
    first_line.insert(first_line.end(), run.begin(), run.end());
  const size_t blocks = first_line.size() - 1;
  std::vector<std::vector<uint32_t>> local_ids(blocks);
  std::vector<std::vector<std::string_view>> local_strings(blocks);
  LineTokens lt;
  lt.begin.assign(v + 1, 0);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, blocks, 1), [&](const auto& r) {
    TextIds table;
    std::vector<std::string_view> tokens;
    for (size_t b = r.begin(); b != r.end(); ++b) {
      table.reset(512);
      std::vector<uint32_t>& ids = local_ids[b];
      for (size_t l = first_line[b]; l < first_line[b + 1]; ++l) {
        tokens.clear();
        append_line_tokens(lines[l], tokens);
        lt.begin[l + 1] = tokens.size();
        for (std::string_view t : tokens) ids.push_back(table.id_of(hash_text(t), t));
      }
      local_strings[b] = table.take_strings();
    }
  });
  for (size_t l = 0; l < v; ++l) lt.begin[l + 1] += lt.begin[l];
  std::vector<size_t> string_begin(blocks + 1, 0);
  for (size_t b = 0; b < blocks; ++b) {
    string_begin[b + 1] = string_begin[b] + local_strings[b].size();
  }
  std::vector<std::string_view> uniq(string_begin[blocks]);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    std::copy(local_strings[b].begin(), local_strings[b].end(), uniq.begin() + string_begin[b]);
  });
  const Numbering numbering = number_strings(uniq.size(), [&](size_t i) { return uniq[i]; });
  lt.ids.resize(lt.begin[v]);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    const size_t at = lt.begin[first_line[b]];
    const uint32_t* global = numbering.ids.data() + string_begin[b];
    for (size_t j = 0; j < local_ids[b].size(); ++j) lt.ids[at + j] = global[local_ids[b][j]];
  });
  lt.distinct = numbering.strings.size();
  return lt;
}

// Adds a line's frequency to the count of each distinct token of the line: a token counts
// once per line occurrence that contains it, however often it appears there.
// `last_line` holds, per token, the last line that counted it.
void count_line_tokens(std::span<const uint32_t> tokens, uint32_t line, uint32_t freq,
                       std::vector<uint32_t>& last_line, std::vector<uint64_t>& counts) {
  for (uint32_t t : tokens) {
    if (last_line[t] == line) continue;
    last_line[t] = line;
    counts[t] += freq;
  }
}

// Per token: ln(N / count). Every token counted is in some line, so no count is 0.
std::vector<double> set_token_idf(const std::vector<uint64_t>& counts, uint64_t total_lines) {
  std::vector<double> idf(counts.size(), 0.0);
  if (total_lines == 0) return idf;
  const double n = static_cast<double>(total_lines);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, counts.size(), 4096), [&](const auto& r) {
    for (size_t t = r.begin(); t != r.end(); ++t)
      idf[t] = std::log(n / static_cast<double>(counts[t]));
  });
  return idf;
}

// The IDF of the line's tokens added up in token order, repeats included.
double line_weight(std::span<const uint32_t> tokens, const std::vector<double>& idf) {
  double k = 0.0;
  for (uint32_t t : tokens) k += idf[t];
  return k;
}

struct DocVector {
  kelvane::SparseDoc row;  // ascending by id
  double norm;
};

// `tf` is all zero on entry and on return.
DocVector doc_vector(IdSeq seq, std::span<const double> weights, std::vector<uint32_t>& tf) {
  for (uint32_t id : seq) ++tf[id];
  DocVector v{{}, 0.0};
  v.row.reserve(seq.size());
  double squares = 0.0;
  for (uint32_t id : seq) {
    uint32_t& count = tf[id];
    if (count == 0) continue;  // emitted at its first occurrence
    // Repeated addition, not tf * K: the two differ in the last bit for larger counts.
    double w = 0.0;
    for (uint32_t r = 0; r < count; ++r) w += weights[id];
    count = 0;
    v.row.emplace_back(id, w);
    squares += w * w;
  }
  v.norm = std::sqrt(squares);
  std::sort(v.row.begin(), v.row.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return v;
}

struct Classes {
  std::vector<size_t> reps;                  // representative k: the first function of class k
  std::vector<std::vector<size_t>> members;  // ascending
};

// A function's line-id sequence and its name.
struct ClassKey {
  const IdSeq* seq;
  std::string_view name;
  bool operator==(const ClassKey& o) const {
    return name == o.name && std::ranges::equal(*seq, *o.seq);
  }
};

struct ClassKeyHash {
  uint64_t operator()(const ClassKey& k) const {
    return XXH3_64bits_withSeed(k.seq->data(), k.seq->size() * sizeof(uint32_t), hash_key(k.name));
  }
};

// Functions with the same line sequence and the same name share one vector and one class;
// classes are numbered in order of their first function.
Classes build_classes(const std::vector<IdSeq>& seqs, std::span<const std::string_view> names) {
  auto groups = group_positions_by_key<ClassKey>(
      seqs.size(),
      [&](size_t p) {
        return std::optional(ClassKey{&seqs[p], names[p]});
      },
      ClassKeyHash{});
  // Every function is in one group: each group is marked at its first function, and the marks
  // read back in function order, block by block, give the groups in order of their first one.
  const size_t n = seqs.size();
  constexpr size_t kNoGroup = SIZE_MAX;
  constexpr size_t kBlock = 8192;
  const size_t blocks = (n + kBlock - 1) / kBlock;
  kelvane::RawVector<size_t> group_at(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kBlock), [&](const auto& r) {
    std::fill(group_at.begin() + static_cast<std::ptrdiff_t>(r.begin()),
              group_at.begin() + static_cast<std::ptrdiff_t>(r.end()), kNoGroup);
  });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, groups.size(), 4096), [&](const auto& r) {
    for (size_t g = r.begin(); g != r.end(); ++g) group_at[groups[g].positions.front()] = g;
  });
  std::vector<size_t> first(blocks + 1, 0);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    size_t heads = 0;
    for (size_t p = b * kBlock; p < std::min(n, (b + 1) * kBlock); ++p) {
      heads += group_at[p] != kNoGroup ? 1 : 0;
    }
    first[b + 1] = heads;
  });
  for (size_t b = 0; b < blocks; ++b) first[b + 1] += first[b];
  Classes c;
  c.reps.resize(groups.size());
  c.members.resize(groups.size());
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    size_t k = first[b];
    for (size_t p = b * kBlock; p < std::min(n, (b + 1) * kBlock); ++p) {
      if (group_at[p] == kNoGroup) continue;
      c.reps[k] = p;
      c.members[k] = std::move(groups[group_at[p]].positions);
      ++k;
    }
  });
  return c;
}

// Whether representatives c and q may be linked at all, whatever their similarity: different
// names that are not async twins, and different line sequences.
bool keep_type3_edge(uint64_t c, uint64_t q, const Classes& classes, const std::vector<IdSeq>& seqs,
                     std::span<const std::string_view> names) {
  const size_t a = classes.reps[c], b = classes.reps[q];
  if (names[a] == names[b] || is_async_twin_name(names[a], names[b])) return false;
  return !std::ranges::equal(seqs[a], seqs[b]);
}

// The exact cosine of two representatives is their dot product, the products of the weights
// of the ids both hold added in ascending id order, over the product of their norms. With
// one row's weights spread over a dense array by id (0.0 elsewhere), walking the other row
// alone adds the same products in the same order, and products with 0.0 in between: the
// weights are finite and not negative, so those leave the sum as it was, bit for bit.
double cosine_to_spread(std::span<const double> spread, double norm_x,
                        std::span<const std::pair<uint32_t, double>> y, double norm_y) {
  double dot = 0.0;
  for (const auto& [id, w] : y) dot += spread[id] * w;
  return dot / (norm_x * norm_y);
}

Type3Group group_min_cosine(std::vector<size_t> component,
                            const std::vector<kelvane::SparseDoc>& rows,
                            const std::vector<double>& norms, const Classes& classes,
                            tbb::enumerable_thread_specific<std::vector<double>>& spread_scratch) {
  std::sort(component.begin(), component.end());
  // Over every pair, linked or not: a chained group can fall below theta. The pairs are taken
  // row by row, rows of a large group on the pool: the first pair's value, then each smaller
  // one, is the first pair's value if that is NaN and the smallest other value otherwise.
  const size_t k = component.size();
  struct RowMin {
    double first = 0.0;                                       // the row's first value
    double least = std::numeric_limits<double>::quiet_NaN();  // its smallest value not NaN
  };
  std::vector<RowMin> row_min(k > 1 ? k - 1 : 0);
  // The component's rows side by side in its order, as every row is walked once per earlier
  // row, with their ids renumbered by rank among the component's own: the order of the ids is
  // kept, and a worker's spread array is as long as the largest component it met, not the
  // vocabulary.
  std::vector<size_t> begin(k + 1, 0);
  for (size_t i = 0; i < k; ++i) begin[i + 1] = begin[i] + rows[component[i]].size();
  std::vector<std::pair<uint32_t, double>> entries(begin[k]);
  std::vector<double> norm(k);
  for (size_t i = 0; i < k; ++i) {
    std::ranges::copy(rows[component[i]], entries.begin() + static_cast<std::ptrdiff_t>(begin[i]));
    norm[i] = norms[component[i]];
  }
  std::vector<uint32_t> ids(entries.size());
  std::ranges::transform(entries, ids.begin(), [](const auto& e) { return e.first; });
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (auto& e : entries) {
    e.first = static_cast<uint32_t>(std::ranges::lower_bound(ids, e.first) - ids.begin());
  }
  auto row = [&](size_t i) {
    return std::span<const std::pair<uint32_t, double>>(entries).subspan(begin[i],
                                                                         begin[i + 1] - begin[i]);
  };
  // A row runs to its end on one thread: nothing in it waits on the pool, so no other row
  // can use the worker's spread array meanwhile. It is all 0.0 between rows.
  auto fill_row = [&](size_t i) {
    RowMin& r = row_min[i];
    std::vector<double>& spread = spread_scratch.local();
    if (spread.size() < ids.size()) spread.resize(ids.size(), 0.0);
    for (const auto& [id, w] : row(i)) spread[id] = w;
    for (size_t j = i + 1; j < k; ++j) {
      const double s = cosine_to_spread(spread, norm[i], row(j), norm[j]);
      if (j == i + 1) r.first = s;
      if (!std::isnan(s) && !(r.least <= s)) r.least = s;
    }
    for (const auto& [id, w] : row(i)) spread[id] = 0.0;
  };
  if (k >= 128) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, row_min.size(), 1), [&](const auto& range) {
      for (size_t i = range.begin(); i != range.end(); ++i) fill_row(i);
    });
  } else {
    for (size_t i = 0; i < row_min.size(); ++i) fill_row(i);
  }
  double min_sim = 0.0;
  if (!row_min.empty()) {
    min_sim = row_min[0].first;
    if (!std::isnan(min_sim)) {
      for (const RowMin& r : row_min) {
        if (r.least < min_sim) min_sim = r.least;
      }
    }
  }
  std::vector<size_t> members;
  for (size_t k : component) {
    members.insert(members.end(), classes.members[k].begin(), classes.members[k].end());
  }
  std::sort(members.begin(), members.end());
  return Type3Group{std::move(members), min_sim};
}

}  // namespace

bool is_async_twin_name(std::string_view a, std::string_view b) {
  auto twin = [](std::string_view x, std::string_view y) {
    return x.size() == y.size() + 1 && x.front() == 'a' && x.substr(1) == y;
  };
  return twin(a, b) || twin(b, a);
}

std::vector<Type3Group> find_type3_groups(std::span<const LineList> lines,
                                          std::span<const std::string_view> names, double theta,
                                          core::GpuMode gpu) {
  const size_t n = lines.size();
  if (n < 2) return {};
  if (names.size() < n) internal_error("fewer function names than line lists");
  names = names.first(n);

  // Phase lines (QVL_TIMING) for the stretches of the pass.
  pattern::PhaseLaps laps;
  Vocabulary vocab = build_vocabulary(lines);
  const std::vector<IdSeq>& seqs = vocab.seqs;
  const size_t v = vocab.lines.size();
  const uint64_t total_lines = vocab.ids.size();
  const auto& freq = vocab.freq;

  laps.lap("  t3:vocab");
  const LineTokens tokens = tokenize_vocabulary(vocab.lines);
  laps.lap("  t3:tokens");
  auto tokens_of = [&](size_t id) {
    return std::span<const uint32_t>(tokens.ids)
        .subspan(tokens.begin[id], tokens.begin[id + 1] - tokens.begin[id]);
  };
  // Per-thread counts summed together: integer totals do not depend on the split.
  tbb::enumerable_thread_specific<std::vector<uint64_t>> partial;
  tbb::enumerable_thread_specific<std::vector<uint32_t>> distinct_scratch;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, v, 512), [&](const auto& r) {
    std::vector<uint64_t>& local = partial.local();
    if (local.empty()) local.assign(tokens.distinct, 0);
    std::vector<uint32_t>& last_line = distinct_scratch.local();
    if (last_line.empty()) last_line.assign(tokens.distinct, UINT32_MAX);
    for (size_t id = r.begin(); id != r.end(); ++id) {
      count_line_tokens(tokens_of(id), static_cast<uint32_t>(id), freq[id], last_line, local);
    }
  });
  std::vector<const std::vector<uint64_t>*> locals;
  for (const auto& local : partial) {
    if (!local.empty()) locals.push_back(&local);
  }
  std::vector<uint64_t> counts(tokens.distinct, 0);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, counts.size(), 8192), [&](const auto& r) {
    for (const std::vector<uint64_t>* local : locals) {
      for (size_t t = r.begin(); t != r.end(); ++t) counts[t] += (*local)[t];
    }
  });
  const std::vector<double> idf = set_token_idf(counts, total_lines);

  converge::FilledVector<double> weights(v);  // written in full below
  tbb::parallel_for(tbb::blocked_range<size_t>(0, v, 256), [&](const auto& r) {
    for (size_t id = r.begin(); id != r.end(); ++id) weights[id] = line_weight(tokens_of(id), idf);
  });

  laps.lap("  t3:weights");
  Classes classes = build_classes(seqs, names);
  const size_t reps = classes.reps.size();
  std::vector<kelvane::SparseDoc> rows(reps);
  std::vector<double> norms(reps);
  tbb::enumerable_thread_specific<std::vector<uint32_t>> tf_scratch;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, reps, 128), [&](const auto& r) {
    std::vector<uint32_t>& tf = tf_scratch.local();
    if (tf.size() != v) tf.assign(v, 0);
    for (size_t k = r.begin(); k != r.end(); ++k) {
      DocVector dv = doc_vector(seqs[classes.reps[k]], weights, tf);
      rows[k] = std::move(dv.row);
      norms[k] = dv.norm;
    }
  });

  laps.lap("  t3:vectors");
  const kelvane::CosineIndex index = kelvane::cosine_join_build(rows);
  laps.lap("  t3:index");
  // The pairs are linked as the join finds them, never gathered: near-copies can pair every
  // function with every other, and only the components are wanted. A pair within a component
  // already adds nothing, edge or not, so the join skips it: once a function is linked to one
  // near-copy, the others cost no dot product.
  SharedForest forest(reps);
  auto may_link = [&](uint64_t c, uint64_t q) {
    return !forest.linked(c, q) && keep_type3_edge(c, q, classes, seqs, names);
  };
  kelvane::run_cosine_join_each(
      index, theta, gpu,
      [&](const kelvane::SimPair& p) {
        // Strictly above theta: the join also returns pairs at theta itself.
        if (p.sim > theta && may_link(p.c, p.q)) forest.link(p.c, p.q);
      },
      may_link);
  laps.lap("  t3:join");
  const auto components = forest.components();

  std::vector<Type3Group> groups(components.size());
  tbb::enumerable_thread_specific<std::vector<double>> spread;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, components.size(), 1), [&](const auto& r) {
    for (size_t g = r.begin(); g != r.end(); ++g) {
      groups[g] = group_min_cosine(components[g], rows, norms, classes, spread);
    }
  });
  // A vector and a member list per class: freed on the pool rather than one by one on return.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, reps, 2048), [&](const auto& r) {
    for (size_t k = r.begin(); k != r.end(); ++k) {
      kelvane::SparseDoc().swap(rows[k]);
      std::vector<size_t>().swap(classes.members[k]);
    }
  });
  laps.lap("  t3:groups");
  return groups;
}

std::vector<Type3Group> find_type3_groups(const std::vector<std::vector<std::string>>& lines,
                                          const std::vector<std::string>& names, double theta,
                                          core::GpuMode gpu) {
  std::vector<LineList> line_lists(lines.begin(), lines.end());
  std::vector<std::string_view> name_views(names.begin(), names.end());
  return find_type3_groups(line_lists, name_views, theta, gpu);
}

}  // namespace quorvel::passes

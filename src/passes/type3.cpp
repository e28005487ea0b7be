#include "passes/type3.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "kelvane/cosine_join.h"
#include "passes/simgraph.h"
#include "passes/type3_tokens.h"

namespace quorvel::passes {
namespace {

using IdSeq = std::vector<uint32_t>;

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

// Bytes `from` .. `from` + 7 of `s` as a big-endian number, zero past the end.
uint64_t leading_bytes(std::string_view s, size_t from) {
  uint64_t k = 0;
  for (size_t i = from; i < from + 8; ++i) {
    k = (k << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
  }
  return k;
}

// Numbers strings as they come: equal strings share one number, numbers are dense from 0.
class StringTable {
 public:
  uint32_t add(std::string_view s) {
    if (2 * (strings_.size() + 1) > slots_.size()) grow();
    const uint64_t h = hash_text(s);
    const uint64_t head = leading_bytes(s, 0);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& e = slots_[i];
      if (e.id == kEmpty) {
        e = Slot{h, head, s, static_cast<uint32_t>(strings_.size())};
        strings_.push_back(s);
        return e.id;
      }
      // Strings of up to 8 bytes are settled by their length and first 8 bytes.
      if (e.hash == h && e.head == head && e.text.size() == s.size() &&
          (s.size() <= 8 || std::memcmp(e.text.data() + 8, s.data() + 8, s.size() - 8) == 0)) {
        return e.id;
      }
    }
  }
  const std::vector<std::string_view>& strings() const { return strings_; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint64_t hash = 0;
    uint64_t head = 0;
    std::string_view text;
    uint32_t id = kEmpty;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, 2 * old.size()), Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& e : old) {
      if (e.id == kEmpty) continue;
      size_t i = e.hash & mask;
      while (slots_[i].id != kEmpty) i = (i + 1) & mask;
      slots_[i] = e;
    }
  }
  std::vector<Slot> slots_;
  std::vector<std::string_view> strings_;
};

// Numbers the strings of many blocks, each block numbered by the table of the worker that
// took it: every worker's table is folded into one at the end, and `ids` (filled per block
// with the local numbers) are turned into the common ones.
class BlockNumbering {
 public:
  explicit BlockNumbering(size_t blocks) : table_of_block_(blocks, nullptr) {}
  StringTable& table_for(size_t block) {
    StringTable& t = tables_.local();
    table_of_block_[block] = &t;
    return t;
  }
  // `ids` from `begin`[b] to `begin`[b+1] were numbered by block b's table: renumbers them
  // all by the rank of their string in byte order, and returns the distinct strings in that
  // order. Folding the tables by a parallel sort keeps the merge off one thread.
  std::vector<std::string_view> finish_ranked(std::vector<uint32_t>& ids,
                                              std::span<const size_t> begin) {
    struct Entry {
      uint64_t hash;
      std::string_view text;
      uint32_t table;
      uint32_t local;
    };
    std::vector<const StringTable*> tables;
    for (const StringTable& t : tables_) tables.push_back(&t);
    std::vector<size_t> table_begin(tables.size() + 1, 0);
    for (size_t k = 0; k < tables.size(); ++k) {
      table_begin[k + 1] = table_begin[k] + tables[k]->strings().size();
    }
    const size_t total = table_begin[tables.size()];
    std::vector<Entry> all(total);
    tbb::parallel_for(size_t{0}, tables.size(), [&](size_t k) {
      const auto& strings = tables[k]->strings();
      tbb::parallel_for(tbb::blocked_range<size_t>(0, strings.size(), 4096), [&](const auto& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          all[table_begin[k] + i] = Entry{hash_text(strings[i]), strings[i],
                                          static_cast<uint32_t>(k), static_cast<uint32_t>(i)};
        }
      });
    });
    // Equal strings from different tables meet in runs of one hash; the first of each string
    // in its run stands for it.
    tbb::parallel_sort(all.begin(), all.end(),
                       [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    std::vector<uint32_t> stands_for(total);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, total, 4096), [&](const auto& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        size_t j = i;
        while (j > 0 && all[j - 1].hash == all[i].hash) --j;  // the start of the run
        for (; j < i && all[j].text != all[i].text; ++j) {
        }
        stands_for[i] = static_cast<uint32_t>(j);
      }
    });
    std::vector<uint32_t> distinct_of(total);
    std::vector<uint32_t> firsts;  // per distinct string, the entry that stands for it
    for (size_t i = 0; i < total; ++i) {
      if (stands_for[i] == i) {
        distinct_of[i] = static_cast<uint32_t>(firsts.size());
        firsts.push_back(static_cast<uint32_t>(i));
      }
    }
    // The distinct strings in byte order; the first 16 bytes as two numbers settle most
    // comparisons.
    const size_t d = firsts.size();
    std::vector<std::pair<uint64_t, uint64_t>> heads(d);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, d, 4096), [&](const auto& r) {
      for (size_t k = r.begin(); k != r.end(); ++k) {
        const std::string_view t = all[firsts[k]].text;
        heads[k] = {leading_bytes(t, 0), leading_bytes(t, 8)};
      }
    });
    std::vector<uint32_t> by_text(d);
    for (size_t k = 0; k < d; ++k) by_text[k] = static_cast<uint32_t>(k);
    tbb::parallel_sort(by_text.begin(), by_text.end(), [&](uint32_t a, uint32_t b) {
      if (heads[a] != heads[b]) return heads[a] < heads[b];
      return all[firsts[a]].text < all[firsts[b]].text;
    });
    std::vector<uint32_t> rank_of_distinct(d);
    std::vector<std::string_view> sorted(d);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, d, 4096), [&](const auto& r) {
      for (size_t k = r.begin(); k != r.end(); ++k) {
        rank_of_distinct[by_text[k]] = static_cast<uint32_t>(k);
        sorted[k] = all[firsts[by_text[k]]].text;
      }
    });
    std::vector<std::vector<uint32_t>> rank(tables.size());
    for (size_t k = 0; k < tables.size(); ++k) rank[k].resize(tables[k]->strings().size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, total, 4096), [&](const auto& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        rank[all[i].table][all[i].local] = rank_of_distinct[distinct_of[stands_for[i]]];
      }
    });
    tbb::parallel_for(size_t{0}, table_of_block_.size(), [&](size_t b) {
      if (!table_of_block_[b]) return;
      const uint32_t k = static_cast<uint32_t>(
          std::find(tables.begin(), tables.end(), table_of_block_[b]) - tables.begin());
      for (size_t i = begin[b]; i < begin[b + 1]; ++i) ids[i] = rank[k][ids[i]];
    });
    return sorted;
  }

 private:
  tbb::enumerable_thread_specific<StringTable> tables_;
  std::vector<const StringTable*> table_of_block_;
};

struct Vocabulary {
  std::vector<std::string_view> lines;  // ascending by bytes; a line's id is its rank
  std::vector<IdSeq> seqs;              // per function, its lines' ids in order
};

// The distinct lines ranked by bytes, and every function's line-id sequence.
Vocabulary build_vocabulary(std::span<const LineList> docs) {
  constexpr size_t kGrain = 128;
  const size_t n = docs.size();
  const size_t blocks = (n + kGrain - 1) / kGrain;
  std::vector<size_t> begin(n + 1, 0);
  for (size_t p = 0; p < n; ++p) begin[p + 1] = begin[p] + docs[p].size();
  std::vector<size_t> block_begin(blocks + 1);
  for (size_t b = 0; b <= blocks; ++b) block_begin[b] = begin[std::min(n, b * kGrain)];
  std::vector<uint32_t> ids(begin[n]);
  BlockNumbering numbering(blocks);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    StringTable& table = numbering.table_for(b);
    for (size_t p = b * kGrain; p < std::min(n, (b + 1) * kGrain); ++p) {
      for (size_t j = 0; j < docs[p].size(); ++j) ids[begin[p] + j] = table.add(docs[p][j]);
    }
  });
  Vocabulary vocab;
  vocab.lines = numbering.finish_ranked(ids, block_begin);
  if (vocab.lines.size() >= (uint64_t{1} << 32)) {
    internal_error("too many distinct statement lines");
  }
  vocab.seqs.resize(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 128), [&](const auto& r) {
    for (size_t p = r.begin(); p != r.end(); ++p) {
      IdSeq& seq = vocab.seqs[p];
      seq.resize(docs[p].size());
      for (size_t j = 0; j < seq.size(); ++j) seq[j] = ids[begin[p] + j];
    }
  });
  return vocab;
}

// Every vocabulary line's tokens, numbered: `ids` from `begin`[l] to `begin`[l+1] are line l's
// tokens in order.
struct LineTokens {
  std::vector<size_t> begin;
  std::vector<uint32_t> ids;
  size_t distinct = 0;
};

LineTokens tokenize_vocabulary(std::span<const std::string_view> lines) {
  constexpr size_t kGrain = 512;
  const size_t v = lines.size();
  const size_t blocks = (v + kGrain - 1) / kGrain;
  std::vector<std::vector<uint32_t>> parts(blocks);
  LineTokens lt;
  lt.begin.assign(v + 1, 0);
  BlockNumbering numbering(blocks);
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    StringTable& table = numbering.table_for(b);
    std::vector<std::string_view> tokens;
    for (size_t l = b * kGrain; l < std::min(v, (b + 1) * kGrain); ++l) {
      tokens.clear();
      append_line_tokens(lines[l], tokens);
      for (std::string_view t : tokens) parts[b].push_back(table.add(t));
      lt.begin[l + 1] = tokens.size();
    }
  });
  for (size_t l = 0; l < v; ++l) lt.begin[l + 1] += lt.begin[l];
  lt.ids.resize(lt.begin[v]);
  std::vector<size_t> block_begin(blocks + 1);
  for (size_t b = 0; b <= blocks; ++b) block_begin[b] = lt.begin[std::min(v, b * kGrain)];
  tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
    std::copy(parts[b].begin(), parts[b].end(), lt.ids.begin() + block_begin[b]);
  });
  lt.distinct = numbering.finish_ranked(lt.ids, block_begin).size();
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
DocVector doc_vector(const IdSeq& seq, const std::vector<double>& weights,
                     std::vector<uint32_t>& tf) {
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

// A class key is a function position: its line-id sequence and its name, hashed up front.
struct ClassKeyHash {
  const std::vector<uint64_t>* hashes;
  size_t operator()(size_t p) const { return static_cast<size_t>((*hashes)[p]); }
};

struct ClassKeyEqual {
  const std::vector<IdSeq>* seqs;
  std::span<const std::string_view> names;
  bool operator()(size_t a, size_t b) const {
    return (*seqs)[a] == (*seqs)[b] && names[a] == names[b];
  }
};

struct Classes {
  std::vector<size_t> reps;                  // representative k: the first function of class k
  std::vector<std::vector<size_t>> members;  // ascending
};

// Functions with the same line sequence and the same name share one vector and one class.
Classes build_classes(const std::vector<IdSeq>& seqs, std::span<const std::string_view> names) {
  Classes c;
  std::vector<uint64_t> hashes(seqs.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, seqs.size(), 256), [&](const auto& r) {
    for (size_t p = r.begin(); p != r.end(); ++p) {
      uint64_t h = hash_text(names[p]);
      for (uint32_t id : seqs[p]) h = (h ^ id) * 0x100000001b3ULL;
      hashes[p] = h ^ (h >> 29);
    }
  });
  std::unordered_map<size_t, size_t, ClassKeyHash, ClassKeyEqual> class_of(
      seqs.size(), ClassKeyHash{&hashes}, ClassKeyEqual{&seqs, names});
  for (size_t p = 0; p < seqs.size(); ++p) {
    auto [it, fresh] = class_of.try_emplace(p, c.reps.size());
    if (fresh) {
      c.reps.push_back(p);
      c.members.emplace_back();
    }
    c.members[it->second].push_back(p);
  }
  return c;
}

bool keep_type3_edge(const kelvane::SimPair& pair, double theta, const Classes& classes,
                     const std::vector<IdSeq>& seqs, std::span<const std::string_view> names) {
  if (!(pair.sim > theta)) return false;
  const size_t a = classes.reps[pair.c], b = classes.reps[pair.q];
  if (names[a] == names[b] || is_async_twin_name(names[a], names[b])) return false;
  return seqs[a] != seqs[b];
}

// The exact cosine of two representatives: the dot product in ascending id order over the
// product of the norms.
double cosine(const kelvane::SparseDoc& x, double norm_x, const kelvane::SparseDoc& y,
              double norm_y) {
  double dot = 0.0;
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    if (x[i].first == y[j].first) {
      dot += x[i].second * y[j].second;
      ++i;
      ++j;
    } else if (x[i].first < y[j].first) {
      ++i;
    } else {
      ++j;
    }
  }
  return dot / (norm_x * norm_y);
}

Type3Group group_min_cosine(std::vector<size_t> component,
                            const std::vector<kelvane::SparseDoc>& rows,
                            const std::vector<double>& norms, const Classes& classes) {
  std::sort(component.begin(), component.end());
  // Over every pair, linked or not: a chained group can fall below theta.
  double min_sim = 0.0;
  bool first = true;
  for (size_t i = 0; i < component.size(); ++i) {
    for (size_t j = i + 1; j < component.size(); ++j) {
      const size_t a = component[i], b = component[j];
      const double s = cosine(rows[a], norms[a], rows[b], norms[b]);
      if (first || s < min_sim) min_sim = s;
      first = false;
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

  Vocabulary vocab = build_vocabulary(lines);
  const std::vector<IdSeq>& seqs = vocab.seqs;
  const size_t v = vocab.lines.size();
  uint64_t total_lines = 0;
  std::vector<uint32_t> freq(v, 0);
  for (const IdSeq& s : seqs) {
    total_lines += s.size();
    for (uint32_t id : s) ++freq[id];
  }

  const LineTokens tokens = tokenize_vocabulary(vocab.lines);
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
  std::vector<uint64_t> counts(tokens.distinct, 0);
  for (const auto& local : partial) {
    if (local.empty()) continue;
    for (size_t t = 0; t < counts.size(); ++t) counts[t] += local[t];
  }
  const std::vector<double> idf = set_token_idf(counts, total_lines);

  std::vector<double> weights(v, 0.0);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, v, 256), [&](const auto& r) {
    for (size_t id = r.begin(); id != r.end(); ++id) weights[id] = line_weight(tokens_of(id), idf);
  });

  const Classes classes = build_classes(seqs, names);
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

  const kelvane::CosineIndex index = kelvane::cosine_join_build(rows);
  const std::vector<kelvane::SimPair> pairs = kelvane::run_cosine_join(index, theta, gpu);

  std::vector<Edge> edges;
  for (const kelvane::SimPair& p : pairs) {
    if (keep_type3_edge(p, theta, classes, seqs, names)) edges.emplace_back(p.c, p.q);
  }
  const auto components = connected_components(reps, edges);

  std::vector<Type3Group> groups(components.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, components.size(), 1), [&](const auto& r) {
    for (size_t g = r.begin(); g != r.end(); ++g) {
      groups[g] = group_min_cosine(components[g], rows, norms, classes);
    }
  });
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

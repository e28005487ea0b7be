#include "passes/type3.h"

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "kelvane/cosine_join.h"
#include "passes/simgraph.h"
#include "passes/type3_tokens.h"

namespace quorvel::passes {
namespace {

using IdSeq = std::vector<uint32_t>;
using TokenCounts = std::unordered_map<std::string_view, uint64_t>;
using TokenIdf = std::unordered_map<std::string_view, double>;

[[noreturn]] void internal_error(const char* what) {
  std::fprintf(stderr, "quorvel: internal error: %s\n", what);
  std::abort();
}

struct Vocabulary {
  std::vector<std::string_view> lines;  // ascending by bytes; a line's id is its rank
  std::unordered_map<std::string_view, uint32_t> id_of;
};

Vocabulary build_vocabulary(std::span<const LineList> docs) {
  Vocabulary v;
  for (const LineList& doc : docs) {
    for (const std::string& line : doc) v.lines.push_back(line);
  }
  tbb::parallel_sort(v.lines.begin(), v.lines.end());
  v.lines.erase(std::unique(v.lines.begin(), v.lines.end()), v.lines.end());
  if (v.lines.size() >= (uint64_t{1} << 32)) internal_error("too many distinct statement lines");
  v.id_of.reserve(v.lines.size());
  for (size_t i = 0; i < v.lines.size(); ++i) v.id_of.emplace(v.lines[i], static_cast<uint32_t>(i));
  return v;
}

IdSeq line_ids_of_doc(const LineList& doc, const Vocabulary& vocab) {
  IdSeq ids;
  ids.reserve(doc.size());
  for (const std::string& line : doc) ids.push_back(vocab.id_of.find(line)->second);
  return ids;
}

// A token counts once per line occurrence that contains it, however often it appears there.
void count_line_tokens(std::string_view line, uint32_t freq, TokenCounts& counts) {
  std::vector<std::string_view> tokens = tokenize_line(line);
  std::sort(tokens.begin(), tokens.end());
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  for (std::string_view t : tokens) counts[t] += freq;
}

void merge_token_counts(TokenCounts& into, const TokenCounts& from) {
  for (const auto& [t, c] : from) into[t] += c;
}

TokenIdf set_token_idf(const TokenCounts& counts, uint64_t total_lines) {
  TokenIdf idf;
  if (total_lines == 0) return idf;
  idf.reserve(counts.size());
  const double n = static_cast<double>(total_lines);
  for (const auto& [t, c] : counts) idf.emplace(t, std::log(n / static_cast<double>(c)));
  return idf;
}

double line_weight(std::string_view line, const TokenIdf& idf) {
  double k = 0.0;
  for (std::string_view t : tokenize_line(line)) {
    auto it = idf.find(t);
    if (it != idf.end()) k += it->second;
  }
  return k;
}

struct DocVector {
  kelvane::SparseDoc row;  // ascending by id
  double norm;
};

DocVector doc_vector(const IdSeq& seq, const std::vector<double>& weights) {
  std::unordered_map<uint32_t, uint32_t> tf;
  for (uint32_t id : seq) ++tf[id];
  DocVector v{{}, 0.0};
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

struct ClassKey {
  const IdSeq* seq;
  std::string_view name;
  bool operator==(const ClassKey& o) const { return *seq == *o.seq && name == o.name; }
};

struct ClassKeyHash {
  size_t operator()(const ClassKey& k) const {
    uint64_t h = std::hash<std::string_view>{}(k.name);
    for (uint32_t id : *k.seq) h = (h ^ id) * 0x100000001b3ULL;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct Classes {
  std::vector<size_t> reps;                  // representative k: the first function of class k
  std::vector<std::vector<size_t>> members;  // ascending
};

// Functions with the same line sequence and the same name share one vector and one class.
Classes build_classes(const std::vector<IdSeq>& seqs, std::span<const std::string_view> names) {
  Classes c;
  std::unordered_map<ClassKey, size_t, ClassKeyHash> class_of;
  for (size_t p = 0; p < seqs.size(); ++p) {
    auto [it, fresh] = class_of.try_emplace(ClassKey{&seqs[p], names[p]}, c.reps.size());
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

  const Vocabulary vocab = build_vocabulary(lines);
  const size_t v = vocab.lines.size();

  std::vector<IdSeq> seqs(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 128), [&](const auto& r) {
    for (size_t p = r.begin(); p != r.end(); ++p) seqs[p] = line_ids_of_doc(lines[p], vocab);
  });
  uint64_t total_lines = 0;
  std::vector<uint32_t> freq(v, 0);
  for (const IdSeq& s : seqs) {
    total_lines += s.size();
    for (uint32_t id : s) ++freq[id];
  }

  // Per-thread counts summed together: the totals do not depend on the split.
  tbb::combinable<TokenCounts> partial;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, v, 512), [&](const auto& r) {
    TokenCounts& local = partial.local();
    for (size_t id = r.begin(); id != r.end(); ++id) {
      count_line_tokens(vocab.lines[id], freq[id], local);
    }
  });
  TokenCounts counts;
  partial.combine_each([&](const TokenCounts& c) { merge_token_counts(counts, c); });
  const TokenIdf idf = set_token_idf(counts, total_lines);

  std::vector<double> weights(v, 0.0);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, v, 256), [&](const auto& r) {
    for (size_t id = r.begin(); id != r.end(); ++id)
      weights[id] = line_weight(vocab.lines[id], idf);
  });

  const Classes classes = build_classes(seqs, names);
  const size_t reps = classes.reps.size();
  std::vector<kelvane::SparseDoc> rows(reps);
  std::vector<double> norms(reps);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, reps, 128), [&](const auto& r) {
    for (size_t k = r.begin(); k != r.end(); ++k) {
      DocVector dv = doc_vector(seqs[classes.reps[k]], weights);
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

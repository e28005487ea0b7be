#include "passes/name_group.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "kelvane/histogram.h"
#include "passes/code_points.h"
#include "passes/key_groups.h"

namespace quorvel::passes {
namespace {

// A group's texts are whole canonical dumps, a class's hundreds of kilobytes long: hashed at the
// speed of XXH3 rather than of the standard library's string hash.
struct TextHash {
  size_t operator()(std::string_view s) const { return static_cast<size_t>(hash_key(s)); }
};

// Sum over the shared code points of the smaller count: the most characters two sequences can
// have in common, whatever their order.
uint64_t shared_chars(const CharHistogram& x, const CharHistogram& y) {
  uint64_t s = 0;
  size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    if (x[i].first < y[j].first) {
      ++i;
    } else if (y[j].first < x[i].first) {
      ++j;
    } else {
      s += std::min(x[i].second, y[j].second);
      ++i;
      ++j;
    }
  }
  return s;
}

// Marks every sequence that can reach t with at least one other; an unmarked sequence has a
// ratio below t with all others (the length bound is never below the histogram bound, which is
// never below the ratio).
std::vector<uint8_t> mark_candidates(const kelvane::Sequences& seqs,
                                     const std::vector<CharHistogram>& hists, double t) {
  const size_t d = seqs.size();
  std::vector<size_t> order(d);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return seqs[a].size() < seqs[b].size(); });
  std::vector<uint8_t> marks(d, 0);
  size_t marked = 0;
  // Once every sequence is marked no later pair can change a mark.
  for (size_t i = 0; i < d && marked < d; ++i) {
    const size_t a = order[i];
    const size_t la = seqs[a].size();
    for (size_t j = i + 1; j < d; ++j) {
      const size_t b = order[j];
      const size_t lb = seqs[b].size();
      const double total = static_cast<double>(la) + static_cast<double>(lb);
      // Lengths ascend along the order, so the bound only falls for later j.
      const double bound = la + lb == 0 ? 1.0 : 2.0 * static_cast<double>(std::min(la, lb)) / total;
      if (t > bound) break;
      if (marks[a] && marks[b]) continue;
      const double p =
          la + lb == 0 ? 1.0 : 2.0 * static_cast<double>(shared_chars(hists[a], hists[b])) / total;
      if (p >= t) {
        marked += !marks[a] + !marks[b];
        marks[a] = 1;
        marks[b] = 1;
      }
    }
  }
  return marks;
}

}  // namespace

kelvane::Sequences texts_to_chars(std::span<const std::string_view> texts) {
  // A group of long texts decodes them side by side: it is the first step of the group's work.
  constexpr size_t kParallelBytes = size_t{1} << 16;
  size_t bytes = 0;
  for (std::string_view t : texts) bytes += t.size();
  kelvane::Sequences out(texts.size());
  if (texts.size() >= 2 && bytes >= kParallelBytes) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, texts.size(), 1),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t s = r.begin(); s != r.end(); ++s)
                          out[s] = code_points_of(texts[s]);
                      });
  } else {
    for (size_t s = 0; s < texts.size(); ++s) out[s] = code_points_of(texts[s]);
  }
  return out;
}

CharHistogram char_histogram(std::span<const uint32_t> sequence) {
  // The engine's own histogram: a counting table for plain ASCII, a sort only past it.
  return kelvane::token_histogram(sequence);
}

std::vector<size_t> collect_marked_texts(std::span<const uint8_t> marks) {
  std::vector<size_t> out;
  for (size_t s = 0; s < marks.size(); ++s) {
    if (marks[s]) out.push_back(s);
  }
  return out;
}

std::vector<kelvane::RoCluster> cluster_name_group(const kelvane::Engine& engine,
                                                   std::span<const std::string_view> texts,
                                                   double t) {
  const size_t k = texts.size();
  // Buckets of byte-identical texts, numbered by first occurrence.
  std::vector<std::vector<size_t>> buckets;
  std::vector<std::string_view> distinct;
  {
    std::unordered_map<std::string_view, size_t, TextHash> bucket_of;
    bucket_of.reserve(k);
    for (size_t p = 0; p < k; ++p) {
      auto [it, fresh] = bucket_of.try_emplace(texts[p], buckets.size());
      if (fresh) {
        buckets.emplace_back();
        distinct.push_back(texts[p]);
      }
      buckets[it->second].push_back(p);
    }
  }
  const size_t d = buckets.size();
  if (d == 0) return {};
  if (d == 1) {
    if (k < 2) return {};
    return {kelvane::RoCluster{buckets[0], 1.0}};
  }

  kelvane::Sequences seqs = texts_to_chars(distinct);
  std::vector<CharHistogram> hists(d);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, d), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t s = r.begin(); s != r.end(); ++s) hists[s] = char_histogram(seqs[s]);
  });
  const std::vector<uint8_t> marks = mark_candidates(seqs, hists, t);
  const std::vector<size_t> marked = collect_marked_texts(marks);

  // The engine works from the histograms made here for the marks; the sequences and
  // histograms of the marked texts are moved over, as nothing below reads them again.
  std::vector<kelvane::RoCluster> engine_clusters;
  if (marked.size() == d) {
    engine_clusters = kelvane::run_clustering_in_pool(engine, seqs, t, hists);
  } else if (marked.size() >= 2) {
    kelvane::Sequences subset;
    std::vector<CharHistogram> subset_hists;
    subset.reserve(marked.size());
    subset_hists.reserve(marked.size());
    for (size_t s : marked) {
      subset.push_back(std::move(seqs[s]));
      subset_hists.push_back(std::move(hists[s]));
    }
    engine_clusters = kelvane::run_clustering_in_pool(engine, subset, t, subset_hists);
    for (kelvane::RoCluster& c : engine_clusters) {
      for (size_t& m : c.members) m = marked[m];
    }
  }

  // Expand the clusters of distinct texts back to every position holding one of them.
  std::vector<uint8_t> used(d, 0);
  std::vector<kelvane::RoCluster> out;
  for (const kelvane::RoCluster& c : engine_clusters) {
    std::vector<size_t> positions;
    for (size_t s : c.members) {
      if (used[s]) continue;
      used[s] = 1;
      positions.insert(positions.end(), buckets[s].begin(), buckets[s].end());
    }
    if (positions.empty()) continue;  // the engine's clusters are disjoint; never taken
    std::sort(positions.begin(), positions.end());
    out.push_back(kelvane::RoCluster{std::move(positions), c.min_ratio});
  }
  // Identical copies the engine never joined are a cluster of their own.
  for (size_t s = 0; s < d; ++s) {
    if (!used[s] && buckets[s].size() >= 2) out.push_back(kelvane::RoCluster{buckets[s], 1.0});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const kelvane::RoCluster& a, const kelvane::RoCluster& b) {
                     return a.members.front() < b.members.front();
                   });
  return out;
}

}  // namespace quorvel::passes

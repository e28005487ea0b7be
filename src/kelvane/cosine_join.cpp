#include "kelvane/cosine_join.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "kelvane/fatal.h"

namespace kelvane {
namespace {

constexpr size_t kMinChunkRows = 256;

struct Posting {
  uint32_t row;
  double weight;
};

struct PrefixInfo {
  double prefix_norm = 0.0;
  int32_t first_indexed = -1;
};

struct JoinScratch {
  std::vector<double> acc;  // -1.0: not a candidate of the current row yet
  std::vector<uint32_t> candidates;
  std::vector<double> prefix_norms;
};

struct JoinData {
  const CosineIndex& index;
  const std::vector<std::vector<Posting>>& lists;
  const std::vector<PrefixInfo>& prefixes;
  // Per entry: the norm of its row from that entry to the row's end. Lets a verification stop
  // as soon as the rest of both rows cannot lift the dot product to t.
  const std::vector<double>& suffix_norms;
  double t;
};

void cosine_scan_row(const JoinData& d, JoinScratch& js, uint64_t q, std::vector<SimPair>& out) {
  const CosineIndex& ix = d.index;
  const double tp = d.t - 1e-9;
  const uint64_t qb = ix.row_offsets[q], qe = ix.row_offsets[q + 1];
  const uint64_t qn = qe - qb;
  js.candidates.clear();
  for (uint64_t e = qb; e < qe; ++e) {
    const double wq = ix.weights[e];
    for (const Posting& p : d.lists[ix.features[e]]) {
      if (p.row >= static_cast<uint32_t>(q)) break;
      double& acc = js.acc[p.row];
      if (acc < 0.0) {
        js.candidates.push_back(p.row);
        acc = 0.0;
        // Read when the candidate is judged; fetching it now hides the miss.
        __builtin_prefetch(&d.prefixes[p.row]);
      }
      acc = p.weight * wq + acc;
    }
  }
  js.prefix_norms.resize(qn + 1);
  js.prefix_norms[0] = 0.0;
  double squares = 0.0;
  for (uint64_t k = 0; k < qn; ++k) {
    squares += ix.weights[qb + k] * ix.weights[qb + k];
    js.prefix_norms[k + 1] = std::sqrt(squares);
  }
  const double q_norm = js.prefix_norms[qn];
  for (uint32_t c : js.candidates) {
    const double a = js.acc[c];
    js.acc[c] = -1.0;
    const double pn = d.prefixes[c].prefix_norm;
    const int32_t f = d.prefixes[c].first_indexed;
    if (qn >= 24 && tp > q_norm * pn + a) continue;
    // c's unindexed prefix holds only ids below f; Cauchy-Schwarz bounds it.
    // Short rows count their ids below F directly (the same number the binary search finds,
    // without its unpredictable branches).
    uint64_t r = 0;
    const uint32_t bound = static_cast<uint32_t>(f);
    if (qn <= 32) {
      for (uint64_t k = qb; k < qe; ++k) r += ix.features[k] < bound ? 1 : 0;
    } else {
      r = static_cast<uint64_t>(
          std::lower_bound(ix.features.begin() + qb, ix.features.begin() + qe, bound) -
          (ix.features.begin() + qb));
    }
    if (a + pn * js.prefix_norms[r] < tp) continue;
    double sim = 0.0;
    uint64_t x = qb, y = ix.row_offsets[c];
    const uint64_t ye = ix.row_offsets[c + 1];
    bool hopeless = false;
    while (x < qe && y < ye) {
      // What is still to come is at most the product of the two rest norms (Cauchy-Schwarz);
      // the same slack as the bounds above keeps rounding from dropping a pair that reaches t,
      // so the pairs found are exactly those of the full walk.
      if (sim + d.suffix_norms[x] * d.suffix_norms[y] < tp) {
        hopeless = true;
        break;
      }
      const uint32_t fx = ix.features[x], fy = ix.features[y];
      if (fx == fy) sim += ix.weights[x] * ix.weights[y];
      if (fx <= fy) ++x;
      if (fx >= fy) ++y;
    }
    if (!hopeless && sim >= d.t) out.push_back(SimPair{c, q, sim});
  }
}

void scan_rows_chunk(const JoinData& d, uint64_t begin, uint64_t end, std::vector<SimPair>& out) {
  JoinScratch js;
  js.acc.assign(d.index.row_count, -1.0);
  for (uint64_t q = begin; q < end; ++q) cosine_scan_row(d, js, q, out);
}

}  // namespace

CosineIndex cosine_join_build(std::span<const SparseDoc> rows) {
  CosineIndex ix;
  // Scale every row, merging repeated features. Rows are independent: done in parallel.
  std::vector<std::vector<std::pair<uint32_t, double>>> scaled(rows.size());
  tbb::parallel_for(size_t{0}, rows.size(), [&](size_t r) {
    std::vector<std::pair<uint32_t, double>> merged;
    merged.reserve(rows[r].size());
    for (const auto& [f, w] : rows[r]) {
      // A negative weight would break the accumulator's "untouched" marker.
      if (!std::isfinite(w) || w < 0.0) {
        detail::fatal("kelvane: cosine join weights must be finite and non-negative");
      }
      merged.emplace_back(f, w);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::pair<uint32_t, double>> row;
    for (const auto& [f, w] : merged) {
      if (!row.empty() && row.back().first == f) {
        row.back().second += w;
      } else {
        row.emplace_back(f, w);
      }
    }
    double s = 0.0;
    for (const auto& e : row) s += e.second * e.second;
    if (s > 0.0) {
      const double norm = std::sqrt(s);
      for (auto& e : row) e.second /= norm;
    } else {
      row.clear();
    }
    scaled[r] = std::move(row);
  });
  // The largest scaled weight of every distinct feature: sort all entries by feature.
  std::vector<std::pair<uint32_t, double>> entries;
  for (const auto& row : scaled) entries.insert(entries.end(), row.begin(), row.end());
  tbb::parallel_sort(entries.begin(), entries.end());
  std::vector<uint32_t> distinct;                       // ascending input ids
  std::vector<std::pair<double, uint32_t>> features;    // (maximum, input id)
  for (size_t i = 0; i < entries.size();) {
    const uint32_t f = entries[i].first;
    double m = 0.0;
    for (; i < entries.size() && entries[i].first == f; ++i) {
      if (entries[i].second > m) m = entries[i].second;
    }
    distinct.push_back(f);
    features.emplace_back(m, f);
  }
  // Features with small maxima first: long unindexed prefixes, short lists.
  std::sort(features.begin(), features.end());
  std::vector<uint32_t> new_id(distinct.size());  // by position in `distinct`
  ix.max_weight.reserve(features.size());
  for (size_t k = 0; k < features.size(); ++k) {
    const auto pos = std::lower_bound(distinct.begin(), distinct.end(), features[k].second);
    new_id[static_cast<size_t>(pos - distinct.begin())] = static_cast<uint32_t>(k);
    ix.max_weight.push_back(features[k].first);
  }
  tbb::parallel_for(size_t{0}, scaled.size(), [&](size_t r) {
    for (auto& e : scaled[r]) {
      const auto pos = std::lower_bound(distinct.begin(), distinct.end(), e.first);
      if (pos == distinct.end() || *pos != e.first) {
        detail::fatal("kelvane: feature missing from the numbering");
      }
      e.first = new_id[static_cast<size_t>(pos - distinct.begin())];
    }
    std::sort(scaled[r].begin(), scaled[r].end());
  });
  ix.row_offsets.push_back(0);
  ix.features.reserve(entries.size());
  ix.weights.reserve(entries.size());
  for (const auto& row : scaled) {
    for (const auto& [f, w] : row) {
      ix.features.push_back(f);
      ix.weights.push_back(w);
    }
    ix.row_offsets.push_back(ix.features.size());
  }
  ix.feature_count = features.size();
  ix.row_count = rows.size();
  return ix;
}

std::vector<SimPair> cosine_join(const CosineIndex& ix, double t) {
  if (ix.row_count > 0xFFFFFFFFu) detail::fatal("kelvane: too many rows for 32-bit ids");
  std::vector<PrefixInfo> prefixes(ix.row_count);
  std::vector<std::vector<Posting>> lists(ix.feature_count);
  for (uint64_t r = 0; r < ix.row_count; ++r) {
    const uint64_t b = ix.row_offsets[r], e = ix.row_offsets[r + 1];
    double s = 0.0;
    uint64_t k = b;
    for (; k < e; ++k) {
      s += ix.weights[k] * ix.max_weight[ix.features[k]];
      if (s >= t) break;
    }
    double squares = 0.0;
    for (uint64_t i = b; i < k; ++i) squares += ix.weights[i] * ix.weights[i];
    prefixes[r].prefix_norm = std::sqrt(squares);
    prefixes[r].first_indexed = k < e ? static_cast<int32_t>(ix.features[k]) : -1;
    for (uint64_t i = k; i < e; ++i) {
      lists[ix.features[i]].push_back(Posting{static_cast<uint32_t>(r), ix.weights[i]});
    }
  }
  std::vector<double> suffix_norms(ix.features.size());
  for (uint64_t r = 0; r < ix.row_count; ++r) {
    double squares = 0.0;
    for (uint64_t i = ix.row_offsets[r + 1]; i-- > ix.row_offsets[r];) {
      squares += ix.weights[i] * ix.weights[i];
      suffix_norms[i] = std::sqrt(squares);
    }
  }
  const JoinData data{ix, lists, prefixes, suffix_norms, t};
  const uint64_t rows = ix.row_count;
  const uint64_t chunk = std::max<uint64_t>(kMinChunkRows, (rows + 63) / 64);
  const uint64_t chunks = rows == 0 ? 0 : (rows + chunk - 1) / chunk;
  std::vector<std::vector<SimPair>> parts(chunks);
  tbb::parallel_for(uint64_t{0}, chunks, [&](uint64_t k) {
    scan_rows_chunk(data, k * chunk, std::min(rows, (k + 1) * chunk), parts[k]);
  });
  std::vector<SimPair> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<SimPair> run_cosine_join(const CosineIndex& index, double t,
                                     quorvel::core::GpuMode /*gpu*/) {
  return cosine_join(index, t);
}

}  // namespace kelvane

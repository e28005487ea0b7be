/*
 * Builds sorted (token, count) histograms of sequences and compares two of them. token_histogram
 * counts one sequence; the three build functions fill one histogram per sequence index, either in
 * a plain loop or with tbb::parallel_for. shared_token_count walks two histograms in step, and
 * histogram_bound turns its count C into 2C / (la + lb).
 */
#include "kelvane/histogram.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>

namespace kelvane {

TokenHistogram token_histogram(std::span<const uint32_t> sequence) {
  TokenHistogram out;
  // Zero-initialised counts for symbols 0 to 127, indexed by the symbol itself.
  std::array<uint32_t, 128> table{};
  // Symbols below 128 are counted in the table even past the first larger one; only the larger
  // ones are sorted. They all follow the table's symbols, so the two parts join in order.
  std::vector<uint32_t> high;
  for (uint32_t x : sequence) {
    if (x < 128) {
      ++table[x];
    } else {
      high.push_back(x);
    }
  }
  for (uint32_t s = 0; s < 128; ++s) {
    if (table[s] != 0) out.emplace_back(s, table[s]);
  }
  std::sort(high.begin(), high.end());
  // Counts runs of equal values in the sorted list, e.g. high = {200, 200, 300} gives (200, 2)
  // then (300, 1).
  for (size_t k = 0; k < high.size();) {
    size_t e = k + 1;
    while (e < high.size() && high[e] == high[k]) ++e;
    out.emplace_back(high[k], static_cast<uint32_t>(e - k));
    k = e;
  }
  return out;
}

std::vector<TokenHistogram> build_histograms_sequential(const Sequences& sequences) {
  std::vector<TokenHistogram> out(sequences.size());
  for (size_t i = 0; i < sequences.size(); ++i) out[i] = token_histogram(sequences[i]);
  return out;
}

std::vector<TokenHistogram> build_histograms_parallel(const Sequences& sequences) {
  std::vector<TokenHistogram> out(sequences.size());
  // Each index is written by exactly one range, so the workers share no slot and need no locking.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, sequences.size()),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i < r.end(); ++i) {
                        out[i] = token_histogram(sequences[i]);
                      }
                    });
  return out;
}

std::vector<TokenHistogram> build_histograms_flagged(const Sequences& sequences,
                                                     const std::vector<uint8_t>& flags,
                                                     bool parallel) {
  std::vector<TokenHistogram> out(sequences.size());
  auto fill = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      // Unflagged slots keep the empty histogram the vector was built with.
      if (flags[i]) out[i] = token_histogram(sequences[i]);
    }
  };
  if (parallel) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, sequences.size()),
                      [&](const tbb::blocked_range<size_t>& r) { fill(r.begin(), r.end()); });
  } else {
    fill(0, sequences.size());
  }
  return out;
}

uint32_t shared_token_count(const TokenHistogram& x, const TokenHistogram& y) {
  uint32_t c = 0;
  size_t p = 0, q = 0;
  // Both lists are ascending by token, so advancing the side with the smaller token finds every
  // common token in one pass; the loop stops when either list ends.
  while (p < x.size() && q < y.size()) {
    if (x[p].first == y[q].first) {
      // Counts 3 and 1 of the same token add 1.
      c += std::min(x[p].second, y[q].second);
      ++p;
      ++q;
    } else if (x[p].first < y[q].first) {
      ++p;
    } else {
      ++q;
    }
  }
  return c;
}

double histogram_bound(const TokenHistogram& x, const TokenHistogram& y, uint64_t la, uint64_t lb) {
  const uint64_t s = la + lb;
  // Checked first, so two empty sequences give 1.0 even though both histograms are empty.
  if (s == 0) return 1.0;
  if (x.empty() || y.empty()) return 0.0;
  return 2.0 * static_cast<double>(shared_token_count(x, y)) / static_cast<double>(s);
}

}  // namespace kelvane

// Finding equal texts among many: the trees of a project hold many identical copies, and the
// pattern pass does its work per distinct text.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <xxhash.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel::passes::pattern {

// For each of the texts 0..total-1 (`text_at(i)`, a string_view), the first position that holds
// the same text. Texts are grouped by a hash and compared only within a group, each once with
// the first of its text, so a text met k times costs k comparisons, not k log k.
template <typename TextAt>
std::vector<uint32_t> first_equal_text(size_t total, TextAt&& text_at) {
  struct HashAt {
    uint64_t hash;
    uint32_t at;
  };
  std::vector<HashAt> order(total);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, total, 1024),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) {
                        const std::string_view t = text_at(i);
                        order[i] = {XXH3_64bits(t.data(), t.size()), uint32_t(i)};
                      }
                    });
  tbb::parallel_sort(order.begin(), order.end(), [](const HashAt& a, const HashAt& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.at < b.at;
  });
  std::vector<uint32_t> first(total);
  // Runs of one hash: almost always one text, whose first position leads the run.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, total, 1024),
                    [&](const tbb::blocked_range<size_t>& r) {
                      size_t k = r.begin();
                      while (k > 0 && k < total && order[k].hash == order[k - 1].hash)
                        ++k;  // an earlier run
                      std::vector<uint32_t> heads;
                      while (k < total && k < r.end()) {
                        size_t e = k + 1;
                        while (e < total && order[e].hash == order[k].hash) ++e;
                        heads.clear();
                        for (size_t j = k; j < e; ++j) {
                          const std::string_view t = text_at(order[j].at);
                          uint32_t head = order[j].at;
                          for (uint32_t h : heads) {
                            if (text_at(h) == t) {
                              head = h;
                              break;
                            }
                          }
                          if (head == order[j].at) heads.push_back(head);
                          first[order[j].at] = head;
                        }
                        k = e;
                      }
                    });
  return first;
}

// Dense ids in first-seen order from `first_equal_text`'s result; `first_of` gets, per id, its
// first position.
inline std::vector<uint32_t> dense_text_ids(std::span<const uint32_t> first,
                                            std::vector<uint32_t>& first_of) {
  std::vector<uint32_t> ids(first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i] == i) {
      ids[i] = uint32_t(first_of.size());
      first_of.push_back(uint32_t(i));
    } else {
      ids[i] = ids[first[i]];
    }
  }
  return ids;
}

}  // namespace quorvel::passes::pattern

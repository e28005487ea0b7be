#include "passes/pattern/whole_fn.h"

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_set>

#include "kelvane/concurrent_sets.h"
#include "passes/pattern/accept.h"
#include "passes/pattern/anti_unify.h"
#include "passes/pattern/phase_timing.h"
#include "passes/simgraph.h"

namespace quorvel::passes::pattern {
namespace {

constexpr size_t kMinPiece = 64;
constexpr uint64_t kBigram = uint64_t{1} << 60;
constexpr uint64_t kTrigram = uint64_t{2} << 60;

// Ordered parallel map over 0..n in pieces of at least kMinPiece.
template <typename Fn>
void for_each_index(size_t n, Fn&& fn) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kMinPiece),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) fn(i);
                    });
}

// Gives back a list of lists on the pool: the inner lists were mostly made by the pool's
// threads, and freed one after another on the caller's thread they held the other cores idle
// at the end of the search.
template <typename List>
void release_lists(std::vector<List>& lists) {
  for_each_index(lists.size(), [&](size_t i) { List().swap(lists[i]); });
  std::vector<List>().swap(lists);
}

// Calls `emit` with each bigram key, then each trigram key, of a function's kind ids.
template <typename Emit>
void for_each_gram_key(std::span<const uint32_t> id, Emit&& emit) {
  const size_t n = id.size();
  if (n < 2) return;
  for (size_t i = 0; i + 1 < n; ++i) emit(kBigram + (uint64_t{id[i]} << 20) + id[i + 1]);
  for (size_t i = 0; i + 2 < n; ++i) {
    emit(kTrigram + (uint64_t{id[i]} << 40) + (uint64_t{id[i + 1]} << 20) + id[i + 2]);
  }
}

// Open-addressing table of gram keys (never 0) to ids: millions of look-ups over a few
// thousand keys.
class KeyIds {
 public:
  KeyIds() : keys_(64, 0), ids_(64, 0) {}

  // The key's id; an absent key is added with `id`, setting `added`.
  uint32_t id_of(uint64_t key, uint32_t id, bool& added) {
    size_t at = slot(key);
    while (keys_[at] != 0) {
      if (keys_[at] == key) return ids_[at];
      at = (at + 1) & (keys_.size() - 1);
    }
    keys_[at] = key;
    ids_[at] = id;
    added = true;
    if (++size_ * 2 > keys_.size()) grow();
    return id;
  }

 private:
  size_t slot(uint64_t key) const {
    return size_t(((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull) >> 32) & (keys_.size() - 1);
  }
  void grow() {
    std::vector<uint64_t> keys(keys_.size() * 2, 0);
    std::vector<uint32_t> ids(keys.size(), 0);
    keys.swap(keys_);
    ids.swap(ids_);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == 0) continue;
      size_t at = slot(keys[i]);
      while (keys_[at] != 0) at = (at + 1) & (keys_.size() - 1);
      keys_[at] = keys[i];
      ids_[at] = ids[i];
    }
  }

  std::vector<uint64_t> keys_;
  std::vector<uint32_t> ids_;
  size_t size_ = 0;
};

// Kind names to ids by first sight: a few hundred names, each seen millions of times. A slot
// keeps a name's length and its first and last eight bytes, which are the whole name when it
// has at most sixteen: such names are compared as three integers.
class NameIds {
 public:
  NameIds() : slots_(256) {}

  // The name's id; a new name takes the next id and is appended to `names`.
  uint32_t id_of(std::string_view name, std::vector<std::string_view>& names) {
    const Words w = words(name);
    size_t at = hash(w) & (slots_.size() - 1);
    while (slots_[at].id != kEmpty) {
      const Slot& slot = slots_[at];
      if (slot.size == w.size && slot.head == w.head && slot.tail == w.tail &&
          (w.size <= 16 || names[slot.id] == name)) {
        return slot.id;
      }
      at = (at + 1) & (slots_.size() - 1);
    }
    const uint32_t id = uint32_t(names.size());
    slots_[at] = {w.head, w.tail, w.size, id};
    names.push_back(name);
    if (names.size() * 2 > slots_.size()) grow(names);
    return id;
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  struct Words {
    uint64_t head = 0, tail = 0;
    uint32_t size = 0;
  };
  struct Slot {
    uint64_t head = 0, tail = 0;
    uint32_t size = 0;
    uint32_t id = kEmpty;
  };
  static Words words(std::string_view s) {
    Words w;
    const size_t n = s.size();
    w.size = uint32_t(n);
    if (n >= 8) {
      std::memcpy(&w.head, s.data(), 8);
      std::memcpy(&w.tail, s.data() + n - 8, 8);
    } else {
      for (size_t i = 0; i < n; ++i) w.head = (w.head << 8) | uint8_t(s[i]);
    }
    return w;
  }
  // The slot only decides where a name is looked for, never its id.
  static size_t hash(const Words& w) {
    const uint64_t h = (w.head ^ (w.tail * 0x9E3779B97F4A7C15ull) ^ w.size) * 0xC2B2AE3D27D4EB4Full;
    return size_t(h ^ (h >> 29));
  }
  void grow(const std::vector<std::string_view>& names) {
    slots_.assign(slots_.size() * 2, Slot{});
    for (uint32_t id = 0; id < names.size(); ++id) {
      const Words w = words(names[id]);
      size_t at = hash(w) & (slots_.size() - 1);
      while (slots_[at].id != kEmpty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = {w.head, w.tail, w.size, id};
    }
  }

  std::vector<Slot> slots_;
};

bool adjacent(const Adjacency& adjacency, size_t a, size_t b) {
  return std::binary_search(adjacency[a].begin(), adjacency[a].end(), b);
}

double dot(const kelvane::SparseDoc& a, const kelvane::SparseDoc& b) {
  double sum = 0.0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].first < b[j].first) {
      ++i;
    } else if (b[j].first < a[i].first) {
      ++j;
    } else {
      sum += a[i].second * b[j].second;
      ++i;
      ++j;
    }
  }
  return sum;
}

void lower_similarity(double& similarity, std::span<const kelvane::SparseDoc> vectors,
                      std::span<const double> norms, size_t a, size_t b) {
  double cosine = 0.0;
  if (norms[a] != 0.0 && norms[b] != 0.0) {
    cosine = dot(vectors[a], vectors[b]) / (norms[a] * norms[b]);
  }
  if (!std::isnan(cosine)) similarity = std::min(similarity, cosine);
}

// The template: the first member's tree generalised against each further one, in order. A
// text that comes again later is read once and its tree kept until its last member; a text
// met once is walked alongside the template rather than read into a tree.
// `key_of(f)` is equal for two members exactly when their texts are.
// `text_at(f)` is the text of member f.
// With `last_watch`, the walk of the last member, when it is walked, is told of its holes, and
// false is returned when it stopped that walk.
template <typename Key, typename KeyOf, typename TextAt>
bool generalise_members(FamilyTemplate& out, TextAt&& text_at, KeyOf&& key_of,
                        std::span<const uint8_t> regular = {}, HoleWatch* last_watch = nullptr) {
  const auto& m = out.members;
  auto walk = [&](size_t i) {
    const bool plain = !regular.empty() && regular[m[i]] != 0;
    if (last_watch != nullptr && i + 1 == m.size()) {
      return anti_unify_into_text(out.tmpl, text_at(m[i]), 0, plain, *last_watch);
    }
    anti_unify_into_text(out.tmpl, text_at(m[i]), 0, plain);
    return true;
  };
  // Members of distinct texts, the usual case: the first is read, the others walked, and no
  // text is counted or kept.
  thread_local std::vector<Key> keys;
  keys.clear();
  for (size_t f : m) keys.push_back(key_of(f));
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) == keys.end()) {
    if (m.empty()) return true;
    CanonReader reader(text_at(m[0]));
    out.tmpl = reader.read_node();
    for (size_t i = 1; i < m.size(); ++i) {
      if (!walk(i)) return false;
    }
    return true;
  }
  std::unordered_map<Key, size_t> to_come;
  for (size_t f : m) ++to_come[key_of(f)];
  std::unordered_map<Key, TemplateNode> kept;
  for (size_t i = 0; i < m.size(); ++i) {
    const std::string_view text = text_at(m[i]);
    const Key key = key_of(m[i]);
    const size_t later = --to_come[key];
    TemplateNode read;
    const TemplateNode* tree;
    if (auto it = kept.find(key); it != kept.end()) {
      tree = &it->second;
    } else if (i > 0 && later == 0) {
      if (!walk(i)) return false;
      continue;
    } else {
      CanonReader reader(text);
      read = reader.read_node();
      tree = &read;
    }
    if (i == 0 && tree == &read && later == 0) {
      out.tmpl = std::move(read);
    } else if (i == 0) {
      out.tmpl = *tree;
    } else {
      anti_unify_into(out.tmpl, *tree);
    }
    if (later == 0) {
      kept.erase(key);
    } else if (tree == &read) {
      kept.emplace(key, std::move(read));
    }
  }
  return true;
}

void generalise_members(FamilyTemplate& out, std::span<const std::string> texts) {
  const auto text_at = [&](size_t f) { return std::string_view(texts[f]); };
  generalise_members<std::string_view>(out, text_at, text_at);
}

// Whether the joined rows of `index` would pair a row with an identical copy of itself: the
// join's own sum, over the row's entries in order.
bool copies_link(const kelvane::CosineIndex& index, size_t row, double t) {
  const uint64_t begin = index.row_offsets[row], end = index.row_offsets[row + 1];
  if (begin == end) return false;  // an empty row shares no feature, so it is never paired
  double sim = 0.0;
  for (uint64_t k = begin; k < end; ++k) sim += index.weights[k] * index.weights[k];
  return sim >= t;
}

struct IdsHash {
  size_t operator()(uint64_t k) const { return size_t((k ^ (k >> 29)) * 0x9E3779B97F4A7C15ull); }
};

}  // namespace

namespace {

// Ids counted in a table, then read back in order from a bitmap of the ids present: a list
// that spans few bitmap words is sorted in a step per id and per word. The table and bitmap
// are per thread and left all zero after each call. Declines (false) a list too sparse for it.
bool count_sort_ids(std::vector<uint32_t>& ids, unsigned bits) {
  thread_local std::vector<uint32_t> counts;
  thread_local std::vector<uint64_t> present;
  uint32_t lo = UINT32_MAX, hi = 0;
  for (uint32_t id : ids) {
    lo = std::min(lo, id);
    hi = std::max(hi, id);
  }
  const size_t first = lo >> 6, last = hi >> 6;
  if (last - first + 1 > 4 * ids.size()) return false;
  const size_t size = size_t{1} << bits;
  if (counts.size() < size) {
    counts.assign(size, 0);
    present.assign((size + 63) / 64, 0);
  }
  for (uint32_t id : ids) {
    ++counts[id];
    present[id >> 6] |= uint64_t{1} << (id & 63);
  }
  size_t at = 0;
  for (size_t w = first; w <= last; ++w) {
    for (uint64_t bits_left = present[w]; bits_left != 0; bits_left &= bits_left - 1) {
      const uint32_t id = uint32_t(w * 64 + unsigned(__builtin_ctzll(bits_left)));
      for (uint32_t k = counts[id]; k > 0; --k) ids[at++] = id;
      counts[id] = 0;
    }
    present[w] = 0;
  }
  return true;
}

}  // namespace

// Long lists go least significant byte first: comparison sorts of them dominated the gram-id
// phase. The sorted order of integers is unique, so the result is that of std::sort.
void sort_gram_ids(std::vector<uint32_t>& ids, unsigned bits, std::vector<uint32_t>& scratch) {
  constexpr size_t kCountFrom = 24;
  constexpr unsigned kCountBits = 20;
  if (ids.size() >= kCountFrom && bits <= kCountBits && count_sort_ids(ids, bits)) return;
  constexpr size_t kRadixFrom = 256;
  if (ids.size() < kRadixFrom) {
    std::sort(ids.begin(), ids.end());
    return;
  }
  scratch.resize(ids.size());
  uint32_t* from = ids.data();
  uint32_t* to = scratch.data();
  unsigned passes = 0;
  for (unsigned shift = 0; shift < bits; shift += 8, ++passes) {
    size_t count[257] = {};
    for (size_t i = 0; i < ids.size(); ++i) ++count[((from[i] >> shift) & 0xFF) + 1];
    for (size_t b = 1; b < 257; ++b) count[b] += count[b - 1];
    for (size_t i = 0; i < ids.size(); ++i) to[count[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (passes % 2 == 1) std::memcpy(ids.data(), scratch.data(), ids.size() * sizeof(uint32_t));
}

bool CopyGraph::rows_linked(size_t u, size_t v) const {
  if (u == v) return self_linked[u] != 0;
  return std::binary_search(links[u].begin(), links[u].end(), v);
}

void group_equal(std::span<const uint64_t> hashes, const std::function<bool(size_t, size_t)>& equal,
                 std::vector<size_t>& group_of, std::vector<size_t>& first_of) {
  const size_t n = hashes.size();
  group_of.resize(n);
  first_of.clear();
  size_t slots = 64;
  while (slots < 2 * n) slots *= 2;
  std::vector<size_t> table(slots, SIZE_MAX);  // group numbers
  for (size_t i = 0; i < n; ++i) {
    const uint64_t h = hashes[i];
    size_t at = size_t(h ^ (h >> 31)) & (slots - 1);
    while (table[at] != SIZE_MAX && hashes[first_of[table[at]]] != h) at = (at + 1) & (slots - 1);
    if (table[at] == SIZE_MAX) {
      table[at] = first_of.size();
      first_of.push_back(i);
    }
    group_of[i] = table[at];
  }
  std::atomic<bool> collided{false};
  for_each_index(n, [&](size_t i) {
    // A group's first item is its own equal: comparing it with itself read it once more.
    const size_t first = first_of[group_of[i]];
    if (first != i && !equal(first, i)) collided.store(true, std::memory_order_relaxed);
  });
  if (!collided.load()) return;
  first_of.clear();
  std::unordered_map<uint64_t, std::vector<size_t>, IdsHash> by_hash;  // hash -> groups
  for (size_t i = 0; i < n; ++i) {
    std::vector<size_t>& seen = by_hash[hashes[i]];
    size_t g = SIZE_MAX;
    for (size_t s : seen) {
      if (equal(first_of[s], i)) {
        g = s;
        break;
      }
    }
    if (g == SIZE_MAX) {
      g = first_of.size();
      seen.push_back(g);
      first_of.push_back(i);
    }
    group_of[i] = g;
  }
}

std::vector<std::vector<size_t>> copy_graph_components(const CopyGraph& graph) {
  const size_t d = graph.copies.size();
  // The vectors are joined on the pool; only the sets are read below, never which root a set
  // ended with.
  kelvane::ConcurrentSets sets(d);
  for_each_index(d, [&](size_t u) {
    for (size_t v : graph.links[u]) {
      if (v < u) continue;  // each link is listed at both its ends
      sets.join(u, v);
    }
  });
  std::vector<size_t> root_of(d);
  for_each_index(d, [&](size_t u) { root_of[u] = sets.find(u); });
  // A function has a link when its vector links to another vector, or to its own other copies.
  std::vector<size_t> slot_of_root(d, SIZE_MAX);
  std::vector<std::vector<size_t>> components;
  for (size_t f = 0; f < graph.row_of.size(); ++f) {
    const size_t u = graph.row_of[f];
    const bool linked =
        !graph.links[u].empty() || (graph.self_linked[u] && graph.copies[u].size() >= 2);
    if (!linked) continue;
    const size_t r = root_of[u];
    if (slot_of_root[r] == SIZE_MAX) {
      slot_of_root[r] = components.size();
      components.emplace_back();
    }
    components[slot_of_root[r]].push_back(f);
  }
  return components;
}

namespace {

// The fold of one component; `assigned` holds a byte per function, 0 for the component's own,
// and `rank` room for a number per function. Components share no function, so the folds of
// several may mark both arrays side by side.
template <typename Formed>
void fold_copy_graph(std::span<const size_t> component, const CopyGraph& graph, uint8_t* assigned,
                     uint32_t* rank, Formed&& family_formed) {
  if (component.size() <= 2) {
    family_formed(std::vector<size_t>(component.begin(), component.end()));
    return;
  }
  auto by_degree = [&](size_t a, size_t b) {
    const size_t da = graph.degree[graph.row_of[a]];
    const size_t db = graph.degree[graph.row_of[b]];
    return da != db ? da > db : a < b;
  };
  std::vector<size_t> seeds(component.begin(), component.end());
  std::sort(seeds.begin(), seeds.end(), by_degree);
  // The order is total: a function's place in it orders any candidates as the comparison
  // would, and plain numbers sort faster than degrees looked up through their vectors.
  for (size_t k = 0; k < seeds.size(); ++k) rank[seeds[k]] = uint32_t(k);
  auto is_assigned = [&](size_t x) { return assigned[x] != 0; };
  std::vector<uint32_t> candidates;
  for (size_t seed : seeds) {
    if (is_assigned(seed)) continue;
    const size_t seed_row = graph.row_of[seed];
    std::vector<size_t> clique{seed};
    // A function joins when it is linked to every function of the clique, that is, to one of
    // each distinct vector in it.
    std::vector<size_t> clique_rows{seed_row};
    candidates.clear();
    auto add_unassigned = [&](size_t row) {
      for (size_t f : graph.copies[row]) {
        if (f != seed && !is_assigned(f)) candidates.push_back(rank[f]);
      }
    };
    for (size_t v : graph.links[seed_row]) add_unassigned(v);
    if (graph.self_linked[seed_row]) add_unassigned(seed_row);
    std::sort(candidates.begin(), candidates.end());
    for (uint32_t r : candidates) {
      const size_t c = seeds[r];
      bool all = true;
      for (size_t u : clique_rows) {
        if (!graph.rows_linked(graph.row_of[c], u)) {
          all = false;
          break;
        }
      }
      if (!all) continue;
      clique.push_back(c);
      if (std::find(clique_rows.begin(), clique_rows.end(), graph.row_of[c]) == clique_rows.end()) {
        clique_rows.push_back(graph.row_of[c]);
      }
    }
    for (size_t f : clique) assigned[f] = 1;
    if (clique.size() >= 2) {
      std::sort(clique.begin(), clique.end());
      family_formed(std::move(clique));
    }
  }
}

}  // namespace

std::vector<std::vector<size_t>> fold_cliques(std::span<const size_t> component,
                                              const CopyGraph& graph) {
  std::vector<std::vector<size_t>> families;
  fold_cliques(component, graph,
               [&](std::vector<size_t> family) { families.push_back(std::move(family)); });
  return families;
}

void fold_cliques(std::span<const size_t> component, const CopyGraph& graph,
                  const std::function<void(std::vector<size_t>)>& family_formed) {
  std::vector<uint8_t> assigned(graph.row_of.size(), 0);
  std::vector<uint32_t> rank(graph.row_of.size());
  fold_copy_graph(component, graph, assigned.data(), rank.data(), family_formed);
}

std::vector<uint64_t> node_kind_grams(std::span<const std::string_view> names,
                                      const std::unordered_map<std::string_view, uint32_t>& ids) {
  std::vector<uint32_t> id(names.size());
  for (size_t i = 0; i < names.size(); ++i) id[i] = ids.at(names[i]);
  std::vector<uint64_t> keys;
  keys.reserve(2 * id.size());
  for_each_gram_key(id, [&](uint64_t key) { keys.push_back(key); });
  return keys;
}

kelvane::SparseDoc gram_counts(std::span<const uint32_t> ids) {
  kelvane::SparseDoc row;
  size_t distinct = 0;
  for (size_t i = 0; i < ids.size(); ++i) distinct += i == 0 || ids[i] != ids[i - 1];
  row.resize(distinct);
  size_t at = 0;
  for (size_t i = 0; i < ids.size();) {
    size_t j = i;
    while (j < ids.size() && ids[j] == ids[i]) ++j;
    row[at++] = {ids[i], double(j - i)};
    i = j;
  }
  return row;
}

double weigh_gram_counts(kelvane::SparseDoc& row, std::span<const double> idf) {
  double squares = 0.0;
  for (auto& [id, weight] : row) {
    weight *= idf[id];
    squares += weight * weight;
  }
  return std::sqrt(squares);
}

std::pair<kelvane::SparseDoc, double> gram_vector(std::span<const uint32_t> ids,
                                                  std::span<const double> idf) {
  kelvane::SparseDoc row = gram_counts(ids);
  const double norm = weigh_gram_counts(row, idf);
  return {std::move(row), norm};
}

std::vector<std::vector<size_t>> fold_cliques(std::span<const size_t> component,
                                              const Adjacency& adjacency) {
  std::vector<std::vector<size_t>> families;
  if (component.size() <= 2) {
    families.emplace_back(component.begin(), component.end());
    return families;
  }
  auto by_degree = [&](size_t a, size_t b) {
    const size_t da = adjacency[a].size();
    const size_t db = adjacency[b].size();
    return da != db ? da > db : a < b;
  };
  std::vector<size_t> seeds(component.begin(), component.end());
  std::sort(seeds.begin(), seeds.end(), by_degree);
  std::unordered_set<size_t> assigned;
  auto is_assigned = [&](size_t x) { return assigned.contains(x); };
  for (size_t seed : seeds) {
    if (is_assigned(seed)) continue;
    std::vector<size_t> clique{seed};
    std::vector<size_t> candidates;
    for (size_t nb : adjacency[seed]) {
      if (!is_assigned(nb)) candidates.push_back(nb);
    }
    std::sort(candidates.begin(), candidates.end(), by_degree);
    for (size_t c : candidates) {
      bool all = true;
      for (size_t m : clique) {
        if (!adjacent(adjacency, c, m)) {
          all = false;
          break;
        }
      }
      if (all) clique.push_back(c);
    }
    assigned.insert(clique.begin(), clique.end());
    if (clique.size() >= 2) {
      std::sort(clique.begin(), clique.end());
      families.push_back(std::move(clique));
    }
  }
  return families;
}

std::optional<FamilyTemplate> family_template(std::span<const size_t> family,
                                              std::span<const kelvane::SparseDoc> vectors,
                                              std::span<const double> norms,
                                              std::span<const std::string> texts) {
  if (family.size() < 2) return std::nullopt;
  FamilyTemplate out;
  out.members.assign(family.begin(), family.end());
  std::sort(out.members.begin(), out.members.end());
  const auto& m = out.members;
  for (size_t i = 0; i < m.size(); ++i) {
    for (size_t j = i + 1; j < m.size(); ++j) {
      lower_similarity(out.similarity, vectors, norms, m[i], m[j]);
    }
  }
  generalise_members(out, texts);
  return out;
}

namespace {

// The least cosine between the members' vectors, each pair of distinct vectors scored once.
double family_similarity(std::span<const size_t> members,
                         std::span<const kelvane::SparseDoc> row_vectors,
                         std::span<const double> row_norms, const CopyGraph& graph) {
  double similarity = 1.0;
  // The distinct vectors of the members, and whether a vector has two members here.
  std::vector<size_t> rows;
  std::vector<uint8_t> repeated;
  for (size_t f : members) {
    const size_t r = graph.row_of[f];
    const auto it = std::find(rows.begin(), rows.end(), r);
    if (it == rows.end()) {
      rows.push_back(r);
      repeated.push_back(0);
    } else {
      repeated[size_t(it - rows.begin())] = 1;
    }
  }
  // The minimum takes no account of order, and two functions of one vector score exactly as
  // that vector against itself.
  constexpr size_t kSpreadFrom = 8;
  if (rows.size() < kSpreadFrom) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (repeated[i]) lower_similarity(similarity, row_vectors, row_norms, rows[i], rows[i]);
      for (size_t j = i + 1; j < rows.size(); ++j) {
        lower_similarity(similarity, row_vectors, row_norms, rows[i], rows[j]);
      }
    }
    return similarity;
  }
  // Many pairs: each vector is spread out by gram id once, and each later one looks its
  // grams up there. The products are those of the merge of two rows, added in the same
  // (ascending id) order; a weight is never 0, so 0 marks a gram the vector lacks.
  thread_local std::vector<double> spread;
  for (size_t i = 0; i < rows.size(); ++i) {
    const kelvane::SparseDoc& a = row_vectors[rows[i]];
    if (repeated[i]) lower_similarity(similarity, row_vectors, row_norms, rows[i], rows[i]);
    if (i + 1 == rows.size()) continue;
    if (!a.empty() && spread.size() <= a.back().first) {
      spread.resize(size_t(a.back().first) + 1, 0.0);
    }
    for (const auto& [id, weight] : a) spread[id] = weight;
    for (size_t j = i + 1; j < rows.size(); ++j) {
      const double na = row_norms[rows[i]], nb = row_norms[rows[j]];
      double cosine = 0.0;
      if (na != 0.0 && nb != 0.0) {
        double sum = 0.0;
        const double* const from = spread.data();
        const size_t size = spread.size();
        for (const auto& [id, weight] : row_vectors[rows[j]]) {
          if (id < size && from[id] != 0.0) sum += from[id] * weight;
        }
        cosine = sum / (na * nb);
      }
      if (!std::isnan(cosine)) similarity = std::min(similarity, cosine);
    }
    for (const auto& entry : a) spread[entry.first] = 0.0;
  }
  return similarity;
}

// The members, ascending, and their template; the similarity is left to the caller. False
// when `last_watch` stopped the last member's walk, leaving the template unfinished.
bool generalised_family(FamilyTemplate& out, std::span<const size_t> family,
                        std::span<const std::string> texts, const CopyGraph& graph,
                        HoleWatch* last_watch = nullptr) {
  out.members.assign(family.begin(), family.end());
  std::sort(out.members.begin(), out.members.end());
  if (graph.text_of.size() == texts.size() && !graph.first_of_text.empty()) {
    // Equal texts share their number: no member text is hashed to find its copies.
    // A copy's text is read at the first function of its text.
    return generalise_members<size_t>(
        out,
        [&](size_t f) { return std::string_view(texts[graph.first_of_text[graph.text_of[f]]]); },
        [&](size_t f) { return graph.text_of[f]; }, graph.regular, last_watch);
  }
  generalise_members(out, texts);
  return true;
}

// Stops the last member's walk at a hole that takes the holes of its role past their limit.
// Every hole that walk makes stays in the template: a hole is made only once the nodes above
// it are settled, and nothing after it is generalised again. So the template would be
// turned down.
class LastWalkLimits final : public HoleWatch {
 public:
  LastWalkLimits(const PatternDialect& dialect, const PatternConfig& config)
      : dialect_(dialect), config_(config) {}

  bool hole_made(std::span<const std::pair<std::string_view, size_t>> path) override {
    ChildRole role = ChildRole::Expr;
    for (const auto& [name, child] : path) role = child_role_in(dialect_, name, role, child);
    switch (role) {
      case ChildRole::Block:
        return ++block_holes_ <= config_.max_block_holes;
      case ChildRole::Name:
        return ++name_holes_ <= config_.max_name_holes;
      default:
        return ++params_ <= config_.max_params;
    }
  }

 private:
  const PatternDialect& dialect_;
  const PatternConfig& config_;
  uint64_t block_holes_ = 0;
  uint64_t name_holes_ = 0;
  uint64_t params_ = 0;
};

// Whether the family's template is sure to be turned down for a hole in the function body,
// read from the members' statements without making it. When no block hole is allowed: the
// generalisation of two lists of different lengths holds a hole, and every later one keeps a
// hole in that list (a hole pairs only with a hole, and an item left unpaired leaves one).
// Bodies of one length are paired item by item, and two statements of different names make a
// hole that stays. While every member is a function with the body as its third child, the
// template keeps that child, a list of the body's role or a hole in its place.
bool body_statements_differ(std::span<const size_t> family, std::span<const std::string> texts,
                            const CopyGraph& graph, const PatternDialect& dialect,
                            const PatternConfig& config) {
  constexpr size_t kBody = 2;
  if (config.max_block_holes != 0 || graph.regular.size() != texts.size() ||
      graph.text_of.size() != texts.size() || graph.first_of_text.empty() ||
      dialect.child_role("FunctionDef", kBody) != ChildRole::Block ||
      dialect.child_role("AsyncFunctionDef", kBody) != ChildRole::Block) {
    return false;
  }
  // The first member's statement names, Async off; each other member's are compared with
  // them until one differs, after which the others' forms alone are checked.
  thread_local std::vector<std::string_view> first_names;
  first_names.clear();
  bool differ = false;
  for (size_t k = 0; k < family.size(); ++k) {
    const size_t f = family[k];
    if (graph.regular[f] == 0) return false;
    const std::string_view text = texts[graph.first_of_text[graph.text_of[f]]];
    if (!text.starts_with("FunctionDef(") && !text.starts_with("AsyncFunctionDef(")) return false;
    size_t p = regular_child_list_start(text, kBody);
    if (p == std::string_view::npos) return false;
    if (differ) continue;
    if (p < text.size() && text[p] == ']') {
      differ = k > 0 && !first_names.empty();
      continue;
    }
    size_t count = 0;
    for (;;) {
      if (p >= text.size()) return false;
      const size_t end = detail::ident_end(text.data(), text.size(), p);
      // A statement that is no node is left to the template.
      if ((detail::kNameScanClass[static_cast<uint8_t>(text[p])] & 2) == 0 || end >= text.size() ||
          text[end] != '(') {
        return false;
      }
      const std::string_view name = strip_async(text.substr(p, end - p));
      if (k == 0) {
        first_names.push_back(name);
      } else if (count >= first_names.size() || first_names[count] != name) {
        differ = true;
        break;
      }
      ++count;
      p = regular_value_end(text, end);
      if (p + 1 < text.size() && text[p] == ',' && text[p + 1] == ' ') {
        p += 2;
      } else if (p < text.size() && text[p] == ']') {
        break;
      } else {
        return false;
      }
    }
    if (k > 0 && count != first_names.size()) differ = true;
  }
  return differ;
}

PatternCandidate make_candidate(const FamilyTemplate& family, AcceptedTemplate accepted) {
  PatternCandidate c;
  c.members.assign(family.members.begin(), family.members.end());
  c.signature = std::move(accepted.signature);
  c.template_ = std::move(accepted.helper_text);
  c.row_semicolons = accepted.row_semicolons;
  c.granularity = GRANULARITY_WHOLE_FN;
  c.similarity = family.similarity;
  c.support = family.members.size();
  c.params = accepted.params;
  return c;
}

}  // namespace

std::optional<FamilyTemplate> family_template(std::span<const size_t> family,
                                              std::span<const kelvane::SparseDoc> row_vectors,
                                              std::span<const double> row_norms,
                                              std::span<const std::string> texts,
                                              const CopyGraph& graph) {
  if (family.size() < 2) return std::nullopt;
  FamilyTemplate out;
  generalised_family(out, family, texts, graph);
  out.similarity = family_similarity(out.members, row_vectors, row_norms, graph);
  return out;
}

std::optional<PatternCandidate> whole_fn_candidate(const FamilyTemplate& family,
                                                   const PatternDialect& dialect,
                                                   const PatternConfig& config) {
  std::optional<AcceptedTemplate> accepted = accept_template(dialect, family.tmpl, config);
  if (!accepted) return std::nullopt;
  return make_candidate(family, std::move(*accepted));
}

namespace {

std::vector<PatternCandidate> accepted_candidates(const std::vector<FamilyTemplate>& families,
                                                  const PatternDialect& dialect,
                                                  const PatternConfig& config) {
  std::vector<std::optional<PatternCandidate>> made(families.size());
  tbb::parallel_for(size_t{0}, families.size(),
                    [&](size_t k) { made[k] = whole_fn_candidate(families[k], dialect, config); });
  std::vector<PatternCandidate> candidates;
  for (auto& c : made) {
    if (c) candidates.push_back(std::move(*c));
  }
  return candidates;
}

// Only equal lists need equal hashes: the grouping is by equality whatever the hashes. XXH3
// reads a list many bytes a step, where a multiply per id made one long chain.
uint64_t hash_ids(std::span<const uint32_t> ids) {
  return XXH3_64bits(ids.data(), ids.size() * sizeof(uint32_t));
}

// Groups the functions by their texts: equal texts have equal names and grams, so each
// distinct text is read once. Distinct texts are numbered by their first function, so they
// meet names and grams in the order the functions do.
void group_equal_texts(std::span<const std::string> texts, std::vector<size_t>& text_of,
                       std::vector<size_t>& first_of) {
  const size_t n = texts.size();
  std::vector<uint64_t> hashes(n);
  for_each_index(n, [&](size_t i) { hashes[i] = XXH3_64bits(texts[i].data(), texts[i].size()); });
  group_equal(
      hashes, [&](size_t a, size_t b) { return texts[a] == texts[b]; }, text_of, first_of);
}

// Groups the distinct texts by their sorted gram ids: equal lists give equal gram vectors,
// since a weight is the run length times the gram's idf. Vectors are numbered by their first
// function; `row_text` receives a text of each.
CopyGraph group_equal_rows(const std::vector<std::vector<uint32_t>>& grams,
                           std::span<const size_t> text_of, std::span<const size_t> first_of,
                           std::vector<size_t>& row_text) {
  const size_t m = grams.size();
  std::vector<uint64_t> hashes(m);
  for_each_index(m, [&](size_t t) { hashes[t] = hash_ids(grams[t]); });
  std::vector<size_t> row_of_text;
  group_equal(
      hashes, [&](size_t a, size_t b) { return grams[a] == grams[b]; }, row_of_text, row_text);
  CopyGraph graph;
  graph.text_of.assign(text_of.begin(), text_of.end());
  graph.first_of_text.assign(first_of.begin(), first_of.end());
  graph.row_of.resize(text_of.size());
  graph.copies.resize(row_text.size());
  // The lists are sized on the pool, then filled in function order: one thread no longer makes
  // every small list as it goes.
  std::vector<uint32_t> count(row_text.size(), 0);
  for (size_t i = 0; i < text_of.size(); ++i) {
    const size_t row = row_of_text[text_of[i]];
    graph.row_of[i] = row;
    ++count[row];
  }
  for_each_index(row_text.size(), [&](size_t u) {
    graph.copies[u].resize(count[u]);
    count[u] = 0;
  });
  for (size_t i = 0; i < text_of.size(); ++i) {
    const size_t row = graph.row_of[i];
    graph.copies[row][count[row]++] = i;
  }
  return graph;
}

// The join, the components and the fold over distinct vectors; the families are those of the
// graph written out function by function.
std::vector<PatternCandidate> mine_collapsed(const PatternDialect& dialect,
                                             std::span<const std::string> texts,
                                             double pattern_theta, const PatternConfig& config,
                                             core::GpuMode gpu,
                                             const std::vector<kelvane::SparseDoc>& rows,
                                             const std::vector<double>& norms, CopyGraph graph) {
  const size_t d = graph.copies.size();
  const kelvane::CosineIndex index =
      timed_phase("    pf:join-build", [&] { return kelvane::cosine_join_build(rows); });
  const std::vector<kelvane::SimPair> pairs = timed_phase(
      "    pf:cosine-join", [&] { return kelvane::run_cosine_join(index, pattern_theta, gpu); });

  timed_phase("    pf:links", [&] {
    // Both ends of each pair go to their rows' lists: counted, sized and filled on the pool,
    // each list's places taken by atomic cursors. The order they are filled in is lost to the
    // sort of each list below.
    std::vector<uint32_t> count(d, 0);
    auto kept = [&](const kelvane::SimPair& p) { return p.sim >= pattern_theta; };
    for_each_index(pairs.size(), [&](size_t i) {
      const kelvane::SimPair& p = pairs[i];
      if (!kept(p)) return;
      std::atomic_ref<uint32_t>(count[p.c]).fetch_add(1, std::memory_order_relaxed);
      std::atomic_ref<uint32_t>(count[p.q]).fetch_add(1, std::memory_order_relaxed);
    });
    graph.links.assign(d, {});
    for_each_index(d, [&](size_t u) {
      graph.links[u].resize(count[u]);
      count[u] = 0;
    });
    for_each_index(pairs.size(), [&](size_t i) {
      const kelvane::SimPair& p = pairs[i];
      if (!kept(p)) return;
      const uint32_t at_c =
          std::atomic_ref<uint32_t>(count[p.c]).fetch_add(1, std::memory_order_relaxed);
      const uint32_t at_q =
          std::atomic_ref<uint32_t>(count[p.q]).fetch_add(1, std::memory_order_relaxed);
      graph.links[p.c][at_c] = p.q;
      graph.links[p.q][at_q] = p.c;
    });
    graph.self_linked.assign(d, 0);
    graph.degree.assign(d, 0);
    for_each_index(d, [&](size_t u) {
      auto& nb = graph.links[u];
      std::sort(nb.begin(), nb.end());
      nb.erase(std::unique(nb.begin(), nb.end()), nb.end());
      const size_t k = graph.copies[u].size();
      graph.self_linked[u] = k >= 2 && copies_link(index, u, pattern_theta) ? 1 : 0;
    });
    for_each_index(d, [&](size_t u) {
      const size_t k = graph.copies[u].size();
      size_t degree = graph.self_linked[u] ? k - 1 : 0;
      for (size_t v : graph.links[u]) degree += graph.copies[v].size();
      graph.degree[u] = degree;
    });
    return 0;
  });

  // Families in component order, then in the order the fold formed them; their templates
  // are independent of one another. Each family's template starts as soon as the fold has
  // formed it, so a large component's fold overlaps its own templates and the others', and
  // is judged in the same task, while its tree is still in cache. A deque keeps its elements
  // in place as it grows, so each task writes its own slot while the fold appends more.
  std::vector<std::deque<std::optional<PatternCandidate>>> made =
      timed_phase("    pf:clique-fold", [&] {
        std::vector<std::vector<size_t>> components = copy_graph_components(graph);
        std::vector<std::deque<std::optional<PatternCandidate>>> made(components.size());
        std::vector<uint8_t> assigned(texts.size(), 0);
        std::vector<uint32_t> rank(texts.size());
        tbb::parallel_for(size_t{0}, components.size(), [&](size_t c) {
          tbb::task_group templates;
          fold_copy_graph(components[c], graph, assigned.data(), rank.data(),
                          [&](std::vector<size_t> family) {
                            std::optional<PatternCandidate>* slot = &made[c].emplace_back();
                            templates.run([&, slot, family = std::move(family)] {
                              // Most templates are turned down: only a kept one needs
                              // its members' similarity.
                              if (family.size() < 2) return;
                              if (body_statements_differ(family, texts, graph, dialect, config))
                                return;
                              FamilyTemplate t;
                              LastWalkLimits limits(dialect, config);
                              if (!generalised_family(t, family, texts, graph, &limits)) return;
                              std::optional<AcceptedTemplate> accepted =
                                  accept_template(dialect, t.tmpl, config);
                              if (!accepted) return;
                              t.similarity = family_similarity(t.members, rows, norms, graph);
                              *slot = make_candidate(t, std::move(*accepted));
                            });
                          });
          templates.wait();
        });
        release_lists(components);
        return made;
      });
  return timed_phase("    pf:accept", [&] {
    std::vector<PatternCandidate> candidates;
    for (auto& list : made) {
      for (auto& c : list) {
        if (c) candidates.push_back(std::move(*c));
      }
    }
    release_lists(made);
    release_lists(graph.copies);
    release_lists(graph.links);
    return candidates;
  });
}

// The join over every function's own row, the components and the fold of the plain graph.
std::vector<PatternCandidate> mine_plain(const PatternDialect& dialect,
                                         std::span<const std::string> texts, double pattern_theta,
                                         const PatternConfig& config, core::GpuMode gpu,
                                         const std::vector<kelvane::SparseDoc>& vectors,
                                         const std::vector<double>& norms) {
  const size_t n = texts.size();
  const kelvane::CosineIndex index = kelvane::cosine_join_build(vectors);
  const std::vector<kelvane::SimPair> pairs = timed_phase(
      "    pf:cosine-join", [&] { return kelvane::run_cosine_join(index, pattern_theta, gpu); });

  std::vector<Edge> edges;
  Adjacency adjacency(n);
  for (const kelvane::SimPair& p : pairs) {
    if (!(p.sim >= pattern_theta)) continue;
    const size_t i = std::min(p.c, p.q);
    const size_t j = std::max(p.c, p.q);
    edges.emplace_back(i, j);
    adjacency[i].push_back(j);
    adjacency[j].push_back(i);
  }
  for (auto& nb : adjacency) {
    std::sort(nb.begin(), nb.end());
    nb.erase(std::unique(nb.begin(), nb.end()), nb.end());
  }

  std::vector<FamilyTemplate> templates = timed_phase("    pf:clique-fold", [&] {
    const std::vector<std::vector<size_t>> components = connected_components(n, edges);
    std::vector<std::vector<FamilyTemplate>> per_component(components.size());
    tbb::parallel_for(size_t{0}, components.size(), [&](size_t c) {
      for (const auto& family : fold_cliques(components[c], adjacency)) {
        if (auto t = family_template(family, vectors, norms, texts))
          per_component[c].push_back(std::move(*t));
      }
    });
    std::vector<FamilyTemplate> out;
    for (auto& list : per_component) {
      for (auto& t : list) out.push_back(std::move(t));
    }
    return out;
  });
  return accepted_candidates(templates, dialect, config);
}

}  // namespace

std::vector<PatternCandidate> mine_whole_fn_families(
    const PatternDialect& dialect, std::span<const std::string> texts, double pattern_theta,
    const PatternConfig& config, core::GpuMode gpu, bool collapse_copies,
    std::span<const uint8_t> regular, std::span<const uint32_t> first_equal,
    const KnownKinds& known) {
  const size_t n = texts.size();
  if (n < 2) return {};
  PhaseLaps laps;
  std::vector<size_t> text_of, first_of;
  if (first_equal.size() == n) {
    text_of.resize(n);
    for (size_t i = 0; i < n; ++i) {
      if (first_equal[i] == i) {
        text_of[i] = first_of.size();
        first_of.push_back(i);
      } else {
        text_of[i] = text_of[first_equal[i]];
      }
    }
  } else {
    group_equal_texts(texts, text_of, first_of);
  }
  const size_t m = first_of.size();
  // Kind ids and gram ids are numbered by first sight over the functions in order, as one
  // sequential walk would number them: a repeated text brings no new name or gram, so the
  // walk over the distinct texts by first function meets them in the same order. Pieces of
  // texts find their own in parallel, and the pieces are merged in order.
  // Pieces of about equal text bytes, cut by the sizes alone: a piece's walk costs in
  // proportion to its text, and a few long texts in one piece of equal counts kept the other
  // cores waiting.
  constexpr uint64_t kPieces = 64;
  std::vector<size_t> piece_from{0};
  {
    uint64_t total = 0;
    for (size_t t = 0; t < m; ++t) total += texts[first_of[t]].size();
    const uint64_t share = std::max<uint64_t>(1, total / kPieces);
    uint64_t run = 0;
    for (size_t t = 0; t + 1 < m; ++t) {
      run += texts[first_of[t]].size();
      if (run >= share) {
        piece_from.push_back(t + 1);
        run = 0;
      }
    }
    piece_from.push_back(m);
  }
  const size_t pieces = piece_from.size() - 1;
  // Each piece numbers its names, then its grams, by first sight within it. A piece's gram
  // keys are written with its own name ids: the names map one to one onto the global ones, so
  // its keys map one to one onto the global keys, met in the same order. The global ids follow
  // from merging the pieces' new names and keys in order, and each gram list is then
  // renumbered through its piece's table instead of being looked up again.
  std::vector<std::vector<std::string_view>> piece_names(pieces);
  std::vector<std::vector<uint64_t>> piece_keys(pieces);
  std::vector<std::vector<uint32_t>> grams(m);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces, 1),
                    [&](const tbb::blocked_range<size_t>& r) {
                      std::vector<uint32_t> kinds;
                      constexpr uint32_t kUnseen = UINT32_MAX;
                      std::array<uint32_t, 256> id_of_kind;
                      for (size_t p = r.begin(); p != r.end(); ++p) {
                        NameIds names;
                        KeyIds keys;
                        id_of_kind.fill(kUnseen);
                        std::vector<uint64_t>& new_keys = piece_keys[p];
                        for (size_t t = piece_from[p]; t < piece_from[p + 1]; ++t) {
                          kinds.clear();
                          const size_t f = first_of[t];
                          if (known.ids.size() == n && !known.ids[f].empty()) {
                            // Names read ahead: each kind is looked up once per piece.
                            for (const uint8_t k : known.ids[f]) {
                              uint32_t& id = id_of_kind[k];
                              if (id == kUnseen) id = names.id_of(known.names[k], piece_names[p]);
                              kinds.push_back(id);
                            }
                          } else {
                            for_each_node_kind_name(texts[f], [&](std::string_view name) {
                              kinds.push_back(names.id_of(name, piece_names[p]));
                              return true;
                            });
                          }
                          const size_t k = kinds.size();
                          std::vector<uint32_t>& g = grams[t];
                          g.reserve(k >= 2 ? 2 * k - 3 : 0);
                          for_each_gram_key(kinds, [&](uint64_t key) {
                            bool added = false;
                            g.push_back(keys.id_of(key, uint32_t(new_keys.size()), added));
                            if (added) new_keys.push_back(key);
                          });
                        }
                      }
                    });
  laps.lap("    pf:grams");

  KeyIds gram_ids;
  uint32_t gram_count = 0;
  std::vector<std::vector<uint32_t>> gram_to_global(pieces);
  {
    NameIds global;
    std::vector<std::string_view> all_names;
    std::vector<uint64_t> to_global;
    for (size_t p = 0; p < pieces; ++p) {
      to_global.clear();
      for (std::string_view name : piece_names[p])
        to_global.push_back(global.id_of(name, all_names));
      gram_to_global[p].reserve(piece_keys[p].size());
      for (const uint64_t local : piece_keys[p]) {
        // A key is its kind (bigram or trigram) and two or three ids of 20 bits each.
        const uint64_t kind = local & (uint64_t{3} << 60);
        uint64_t key = kind;
        for (unsigned shift = 0; shift < (kind == kTrigram ? 60u : 40u); shift += 20)
          key += to_global[(local >> shift) & 0xFFFFF] << shift;
        bool added = false;
        gram_to_global[p].push_back(gram_ids.id_of(key, gram_count, added));
        if (added) ++gram_count;
      }
    }
  }
  unsigned id_bits = 0;
  while (id_bits < 32 && (uint64_t{1} << id_bits) < gram_count) ++id_bits;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, pieces, 1),
                    [&](const tbb::blocked_range<size_t>& r) {
                      std::vector<uint32_t> scratch;
                      for (size_t p = r.begin(); p != r.end(); ++p) {
                        const std::vector<uint32_t>& to = gram_to_global[p];
                        for (size_t t = piece_from[p]; t < piece_from[p + 1]; ++t) {
                          for (uint32_t& g : grams[t]) g = to[g];
                          sort_gram_ids(grams[t], id_bits, scratch);
                        }
                      }
                    });

  laps.lap("    pf:gram-ids");
  // Functions with equal gram lists have equal gram vectors: each distinct vector is built,
  // joined and scored once. The join scales and numbers rows by their values alone, so a pair
  // of distinct vectors scores as any pair of their functions would.
  std::vector<size_t> row_text;
  CopyGraph graph = group_equal_rows(grams, text_of, first_of, row_text);
  if (regular.size() == n) graph.regular = regular;
  const size_t d = graph.copies.size();

  // Each vector's grams and their counts come first; a gram's weight is its count times its
  // idf, which needs every document count. Document counts are sums of integers: added up per
  // piece of vectors, in any order, from the counted grams rather than the longer id lists.
  std::vector<kelvane::SparseDoc> rows(d);
  tbb::combinable<std::vector<uint32_t>> piece_df(
      [&] { return std::vector<uint32_t>(gram_count, 0); });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, d, kMinPiece),
                    [&](const tbb::blocked_range<size_t>& r) {
                      std::vector<uint32_t>& local = piece_df.local();
                      for (size_t u = r.begin(); u != r.end(); ++u) {
                        rows[u] = gram_counts(grams[row_text[u]]);
                        const uint32_t k = uint32_t(graph.copies[u].size());
                        for (const auto& entry : rows[u]) local[entry.first] += k;
                      }
                    });
  std::vector<uint32_t> df(gram_count, 0);
  piece_df.combine_each([&](const std::vector<uint32_t>& local) {
    for (size_t g = 0; g < gram_count; ++g) df[g] += local[g];
  });
  std::vector<double> idf(df.size());
  for (size_t g = 0; g < df.size(); ++g) idf[g] = 1.0 + std::log(double(n) / double(df[g]));

  std::vector<double> norms(d);
  for_each_index(d, [&](size_t u) { norms[u] = weigh_gram_counts(rows[u], idf); });
  tbb::parallel_for(size_t{0}, m, [&](size_t t) { std::vector<uint32_t>().swap(grams[t]); });

  laps.lap("    pf:rows");
  if (collapse_copies) {
    std::vector<PatternCandidate> found =
        mine_collapsed(dialect, texts, pattern_theta, config, gpu, rows, norms, std::move(graph));
    release_lists(rows);
    return found;
  }
  std::vector<kelvane::SparseDoc> vectors(n);
  std::vector<double> fn_norms(n);
  for_each_index(n, [&](size_t i) {
    vectors[i] = rows[graph.row_of[i]];
    fn_norms[i] = norms[graph.row_of[i]];
  });
  return mine_plain(dialect, texts, pattern_theta, config, gpu, vectors, fn_norms);
}

}  // namespace quorvel::passes::pattern

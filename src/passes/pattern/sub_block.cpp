#include "passes/pattern/sub_block.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "passes/pattern/accept.h"
#include "passes/pattern/anti_unify.h"
#include "passes/pattern/equal_texts.h"
#include "passes/pattern/phase_timing.h"

namespace quorvel::passes::pattern {
namespace {

constexpr size_t kMinPiece = 64;
constexpr size_t kMinWindow = 2;
constexpr size_t kMaxWindow = 6;

void write_shape(const TemplateNode& v, std::string& out) {
  switch (v.kind) {
    case TemplateNode::Kind::Leaf:
    case TemplateNode::Kind::Hole:
      out += '?';
      return;
    case TemplateNode::Kind::List:
      out += '[';
      break;
    case TemplateNode::Kind::Node:
      out += strip_async(v.text);
      if (v.children.empty()) return;
      out += '(';
      break;
  }
  for (size_t i = 0; i < v.children.size(); ++i) {
    if (i > 0) out += ',';
    write_shape(v.children[i], out);
  }
  out += v.is_list() ? ']' : ')';
}

}  // namespace

std::string statement_shape(const TemplateNode& v) {
  std::string out;
  write_shape(v, out);
  return out;
}

uint64_t distinct_function_count(std::span<const WindowOccurrence> occurrences) {
  std::vector<uint64_t> functions;
  functions.reserve(occurrences.size());
  for (const WindowOccurrence& o : occurrences) functions.push_back(o.function);
  // Occurrences come grouped by function; sorting keeps this right for any order.
  if (!std::is_sorted(functions.begin(), functions.end())) {
    std::sort(functions.begin(), functions.end());
  }
  return uint64_t(std::unique(functions.begin(), functions.end()) - functions.begin());
}

namespace {

// The statements of the bucket, function after function: one flag per statement.
class FlatClaims {
 public:
  explicit FlatClaims(const std::vector<uint64_t>& offsets)
      : offsets_(offsets), flags_(offsets.back(), 0) {}
  bool contains(std::pair<uint64_t, uint64_t> at) const {
    return flags_[offsets_[at.first] + at.second] != 0;
  }
  void insert(std::pair<uint64_t, uint64_t> at) { flags_[offsets_[at.first] + at.second] = 1; }

 private:
  const std::vector<uint64_t>& offsets_;
  std::vector<uint8_t> flags_;
};

uint64_t window_hash(const uint32_t* ids, size_t t) {
  uint64_t h = 1469598103934665603ull ^ t;
  for (size_t i = 0; i < t; ++i) h = (h ^ ids[i]) * 1099511628211ull;
  return h;
}

// Statement texts with their hashes, each met once, per place of a window: an open-addressed
// table per place, all in one buffer that a thread keeps from one window to the next. A set of
// nodes cost an allocation for every statement met.
class SeenStatements {
 public:
  // Empty tables for `places` places of at most `expected` texts each.
  void reset(size_t places, size_t expected) {
    size_t slots = 16;
    while (slots < 2 * expected) slots *= 2;
    mask_ = slots - 1;
    slots_.assign(places * slots, Slot{});
  }
  // Whether `text`, whose hash is `hash`, is new at `place`; it is met from then on.
  bool insert(size_t place, uint64_t hash, std::string_view text) {
    Slot* const table = slots_.data() + place * (mask_ + 1);
    for (size_t at = size_t(hash) & mask_;; at = (at + 1) & mask_) {
      Slot& slot = table[at];
      if (slot.text.data() == nullptr) {  // a statement's text is never null: it lies in one
        slot = {hash, text};
        return true;
      }
      if (slot.hash == hash && slot.text == text) return false;
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::string_view text;
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

// One occurrence of a window, with the window's hash to sort it among the others.
struct WindowAt {
  uint64_t hash;
  uint32_t function;
  uint32_t start;
  uint32_t length;
};

}  // namespace

std::vector<PatternCandidate> mine_sub_blocks(const PatternDialect& dialect,
                                              std::span<const std::string> texts,
                                              uint64_t pattern_support,
                                              const PatternConfig& config) {
  const std::vector<uint32_t> first =
      first_equal_text(texts.size(), [&](size_t i) { return std::string_view(texts[i]); });
  return mine_sub_blocks(dialect, texts, first, pattern_support, config);
}

std::vector<PatternCandidate> mine_sub_blocks(const PatternDialect& dialect,
                                              std::span<const std::string> texts,
                                              std::span<const uint32_t> first_equal,
                                              uint64_t pattern_support, const PatternConfig& config,
                                              std::span<const uint8_t> regular,
                                              std::span<std::optional<PackedShapes>> body_shapes) {
  const size_t n = texts.size();
  PhaseLaps laps;
  // Functions with one text have one body: each distinct text is read once.
  std::vector<uint32_t> first_of_text;
  const std::vector<uint32_t> text_id = dense_text_ids(first_equal, first_of_text);
  const size_t distinct = first_of_text.size();
  // A dialect that places its statements in the text gives their shapes without trees; a
  // statement's tree is then read only when a template needs it. Per distinct text, its
  // statements' shapes, and, where spanned, their places.
  std::vector<std::vector<TemplateNode>> bodies(distinct);
  std::vector<PackedShapes> statements(distinct);
  std::vector<uint8_t> spanned(distinct, 0);
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, distinct, kMinPiece), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t u = r.begin(); u != r.end(); ++u) {
          const std::string_view text = texts[first_of_text[u]];
          PackedShapes& packed = statements[u];
          if (body_shapes.size() == n && body_shapes[first_of_text[u]]) {
            spanned[u] = 1;
            packed = std::move(*body_shapes[first_of_text[u]]);
            body_shapes[first_of_text[u]].reset();
            continue;
          }
          if (std::optional<std::vector<ItemShape>> items = dialect.body_item_shapes(text)) {
            spanned[u] = 1;
            packed.items.reserve(items->size());
            for (const ItemShape& item : *items) {
              packed.add(item.begin, item.end, item.shape, item.hash);
            }
            continue;
          }
          bodies[u] = dialect.function_body(text);
          packed.items.reserve(bodies[u].size());
          for (const TemplateNode& st : bodies[u]) {
            packed.add(0, 0, statement_shape(st));
          }
        }
      });
  laps.lap("    ps:bodies");
  auto body_size = [&](size_t f) -> size_t { return statements[text_id[f]].size(); };
  // Statements start..end-1 of function f, as function_body reads them.
  auto body_run = [&](size_t f, uint64_t start, uint64_t end) {
    const uint32_t u = text_id[f];
    if (!spanned[u]) {
      return clone_nodes(std::span<const TemplateNode>(bodies[u]).subspan(start, end - start));
    }
    std::vector<TemplateNode> run;
    run.reserve(end - start);
    for (uint64_t st = start; st < end; ++st) {
      const auto& item = statements[u].items[st];
      if (item.begin == item.end) {
        run.push_back(TemplateNode::absent());
        continue;
      }
      CanonReader reader(texts[first_of_text[u]]);
      reader.set_pos(item.begin);
      run.push_back(reader.read_node());
    }
    return run;
  };

  // Shape ids over the statements of the distinct texts, then spread to every function:
  // statement (f, s) is number offsets[f] + s of the bucket.
  std::vector<uint64_t> text_offsets(distinct + 1, 0);
  for (size_t u = 0; u < distinct; ++u)
    text_offsets[u + 1] = text_offsets[u] + statements[u].size();
  // A shape's hash comes with it where the walk that wrote it made one.
  std::vector<std::string_view> flat_shapes(text_offsets[distinct]);
  std::vector<uint64_t> flat_hashes(flat_shapes.size());
  tbb::parallel_for(size_t{0}, distinct, [&](size_t u) {
    const PackedShapes& packed = statements[u];
    for (size_t st = 0; st < packed.size(); ++st) {
      const std::string_view shape = packed.shape(st);
      flat_shapes[text_offsets[u] + st] = shape;
      const uint64_t given = packed.items[st].hash;
      flat_hashes[text_offsets[u] + st] =
          given != 0 ? given : XXH3_64bits(shape.data(), shape.size());
    }
  });
  std::vector<uint32_t> first_of_shape;
  const std::vector<uint32_t> text_shape_ids = dense_text_ids(
      first_equal_hashed(flat_hashes, [&](size_t k) { return flat_shapes[k]; }), first_of_shape);
  std::vector<uint64_t> offsets(n + 1, 0);
  for (size_t f = 0; f < n; ++f) offsets[f + 1] = offsets[f] + body_size(f);
  std::vector<uint32_t> ids(offsets[n]);
  tbb::parallel_for(size_t{0}, n, [&](size_t f) {
    const uint64_t from = text_offsets[text_id[f]];
    for (size_t st = 0; st < body_size(f); ++st) ids[offsets[f] + st] = text_shape_ids[from + st];
  });
  std::vector<std::string_view> shapes(first_of_shape.size());  // shape id -> text
  for (size_t id = 0; id < shapes.size(); ++id) shapes[id] = flat_shapes[first_of_shape[id]];

  laps.lap("    ps:shape-ids");
  auto window_ids = [&](const WindowAt& w) { return &ids[offsets[w.function] + w.start]; };
  auto same_ids = [&](const WindowAt& a, const WindowAt& b) {
    return std::memcmp(window_ids(a), window_ids(b), a.length * sizeof(uint32_t)) == 0;
  };
  auto window_less = [&](const WindowAt& a, const WindowAt& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    if (a.length != b.length) return a.length < b.length;
    const int c = std::memcmp(window_ids(a), window_ids(b), a.length * sizeof(uint32_t));
    if (c != 0) return c < 0;
    return a.function != b.function ? a.function < b.function : a.start < b.start;
  };
  // Gathers the window occurrences `at` so that those of one window stand together, by function
  // and then by start, and gives where each window's occurrences start, then at.size().
  auto gather = [&](std::vector<WindowAt>& at) {
    // Gathered so that the occurrences of one hash and length stand together, by function and
    // then by start, as they were made: wherever a hash and length stand for one window, as they
    // all but always do, that is the order of `window_less` within the window. A run of one hash
    // and length that holds two windows is sorted again with the ids compared. The order of the
    // windows among themselves is never read: the ranking below orders them totally.
    // The occurrences are first dealt out by the hash's top byte, keeping their order, and each
    // of the 256 piles is gathered on its own through a small table of its hashes and lengths.
    {
      // Dealt stretch by stretch in parallel: each stretch counts its occurrences per pile, and
      // then writes them from its own place in each pile, so that a pile keeps their order.
      const size_t stretches = std::clamp<size_t>(at.size() / 65536, 1, 64);
      auto stretch_begin = [&](size_t c) { return at.size() * c / stretches; };
      std::vector<std::array<size_t, 256>> counts(stretches);
      tbb::parallel_for(size_t{0}, stretches, [&](size_t c) {
        counts[c].fill(0);
        for (size_t k = stretch_begin(c); k < stretch_begin(c + 1); ++k)
          ++counts[c][at[k].hash >> 56];
      });
      std::vector<size_t> pile_start(257, 0);
      for (size_t b = 0; b < 256; ++b) {
        size_t at_pile = pile_start[b];
        for (size_t c = 0; c < stretches; ++c) {
          const size_t count = counts[c][b];
          counts[c][b] = at_pile;  // now where the stretch writes into the pile
          at_pile += count;
        }
        pile_start[b + 1] = at_pile;
      }
      std::vector<WindowAt> dealt(at.size());
      tbb::parallel_for(size_t{0}, stretches, [&](size_t c) {
        std::array<size_t, 256>& next = counts[c];
        for (size_t k = stretch_begin(c); k < stretch_begin(c + 1); ++k) {
          dealt[next[at[k].hash >> 56]++] = at[k];
        }
      });
      tbb::parallel_for(
          tbb::blocked_range<size_t>(0, 256, 1), [&](const tbb::blocked_range<size_t>& r) {
            constexpr uint32_t kEmpty = UINT32_MAX;
            std::vector<uint32_t> table;     // per slot: a group of the pile
            std::vector<uint32_t> group_of;  // per occurrence of the pile
            std::vector<uint32_t> first;     // per group: its first occurrence, then where it goes
            for (size_t b = r.begin(); b != r.end(); ++b) {
              const size_t from = pile_start[b], size = pile_start[b + 1] - from;
              if (size == 0) continue;
              size_t slots = 16;
              while (slots < 2 * size) slots *= 2;
              table.assign(slots, kEmpty);
              group_of.resize(size);
              first.clear();
              for (size_t k = 0; k < size; ++k) {
                const WindowAt& w = dealt[from + k];
                size_t slot = size_t(w.hash ^ (w.hash >> 29) ^ w.length) & (slots - 1);
                for (;; slot = (slot + 1) & (slots - 1)) {
                  if (table[slot] == kEmpty) {
                    table[slot] = uint32_t(first.size());
                    first.push_back(uint32_t(k));
                    break;
                  }
                  const WindowAt& g = dealt[from + first[table[slot]]];
                  if (g.hash == w.hash && g.length == w.length) break;
                }
                group_of[k] = table[slot];
              }
              // Groups by their first occurrence: their sizes, then their places.
              std::vector<uint32_t>& place = first;
              std::fill(place.begin(), place.end(), 0);
              for (size_t k = 0; k < size; ++k) ++place[group_of[k]];
              uint32_t sum = 0;
              for (uint32_t& p : place) {
                const uint32_t count = p;
                p = sum;
                sum += count;
              }
              for (size_t k = 0; k < size; ++k) at[from + place[group_of[k]]++] = dealt[from + k];
            }
          });
    }
    auto same_key = [](const WindowAt& a, const WindowAt& b) {
      return a.hash == b.hash && a.length == b.length;
    };
    std::vector<uint8_t> run_starts(at.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, at.size(), 4096),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t k = r.begin(); k != r.end(); ++k) {
                          run_starts[k] = k == 0 || !same_key(at[k - 1], at[k]);
                          if (!run_starts[k] && !same_ids(at[k - 1], at[k])) run_starts[k] = 2;
                        }
                      });
    for (size_t k = 0, key_start = 0; k < at.size(); ++k) {
      if (run_starts[k] == 1) key_start = k;
      if (run_starts[k] != 2) continue;
      size_t end = k + 1;
      while (end < at.size() && run_starts[end] != 1) ++end;
      std::sort(at.begin() + key_start, at.begin() + end, window_less);
      run_starts[key_start] = 1;
      for (size_t j = key_start + 1; j < end; ++j) run_starts[j] = !same_ids(at[j - 1], at[j]);
      k = end - 1;
    }
    // Where each window's occurrences start in `at`, gathered stretch by stretch.
    std::vector<uint64_t> runs;
    {
      const size_t stretches = std::clamp<size_t>(at.size() / 65536, 1, 64);
      auto stretch_begin = [&](size_t c) { return at.size() * c / stretches; };
      std::vector<size_t> first_run(stretches + 1, 0);
      tbb::parallel_for(size_t{0}, stretches, [&](size_t c) {
        size_t count = 0;
        for (size_t k = stretch_begin(c); k < stretch_begin(c + 1); ++k)
          count += run_starts[k] != 0;
        first_run[c + 1] = count;
      });
      for (size_t c = 0; c < stretches; ++c) first_run[c + 1] += first_run[c];
      runs.resize(first_run[stretches] + 1);
      tbb::parallel_for(size_t{0}, stretches, [&](size_t c) {
        size_t r = first_run[c];
        for (size_t k = stretch_begin(c); k < stretch_begin(c + 1); ++k) {
          if (run_starts[k]) runs[r++] = k;
        }
      });
      runs.back() = at.size();
    }
    return runs;
  };
  // How many functions each window of `at` (as `gather` left it) occurs in.
  auto count_functions = [&](const std::vector<WindowAt>& at, const std::vector<uint64_t>& runs) {
    const size_t windows = runs.size() - 1;
    std::vector<uint32_t> functions_in(windows);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, windows, 256),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t w = r.begin(); w != r.end(); ++w) {
                          uint32_t functions = 0;
                          for (uint64_t k = runs[w]; k < runs[w + 1]; ++k) {
                            if (k == runs[w] || at[k].function != at[k - 1].function) ++functions;
                          }
                          functions_in[w] = functions;
                        }
                      });
    return functions_in;
  };
  // A window can reach the support only where each pair of statements in a row in it does: the
  // pairs are gathered and counted first, and only the windows made of pairs that reach it are
  // made and gathered. Most statements are met in one function alone, and so are most windows.
  // Per statement, how many of the pairs from it on in a row reach the support (at most
  // kMaxWindow - 1): a window of t statements from it is made where that is t - 1 or more.
  std::vector<uint8_t> reach(offsets[n], 0);
  {
    std::vector<uint64_t> pair_offsets(n + 1, 0);
    for (size_t f = 0; f < n; ++f) {
      const size_t len = body_size(f);
      pair_offsets[f + 1] = pair_offsets[f] + (len >= kMinWindow ? len - 1 : 0);
    }
    std::vector<WindowAt> pairs(pair_offsets[n]);
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, n, kMinPiece), [&](const tbb::blocked_range<size_t>& r) {
          for (size_t f = r.begin(); f != r.end(); ++f) {
            uint64_t k = pair_offsets[f];
            for (size_t s = 0; s + 2 <= body_size(f); ++s) {
              pairs[k++] = {window_hash(&ids[offsets[f] + s], 2), uint32_t(f), uint32_t(s), 2};
            }
          }
        });
    const std::vector<uint64_t> pair_runs = gather(pairs);
    const std::vector<uint32_t> pair_functions = count_functions(pairs, pair_runs);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pair_functions.size(), 256),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t w = r.begin(); w != r.end(); ++w) {
                          if (pair_functions[w] < pattern_support) continue;
                          for (uint64_t k = pair_runs[w]; k < pair_runs[w + 1]; ++k) {
                            reach[offsets[pairs[k].function] + pairs[k].start] = 1;
                          }
                        }
                      });
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, n, kMinPiece), [&](const tbb::blocked_range<size_t>& r) {
          for (size_t f = r.begin(); f != r.end(); ++f) {
            uint8_t* const from = &reach[offsets[f]];
            uint8_t in_row = 0;
            for (size_t s = body_size(f); s-- > 0;) {
              in_row = from[s] == 0 ? 0 : uint8_t(std::min<size_t>(in_row + 1, kMaxWindow - 1));
              from[s] = in_row;
            }
          }
        });
  }
  // Every window occurrence so made, sorted so that the occurrences of one window stand
  // together, by function, then by start: the order in which a walk of the functions finds
  // them.
  std::vector<uint64_t> window_offsets(n + 1, 0);
  for (size_t f = 0; f < n; ++f) {
    uint64_t count = 0;
    for (size_t s = 0; s < body_size(f); ++s) count += reach[offsets[f] + s];
    window_offsets[f + 1] = window_offsets[f] + count;
  }
  std::vector<WindowAt> at(window_offsets[n]);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kMinPiece), [&](const tbb::blocked_range<
                                                                     size_t>& r) {
    for (size_t f = r.begin(); f != r.end(); ++f) {
      const size_t len = body_size(f);
      uint64_t k = window_offsets[f];
      for (size_t t = kMinWindow; t <= std::min(len, kMaxWindow); ++t) {
        for (size_t s = 0; s + t <= len; ++s) {
          if (size_t(reach[offsets[f] + s]) + 1 < t) continue;
          at[k++] = {window_hash(&ids[offsets[f] + s], t), uint32_t(f), uint32_t(s), uint32_t(t)};
        }
      }
    }
  });
  const std::vector<uint64_t> runs = gather(at);
  laps.lap("    ps:windows");

  struct Ranked {
    uint64_t begin, end;  // the window's occurrences in `at`
    uint64_t length;
    uint64_t functions;
    const uint32_t* ids;  // its shape ids
  };
  const size_t windows = runs.size() - 1;
  // Many windows still fall short of the support: they are counted first, and only those that
  // reach it are ranked.
  const std::vector<uint32_t> functions_in = count_functions(at, runs);
  std::vector<size_t> reaching;
  reaching.reserve(windows / 8);
  for (size_t w = 0; w < windows; ++w) {
    if (functions_in[w] >= pattern_support) reaching.push_back(w);
  }
  std::vector<Ranked> kept(reaching.size());
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, reaching.size(), 256),
      [&](const tbb::blocked_range<size_t>& r) {
        for (size_t j = r.begin(); j != r.end(); ++j) {
          const size_t w = reaching[j];
          const WindowAt& first = at[runs[w]];
          kept[j] = Ranked{runs[w], runs[w + 1], first.length, functions_in[w], window_ids(first)};
        }
      });
  // Windows of one length compare by their shape texts joined with "|", which no shape holds:
  // at the first shape where two windows differ, the joined texts compare as that shape's
  // texts followed by "|" do, or, at the last shape, as the texts alone. The shapes are ranked
  // both ways once, and the joined texts are never written. Only the shapes of the ranked
  // windows are compared, and ranks among them order them as ranks among all shapes would.
  std::vector<uint32_t> rank_inner(shapes.size());
  std::vector<uint32_t> rank_last(shapes.size());
  {
    std::vector<uint8_t> used(shapes.size(), 0);
    for (const Ranked& r : kept) {
      for (size_t i = 0; i < r.length; ++i) used[r.ids[i]] = 1;
    }
    std::vector<uint32_t> order;
    for (size_t id = 0; id < used.size(); ++id) {
      if (used[id]) order.push_back(uint32_t(id));
    }
    tbb::parallel_sort(order.begin(), order.end(),
                       [&](uint32_t a, uint32_t b) { return shapes[a] < shapes[b]; });
    for (size_t k = 0; k < order.size(); ++k) rank_last[order[k]] = uint32_t(k);
    auto with_bar_less = [&](uint32_t a, uint32_t b) {
      const std::string_view x = shapes[a];
      const std::string_view y = shapes[b];
      const size_t common = std::min(x.size(), y.size());
      const int c = x.substr(0, common).compare(y.substr(0, common));
      if (c != 0) return c < 0;
      auto next = [&](std::string_view t) -> unsigned char {
        return t.size() > common ? static_cast<unsigned char>(t[common]) : '|';
      };
      return next(x) < next(y);
    };
    tbb::parallel_sort(order.begin(), order.end(), with_bar_less);
    for (size_t k = 0; k < order.size(); ++k) rank_inner[order[k]] = uint32_t(k);
  }
  // Two windows of one length differ in some shape, so the order is total.
  tbb::parallel_sort(kept.begin(), kept.end(), [&](const Ranked& a, const Ranked& b) {
    if (a.length != b.length) return a.length > b.length;
    if (a.functions != b.functions) return a.functions > b.functions;
    for (size_t i = 0; i + 1 < a.length; ++i) {
      if (a.ids[i] != b.ids[i]) return rank_inner[a.ids[i]] < rank_inner[b.ids[i]];
    }
    return rank_last[a.ids[a.length - 1]] < rank_last[b.ids[a.length - 1]];
  });

  laps.lap("    ps:rank");
  // Claims follow the window order, and a window claims its free occurrences whether or not
  // its template is accepted: the claims are settled first, and the templates of the windows
  // that reach the support are then built and judged in parallel.
  struct Claim {
    std::vector<WindowOccurrence> free;
    uint64_t support;
  };
  std::vector<Claim> claims;
  FlatClaims claimed(offsets);
  auto is_free = [&](const WindowAt& w) {
    for (uint64_t s = w.start; s < uint64_t(w.start) + w.length; ++s) {
      if (claimed.contains({w.function, s})) return false;
    }
    return true;
  };
  std::vector<uint64_t> free_at;  // the window's free occurrences, places in `at`
  for (const Ranked& r : kept) {
    // The free occurrences stand by function, so their functions are counted as they change.
    uint64_t support = 0;
    uint64_t last = UINT64_MAX;
    free_at.clear();
    for (uint64_t k = r.begin; k < r.end; ++k) {
      if (!is_free(at[k])) continue;
      free_at.push_back(k);
      if (at[k].function != last) ++support;
      last = at[k].function;
    }
    if (support < pattern_support || support == 0) continue;
    std::vector<WindowOccurrence> free;
    free.reserve(free_at.size());
    for (uint64_t k : free_at) {
      free.push_back({at[k].function, at[k].start, uint64_t(at[k].start) + at[k].length});
    }
    for (const WindowOccurrence& o : free) {
      for (uint64_t s = o.start; s < o.end; ++s) claimed.insert({o.function, s});
    }
    claims.push_back({std::move(free), support});
  }

  laps.lap("    ps:claims");
  std::vector<std::optional<PatternCandidate>> made(claims.size());
  tbb::parallel_for(size_t{0}, claims.size(), [&](size_t k) {
    const Claim& claim = claims[k];
    // All occurrences have the window's shapes, so each later run generalises into the
    // template statement by statement, as the anti-unification of the two lists would: a leaf
    // stays where every run has the same one, and a name keeps its "Async" only where every run
    // has it. A statement text met before at the same place of the window changes nothing.
    TemplateNode tmpl;
    bool first = true;
    static thread_local SeenStatements seen;
    seen.reset(claim.free.empty() ? 0 : claim.free[0].end - claim.free[0].start, claim.free.size());
    auto unseen = [&](uint32_t u, uint64_t st, size_t place) {
      const std::string_view text = texts[first_of_text[u]];
      const PackedShapes::Item& item = statements[u].items[st];
      const std::string_view statement = text.substr(item.begin, item.end - item.begin);
      return seen.insert(place, XXH3_64bits(statement.data(), statement.size()), statement);
    };
    for (const WindowOccurrence& o : claim.free) {
      const uint32_t u = text_id[o.function];
      if (first) {
        tmpl = TemplateNode::list(body_run(o.function, o.start, o.end));
        if (spanned[u]) {
          for (uint64_t st = o.start; st < o.end; ++st) unseen(u, st, st - o.start);
        }
        first = false;
        continue;
      }
      for (uint64_t st = o.start; st < o.end; ++st) {
        TemplateNode& into = tmpl.children[st - o.start];
        if (into.is_hole()) continue;
        if (spanned[u]) {
          if (unseen(u, st, st - o.start)) {
            const uint32_t f = first_of_text[u];
            const auto& item = statements[u].items[st];
            if (item.begin == item.end) {
              anti_unify_into(into, TemplateNode::absent());
            } else {
              anti_unify_into_text(into, texts[f], item.begin,
                                   regular.size() == n && regular[f] != 0);
            }
          }
        } else {
          anti_unify_into(into, bodies[u][st]);
        }
      }
    }
    std::vector<TemplateNode> wrapped;
    wrapped.push_back(std::move(tmpl));
    const TemplateNode wrapper = TemplateNode::node(std::string(STMTS_WRAPPER), std::move(wrapped));
    std::optional<AcceptedTemplate> accepted = accept_template(dialect, wrapper, config);
    if (!accepted) return;
    PatternCandidate c;
    for (const WindowOccurrence& o : claim.free) c.members.push_back(o.function);
    std::sort(c.members.begin(), c.members.end());
    c.members.erase(std::unique(c.members.begin(), c.members.end()), c.members.end());
    c.signature = std::move(accepted->signature);
    c.template_ = std::move(accepted->helper_text);
    c.row_semicolons = accepted->row_semicolons;
    c.granularity = GRANULARITY_SUB_BLOCK;
    c.similarity = 1.0;
    c.support = claim.support;
    c.params = accepted->params;
    made[k] = std::move(c);
  });
  std::vector<PatternCandidate> out;
  for (auto& c : made) {
    if (c) out.push_back(std::move(*c));
  }
  laps.lap("    ps:templates");
  // The statement trees and shapes are many allocations: released in parallel.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, distinct, kMinPiece),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t f = r.begin(); f != r.end(); ++f) {
                        std::vector<TemplateNode>().swap(bodies[f]);
                        statements[f] = PackedShapes();
                      }
                    });
  return out;
}

}  // namespace quorvel::passes::pattern

/*
 * Picks the definitions whose body (the statement items after the first) holds kMinBody to
 * kMaxBody items, hashes each body with its dialect flag, and folds identical bodies into classes.
 * collect_stream_keys gives keys in definition order; build_stream_classes sorts key positions by
 * hash, splits each run of equal hashes by full comparison, and numbers classes run by run. For
 * each class it records its keys, a representative definition, a view of its statements borrowed
 * from that definition, and the class's offset into one numbering of all statements.
 */
#include "passes/converge/stream_classes.h"

#include <algorithm>
#include <string>

#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

using core::Def;
using core::StmtItem;

// A definition without analysis counts as plain, so it can share a class only with Python
// definitions or others without analysis.
bool dialect_flag(const Def& def) {
  return def.analysis && def.analysis->dialect != core::Dialect::Python;
}

std::span<const StmtItem> body_of(const Def& def) {
  // A stream of 0 or 1 items gives an empty body, which collect_stream_keys leaves out because
  // kMinBody is 2.
  if (def.stmt_stream.size() < 2) return {};
  return std::span<const StmtItem>(def.stmt_stream).subspan(1);
}

uint64_t hash_statement_stream(std::span<const StmtItem> body, bool dialect) {
  Fnv64 h;
  h.value<uint8_t>(dialect ? 1 : 0);
  for (const StmtItem& item : body) {
    // The length prefix keeps texts "ab","c" and "a","bc" apart; the depth makes equal text at
    // another nesting a different stream.
    h.value<uint64_t>(item.text.size());
    h.bytes(item.text.data(), item.text.size());
    h.value<uint16_t>(item.depth);
  }
  return h.h;
}

namespace {

// The bytes hash_statement_stream feeds its hash, in its order.
void stream_bytes(std::span<const StmtItem> body, bool dialect, std::string& out) {
  // Must feed the same bytes as hash_statement_stream, since full groups of four are hashed from
  // these bytes and the rest by hash_statement_stream; otherwise equal streams could get different
  // keys and land in separate classes.
  out.clear();
  out += char(dialect ? 1 : 0);
  for (const StmtItem& item : body) {
    const uint64_t size = item.text.size();
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out += item.text;
    out.append(reinterpret_cast<const char*>(&item.depth), sizeof item.depth);
  }
}

}  // namespace

std::vector<StreamKey> collect_stream_keys(std::span<const Def> defs) {
  // The streams of a block are written out and hashed four at a time.
  constexpr size_t kBlock = 256;
  // Each block of 256 fills only its own part, and join_in_order concatenates parts by block, so
  // keys stay in definition order.
  const size_t blocks = (defs.size() + kBlock - 1) / kBlock;
  std::vector<std::vector<StreamKey>> parts(blocks);
  parallel_each(blocks, [&](size_t b) {
    std::vector<StreamKey>& keys = parts[b];
    std::vector<size_t> taking;  // definition positions, unsaturated
    const size_t end = std::min(defs.size(), (b + 1) * kBlock);
    for (size_t i = b * kBlock; i < end; ++i) {
      const size_t n = body_of(defs[i]).size();
      if (n >= kMinBody && n <= kMaxBody) taking.push_back(i);
    }
    keys.resize(taking.size());
    std::string bytes[4];
    size_t k = 0;
    // With 10 taken definitions, keys 0 to 7 are hashed four at a time and keys 8 and 9 by the
    // loop below.
    for (; k + 4 <= taking.size(); k += 4) {
      std::string_view views[4];
      for (size_t j = 0; j < 4; ++j) {
        const Def& d = defs[taking[k + j]];
        stream_bytes(body_of(d), dialect_flag(d), bytes[j]);
        views[j] = bytes[j];
      }
      uint64_t h[4];
      fnv64_four(views, h);
      for (size_t j = 0; j < 4; ++j) keys[k + j].stream_hash = h[j];
    }
    for (; k < taking.size(); ++k) {
      const Def& d = defs[taking[k]];
      keys[k].stream_hash = hash_statement_stream(body_of(d), dialect_flag(d));
    }
    for (k = 0; k < taking.size(); ++k) keys[k].def_index = saturate_u32(taking[k]);
  });
  return join_in_order(parts);
}

namespace {

bool same_stream(const Def& a, const Def& b) {
  if (dialect_flag(a) != dialect_flag(b)) return false;
  const auto x = body_of(a), y = body_of(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i].depth != y[i].depth || x[i].text != y[i].text) return false;
  }
  return true;
}

ClassStreamView class_stream_view(const Def& rep) {
  ClassStreamView v;
  const auto body = body_of(rep);
  v.texts.reserve(body.size());
  v.depths.reserve(body.size());
  for (const StmtItem& item : body) {
    v.texts.push_back(item.text);
    v.depths.push_back(item.depth);
  }
  v.dialect = dialect_flag(rep);
  return v;
}

}  // namespace

StreamClasses build_stream_classes(std::span<const Def> defs) {
  StreamClasses sc;
  sc.keys = collect_stream_keys(defs);
  // With 0 or 1 keys nothing can share a class, so classes and class_of_key stay empty;
  // build_subjects then gives every entry class 0.
  if (sc.keys.size() < 2) return sc;
  const auto& keys = sc.keys;

  // Keys are in definition order, so (stream hash, key position) orders them as (stream hash,
  // Def index) does.
  const size_t count = std::min<size_t>(keys.size(), 0xFFFFFFFFull);
  std::vector<HashedIndex> hashed = parallel_map<HashedIndex>(
      count,
      [&](size_t k) {
        return HashedIndex{keys[k].stream_hash, uint32_t(k)};
      },
      1024);
  sort_hashed(hashed);
  std::vector<uint32_t> order = parallel_map<uint32_t>(
      count, [&](size_t p) { return hashed[p].index; }, 1024);
  std::vector<uint64_t> bounds =
      key_run_starts(count, [&](size_t p) { return hashed[p].h != hashed[p - 1].h; });
  // Run r spans positions bounds[r] up to bounds[r+1]; the appended count closes the last run.
  bounds.push_back(count);

  // Equal hashes only say where to look: each run is split by full comparison. Nearly every
  // run is one definition, one class: only the longer runs make lists of their classes, and
  // every class is then placed, numbered and indexed on the pool.
  const size_t runs = bounds.size() - 1;
  std::vector<std::vector<StreamClass>> split(runs);
  std::vector<uint64_t> first_class(runs + 1, 0);
  parallel_each(
      runs,
      [&](size_t r) {
        // A one-key run records only its count; split[r] stays empty, which the placing pass below
        // reads as that case.
        if (bounds[r + 1] - bounds[r] == 1) {
          first_class[r + 1] = 1;
          return;
        }
        std::vector<StreamClass>& made = split[r];
        // Positions ascend within a run, so each class's front is its smallest key. E.g. keys 4,
        // 7, 9 where 4 and 9 match give classes [4, 9] and [7].
        for (uint64_t p = bounds[r]; p < bounds[r + 1]; ++p) {
          const uint32_t key = order[p];
          const Def& d = defs[keys[key].def_index];
          bool joined = false;
          for (StreamClass& c : made) {
            if (same_stream(defs[keys[c.front()].def_index], d)) {
              c.push_back(key);
              joined = true;
              break;
            }
          }
          if (!joined) made.push_back(StreamClass{key});
        }
        first_class[r + 1] = made.size();
      },
      256);
  // Per-run counts 1, 2, 1 become first class numbers 0, 1, 3, with 4 classes in all.
  for (size_t r = 0; r < runs; ++r) first_class[r + 1] += first_class[r];
  const size_t class_count = first_class[runs];
  sc.class_of_key.assign(keys.size(), 0xFFFFFFFFu);
  sc.classes.resize(class_count);
  sc.representative.resize(class_count);
  parallel_each(
      runs,
      [&](size_t r) {
        const uint64_t first = first_class[r];
        if (split[r].empty()) {
          sc.classes[first] = StreamClass{order[bounds[r]]};
        } else {
          for (size_t i = 0; i < split[r].size(); ++i)
            sc.classes[first + i] = std::move(split[r][i]);
          // Frees the run's list now that its classes are moved out.
          std::vector<StreamClass>().swap(split[r]);
        }
        for (uint64_t c = first; c < first_class[r + 1]; ++c) {
          const uint32_t id = saturate_u32(c);
          for (uint32_t k : sc.classes[c]) sc.class_of_key[k] = id;
          sc.representative[c] = keys[sc.classes[c].front()].def_index;
        }
      },
      256);
  sc.views = parallel_map<ClassStreamView>(
      sc.representative.size(),
      [&](size_t c) { return class_stream_view(defs[sc.representative[c]]); }, 64);
  // Bodies of 3 and 5 statements give offsets 0, 3, 8.
  sc.stmt_offsets.assign(sc.classes.size() + 1, 0);
  for (size_t c = 0; c < sc.classes.size(); ++c) {
    sc.stmt_offsets[c + 1] = sc.stmt_offsets[c] + sc.views[c].texts.size();
  }
  return sc;
}

}  // namespace quorvel::passes::converge

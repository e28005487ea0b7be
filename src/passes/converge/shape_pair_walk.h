// The equal-shape statement pairs of many class pairs in a row, most sharing their first class:
// the subject route reads them for every class pair its definition pairs fall in.
#pragma once

#include <cstdint>
#include <vector>

#include "passes/converge/class_profiles.h"
#include "passes/converge/fork.h"

namespace quorvel::passes::converge {

// Gives the shape pairs placed_shape_pairs gives, in another order: by the second class's
// distinct shapes, then the first class's statements. The first class's shapes are marked in a
// bit table by shape id, and its statements listed per shape, once for a run of pairs with that
// first class; each pair then walks the second class's distinct shapes alone, with no merge
// against the first class's list and no pass over its statements for the many pairs that share
// one shape or none.
class ShapePairWalk {
 public:
  // The tables are the thread's own, the bit table kept clear between walks: a walk clears what
  // it marked.
  ShapePairWalk() : t_(thread_tables()) {}
  ~ShapePairWalk() { unmark(); }
  ShapePairWalk(const ShapePairWalk&) = delete;
  ShapePairWalk& operator=(const ShapePairWalk&) = delete;

  // Calls emit(pair) for each shape pair of (f, g).
  template <class Emit>
  void each(const ClassProfile& f, const ClassProfile& g, Emit&& emit) {
    if (&f != marked_) mark(f);
    const auto& dg = g.distinct_shape_ids;
    const uint64_t* const marks = t_.marks.data();
    const size_t words = t_.marks.size();
    const uint32_t* const shape_at = t_.shape_at.data();
    const uint32_t* const starts = t_.stmt_starts.data();
    const uint32_t* const stmts = t_.stmts.data();
    for (size_t j = 0; j < dg.size(); ++j) {
      const uint32_t s = dg[j];
      if (s >> 6 >= words || !(marks[s >> 6] >> (s & 63) & 1)) continue;
      const uint32_t q = g.shape_positions[j];
      if (q >= g.count()) continue;
      const uint32_t tg = g.text_ids[q];
      // Statement texts are interned: equal ids are equal texts.
      const uint32_t i = shape_at[s];
      for (uint32_t x = starts[i]; x < starts[i + 1]; ++x) {
        const uint32_t tf = f.text_ids[stmts[x]];
        if (tf != tg) emit(ShapePair{tf, tg, f.dialect});
      }
    }
  }

 private:
  struct Tables {
    std::vector<uint64_t> marks;     // by shape id: a bit per shape of the marked class
    std::vector<uint32_t> shape_at;  // by shape id: its place among the marked class's shapes
    std::vector<uint32_t> stmt_starts, stmts, fill;  // the marked class's statements per shape
  };
  static Tables& thread_tables() {
    thread_local Tables t;
    return t;
  }
  void mark(const ClassProfile& f) {
    unmark();
    const auto& ids = f.distinct_shape_ids;  // ascending
    if (!ids.empty()) {
      if (t_.marks.size() <= ids.back() >> 6) t_.marks.resize((ids.back() >> 6) + 1, 0);
      if (t_.shape_at.size() <= ids.back()) t_.shape_at.resize(size_t(ids.back()) + 1);
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      t_.marks[ids[i] >> 6] |= uint64_t{1} << (ids[i] & 63);
      t_.shape_at[ids[i]] = uint32_t(i);
    }
    // The statements of each distinct shape, in statement order.
    auto& starts = t_.stmt_starts;
    starts.assign(ids.size() + 1, 0);
    for (size_t k = 0; k < f.count(); ++k) ++starts[size_t(f.stmt_shape_index[k]) + 1];
    for (size_t i = 0; i < ids.size(); ++i) starts[i + 1] += starts[i];
    t_.stmts.resize(f.count());
    t_.fill.assign(starts.begin(), starts.end() - 1);
    for (size_t k = 0; k < f.count(); ++k) t_.stmts[t_.fill[f.stmt_shape_index[k]]++] = uint32_t(k);
    marked_ = &f;
  }
  void unmark() {
    if (!marked_) return;
    for (uint32_t id : marked_->distinct_shape_ids) t_.marks[id >> 6] = 0;
    marked_ = nullptr;
  }

  Tables& t_;
  const ClassProfile* marked_ = nullptr;
};

}  // namespace quorvel::passes::converge

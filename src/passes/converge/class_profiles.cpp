/*
 * Builds one profile per equivalence class from that class's stream view and from corpus-wide
 * per-statement tables, then derives inverse-frequency weights for normalized texts, shapes, names
 * and subjects over all profiles. A profile is first built by copying or taken by moving the
 * view's fields; compute_weights reads every profile's ids and member counts; complete_profile
 * then runs on each profile, reading those weights together with the name offsets filled earlier.
 * Every frequency counts occurrences multiplied by the class's member count.
 */
#include "passes/converge/class_profiles.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>

#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

namespace {

// The fields a profile reads from the per-term and per-statement tables.
void fill_from_vocabularies(ClassProfile& p, const StreamClasses& sc, const Vocabularies& v,
                            size_t c, size_t n) {
  // Class c's statements occupy [off, off + n) of the per-statement tables; tokens, clean flag and
  // skeleton hash are looked up through each statement's term.
  const uint64_t off = sc.stmt_offsets[c];
  p.tokens.resize(n);
  p.tokens_clean.resize(n);
  p.skeleton_hashes.resize(n);
  for (size_t s = 0; s < n; ++s) {
    const uint32_t term = v.term_of_stmt[off + s];
    p.tokens[s] = v.tokens_of_term(term);
    p.tokens_clean[s] = v.term_clean[term];
    p.skeleton_hashes[s] = v.term_skeletons[term];
  }
  p.text_ids.assign(v.stmt_texts.ids.begin() + off, v.stmt_texts.ids.begin() + off + n);
  p.normalized_ids.assign(v.normalized_of_stmt.begin() + off,
                          v.normalized_of_stmt.begin() + off + n);
  p.shape_ids.assign(v.shape_of_stmt.begin() + off, v.shape_of_stmt.begin() + off + n);
}

}  // namespace

ClassProfile build_class_profile(const StreamClasses& sc, const Vocabularies& v, size_t c) {
  ClassProfile p;
  const ClassStreamView& view = sc.views[c];
  p.dialect = view.dialect;
  fill_from_vocabularies(p, sc, v, c, view.texts.size());
  p.texts = view.texts;
  p.depths = view.depths;
  p.name_offsets = v.class_token_ids[c].name_offsets;
  p.name_ids = v.class_token_ids[c].name_ids;
  p.members = sc.classes[c];
  return p;
}

// Like build_class_profile, but the view's texts and depths, the class's name tables and its
// member list are moved out, leaving them in a moved-from state in sc and v;
// fill_from_vocabularies must run before the moves because it reads view.texts.size().
ClassProfile take_class_profile(StreamClasses& sc, Vocabularies& v, size_t c) {
  ClassProfile p;
  ClassStreamView& view = sc.views[c];
  p.dialect = view.dialect;
  fill_from_vocabularies(p, sc, v, c, view.texts.size());
  p.texts = std::move(view.texts);
  p.depths = std::move(view.depths);
  p.name_offsets = std::move(v.class_token_ids[c].name_offsets);
  p.name_ids = std::move(v.class_token_ids[c].name_ids);
  p.members = std::move(sc.classes[c]);
  return p;
}

ConvergeWeights compute_weights(std::span<const ClassProfile> profiles, const Vocabularies& v,
                                const Subjects& subjects, size_t key_count) {
  ConvergeWeights w;
  // The two tasks write disjoint fields of w, so they run concurrently without locking.
  tbb::parallel_invoke([&] { compute_weights_but_names(w, profiles, v, subjects, key_count); },
                       [&] { w.name_index = name_index_of(v); });
  return w;
}

std::unordered_map<std::string_view, uint32_t> name_index_of(const Vocabularies& v) {
  std::unordered_map<std::string_view, uint32_t> index;
  index.reserve(v.name_texts.size());
  for (size_t k = 0; k < v.name_texts.size(); ++k) index.emplace(v.name_texts[k], saturate_u32(k));
  return index;
}

void compute_weights_but_names(ConvergeWeights& w, std::span<const ClassProfile> profiles,
                               const Vocabularies& v, const Subjects& subjects, size_t key_count) {
  // Document frequencies are sums of whole multiplicities, so integer counts give the very
  // values a running floating-point sum would, whatever the order of the additions. Each worker
  // counts into tables of its own, added up afterwards.
  const size_t texts = v.normalized_texts.size(), shapes = v.shape_texts.size(),
               names = v.name_texts.size();
  // m counts statements and l counts names, each multiplied by the class's member count.
  struct Counts {
    std::vector<uint64_t> df;  // texts, then shapes, then names
    uint64_t m = 0, l = 0;
  };
  tbb::enumerable_thread_specific<Counts> local([&] {
    return Counts{std::vector<uint64_t>(texts + shapes + names, 0), 0, 0};
  });
  parallel_each(
      profiles.size(),
      [&](size_t c) {
        Counts& counts = local.local();
        const ClassProfile& p = profiles[c];
        // A class stands for all its members, so a text occurring twice in a class of three
        // members adds 6 to its frequency.
        const uint64_t mult = p.members.size();
        counts.m += mult * p.count();
        counts.l += mult * p.name_ids.size();
        uint64_t* df = counts.df.data();
        for (uint32_t t : p.normalized_ids) df[t] += mult;
        for (uint32_t s : p.shape_ids) df[texts + s] += mult;
        for (uint32_t k : p.name_ids) df[texts + shapes + k] += mult;
      },
      64);
  std::vector<uint64_t> df(texts + shapes + names, 0);
  uint64_t m_total = 0, l_total = 0;
  for (const Counts& counts : local) {
    m_total += counts.m;
    l_total += counts.l;
  }
  // The tables are merged in blocks of 4096 entries. Each block is summed by one task across every
  // thread's table, so no two tasks write the same entry.
  parallel_each((df.size() + 4095) / 4096, [&](size_t b) {
    const size_t end = std::min(df.size(), (b + 1) * 4096);
    for (const Counts& counts : local) {
      for (size_t i = b * 4096; i < end; ++i) df[i] += counts.df[i];
    }
  });
  // Zero totals become 1 so the logarithms stay finite; with no statements at all, every text
  // weight is log(1 / 1) = 0.
  const double m = double(m_total == 0 ? 1 : m_total);
  const double l = double(l_total == 0 ? 1 : l_total);
  // Example: with m = 1000 and a text counted 10 times, the weight is log(100) ≈ 4.61. A frequency
  // of 0 is read as 1.
  auto idf = [](double total, double df) { return std::log(total / std::max(df, 1.0)); };
  auto weights_of = [&](size_t first, size_t count, double total) {
    return parallel_map<double>(
        count, [&](size_t i) { return idf(total, double(df[first + i])); }, 1024);
  };
  const double e = double(key_count == 0 ? 1 : key_count);
  tbb::parallel_invoke(
      [&] { w.text_weights = weights_of(0, texts, m); },
      [&] { w.shape_weights = weights_of(texts, shapes, m); },
      [&] { w.name_weights = weights_of(texts + shapes, names, l); },
      [&] {
        w.audience = subjects.audience;
        w.subject_weights = parallel_map<double>(
            w.audience.size(),
            [&](size_t s) { return std::log(e / double(std::max<uint64_t>(w.audience[s], 1))); },
            1024);
      });
  // A name absent from the index weighs the same as a name counted once: log(l / 1).
  w.unseen_name_weight = std::log(l);
}

void complete_profile(ClassProfile& p, const ConvergeWeights& w) {
  const size_t n = p.count();
  p.has_names.resize(n);
  p.stmt_weights.resize(n);
  p.best_names.assign(n, BestName{});
  for (size_t k = 0; k < n; ++k) {
    // name_offsets must hold n + 1 bounds; statement k's names are name_ids[offsets[k], offsets[k
    // + 1]).
    p.has_names[k] = p.name_offsets[k] != p.name_offsets[k + 1];
    p.stmt_weights[k] = w.text_weights[p.normalized_ids[k]];
    BestName& best = p.best_names[k];
    for (uint32_t i = p.name_offsets[k]; i < p.name_offsets[k + 1]; ++i) {
      const uint32_t id = p.name_ids[i];
      const double weight = w.name_weights[id];
      // The heaviest name wins; because of >=, a later name of equal weight replaces an earlier
      // one.
      if (!best.present || weight >= best.weight) best = BestName{weight, id, true};
    }
  }
  // The statements by (shape id, position), sorted once: each run of one shape gives a distinct
  // shape, its count and its first statement, and every statement its place among them, with no
  // search per statement.
  thread_local std::vector<std::pair<uint32_t, uint32_t>> by_shape;
  // by_shape is a per-thread buffer reused across calls. Resizing it to n and overwriting every
  // slot leaves nothing from an earlier profile.
  by_shape.resize(n);
  for (size_t k = 0; k < n; ++k) by_shape[k] = {p.shape_ids[k], uint32_t(k)};
  std::sort(by_shape.begin(), by_shape.end());
  size_t shapes = 0;
  for (size_t j = 0; j < n; ++j) shapes += j == 0 || by_shape[j].first != by_shape[j - 1].first;
  p.distinct_shape_ids.clear();
  p.distinct_shape_ids.reserve(shapes);
  p.shape_counts.assign(shapes, 0);
  p.shape_positions.assign(shapes, 0);
  p.stmt_shape_index.resize(n);
  // Example: shapes [7, 3, 7] sort to (3,1), (7,0), (7,2), giving distinct ids [3, 7], counts [1,
  // 2], first positions [1, 0] and statement indexes [1, 0, 1].
  for (size_t j = 0; j < n; ++j) {
    const auto [shape, k] = by_shape[j];
    if (j == 0 || shape != by_shape[j - 1].first) {
      p.shape_positions[p.distinct_shape_ids.size()] = saturate_u16(k);  // its first statement
      p.distinct_shape_ids.push_back(shape);
    }
    const size_t i = p.distinct_shape_ids.size() - 1;
    ++p.shape_counts[i];
    p.stmt_shape_index[k] = saturate_u16(i);
  }
  // Left empty where the weights lack a shape: readers then work the masses out themselves.
  p.shape_masses.clear();
  p.shape_weights.clear();
  // The distinct ids are ascending, so comparing the last one against the table size checks them
  // all.
  if (p.distinct_shape_ids.empty() || p.distinct_shape_ids.back() < w.shape_weights.size()) {
    const CountLogs& log1 = count_logs();
    p.shape_masses.resize(p.distinct_shape_ids.size());
    p.shape_weights.resize(p.distinct_shape_ids.size());
    for (size_t i = 0; i < p.distinct_shape_ids.size(); ++i) {
      p.shape_weights[i] = w.shape_weights[p.distinct_shape_ids[i]];
      // log1(c) is ln c + 1, so a shape counted once contributes exactly its weight, and one
      // counted three times about 2.10 times its weight.
      p.shape_masses[i] = log1(p.shape_counts[i]) * p.shape_weights[i];
    }
  }
  p.shape_index_by_normalized.resize(n);
  for (size_t k = 0; k < n; ++k) {
    p.shape_index_by_normalized[k] = {p.normalized_ids[k], p.stmt_shape_index[k]};
  }
  // Sorted by normalized id, then by shape index. Equal ids end up adjacent, which lets the loops
  // below keep one of each.
  std::sort(p.shape_index_by_normalized.begin(), p.shape_index_by_normalized.end());
  // The same sort gives the distinct normalized-text ids, counted first so that their list is
  // made once at its size, not grown step by step.
  const auto& by_id = p.shape_index_by_normalized;
  size_t distinct = 0;
  for (size_t k = 0; k < n; ++k) distinct += k == 0 || by_id[k].first != by_id[k - 1].first;
  p.distinct_normalized_ids.clear();
  p.distinct_normalized_ids.reserve(distinct);
  for (size_t k = 0; k < n; ++k) {
    if (k == 0 || by_id[k].first != by_id[k - 1].first)
      p.distinct_normalized_ids.push_back(by_id[k].first);
  }
}

double term_weight(const ConvergeWeights& w, std::string_view name) {
  // When no index was built, every name gets the unseen weight.
  if (w.name_index.empty()) return w.unseen_name_weight;
  auto it = w.name_index.find(name);
  return it == w.name_index.end() ? w.unseen_name_weight : w.name_weights[it->second];
}

CountLogs::CountLogs() {
  // Entry n holds ln n + 1; entry 0 is negative infinity, and the shape counts looked up here are
  // at least 1.
  for (uint32_t n = 0; n < kSize; ++n) table_[n] = std::log(double(n)) + 1.0;
}

const CountLogs& count_logs() {
  // Built once on first use; initialization of a function-local static is thread-safe in C++.
  static const CountLogs logs;
  return logs;
}

}  // namespace quorvel::passes::converge

#include "passes/converge/class_profiles.h"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

namespace {

// The fields a profile reads from the per-term and per-statement tables.
void fill_from_vocabularies(ClassProfile& p, const StreamClasses& sc, const Vocabularies& v,
                            size_t c, size_t n) {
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
  // Document frequencies are sums of whole multiplicities, so integer counts give the very
  // values a running floating-point sum would, whatever the order of the additions.
  std::vector<uint64_t> df_text(v.normalized_texts.size(), 0);
  std::vector<uint64_t> df_shape(v.shape_texts.size(), 0);
  std::vector<uint64_t> df_name(v.name_texts.size(), 0);
  auto add = [](std::vector<uint64_t>& df, uint32_t id, uint64_t mult) {
    std::atomic_ref<uint64_t>(df[id]).fetch_add(mult, std::memory_order_relaxed);
  };
  std::atomic<uint64_t> m_total{0}, l_total{0};
  parallel_each(
      profiles.size(),
      [&](size_t c) {
        const ClassProfile& p = profiles[c];
        const uint64_t mult = p.members.size();
        m_total.fetch_add(mult * p.count(), std::memory_order_relaxed);
        l_total.fetch_add(mult * p.name_ids.size(), std::memory_order_relaxed);
        for (uint32_t t : p.normalized_ids) add(df_text, t, mult);
        for (uint32_t s : p.shape_ids) add(df_shape, s, mult);
        for (uint32_t k : p.name_ids) add(df_name, k, mult);
      },
      64);
  const double m = double(m_total == 0 ? 1 : m_total.load());
  const double l = double(l_total == 0 ? 1 : l_total.load());
  auto idf = [](double total, double df) { return std::log(total / std::max(df, 1.0)); };
  auto weights_of = [&](const std::vector<uint64_t>& df, double total) {
    return parallel_map<double>(
        df.size(), [&](size_t i) { return idf(total, double(df[i])); }, 1024);
  };
  const double e = double(key_count == 0 ? 1 : key_count);
  tbb::parallel_invoke(
      [&] { w.text_weights = weights_of(df_text, m); },
      [&] { w.shape_weights = weights_of(df_shape, m); },
      [&] { w.name_weights = weights_of(df_name, l); },
      [&] {
        w.audience = subjects.audience;
        w.subject_weights = parallel_map<double>(
            w.audience.size(),
            [&](size_t s) { return std::log(e / double(std::max<uint64_t>(w.audience[s], 1))); },
            1024);
      },
      [&] {
        w.name_index.reserve(v.name_texts.size());
        for (size_t k = 0; k < v.name_texts.size(); ++k)
          w.name_index.emplace(v.name_texts[k], saturate_u32(k));
      });
  w.unseen_name_weight = std::log(l);
  return w;
}

void complete_profile(ClassProfile& p, const ConvergeWeights& w) {
  const size_t n = p.count();
  p.has_names.resize(n);
  p.stmt_weights.resize(n);
  p.best_names.assign(n, BestName{});
  for (size_t k = 0; k < n; ++k) {
    p.has_names[k] = p.name_offsets[k] != p.name_offsets[k + 1];
    p.stmt_weights[k] = w.text_weights[p.normalized_ids[k]];
    BestName& best = p.best_names[k];
    for (uint32_t i = p.name_offsets[k]; i < p.name_offsets[k + 1]; ++i) {
      const uint32_t id = p.name_ids[i];
      const double weight = w.name_weights[id];
      if (!best.present || weight >= best.weight) best = BestName{true, weight, id};
    }
  }
  p.distinct_normalized_ids = p.normalized_ids;
  std::sort(p.distinct_normalized_ids.begin(), p.distinct_normalized_ids.end());
  p.distinct_normalized_ids.erase(
      std::unique(p.distinct_normalized_ids.begin(), p.distinct_normalized_ids.end()),
      p.distinct_normalized_ids.end());
  p.distinct_shape_ids = p.shape_ids;
  std::sort(p.distinct_shape_ids.begin(), p.distinct_shape_ids.end());
  p.distinct_shape_ids.erase(std::unique(p.distinct_shape_ids.begin(), p.distinct_shape_ids.end()),
                             p.distinct_shape_ids.end());
  p.shape_counts.assign(p.distinct_shape_ids.size(), 0);
  p.shape_positions.assign(p.distinct_shape_ids.size(), 0);
  p.stmt_shape_index.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const size_t i =
        std::lower_bound(p.distinct_shape_ids.begin(), p.distinct_shape_ids.end(), p.shape_ids[k]) -
        p.distinct_shape_ids.begin();
    if (p.shape_counts[i]++ == 0) p.shape_positions[i] = saturate_u16(k);  // its first statement
    p.stmt_shape_index[k] = saturate_u16(i);
  }
  p.shape_index_by_normalized.resize(n);
  for (size_t k = 0; k < n; ++k) {
    p.shape_index_by_normalized[k] = {p.normalized_ids[k], p.stmt_shape_index[k]};
  }
  std::sort(p.shape_index_by_normalized.begin(), p.shape_index_by_normalized.end());
}

double term_weight(const ConvergeWeights& w, std::string_view name) {
  if (w.name_index.empty()) return w.unseen_name_weight;
  auto it = w.name_index.find(name);
  return it == w.name_index.end() ? w.unseen_name_weight : w.name_weights[it->second];
}

}  // namespace quorvel::passes::converge

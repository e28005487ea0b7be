/*
 * Builds lens definitions from per-facet facts and scores how rare their items are. A front end
 * gathers LensFact entries with the push helpers, turns a site's facts into a lens Def with
 * build_lens_def and may add late items with merge_lens_extras; score_lenses then counts in
 * parallel how many lens definitions hold each item and scores each from those counts. The count
 * keys view the definitions' strings, so the list must not change while it is scored.
 */
#include "core/lens.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>

#include "core/kind.h"

namespace quorvel::core {

namespace {

// Indexed by the LensFacet ids, so its order must match the enum.
constexpr std::string_view FACET_NAMES[LENS_FACET_COUNT] = {
    "outgoing",  "effects",    "control", "failures", "resources",
    "signature", "decorators", "schema",  "scope",    "use",
};

// Kinds are compared by id; a definition without a kind is never a lens.
bool is_lens(const Def& d) {
  return d.kind != nullptr && d.kind->id == KIND_LENSES.id;
}

std::string join(std::span<const std::string> items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(items[i]);
  }
  return out;
}

// Sets every text field of a lens definition from its item list.
void fill_lens_texts(Def& d) {
  // Needs d.analysis present; both callers set or check it first.
  const std::vector<std::string>& items = d.analysis->type3_lines;
  d.text_orig = join(items, "\n");
  d.analysis->xname_canonical = join(items, " ");
  d.cluster_canonical = d.analysis->xname_canonical;
  d.analysis->size = items.size();
  d.args = items.size();
}

// parallel_reduce body: each leaf gathers its own map, merged pairwise on the way back.
struct CountBody {
  std::span<const Def> defs;
  uint64_t n = 0;
  LensNameCounts counts;

  CountBody(std::span<const Def> d) : defs(d) {}
  CountBody(CountBody& other, tbb::split) : defs(other.defs) {}
  void operator()(const tbb::blocked_range<size_t>& r) {
    count_lens_member_names(defs.subspan(r.begin(), r.size()), n, counts);
  }
  void join(CountBody& rhs) {
    // Keeps the larger map and inserts the smaller into it; n only adds, so swapping it leaves the
    // total unchanged.
    if (rhs.counts.size() > counts.size()) {
      std::swap(counts, rhs.counts);
      std::swap(n, rhs.n);
    }
    merge_name_counts(n, counts, rhs.n, rhs.counts);
  }
};

}  // namespace

std::string_view lens_facet_name(uint8_t facet) {
  return facet < LENS_FACET_COUNT ? FACET_NAMES[facet] : std::string_view{};
}

std::vector<uint8_t> select_lens_facets(const std::optional<std::vector<std::string>>& requested) {
  if (!kinds_contain(requested, "lenses")) return {};
  std::vector<uint8_t> ids(LENS_FACET_COUNT);
  for (uint8_t i = 0; i < LENS_FACET_COUNT; ++i) ids[i] = i;
  return ids;
}

void push_lens_fact_item(std::vector<LensFact>& facts, uint8_t facet, std::string item) {
  // Linear search; the list keeps one entry per facet as long as only these helpers add to it.
  for (LensFact& f : facts) {
    if (f.facet == facet) {
      f.items.push_back(std::move(item));
      return;
    }
  }
  facts.push_back(LensFact{facet, {std::move(item)}});
}

void push_lens_fact_items(std::vector<LensFact>& facts, uint8_t facet,
                          std::vector<std::string> items) {
  for (std::string& item : items) push_lens_fact_item(facts, facet, std::move(item));
}

void push_lens_fact_set(std::vector<LensFact>& facts, uint8_t facet,
                        const std::set<std::string>& items) {
  for (const std::string& item : items) push_lens_fact_item(facts, facet, item);
}

std::optional<Def> build_lens_def(std::string_view lang, Dialect dialect, const LensSite& site,
                                  std::span<const uint8_t> facet_ids,
                                  std::span<const LensFact> facts) {
  std::vector<std::string> items;
  for (uint8_t id : facet_ids) {
    auto fact =
        std::find_if(facts.begin(), facts.end(), [id](const LensFact& f) { return f.facet == id; });
    if (fact == facts.end()) continue;
    std::string_view facet = lens_facet_name(id);
    for (const std::string& item : fact->items) {
      std::string text;
      // E.g. facet 3 with item "x" gives "failures:x".
      text.reserve(facet.size() + 1 + item.size());
      text.append(facet).append(":").append(item);
      items.push_back(std::move(text));
    }
  }
  // E.g. two facets with one item each give two items and so no lens definition.
  if (items.size() < 3) return std::nullopt;

  Def d;
  d.name = site.name;
  d.file = site.file;
  d.line = site.line;
  d.col = site.col;
  d.loc = site.loc;
  d.lang = lang;
  d.kind = &KIND_LENSES;
  Analysis a;
  a.type3_lines = std::move(items);
  a.dialect = dialect;
  d.analysis = std::move(a);
  fill_lens_texts(d);
  return d;
}

void merge_lens_extras(std::vector<Def>& defs, LensExtras extras) {
  for (Def& d : defs) {
    if (extras.empty()) return;
    if (!is_lens(d)) continue;
    auto it = extras.find(d.name);
    if (it == extras.end()) continue;
    std::vector<std::string> extra = std::move(it->second);
    // Erased so a later lens definition of the same name gets nothing; the entry is used up even
    // when the definition has no analysis.
    extras.erase(it);
    if (!d.analysis) continue;
    std::vector<std::string>& items = d.analysis->type3_lines;
    for (std::string& item : extra) items.push_back(std::move(item));
    // Items built in facet order end up in byte order once extras are merged.
    std::sort(items.begin(), items.end());
    fill_lens_texts(d);
  }
}

std::vector<std::string_view> unique_lens_members(const Def& def) {
  std::vector<std::string_view> out;
  if (!def.analysis) return out;
  out.assign(def.analysis->type3_lines.begin(), def.analysis->type3_lines.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void count_lens_member_names(std::span<const Def> defs, uint64_t& n, LensNameCounts& counts) {
  for (const Def& d : defs) {
    if (!is_lens(d)) continue;
    ++n;
    // Unique items only, so each count is the number of lens definitions holding the item.
    for (std::string_view item : unique_lens_members(d)) ++counts[item];
  }
}

void merge_name_counts(uint64_t& n_into, LensNameCounts& into, uint64_t n_from,
                       const LensNameCounts& from) {
  n_into += n_from;
  for (const auto& [item, count] : from) into[item] += count;
}

std::optional<double> compute_lens_score(uint64_t n, const LensNameCounts& counts, const Def& def) {
  if (!is_lens(def) || !def.analysis) return std::nullopt;
  std::vector<std::string_view> members = unique_lens_members(def);
  const double total = static_cast<double>(n);
  double s = 0.0;
  std::vector<std::string_view> prefixes;
  for (std::string_view item : members) {
    auto it = counts.find(item);
    // A missing or zero count is taken as 1, giving the largest rarity, log(n).
    uint64_t count = (it == counts.end() || it->second == 0) ? 1 : it->second;
    // Rarity log(n/count), never below 0; e.g. n=100 and count=10 add about 2.30.
    s += std::max(std::log(total / static_cast<double>(count)), 0.0);
    size_t colon = item.find(':');
    // The text before the first colon is the facet name the item was built with.
    if (colon != std::string_view::npos) prefixes.push_back(item.substr(0, colon));
  }
  std::sort(prefixes.begin(), prefixes.end());
  size_t p = std::unique(prefixes.begin(), prefixes.end()) - prefixes.begin();
  // Rarity part 0.7*(1-a) lies in [0, 0.7), facet part b in [0, 0.3). E.g. three items at 2.30
  // give s≈6.91, a≈0.50, rarity ≈0.35; p=3 gives b≈0.23, score ≈0.58.
  double a = std::exp(s / -10.0);
  double b = 0.3 * (1.0 - std::exp(static_cast<double>(p) * -0.5));
  // One rounding for the rarity part and the facet part together.
  return std::fma(1.0 - a, 0.7, b);
}

void score_lenses(std::vector<Def>& defs) {
  std::span<const Def> all(defs);
  CountBody body(all);
  // After the reduce, body holds the totals over the whole list.
  tbb::parallel_reduce(tbb::blocked_range<size_t>(0, all.size()), body);
  if (body.n == 0) return;
  std::vector<std::optional<double>> scores(all.size());
  // Scores go to separate slots and are written back afterwards, so no definition changes while
  // the count views are read.
  tbb::parallel_for(size_t{0}, all.size(),
                    [&](size_t i) { scores[i] = compute_lens_score(body.n, body.counts, all[i]); });
  for (size_t i = 0; i < defs.size(); ++i) {
    // Non-lens definitions keep their lens_score as it was.
    if (scores[i]) defs[i].lens_score = scores[i];
  }
}

}  // namespace quorvel::core

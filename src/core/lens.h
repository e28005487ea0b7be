// Lens records: the facts a front end gathers about what a definition does, the lens
// definitions built from them, and the score that says how distinctive a lens definition is.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/def.h"

namespace quorvel::core {

// The ten facets, by one-byte id.
enum class LensFacet : uint8_t {
  Outgoing = 0,
  Effects = 1,
  Control = 2,
  Failures = 3,
  Resources = 4,
  Signature = 5,
  Decorators = 6,
  Schema = 7,
  Scope = 8,
  Use = 9,
};

inline constexpr uint8_t LENS_FACET_COUNT = 10;

// "outgoing", "effects", ... "use"; empty for an id beyond the table.
std::string_view lens_facet_name(uint8_t facet);

// The gathered items of one facet for one definition, in gathering order.
struct LensFact {
  uint8_t facet = 0;
  std::vector<std::string> items;
};

// The definition a lens definition describes.
struct LensSite {
  std::string name;
  SharedStr file;
  uint64_t line = 0;
  uint64_t col = 0;
  uint64_t loc = 0;
};

// Items a front end adds late to lens definitions, keyed by definition name.
using LensExtras = std::unordered_map<std::string, std::vector<std::string>>;

// Document frequency of each lens item; the keys view the definitions' own strings.
using LensNameCounts = std::unordered_map<std::string_view, uint64_t>;

// All ten ids in ascending order when "lenses" is requested, else none (no lens work at all).
std::vector<uint8_t> select_lens_facets(const std::optional<std::vector<std::string>>& requested);

// Appends to the first entry of the facet, or starts a new entry at the end of the list.
void push_lens_fact_item(std::vector<LensFact>& facts, uint8_t facet, std::string item);
// Each item in list order; an empty list adds no entry.
void push_lens_fact_items(std::vector<LensFact>& facts, uint8_t facet,
                          std::vector<std::string> items);
// Each item in ascending byte order.
void push_lens_fact_set(std::vector<LensFact>& facts, uint8_t facet,
                        const std::set<std::string>& items);

// The lens definition of `site`: items "<facet>:<item>" in the order of `facet_ids`, taking the
// first fact of each id. Fewer than three items give none.
std::optional<Def> build_lens_def(std::string_view lang, Dialect dialect, const LensSite& site,
                                  std::span<const uint8_t> facet_ids,
                                  std::span<const LensFact> facts);

// Gives each name's extra items to the first lens definition of that name in list order and
// re-sorts its items by bytes. Entries nobody takes are dropped.
void merge_lens_extras(std::vector<Def>& defs, LensExtras extras);

// The items of a lens definition, sorted by bytes, each once.
std::vector<std::string_view> unique_lens_members(const Def& def);

// One leaf of the parallel count: adds 1 to `n` per lens definition and 1 per unique item.
void count_lens_member_names(std::span<const Def> defs, uint64_t& n, LensNameCounts& counts);
// Adds `from` into `into`.
void merge_name_counts(uint64_t& n_into, LensNameCounts& into, uint64_t n_from,
                       const LensNameCounts& from);

// Rarity of the items among `n` lens definitions plus the number of facets covered, in [0, 1].
// None unless the definition is a lens definition with an analysis.
std::optional<double> compute_lens_score(uint64_t n, const LensNameCounts& counts, const Def& def);

// Scores every lens definition of one front end's list; other definitions are left alone.
void score_lenses(std::vector<Def>& defs);

}  // namespace quorvel::core

#include "core/lens.h"

#include <gtest/gtest.h>

#include "core/kind.h"

namespace quorvel::core {
namespace {

LensSite site(std::string name = "f") {
  return LensSite{std::move(name), make_shared_str("pkg/m.py"), 4, 2, 7};
}

std::vector<uint8_t> all_facets() {
  return select_lens_facets(std::vector<std::string>{"lenses"});
}

// A lens definition with the given items, as a front end or a hand-made fixture would have it.
Def lens_def(std::string name, std::vector<std::string> items) {
  Def d;
  d.name = std::move(name);
  d.kind = &KIND_LENSES;
  Analysis a;
  a.type3_lines = std::move(items);
  d.analysis = std::move(a);
  return d;
}

std::vector<std::string> items_of(const Def& d) {
  return d.analysis->type3_lines;
}

TEST(LensFacets, SelectedOnlyWhenLensesAreRequested) {
  EXPECT_EQ(all_facets(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(select_lens_facets(std::nullopt).empty());
  EXPECT_TRUE(select_lens_facets(std::vector<std::string>{"functions", "Lenses"}).empty());
  EXPECT_EQ(lens_facet_name(0), "outgoing");
  EXPECT_EQ(lens_facet_name(9), "use");
}

TEST(LensFacts, PushAppendsToTheFirstEntryOfAFacet) {
  std::vector<LensFact> facts;
  push_lens_fact_item(facts, 2, "if");
  push_lens_fact_items(facts, 0, {"print", "len"});
  push_lens_fact_items(facts, 1, {});  // no entry for an empty list
  push_lens_fact_item(facts, 2, "+return");
  push_lens_fact_set(facts, 3, {"raise b", "except a"});
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].facet, 2);
  EXPECT_EQ(facts[0].items, (std::vector<std::string>{"if", "+return"}));
  EXPECT_EQ(facts[1].items, (std::vector<std::string>{"print", "len"}));
  EXPECT_EQ(facts[2].items, (std::vector<std::string>{"except a", "raise b"}));
}

TEST(LensDef, BuildsFromAtLeastThreeItemsInFacetOrder) {
  // Two items: no lens definition, whatever facets they come from.
  EXPECT_FALSE(build_lens_def("py", Dialect::Python, site(), all_facets(),
                              std::vector<LensFact>{{2, {"if"}}, {0, {"print"}}}));
  // Facts out of facet order, an empty fact and a second fact of an id that is ignored.
  std::vector<LensFact> facts = {
      {8, {"FunctionDef('_fn')"}}, {4, {}}, {0, {"len", "print"}}, {8, {"ignored"}}, {2, {"+if"}}};
  auto d = build_lens_def("rs", Dialect::Rust, site("g"), all_facets(), facts);
  ASSERT_TRUE(d);
  std::vector<std::string> expected = {"outgoing:len", "outgoing:print", "control:+if",
                                       "scope:FunctionDef('_fn')"};
  EXPECT_EQ(items_of(*d), expected);
  EXPECT_EQ(d->text_orig, "outgoing:len\noutgoing:print\ncontrol:+if\nscope:FunctionDef('_fn')");
  EXPECT_EQ(d->cluster_canonical,
            "outgoing:len outgoing:print control:+if scope:FunctionDef('_fn')");
  EXPECT_EQ(d->analysis->xname_canonical, *d->cluster_canonical);
  EXPECT_EQ(d->analysis->size, 4u);
  EXPECT_EQ(d->analysis->dialect, Dialect::Rust);
  EXPECT_EQ(d->args, 4u);
  EXPECT_EQ(d->kind, &KIND_LENSES);
  EXPECT_EQ(d->lang, "rs");
  EXPECT_EQ(d->name, "g");
  EXPECT_EQ(*d->file, "pkg/m.py");
  EXPECT_EQ(d->line, 4u);
  EXPECT_EQ(d->col, 2u);
  EXPECT_EQ(d->loc, 7u);
  EXPECT_FALSE(d->lens_score);
  EXPECT_TRUE(d->stmt_stream.empty());
  EXPECT_TRUE(d->reach.empty());
  // Only the selected ids count.
  std::vector<uint8_t> only_control = {2};
  EXPECT_FALSE(build_lens_def("py", Dialect::Python, site(), only_control, facts));
}

TEST(LensExtrasMerge, FirstLensOfANameTakesTheItemsSorted) {
  std::vector<Def> defs;
  Def fn;
  fn.name = "f";
  fn.kind = &KIND_FUNCTIONS;
  fn.analysis = Analysis{};
  defs.push_back(fn);
  defs.push_back(lens_def("f", {"outgoing:print", "control:return", "signature:arity 1"}));
  defs.back().loc = 9;
  defs.push_back(lens_def("f", {"outgoing:len", "control:if", "signature:arity 0"}));
  Def bare;
  bare.name = "g";
  bare.kind = &KIND_LENSES;
  defs.push_back(bare);

  merge_lens_extras(defs, LensExtras{{"f", {"use:Expr(_t0)", "cooc:.append", "use:Expr(_t0)"}},
                                     {"g", {"use:x"}},
                                     {"nobody", {"use:y"}}});
  EXPECT_TRUE(defs[0].analysis->type3_lines.empty());  // not a lens definition
  std::vector<std::string> merged = {"control:return",    "cooc:.append",  "outgoing:print",
                                     "signature:arity 1", "use:Expr(_t0)", "use:Expr(_t0)"};
  EXPECT_EQ(items_of(defs[1]), merged);
  EXPECT_EQ(defs[1].args, 6u);
  EXPECT_EQ(defs[1].analysis->size, 6u);
  EXPECT_EQ(defs[1].loc, 9u);
  EXPECT_EQ(defs[1].text_orig,
            "control:return\ncooc:.append\noutgoing:print\nsignature:arity 1\nuse:Expr(_t0)\n"
            "use:Expr(_t0)");
  EXPECT_EQ(*defs[1].cluster_canonical,
            "control:return cooc:.append outgoing:print signature:arity 1 use:Expr(_t0) "
            "use:Expr(_t0)");
  EXPECT_EQ(defs[1].analysis->xname_canonical, *defs[1].cluster_canonical);
  // The second lens definition of the name is left as it was.
  EXPECT_EQ(items_of(defs[2]),
            (std::vector<std::string>{"outgoing:len", "control:if", "signature:arity 0"}));
  EXPECT_FALSE(defs[3].analysis);  // without an analysis the items are dropped
}

TEST(LensScore, MembersAreSortedAndUnique) {
  Def d = lens_def("f", {"b:2", "a:1", "b:2", "Z"});
  std::vector<std::string_view> expected = {"Z", "a:1", "b:2"};
  EXPECT_EQ(unique_lens_members(d), expected);
}

// Expected values come from Python's math.log, math.exp and math.fma over the same inputs:
//   S = sum(max(log(N / d), 0) for unique items in byte order); P = distinct prefixes;
//   fma(1 - exp(S / -10), 0.7, 0.3 * (1 - exp(P * -0.5)))
TEST(LensScore, MatchesTheReferenceFormula) {
  std::vector<Def> defs;
  defs.push_back(lens_def("A", {"outgoing:print", "control:return", "signature:arity 1"}));
  defs.push_back(
      lens_def("B", {"outgoing:print", "control:return", "control:return", "effects:print"}));
  defs.push_back(lens_def("C", {"outgoing:open", "use:X", "cooc:.append"}));
  defs.push_back(lens_def("D", {"outgoing:print", "nocolon"}));
  Def no_analysis;  // counts in N, gets no score, keeps what it had
  no_analysis.kind = &KIND_LENSES;
  no_analysis.lens_score = 0.5;
  defs.push_back(no_analysis);
  Def fn;  // other kinds neither count nor get a score
  fn.kind = &KIND_FUNCTIONS;
  fn.analysis = Analysis{};
  fn.analysis->type3_lines = {"outgoing:print"};
  defs.push_back(fn);

  score_lenses(defs);
  EXPECT_EQ(defs[0].lens_score, 0.41638034182208045);
  EXPECT_EQ(defs[1].lens_score, 0.41638034182208045);  // the repeated item counts once
  EXPECT_EQ(defs[2].lens_score, 0.5011372480514642);
  EXPECT_EQ(defs[3].lens_score, 0.25178043699678726);
  EXPECT_EQ(defs[4].lens_score, 0.5);
  EXPECT_FALSE(defs[5].lens_score);
}

TEST(LensScore, EdgeCases) {
  // One lens definition: every item is held by all, so only the facet part remains.
  std::vector<Def> one = {lens_def("f", {"a:1", "b:2", "c:3"})};
  score_lenses(one);
  EXPECT_EQ(one[0].lens_score, 0.23306095195547105);  // 0.3 * (1 - exp(-1.5))

  // A case where one rounding and two differ: fma gives ...506, a multiply-then-add ...503.
  std::vector<Def> two = {lens_def("x", {"p:a", "p:b", "p:c"}), lens_def("y", {"q:z"})};
  score_lenses(two);
  EXPECT_EQ(two[0].lens_score, 0.24946412463684506);

  // Items without a count (or a zero count) weigh as if held by one definition.
  LensNameCounts counts = {{"x:1", 0}};
  EXPECT_EQ(compute_lens_score(7, counts, lens_def("f", {"x:1"})), 0.241820924291079);
  EXPECT_FALSE(compute_lens_score(7, counts, Def{}));

  // A list without lens definitions is left untouched.
  Def fn;
  fn.kind = &KIND_FUNCTIONS;
  std::vector<Def> none = {fn};
  score_lenses(none);
  EXPECT_FALSE(none[0].lens_score);
}

TEST(LensScore, CountsMergeAcrossSplits) {
  std::vector<Def> defs = {lens_def("a", {"x:1", "y:2"}), lens_def("b", {"x:1"}),
                           lens_def("c", {"y:2", "y:2"})};
  uint64_t n_left = 0, n_right = 0;
  LensNameCounts left, right;
  count_lens_member_names(std::span<const Def>(defs).first(1), n_left, left);
  count_lens_member_names(std::span<const Def>(defs).subspan(1), n_right, right);
  merge_name_counts(n_left, left, n_right, right);
  EXPECT_EQ(n_left, 3u);
  EXPECT_EQ(left, (LensNameCounts{{"x:1", 2}, {"y:2", 2}}));
}

}  // namespace
}  // namespace quorvel::core

/*
 * Tests directive inference, which turns findings and name-group sizes into suggested directives,
 * each with a rationale and counts of the findings it affects by severity. There are four sources:
 * a max-name-group cap, a pattern thickness floor at the interpolated 75th percentile, path-based
 * noise detectors, and mirrored-tree detection, with infer_directives combining them in that
 * order. Several tests parse a suggestion back through glimra, and some apply it with
 * stage_directives, to show that the generated text is valid and removes exactly the findings it
 * names.
 */
#include "directives/infer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directives/mirror.h"
#include "directives/noise.h"
#include "directives/settings.h"
#include "directives/stage.h"
#include "make_finding.h"

namespace quorvel::directives {
namespace {

using core::Severity;
using testing::make_finding;

// A parse failure is recorded as a test failure, but a default Directive is still returned so the
// caller can continue.
glimra::Directive parse_one(const std::string& text) {
  glimra::DirectiveParseResult r = glimra::parse_directive(text);
  EXPECT_TRUE(std::holds_alternative<glimra::Directive>(r)) << text;
  return std::holds_alternative<glimra::Directive>(r) ? std::get<glimra::Directive>(r)
                                                      : glimra::Directive{};
}

// ---- name-group cap ----

TEST(NameGroupCap, ListsFourGroupsAndCountsAll) {
  // All five groups are large. The rationale lists the first four in input order and summarizes
  // the rest as "+1 more", while affects_total counts all five: 900+400+300+257+256 = 2113.
  const std::vector<NameGroupCount> five = {
      {"main", &core::KIND_FUNCTIONS, 900}, {"new", &core::KIND_METHODS, 400},
      {"new", &core::KIND_FUNCTIONS, 300},  {"default", &core::KIND_METHODS, 257},
      {"run", &core::KIND_FUNCTIONS, 256},
  };
  const auto out = suggest_name_group_cap(five);
  ASSERT_EQ(out.size(), 1u);
  // The suggested cap, 255, is one below the smallest group, 256.
  EXPECT_EQ(out[0].directive, "settings:max-name-group=255");
  EXPECT_EQ(out[0].rationale,
            "5 name-group(s) exceed 255 members (functions:main \u00d7900, methods:new \u00d7400, "
            "functions:new \u00d7300, methods:default \u00d7257, +1 more) \u2014 shared / "
            "entry-point names, not duplication; their O(n\u00b2) name-gated clustering dominates "
            "runtime, so the cap skips them");
  EXPECT_EQ(out[0].affects_total, 2113u);
  // Name groups are not findings, so no severity count is filled.
  EXPECT_EQ(out[0].affects_error + out[0].affects_warning + out[0].affects_info, 0u);

  // With exactly four groups the list closes after the fourth and has no "+N more" tail.
  const auto four = suggest_name_group_cap(std::span(five).first(4));
  EXPECT_NE(four[0].rationale.find("methods:default \u00d7257) \u2014"), std::string::npos);
  EXPECT_TRUE(suggest_name_group_cap({}).empty());
}

// Pass 1 keeps a group of at most `max-name-group` members: the suggested value
// must leave out even the smallest group counted as large.
TEST(NameGroupCap, SuggestedValueSkipsEveryGroupItNames) {
  // A group of exactly LARGE_NAME_GROUP_LIMIT members is the smallest one still called large,
  // which makes it the tightest case.
  const std::vector<NameGroupCount> groups = {
      {"run", &core::KIND_FUNCTIONS, LARGE_NAME_GROUP_LIMIT}};
  const auto out = suggest_name_group_cap(groups);
  const std::vector<glimra::Directive> ds = {parse_one(out[0].directive)};
  // Going through settings_pairs_from_directives shows that the directive parses into a real
  // settings key and value, not just matching text.
  const auto pairs = settings_pairs_from_directives(ds);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].key, "max-name-group");
  const uint64_t cap = std::stoull(pairs[0].value);
  // The cap must be strictly below the limit, or a group of exactly that size would still be
  // clustered.
  EXPECT_GT(LARGE_NAME_GROUP_LIMIT, cap);
  EXPECT_NE(out[0].rationale.find("exceed " + pairs[0].value + " members"), std::string::npos);
}

TEST(NameGroupCap, AcceptsThePipelinesGroupRecords) {
  // A record type other than NameGroupCount with the same name, kind and count fields is accepted.
  struct LargeGroup {
    std::string name;
    const core::KindSpec* kind;
    uint64_t count;
  };
  const std::vector<LargeGroup> groups = {{"main", &core::KIND_FUNCTIONS, 300}};
  // With no findings only the name-group source contributes.
  const auto out = infer_directives({}, groups, ".");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].affects_total, 300u);
}

// ---- pattern thickness floor ----

std::vector<core::Finding> patterns(std::initializer_list<double> thicknesses) {
  // One pattern-pass Warning finding per thickness, all in the same file, so only thickness and
  // severity vary.
  std::vector<core::Finding> out;
  for (const double t : thicknesses) {
    out.push_back(make_finding("p", {"a.py"}, Severity::Warning, core::KIND_FUNCTIONS,
                               core::PASS_PATTERN, t));
  }
  return out;
}

// Sorted, the values are 0.1 to 0.8. The position 0.75*(8-1) = 5.25 gives 0.6 + 0.25*(0.7-0.6) =
// 0.625, printed as 0.62. The six values below it are thin: 0.3 Error, 0.5 Info and four Warnings.
// 0.8 is kept, so its Error is not counted.
TEST(PatternFloor, InterpolatedP75AndCountsThatAddUp) {
  // Shuffled on purpose: the floor sorts its own copy.
  std::vector<core::Finding> fs = patterns({0.8, 0.3, 0.1, 0.5, 0.2, 0.7, 0.4, 0.6});
  fs[1].severity = Severity::Error;  // 0.3: thin
  fs[3].severity = Severity::Info;   // 0.5: thin
  fs[0].severity = Severity::Error;  // 0.8: kept
  // This PASS_NAME finding has thickness 0, yet it stays out of both the candidate count and the
  // thin count.
  fs.push_back(make_finding("x", {"a.py"}, Severity::Warning, core::KIND_FUNCTIONS, core::PASS_NAME,
                            0.0));  // other passes never count
  const auto out = suggest_pattern_floor(fs);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].directive, "settings:pattern-min-thickness=0.62");
  EXPECT_EQ(out[0].rationale,
            "8 patternology candidate(s); a thickness floor at p75 (0.62) drops the thin 6 "
            "(low-mass 2-site copy-paste), keeping the 2 fattest refactor targets");
  EXPECT_EQ(out[0].affects_total, 6u);
  EXPECT_EQ(out[0].affects_error, 1u);
  EXPECT_EQ(out[0].affects_warning, 4u);
  EXPECT_EQ(out[0].affects_info, 1u);
}

TEST(PatternFloor, BoundaryCases) {
  // Seven candidates give no suggestion, while the eight-candidate cases do.
  EXPECT_TRUE(suggest_pattern_floor(patterns({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7})).empty());

  // Every value equals p75 = 0.4 and none lies strictly below it, so all affects counts are zero.
  const auto equal = suggest_pattern_floor(patterns({0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4}));
  ASSERT_EQ(equal.size(), 1u);  // still suggested, dropping nothing
  EXPECT_EQ(equal[0].directive, "settings:pattern-min-thickness=0.40");
  EXPECT_EQ(equal[0].affects_total, 0u);
  EXPECT_EQ(equal[0].affects_warning, 0u);

  // Nine values: x = 6 exactly, p75 = v[6]; a value equal to p75 is not thin.
  const auto nine = suggest_pattern_floor(patterns({0.9, 0.1, 0.2, 0.3, 0.4, 0.5, 0.7, 0.7, 0.8}));
  EXPECT_EQ(nine[0].directive, "settings:pattern-min-thickness=0.70");
  EXPECT_EQ(nine[0].affects_total, 5u);
}

TEST(PatternFloor, TwoDigitsRoundHalfToEvenOnTheExactValue) {
  // 0.625, 0.375, 0.125 and 0.875 are exact in binary, so they are true ties and each rounds to
  // the even second digit.
  const std::pair<double, std::string> cases[] = {
      {0.625, "0.62"}, {0.375, "0.38"},    {0.125, "0.12"}, {0.875, "0.88"},
      {1.0, "1.00"},   {0.005, "0.01"},  // 0.005 is stored slightly above the tie
      {0.0, "0.00"},   {0.994999, "0.99"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(fixed2(v), text) << v;
}

// ---- noise detectors ----

TEST(NoiseDetectors, MemberTests) {
  // Matching is case-insensitive but needs a '/' before the segment, so a leading "locale" does
  // not count.
  EXPECT_TRUE(is_locale_path("src/Locale/de.py"));
  EXPECT_TRUE(is_locale_path("a/TRANSLATIONS/x.ts"));
  EXPECT_FALSE(is_locale_path("locale/x.py"));

  struct Case {
    std::string path;
    bool test, generated, docs;
  };
  // Test directories match case-insensitively (Tests, E2E). The .spec. and .test. suffixes,
  // __generated__ and docs match only in lowercase. A bare Test_parser.py is not a test file,
  // while lib/test_parser.py and parser_test.py are.
  const Case cases[] = {
      {"pkg/Tests/x.py", true, false, false},
      {"Test_parser.py", false, false, false},
      {"parser_test.py", true, false, false},
      {"lib/test_parser.py", true, false, false},
      {"web/X.Test.ts", false, false, false},
      {"web/a.spec.ts", true, false, false},
      {"e/E2E/x.ts", true, false, false},
      {"api/x_pb2.py", false, true, false},
      {"src/__generated__/a.ts", false, true, false},
      {"src/Generated/a.ts", false, false, false},
      {"repo/docs/src/x.py", false, false, true},
      {"repo/Docs/src/x.py", false, false, false},
      {"site/examples/a.py", false, false, true},
  };
  // One single-member finding per path, checked against all three predicates.
  for (const Case& c : cases) {
    const core::Finding f = make_finding("f", {c.path});
    EXPECT_EQ(is_test_member_cluster(f), c.test) << c.path;
    EXPECT_EQ(touches_generated_file(f), c.generated) << c.path;
    EXPECT_EQ(all_members_in_docs(f), c.docs) << c.path;
  }
}

TEST(NoiseDetectors, FiltersOnEveryOrSomeMember) {
  using FilterFn = FindingRefs (*)(std::span<const core::Finding>);
  // The mix of members each filter sees: all pass, one passes, none pass.
  struct Case {
    // A filter returns references into the span it is given, not copies.
    FilterFn filter;
    std::initializer_list<std::string> all, some;
  };
  const Case cases[] = {
      {collect_i18n_clusters, {"a/locales/x.py", "b/i18n/y.py"}, {"a/locales/x.py", "b/y.py"}},
      {collect_test_spec_clusters, {"a.test.ts", "b.spec.js"}, {"a.test.ts", "b.ts"}},
      {collect_migration_clusters,
       {"a/migrations/1.py", "x/alembic/versions/2.py"},
       {"a/migrations/1.py", "migrations/2.py"}},
      {collect_dts_clusters, {"a.d.ts", "b.d.tsx", "c.d.mts", "d.d.cts"}, {"a.d.ts", "b.d.js"}},
      {collect_stories_clusters, {"a.stories.tsx", "b.stories.ts"}, {"a.stories.tsx", "b.tsx"}},
  };
  for (const Case& c : cases) {
    // Each filter must return only f, whose members all match, and not g, where only some do.
    const std::vector<core::Finding> fs = {make_finding("f", c.all), make_finding("g", c.some)};
    const FindingRefs got = c.filter(fs);
    ASSERT_EQ(got.size(), 1u) << *c.all.begin();
    // The pointer comparison shows the result refers to the input element itself.
    EXPECT_EQ(got[0], &fs[0]);
  }
  // The generated test needs only one member: one _pb2 file next to an ordinary source file is
  // enough.
  const std::vector<core::Finding> gen = {make_finding("f", {"api/x_pb2.py", "src/x.py"})};
  EXPECT_EQ(collect_generated_clusters(gen).size(), 1u);
  const std::vector<core::Finding> short_path = {make_finding("f", {"d.ts"})};
  // A bare "d.ts" has no name before the suffix and is not a declaration file.
  EXPECT_EQ(collect_dts_clusters(short_path).size(), 0u);

  // A finding without members passes every all-members test, but neither the
  // locale share (0/0) nor the one-member generated test.
  const std::vector<core::Finding> empty = {make_finding("e", {})};
  EXPECT_EQ(collect_i18n_clusters(empty).size(), 1u);
  EXPECT_EQ(collect_test_clusters(empty).size(), 1u);
  EXPECT_EQ(collect_docs_clusters(empty).size(), 1u);
  std::vector<core::Finding> empty_const = {make_finding("E", {})};
  empty_const[0].kind = &core::KIND_CONSTANTS;
  EXPECT_EQ(collect_locale_constant_clusters(empty_const).size(), 0u);
  EXPECT_EQ(collect_generated_clusters(empty).size(), 0u);
}

// 4 of 5 members (80%) under locales is enough, 3 of 4 (75%) is not, and a non-constant finding is
// never selected whatever its paths.
TEST(NoiseDetectors, LocaleShareIsInclusiveAtEightyPercent) {
  auto constants = [](std::initializer_list<std::string> files) {
    return make_finding("K", files, Severity::Warning, core::KIND_CONSTANTS);
  };
  const std::vector<core::Finding> fs = {
      constants({"app/locales/a.py", "app/locales/b.py", "app/locales/c.py", "app/locales/d.py",
                 "app/e.py"}),  // 4 of 5
      constants({"app/locales/a.py", "app/locales/b.py", "app/locales/c.py", "app/d.py"}),  // 3/4
      make_finding("k", {"app/locales/a.py"}),  // not a constant
  };
  const FindingRefs got = collect_locale_constant_clusters(fs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], &fs[0]);
  EXPECT_EQ(collect_i18n_clusters(fs).size(), 1u);  // only the third has all members there
}

// Each category below is selected by the detectors named beside it; n copies of
// each decide which detectors reach their minimum.
std::vector<core::Finding> noise_corpus(int n) {
  // The first copy is Error, the second Info and the rest Warning, so with n copies each category
  // has 1 Error, 1 Info and n-2 Warnings.
  std::vector<core::Finding> fs;
  for (int i = 0; i < n; ++i) {
    const Severity sev = i == 0 ? Severity::Error : i == 1 ? Severity::Info : Severity::Warning;
    fs.push_back(make_finding("L", {"app/locales/de.py", "app/locales/fr.py"}, sev,
                              core::KIND_CONSTANTS));                                       // 1, 2
    fs.push_back(make_finding("t", {"pkg/tests/x.py", "pkg/tests/y.py"}, sev));             // 3
    fs.push_back(make_finding("s", {"web/a.test.ts", "web/b.spec.ts"}, sev));               // 3, 4
    fs.push_back(make_finding("g", {"api/x_pb2.py", "src/x.py"}, sev));                     // 5
    fs.push_back(make_finding("m", {"db/migrations/0001.py", "db/migrations/2.py"}, sev));  // 6
    fs.push_back(make_finding("d", {"repo/docs/src/a.py", "repo/examples/b.py"}, sev));     // 7
    fs.push_back(make_finding("y", {"types/a.d.ts", "types/b.d.ts"}, sev));                 // 8
    fs.push_back(make_finding("b", {"ui/a.stories.tsx", "ui/b.stories.tsx"}, sev));         // 9
  }
  return fs;
}

TEST(NoiseDetectors, MinimumsAndSuggestionTexts) {
  // At four copies only detectors 3, 4, 5, 6 and 8 appear; 1, 2, 7 and 9 appear only at five
  // copies.
  const auto four = run_noise_detectors(noise_corpus(4));
  std::vector<std::string> directives;
  for (const auto& d : four) directives.push_back(d.directive);
  EXPECT_EQ(directives,
            (std::vector<std::string>{
                "de-escalate:*@*/{test,tests,__tests__,test_cases,test-cases,__fixtures__,"
                "fixtures,integration,e2e}/*=test parametrize/fixture candidates \u2014 review "
                "for conftest",
                "de-escalate:*@*.{test,spec}.*=test files by .test.* / .spec.* naming",
                "suppress:*@*_pb2*=generated protobuf/gRPC code, suppress wholesale",
                "suppress:*@*migrations/*=schema migrations are snapshots, not refactor targets",
                "suppress:*@*.d.ts=TypeScript declaration files, type-only duplication is by "
                "design"}));
  EXPECT_EQ(four[0].rationale,
            "8 clusters live entirely in test paths \u2014 parametrize/conftest candidates");
  // The test-path detector takes both t and s findings: 4 + 4 = 8, with 2 Errors, 2 Infos and 4
  // Warnings.
  EXPECT_EQ(four[0].affects_total, 8u);
  EXPECT_EQ(four[0].affects_error, 2u);
  EXPECT_EQ(four[0].affects_info, 2u);
  EXPECT_EQ(four[0].affects_warning, 4u);
  EXPECT_EQ(four[1].rationale,
            "4 clusters live entirely in `*.test.*` / `*.spec.*` files (jest/vitest/mocha)");

  const auto five = run_noise_detectors(noise_corpus(5));
  // At five copies all nine detectors fire, in the numbered order, so indexes 0, 6 and 8 are the
  // locale, docs and stories suggestions.
  ASSERT_EQ(five.size(), 9u);
  EXPECT_EQ(five[0].directive,
            "suppress:<constants>*@*locale*=i18n locale tables, duplication is by design");
  EXPECT_EQ(five[0].rationale, "5 CONSTANT clusters are \u226580% inside locale/i18n paths");
  EXPECT_EQ(five[6].rationale,
            "5 clusters live entirely under docs_src/ / examples/ / tutorial/ paths");
  EXPECT_EQ(five[8].rationale, "5 clusters live entirely in `*.stories.*` Storybook files");

  // Every suggested directive is valid in the directive language.
  for (const auto& d : five) parse_one(d.directive);
}

// ---- mirrored trees ----

TEST(MirrorTrees, VendorScore) {
  // Segments score only when enclosed by slashes, and the scores add up: fixtures 10 plus tests 5
  // gives 15, and util 1 plus vs gives 5.
  const std::pair<std::string, unsigned> cases[] = {
      {"./src/pkg", 0},
      {"vendor/lib/src", 0},  // first segment: no '/' before it
      {"./src/vendor", 0},    // last segment: no '/' after it
      {"./third_party/up/src", 8},
      {"./a/fixtures/b", 10},
      {"./a/tests/b", 5},
      {"./a/fixtures/tests/b", 15},
      {"./a/util/b", 1},
      {"./a/util/vs/b", 5},
      {"./a/extension/b", 1},
      {"./x/__fixtures__/__tests__/vendored/util/vs/extensions/y", 29},
  };
  for (const auto& [dir, score] : cases) EXPECT_EQ(path_vendor_score(dir), score) << dir;
}

// n findings, each pairing a file under `root_dir` with the same file under `copy_dir`.
void add_pairs(std::vector<core::Finding>& fs, int n, const std::string& root_dir,
               const std::string& copy_dir, const std::string& tag) {
  // Members share the file name under both directories. Every third finding (i % 3 == 0) is Error
  // and the rest Warning.
  for (int i = 0; i < n; ++i) {
    const std::string file = "/m" + tag + std::to_string(i) + ".py";
    fs.push_back(make_finding("f" + tag + std::to_string(i), {root_dir + file, copy_dir + file},
                              i % 3 == 0 ? Severity::Error : Severity::Warning));
  }
}

TEST(MirrorTrees, ThirtyPairsMakeOneSuggestionThatSuppressesThem) {
  const std::string root = "/qv-none";
  std::vector<core::Finding> fs;
  add_pairs(fs, 29, root + "/src/pkg", root + "/third_party/up/src/pkg", "a");
  // 29 mirrored pairs are one short of a suggestion.
  EXPECT_TRUE(detect_mirror_trees(fs, root).empty());

  add_pairs(fs, 1, root + "/src/pkg", root + "/third_party/up/src/pkg", "b");
  // two-names pairs different file names, and one-dir lists the same path twice; neither counts as
  // mirrored.
  fs.push_back(make_finding("two-names", {root + "/a/x.py", root + "/vendor/y/a/y.py"}));
  fs.push_back(make_finding("one-dir", {root + "/vendor/a/x.py", root + "/vendor/a/x.py"}));
  const auto out = detect_mirror_trees(fs, root);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].directive,
            "suppress:*@*third_party/up*=likely vendored / fork snapshot mirroring src/pkg");
  EXPECT_EQ(out[0].rationale,
            "30 clusters have all members in same-named files across `third_party/up` and a "
            "parallel source root");
  EXPECT_EQ(out[0].affects_total, 30u);
  // Thirty from "a" give 10 Errors (i = 0, 3, …, 27), and the single "b" pair at i = 0 adds the
  // 11th.
  EXPECT_EQ(out[0].affects_error, 11u);
  EXPECT_EQ(out[0].affects_warning, 19u);

  // Applied, the suggestion drops exactly the mirrored findings.
  const std::vector<glimra::Directive> ds = {parse_one(out[0].directive)};
  // stage_directives edits fs in place, removing suppressed findings; only the two non-mirrored
  // findings survive, in their original order.
  stage_directives(fs, ds, root);
  ASSERT_EQ(fs.size(), 2u);
  EXPECT_EQ(fs[0].name, "two-names");
}

TEST(MirrorTrees, PathsInTheSuggestionAreEscaped) {
  const std::string root = "/qv-none";
  std::vector<core::Finding> fs;
  // The copy directory contains [, ], = and @, which the directive text must escape with a
  // backslash.
  add_pairs(fs, 30, root + "/src/pkg", root + "/vendor/up[1]=x@y/src/pkg", "a");
  // If the brackets were read as a pattern, this path without them would match and be suppressed
  // too; it survives as fb0.
  add_pairs(fs, 1, root + "/src/pkg", root + "/vendor/up1=x@y/src/pkg", "b");  // [1] is literal
  const auto out = detect_mirror_trees(fs, root);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].directive,
            "suppress:*@*vendor/up\\[1\\]\\=x\\@y*=likely vendored / fork snapshot mirroring "
            "src/pkg");
  const std::vector<glimra::Directive> ds = {parse_one(out[0].directive)};
  stage_directives(fs, ds, root);
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_EQ(fs[0].name, "fb0");
}

TEST(MirrorTrees, PrefixChoiceAndDeepestRows) {
  const std::string r = "/qv-none";
  auto suggestions = [&](std::vector<core::Finding>& fs) {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const auto& d : detect_mirror_trees(fs, r)) out.emplace_back(d.directive, d.affects_total);
    return out;
  };
  auto dir = [](const std::string& d) {
    return "suppress:*@*" + d + "*=likely vendored / fork snapshot mirroring src/m";
  };
  {  // Neither key reaches 30 alone; their common prefix does.
    std::vector<core::Finding> fs;
    // 20 and 15 pairs under sibling trees: neither reaches 30 on its own, but the shared
    // third_party prefix gets 35.
    add_pairs(fs, 20, r + "/src/m", r + "/third_party/a/src/m", "a");
    add_pairs(fs, 15, r + "/src/m", r + "/third_party/b/src/m", "b");
    EXPECT_EQ(suggestions(fs),
              (std::vector<std::pair<std::string, uint64_t>>{{dir("third_party"), 35}}));
  }
  {  // a chooses itself; b's choice lies above it and is dropped with its 15.
    std::vector<core::Finding> fs;
    // At 40 pairs a qualifies by itself, and b's 15 under the broader prefix are dropped rather
    // than folded in.
    add_pairs(fs, 40, r + "/src/m", r + "/third_party/a/src/m", "a");
    add_pairs(fs, 15, r + "/src/m", r + "/third_party/b/src/m", "b");
    EXPECT_EQ(suggestions(fs),
              (std::vector<std::pair<std::string, uint64_t>>{{dir("third_party/a"), 40}}));
  }
  {  // Seven trees: the five largest, equal sizes in prefix order.
    std::vector<core::Finding> fs;
    // Sizes 31, 35, 31, 30, 40, 31, 30: five are kept, largest first, with the 31s in name order
    // b, e, g, and d and a left out.
    const std::pair<std::string, int> trees[] = {{"g", 31}, {"f", 35}, {"e", 31}, {"d", 30},
                                                 {"c", 40}, {"b", 31}, {"a", 30}};
    for (const auto& [name, n] : trees) {
      add_pairs(fs, n, r + "/src/m", r + "/x/vendor/" + name + "/src/m", name);
    }
    EXPECT_EQ(suggestions(fs),
              (std::vector<std::pair<std::string, uint64_t>>{{dir("x/vendor/c"), 40},
                                                             {dir("x/vendor/f"), 35},
                                                             {dir("x/vendor/b"), 31},
                                                             {dir("x/vendor/e"), 31},
                                                             {dir("x/vendor/g"), 31}}));
  }
  {  // Relative paths: a leading "vendor" segment scores 0 and is never a mirror.
    std::vector<core::Finding> fs;
    // The relative copy trees, vendor/lib/src and ./copy/src/m, score 0, so neither group yields a
    // suggestion despite 40 pairs each.
    add_pairs(fs, 40, "src", "vendor/lib/src", "a");
    add_pairs(fs, 40, "./src/m", "./copy/src/m", "b");
    EXPECT_TRUE(suggestions(fs).empty());
  }
}

TEST(MirrorTrees, ThreeWayFindingCountsUnderEachCopy) {
  const std::string r = "/qv-none";
  std::vector<core::Finding> fs;
  for (int i = 0; i < 15; ++i) {
    const std::string file = "/m" + std::to_string(i) + ".py";
    // Each finding has a member under both vendor/p and vendor/q, so it counts once under each
    // copy.
    fs.push_back(make_finding(
        "f", {r + "/src/m" + file, r + "/vendor/p/src/m" + file, r + "/vendor/q/src/m" + file}));
  }
  // 15 under each copy: the shared prefix totals 30 and is the one suggestion.
  const auto out = detect_mirror_trees(fs, r);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].affects_total, 30u);
  EXPECT_EQ(out[0].directive,
            "suppress:*@*vendor*=likely vendored / fork snapshot mirroring src/m");
}

TEST(InferDirectives, OrderOfTheFourKinds) {
  // Three copies of the noise corpus already bring out the same five noise suggestions seen at
  // four copies.
  std::vector<core::Finding> fs = noise_corpus(3);
  for (auto& p : patterns({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8})) fs.push_back(p);
  add_pairs(fs, 30, "/qv-none/src/m", "/qv-none/third_party/u/src/m", "a");
  const std::vector<NameGroupCount> groups = {{"main", &core::KIND_FUNCTIONS, 300}};
  const auto out = infer_directives(fs, std::span<const NameGroupCount>(groups), "/qv-none");
  std::vector<std::string> heads;
  // Only the text before '=' is compared, which is enough to fix the order of the sources.
  for (const auto& d : out) heads.push_back(d.directive.substr(0, d.directive.find('=')));
  EXPECT_EQ(heads,
            (std::vector<std::string>{
                "settings:max-name-group", "settings:pattern-min-thickness",
                "de-escalate:*@*/{test,tests,__tests__,test_cases,test-cases,__fixtures__,"
                "fixtures,integration,e2e}/*",
                "de-escalate:*@*.{test,spec}.*", "suppress:*@*_pb2*", "suppress:*@*migrations/*",
                "suppress:*@*.d.ts", "suppress:*@*third_party/u*"}));
  // With no findings and no groups, nothing is suggested.
  EXPECT_TRUE(infer_directives({}, std::span<const NameGroupCount>{}, ".").empty());
}

}  // namespace
}  // namespace quorvel::directives

/*
 * Tests the stage that applies parsed directives to findings. stage_directives changes severities,
 * appends notes and removes suppressed findings from the vector in place, and it returns one match
 * list per directive, in directive order. build_directive_report then pairs each directive with
 * its origin and its list, and settings_pairs_from_directives takes the key and value of each set
 * directive. Directives come from glimra::parse_directive through parse_all, and findings come
 * from make_finding, so matching is tested against name, kind and member paths.
 */
#include "directives/stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directives/report_entries.h"
#include "directives/settings.h"
#include "make_finding.h"

namespace quorvel::directives {
namespace {

using core::Severity;
using testing::make_finding;

// A text that fails to parse is a non-fatal test failure naming that text and is skipped, so the
// result may be shorter than the input.
std::vector<glimra::Directive> parse_all(std::initializer_list<std::string> texts) {
  std::vector<glimra::Directive> out;
  for (const std::string& t : texts) {
    glimra::DirectiveParseResult r = glimra::parse_directive(t);
    EXPECT_TRUE(std::holds_alternative<glimra::Directive>(r)) << t;
    if (auto* d = std::get_if<glimra::Directive>(&r)) out.push_back(std::move(*d));
  }
  return out;
}

// Names in order, used to check which findings survived suppression and that their order held.
std::vector<std::string> names_of(const std::vector<core::Finding>& fs) {
  std::vector<std::string> out;
  for (const core::Finding& f : fs) out.push_back(f.name);
  return out;
}

TEST(StageDirectives, NoDirectivesAndOnlySetDirectivesChangeNothing) {
  std::vector<core::Finding> findings = {make_finding("foo", {"a.py", "b.py"})};
  findings[0].notes = {"own"};
  // No directives give no lists; set and settings directives each still get a list, always empty,
  // even when their text would match the finding by name, and its notes and severity stay as they
  // were.
  EXPECT_TRUE(stage_directives(findings, {}, ".").empty());

  const auto sets = parse_all({"set:gpu=on", "settings:foo=x"});  // "foo" would match by name
  const MatchLists lists = stage_directives(findings, sets, ".");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_TRUE(lists[0].empty() && lists[1].empty());
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].notes, std::vector<std::string>{"own"});
  EXPECT_EQ(findings[0].severity, Severity::Warning);
}

TEST(StageDirectives, SeverityStepsAreSummedThenClamped) {
  struct Case {
    Severity before;
    std::initializer_list<std::string> directives;
    Severity after;
  };
  // Severity acts as a rank where Error is 0, Warning 1 and Info 2; each matching escalate adds -1
  // and each de-escalate +1, and only the sum is clamped, so Error with +1 and -1 sums to 0 and
  // stays Error instead of reaching Warning through a clamp after each step.
  const Case cases[] = {
      {Severity::Warning, {"escalate:foo"}, Severity::Error},
      {Severity::Warning, {"escalate:foo", "escalate:f*"}, Severity::Error},
      {Severity::Error, {"escalate:foo"}, Severity::Error},
      {Severity::Info, {"de-escalate:foo"}, Severity::Info},
      {Severity::Error, {"de-escalate:foo", "de-escalate:*"}, Severity::Info},
      {Severity::Warning, {"escalate:foo", "de-escalate:foo"}, Severity::Warning},
      // Steps cancel before the clamp: ERROR, +1 -1 stays ERROR, not WARNING.
      {Severity::Error, {"escalate:foo", "de-escalate:foo"}, Severity::Error},
      {Severity::Warning, {"note:foo=n", "escalate:bar"}, Severity::Warning},
  };
  // A note directive, or an escalate naming another finding, leaves the severity alone.
  for (const Case& c : cases) {
    std::vector<core::Finding> findings = {make_finding("foo", {"a.py"}, c.before)};
    stage_directives(findings, parse_all(c.directives), ".");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, c.after) << *c.directives.begin();
  }
}

TEST(StageDirectives, ClampSeverity) {
  // Any rank of 0 or below clamps to Error and any rank of 2 or above to Info, with both int64
  // extremes included.
  const std::pair<int64_t, Severity> cases[] = {
      {INT64_MIN, Severity::Error}, {-1, Severity::Error}, {0, Severity::Error},
      {1, Severity::Warning},       {2, Severity::Info},   {INT64_MAX, Severity::Info},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clamp_severity(in), out) << in;
}

TEST(StageDirectives, NotesSuppressionAndMatchListsInFindingOrder) {
  std::vector<core::Finding> findings = {
      make_finding("foo", {"src/b.py", "src/a.py", "src/b.py"}),
      make_finding("keep", {"src/k.py"}),
      make_finding("bar/foo", {"lib/x.py"}, Severity::Info, core::KIND_METHODS,
                   core::PASS_CROSS_NAME),
      make_finding("foobar", {"lib/y.py"}),
  };
  findings[2].notes = {"from the pass"};
  // Directive 0 matches foo and bar/foo, whose last `/` segment is foo, but not foobar; only foo
  // has a member path matching *b.py, so directive 1 removes it alone, and nothing is named
  // nothing.
  const auto ds = parse_all({"note:foo=first", "suppress:foo@*b.py", "escalate:foo=second",
                             "note:foo", "note:keep=", "suppress:nothing"});
  const MatchLists lists = stage_directives(findings, ds, ".");

  // The first finding is dropped but still stands in every list that matched it.
  EXPECT_EQ(names_of(findings), (std::vector<std::string>{"keep", "bar/foo", "foobar"}));
  ASSERT_EQ(lists.size(), 6u);
  ASSERT_EQ(lists[0].size(), 2u);
  // In a match list the files are sorted with duplicates removed: b, a, b becomes a, b; the
  // finding of methods kind from the cross-name pass is keyed dup-xname.
  EXPECT_EQ(lists[0][0].key, "dup-function foo");
  EXPECT_EQ(lists[0][0].files, (std::vector<std::string>{"src/a.py", "src/b.py"}));
  EXPECT_EQ(lists[0][1].key, "dup-xname bar/foo");
  EXPECT_EQ(lists[0][1].files, std::vector<std::string>{"lib/x.py"});
  ASSERT_EQ(lists[1].size(), 1u);
  EXPECT_EQ(lists[1][0].key, "dup-function foo");
  EXPECT_EQ(lists[2].size(), 2u);
  EXPECT_EQ(lists[3].size(), 2u);
  EXPECT_EQ(lists[4].size(), 1u);
  EXPECT_TRUE(lists[5].empty());

  // Notes in directive order after the pass's own; a note-less directive adds
  // nothing and an empty note adds an empty note.
  EXPECT_EQ(findings[0].notes, (std::vector<std::string>{""}));
  EXPECT_EQ(findings[1].notes, (std::vector<std::string>{"from the pass", "first", "second"}));
  EXPECT_EQ(findings[1].severity, Severity::Warning);  // INFO escalated once
  EXPECT_TRUE(findings[2].notes.empty());

  // One origin per directive, matching the order of ds.
  const std::vector<std::string> origins(6, "<inline>");
  const auto entries = build_directive_report(ds, origins, lists);
  ASSERT_EQ(entries.size(), 6u);
  // The report shows the directive's parsed text and action, and matched counts its list, 1 for
  // the suppress and 0 for the directive that found nothing.
  EXPECT_EQ(entries[1].directive, "suppress:foo@*b.py");
  EXPECT_EQ(entries[1].action, "suppress");
  EXPECT_EQ(entries[1].matched, std::optional<uint64_t>(1));
  EXPECT_EQ(entries[5].matched, std::optional<uint64_t>(0));
  EXPECT_TRUE(entries[5].findings.empty());
}

TEST(StageDirectives, MatchingRules) {
  struct Case {
    std::string directive;
    std::string name;
    const core::KindSpec* kind;
    std::initializer_list<std::string> files;
    bool match;
  };
  const Case cases[] = {
      {"note:foo", "foo", &core::KIND_FUNCTIONS, {"a.py"}, true},
      {"note:foo", "foo/bar", &core::KIND_FUNCTIONS, {"a.py"}, true},
      {"note:foo", "bar/foo", &core::KIND_FUNCTIONS, {"a.py"}, true},
      {"note:foo", "foobar", &core::KIND_FUNCTIONS, {"a.py"}, false},
      {"note:foo*", "foobar", &core::KIND_FUNCTIONS, {"a.py"}, true},
      {"note:foo", "foo / bar", &core::KIND_FUNCTIONS, {"a.py"}, false},
      {"note:foo*", "foo / bar", &core::KIND_FUNCTIONS, {"a.py"}, true},
      {"note:a/b", "a/b", &core::KIND_FUNCTIONS, {"a.py"}, true},  // the whole name
      {"note:<functions>foo", "foo", &core::KIND_FUNCTIONS, {"a.py"}, true},
      {"note:<functions>foo", "foo", &core::KIND_METHODS, {"a.py"}, false},
      {"note:<Functions>foo", "foo", &core::KIND_FUNCTIONS, {"a.py"}, false},
      {"note:<FUNCTION>foo", "foo", &core::KIND_FUNCTIONS, {"a.py"}, false},
      {"note:<type-aliases>T", "T", &core::KIND_TYPE_ALIASES, {"a.ts"}, true},
      {"note:*@*b.py", "x", &core::KIND_FUNCTIONS, {"src/a.py", "src/b.py"}, true},
      {"note:*@*b.py", "x", &core::KIND_FUNCTIONS, {"src/a.py", "src/c.py"}, false},
      {"note:*@src/*", "x", &core::KIND_FUNCTIONS, {"./src/a.py"}, false},  // stored path
      {"note:*@", "x", &core::KIND_FUNCTIONS, {"a.py"}, false},
  };
  for (const Case& c : cases) {
    const std::vector<glimra::Directive> ds = parse_all({c.directive});
    // The finding keeps the address of *c.kind, which names a KindSpec that outlives the loop.
    core::Finding f = make_finding(c.name, c.files, Severity::Warning, *c.kind);
    EXPECT_EQ(match_directives_for_finding(ds, f).size(), c.match ? 1u : 0u)
        << c.directive << " vs " << c.name;
  }
}

TEST(StageDirectives, ManyFindingsKeepTheirOrderInParallel) {
  std::vector<core::Finding> findings;
  // 5000 findings f0 to f4999 over seven files; names ending in 0 and names ending in 5 are 500
  // each.
  for (int i = 0; i < 5000; ++i) {
    findings.push_back(
        make_finding("f" + std::to_string(i), {"m" + std::to_string(i % 7) + ".py"}));
  }
  const auto ds = parse_all({"suppress:f*0", "note:f*5=five"});
  const MatchLists lists = stage_directives(findings, ds, ".");
  ASSERT_EQ(lists[0].size(), 500u);
  ASSERT_EQ(lists[1].size(), 500u);
  // Whatever the parallel split, the lists follow finding order: entry k is f(10k) for the
  // suppress and f(10k+5) for the note.
  for (size_t k = 0; k < lists[0].size(); ++k) {
    EXPECT_EQ(lists[0][k].key, "dup-function f" + std::to_string(k * 10));
    EXPECT_EQ(lists[1][k].key, "dup-function f" + std::to_string(k * 10 + 5));
  }
  ASSERT_EQ(findings.size(), 4500u);
  for (size_t k = 0; k < findings.size(); ++k) {
    // Survivor k is f(k + k/9 + 1): k = 0 gives f1, k = 8 gives f9, and k = 9 gives f11, skipping
    // the suppressed f10.
    const size_t i = k + k / 9 + 1;  // the survivors skip every tenth
    ASSERT_EQ(findings[k].name, "f" + std::to_string(i));
    EXPECT_EQ(findings[k].notes.size(), i % 10 == 5 ? 1u : 0u);
  }
}

TEST(DirectiveReport, EntriesPerDirective) {
  // Parsing drops the blanks and the case of " Suppress : foo ", reports the action "settings" as
  // "set", and the `<*>` filter does not appear in the rendered text of the third directive.
  const auto ds = parse_all({" Suppress : foo ", "settings:gpu=on", "note:<*>bar=n"});
  const std::vector<std::string> origins = {"rules.txt:3", "<inline>", "<stdin>:2"};
  MatchLists lists(3);
  lists[0] = {{"dup-function foo", {"a.py"}}, {"dup-xname foo/x", {"b.py", "c.py"}}};
  const auto entries = build_directive_report(ds, origins, lists);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].directive, "suppress:foo");
  EXPECT_EQ(entries[0].origin, "rules.txt:3");
  EXPECT_EQ(entries[0].matched, std::optional<uint64_t>(2));
  EXPECT_EQ(entries[0].findings[1].files, (std::vector<std::string>{"b.py", "c.py"}));
  EXPECT_EQ(entries[1].directive, "set:gpu=on");
  EXPECT_EQ(entries[1].action, "set");
  // A set directive has no match count at all, while a directive with an empty list has a count of
  // 0.
  EXPECT_FALSE(entries[1].matched.has_value());
  EXPECT_EQ(entries[2].directive, "note:bar=n");
  EXPECT_EQ(entries[2].origin, "<stdin>:2");
  EXPECT_EQ(entries[2].matched, std::optional<uint64_t>(0));
  // Empty inputs give an empty report, and with unequal inputs the entry count follows the
  // shortest one.
  EXPECT_TRUE(build_directive_report({}, {}, {}).empty());
  EXPECT_EQ(build_directive_report(ds, origins, MatchLists(1)).size(), 1u);  // shortest list
}

TEST(SettingsPairs, OnlySetDirectivesInOrder) {
  // Only set directives give pairs, whatever the case of the action; a pair keeps just the key,
  // drops any kind filter and `@` part, keeps the value untrimmed, and gives an empty value when
  // there is no `=`.
  const auto ds = parse_all({"suppress:a", "set:max-name-group=256", "SET:<x>gpu@p", "note:b=c",
                             "settings:converge-cap= 5"});
  EXPECT_EQ(
      settings_pairs_from_directives(ds),
      (std::vector<SettingsPair>{{"max-name-group", "256"}, {"gpu", ""}, {"converge-cap", " 5"}}));
}

}  // namespace
}  // namespace quorvel::directives

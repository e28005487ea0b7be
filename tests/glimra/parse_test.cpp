/*
 * Checks the directive parser against fixed texts. parse_directive returns either a Directive or a
 * DirectiveParseError, and each valid case is compared field by field and then rendered with
 * directive_to_text. Invalid texts must give the exact wording of fmt_directive_parse_error, and
 * brace expansion is capped by both alternatives and bytes. Rendered texts must parse back to the
 * same directive. Smaller tests pin parse_action_name, directive_unescape and
 * directive_escape_pattern; the last is checked by glob-matching the escaped text.
 */
#include "glimra/parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace glimra {
namespace {

using A = DirectiveAction;
using std::nullopt;
using Opt = std::optional<std::string>;

// Parsed form of one valid text, plus the text it renders back to.
struct Valid {
  // text is the input; the next five fields are the expected action, kind filter, name source,
  // path source and note, with nullopt meaning the part is absent; rendered is what
  // directive_to_text must give.
  std::string text;
  A action;
  Opt kind;
  std::string name;
  Opt path;
  Opt note;
  std::string rendered;
};

TEST(ParseDirective, ValidTexts) {
  // Name and path keep their escapes as typed (a\@b stays one name), while the kind is unescaped.
  // An explicit <*> parses as no filter and is dropped when rendering, but <\*> is the literal
  // kind "*". In suppress:<a=b>c the `=` comes before any `>`, so the note splits off first: "<a",
  // with no closing bracket, becomes the name and "b>c" the note. Only the first `@` and the first
  // `=` split, so a@b@c has path "b@c".
  const Valid cases[] = {
      {"suppress:foo", A::Suppress, nullopt, "foo", nullopt, nullopt, "suppress:foo"},
      {"  Note : <functions> parse_* @ src/*.py = why not? ", A::Note, "functions", "parse_*",
       "src/*.py", " why not? ", "note:<functions>parse_*@src/*.py= why not? "},
      {"suppress:<*>foo", A::Suppress, nullopt, "foo", nullopt, nullopt, "suppress:foo"},
      {"suppress:<functions", A::Suppress, nullopt, "<functions", nullopt, nullopt,
       "suppress:<functions"},
      {"suppress:<", A::Suppress, nullopt, "<", nullopt, nullopt, "suppress:<"},
      // The kind is unescaped when parsed and escaped again when rendered.
      {"suppress:<a\\>b>c", A::Suppress, "a>b", "c", nullopt, nullopt, "suppress:<a\\>b>c"},
      {"suppress:<a=b>c", A::Suppress, nullopt, "<a", nullopt, "b>c", "suppress:<a=b>c"},
      {"suppress:<a\\=b>c", A::Suppress, "a=b", "c", nullopt, nullopt, "suppress:<a\\=b>c"},
      {"suppress:<a@b>c", A::Suppress, "a@b", "c", nullopt, nullopt, "suppress:<a@b>c"},
      {"suppress:<\\*>c", A::Suppress, "*", "c", nullopt, nullopt, "suppress:<\\*>c"},
      {"suppress:<a\\\\b>c", A::Suppress, "a\\b", "c", nullopt, nullopt, "suppress:<a\\\\b>c"},
      {"suppress:<\\ k>c", A::Suppress, " k", "c", nullopt, nullopt, "suppress:<\\ k>c"},
      {"suppress:foo@", A::Suppress, nullopt, "foo", "", nullopt, "suppress:foo@"},
      {"suppress:a\\@b", A::Suppress, nullopt, "a\\@b", nullopt, nullopt, "suppress:a\\@b"},
      {"suppress:a@b@c", A::Suppress, nullopt, "a", "b@c", nullopt, "suppress:a@b@c"},
      {"note:foo=", A::Note, nullopt, "foo", nullopt, "", "note:foo="},
      {"note:foo", A::Note, nullopt, "foo", nullopt, nullopt, "note:foo"},
      {"note:a=b=c", A::Note, nullopt, "a", nullopt, "b=c", "note:a=b=c"},
      {"suppress:a:b", A::Suppress, nullopt, "a:b", nullopt, nullopt, "suppress:a:b"},
      {"DE-ESCALATE:x", A::DeEscalate, nullopt, "x", nullopt, nullopt, "de-escalate:x"},
      {"deescalate:x", A::DeEscalate, nullopt, "x", nullopt, nullopt, "de-escalate:x"},
      {"De-Escalate:x", A::DeEscalate, nullopt, "x", nullopt, nullopt, "de-escalate:x"},
      {"e-s-c-a-l-a-t-e:x", A::Escalate, nullopt, "x", nullopt, nullopt, "escalate:x"},
      {"settings:gpu=on", A::Set, nullopt, "gpu", nullopt, "on", "set:gpu=on"},
      {"note:a\\=b", A::Note, nullopt, "a\\=b", nullopt, nullopt, "note:a\\=b"},
      {"note:x\u3000=\u00a0y", A::Note, nullopt, "x", nullopt, "\u00a0y", "note:x=\u00a0y"},
      {"suppress:{a,b}*@src/{x,y}/*", A::Suppress, nullopt, "{a,b}*", "src/{x,y}/*", nullopt,
       "suppress:{a,b}*@src/{x,y}/*"},
  };
  for (const Valid& c : cases) {
    SCOPED_TRACE(c.text);
    const DirectiveParseResult r = parse_directive(c.text);
    // The streamed message is evaluated only when the assertion fails, so std::get on the error
    // alternative runs only when the parse really failed.
    ASSERT_TRUE(std::holds_alternative<Directive>(r))
        << fmt_directive_parse_error(std::get<DirectiveParseError>(r));
    const Directive& d = std::get<Directive>(r);
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(d.kind_filter, c.kind);
    EXPECT_EQ(d.name.source, c.name);
    // Paths are compared by source text, so an absent path and the empty path of "foo@" stay
    // distinct.
    EXPECT_EQ(d.path ? Opt(d.path->source) : nullopt, c.path);
    EXPECT_EQ(d.note, c.note);
    // Rendering uses the canonical lower-case action and drops blanks around the parts, yet keeps
    // the note verbatim, as the second case shows.
    EXPECT_EQ(directive_to_text(d), c.rendered);
  }
}

TEST(ParseDirective, InvalidTextsGiveExactMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"suppress foo", "expected `ACTION:\u2026` (no `:` found)"},
      {"", "expected `ACTION:\u2026` (no `:` found)"},
      {"suppress\\:foo", "expected `ACTION:\u2026` (no `:` found)"},
      {"note=x:foo", "`=` appeared before the action `:`"},
      {":foo", "empty action"},
      {"   :foo", "empty action"},
      {"frob:foo", "unknown action \"frob\""},
      {" de_escalate :x", "unknown action \"de_escalate\""},
      {"-:x", "unknown action \"-\""},
      {"\\:x:y", "unknown action \"\\\\:x\""},
      {"a\\b\"c\td:x", "unknown action \"a\\\\b\\\"c\\td\""},
      {"x\x01\u200b\u00e9:y", "unknown action \"x\\u{1}\\u{200b}\u00e9\""},
      {"suppress:<>foo", "empty `<>` kind filter"},
      {"suppress:< >foo", "empty `<>` kind filter"},
      {"suppress:<functions>", "empty name pattern"},
      {"suppress:<*>", "empty name pattern"},
      {"suppress:", "empty name pattern"},
      {"note:=x", "empty name pattern"},
      {"suppress:@src/*", "empty name pattern"},
  };
  for (const auto& [text, message] : cases) {
    const DirectiveParseResult r = parse_directive(text);
    ASSERT_TRUE(std::holds_alternative<DirectiveParseError>(r)) << text;
    EXPECT_EQ(fmt_directive_parse_error(std::get<DirectiveParseError>(r)), message) << text;
  }
  const DirectiveParseResult unknown = parse_directive(" Frob-X :a");
  // The error's text holds the action trimmed but otherwise as typed: not folded to lower case and
  // not stripped of hyphens.
  EXPECT_EQ(std::get<DirectiveParseError>(unknown).text, "Frob-X");
}

TEST(ParseDirective, RefusesExplosiveBraceExpansion) {
  std::string groups;
  // Forty {a,b} groups would expand to 2^40 alternatives, far past the 4096 limit.
  for (int i = 0; i < 40; ++i) groups += "{a,b}";
  const std::pair<std::string, std::string> cases[] = {
      {"suppress:" + groups, "name"},
      {"suppress:x@" + groups, "path"},
      // Few alternatives, but long ones: 4 x 5 MiB.
      {"suppress:{a,b}{c,d}" + std::string(5 << 20, 'x'), "name"},
  };
  // The third case expands to only four alternatives, but each carries 5 << 20 = 5242880 bytes. So
  // 4 x 5242880 = 20971520 passes the 16777216-byte cap, and `which` names the pattern the message
  // must blame.
  for (const auto& [text, which] : cases) {
    const DirectiveParseResult r = parse_directive(text);
    ASSERT_TRUE(std::holds_alternative<DirectiveParseError>(r)) << which;
    const DirectiveParseError& e = std::get<DirectiveParseError>(r);
    EXPECT_EQ(e.kind, DirectiveParseError::Kind::TooManyAlternatives);
    EXPECT_EQ(
        fmt_directive_parse_error(e),
        "brace expansion of the " + which + " pattern exceeds 4096 alternatives or 16777216 bytes");
  }
  // The same long text without braces is one alternative and parses.
  EXPECT_TRUE(std::holds_alternative<Directive>(
      parse_directive("suppress:{a}" + std::string(5 << 20, 'x'))));
}

// Rendering must give a text that parses to the same directive, also where the
// typed text relied on escapes, trimming or an explicit any-kind marker.
TEST(DirectiveToText, RoundTripsThroughTheParser) {
  const std::string texts[] = {
      "suppress:<a\\>b>c",  "suppress:<a\\=b>c=n", "suppress:<\\*>x",   "suppress:<\\\\>x",
      "suppress:<*><a>b",   "suppress:<*><a@b>c",  "suppress:<k><a>b",  "suppress:a\\ @p",
      "note:a\\ =x",        "note:a@p\\ =x",       "note:<\\ k>x=y",    "set:gpu= on ",
      "escalate:a\\@b@c@d", "suppress:<functions", "suppress:<x\\ >y=", "note:x=a=b\\",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const DirectiveParseResult first = parse_directive(text);
    ASSERT_TRUE(std::holds_alternative<Directive>(first));
    const Directive& a = std::get<Directive>(first);
    const std::string rendered = directive_to_text(a);
    const DirectiveParseResult second = parse_directive(rendered);
    ASSERT_TRUE(std::holds_alternative<Directive>(second)) << rendered;
    const Directive& b = std::get<Directive>(second);
    EXPECT_EQ(a.action, b.action) << rendered;
    EXPECT_EQ(a.kind_filter, b.kind_filter) << rendered;
    EXPECT_EQ(a.name.source, b.name.source) << rendered;
    // Presence is compared first, so an absent path never passes for an empty one.
    EXPECT_EQ(a.path.has_value(), b.path.has_value()) << rendered;
    if (a.path && b.path) {
      EXPECT_EQ(a.path->source, b.path->source) << rendered;
    }
    EXPECT_EQ(a.note, b.note) << rendered;
    // Rendering the reparsed directive must give the same text, so one round trip already reaches
    // a fixed point.
    EXPECT_EQ(directive_to_text(b), rendered);
  }
}

TEST(DirectiveEscapePattern, EscapedPathMatchesItselfAndSplitsNowhere) {
  const std::string paths[] = {"./vendor/a=b/c@d/[x]{y,z}*?.py", " lead", "<k>v", "a\\b"};
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    // The escaped path is wrapped in `*` on both sides and followed by a note. Its `=`, `@`,
    // brackets and braces must all be literal, so the note must still be "why" and the path must
    // match p with any text around it.
    const std::string text = "suppress:*@*" + directive_escape_pattern(p) + "*=why";
    const DirectiveParseResult r = parse_directive(text);
    ASSERT_TRUE(std::holds_alternative<Directive>(r));
    const Directive& d = std::get<Directive>(r);
    ASSERT_TRUE(d.path.has_value());
    EXPECT_EQ(d.note, Opt("why"));
    EXPECT_TRUE(glob_is_match(*d.path, "pre" + p + "post"));
    const DirectiveParseResult as_name = parse_directive("note:" + directive_escape_pattern(p));
    ASSERT_TRUE(std::holds_alternative<Directive>(as_name));
    // Escaped and used as a name, "<k>v" must not turn into a kind filter.
    EXPECT_FALSE(std::get<Directive>(as_name).kind_filter.has_value());
    EXPECT_TRUE(glob_is_match(std::get<Directive>(as_name).name, p));
  }
}

TEST(ParseActionName, Spellings) {
  // Spellings ignore case, surrounding blanks and hyphens, and "settings" is also accepted for
  // Set. Underscores are not dropped, and a lone "-", "setting" and the empty string all give
  // nullopt.
  const std::pair<std::string, std::optional<A>> cases[] = {
      {"suppress", A::Suppress},
      {" SUPPRESS ", A::Suppress},
      {"de-escalate", A::DeEscalate},
      {"-deescalate-", A::DeEscalate},
      {"Escalate", A::Escalate},
      {"note", A::Note},
      {"set", A::Set},
      {"Settings", A::Set},
      {"de_escalate", nullopt},
      {"-", nullopt},
      {"setting", nullopt},
      {"", nullopt},
  };
  for (const auto& [text, action] : cases) EXPECT_EQ(parse_action_name(text), action) << text;
}

TEST(DirectiveUnescape, DropsEscapingBackslashes) {
  EXPECT_EQ(directive_unescape("a\\>b"), "a>b");
  EXPECT_EQ(directive_unescape("a\\\\b"), "a\\b");
  // A trailing backslash escapes nothing and is kept.
  EXPECT_EQ(directive_unescape("x\\"), "x\\");
  // A backslash before a multi-byte character is dropped and the whole character is kept.
  EXPECT_EQ(directive_unescape("\\\u00e9t\\\u00e9"), "\u00e9t\u00e9");
}

}  // namespace
}  // namespace glimra

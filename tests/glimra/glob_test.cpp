/*
 * Tests for the glimra glob functions, which first expand braces into a list of alternatives and
 * then compile each alternative into tokens that are matched byte by byte. Brace expansion leaves
 * backslashes in place, and compiling an alternative is what turns an escaped byte into a literal.
 * Alternatives are capped both by count and by total expanded bytes, and glob_new refuses any
 * pattern over either cap. Matching is case-sensitive, and '*' and '?' also match '/'.
 */
#include "glimra/glob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glimra {
namespace {

// Records a failure when glob_new refuses the pattern, then returns a default Glob so the
// remaining expectations still run and report.
Glob compile(std::string_view pattern) {
  std::optional<Glob> g = glob_new(pattern);
  EXPECT_TRUE(g.has_value()) << pattern;
  return g ? std::move(*g) : Glob{};
}

TEST(GlobBraces, ExpandsGroupsInOrderWithoutNesting) {
  struct Case {
    std::string pattern;
    std::vector<std::string> alternatives;
  };
  // A '{' inside a group does not nest. "{a,{b,c}}" closes at the first '}', splits "a,{b,c" into
  // a, {b and c, and appends the trailing "}" to each of them. An unclosed '{' stays literal, and
  // escaped braces and commas keep their backslash.
  const Case cases[] = {
      {"plain", {"plain"}},
      {"", {""}},
      {"a{b,c}d", {"abd", "acd"}},
      {"{a,b}{c,d}", {"ac", "ad", "bc", "bd"}},
      {"x{abc}y", {"xabcy"}},
      {"x{}y", {"xy"}},
      {"a{,b}", {"a", "ab"}},
      {"{a,{b,c}}", {"a}", "{b}", "c}"}},
      {"{a,b", {"{a,b"}},
      {"\\{a,b}", {"\\{a,b}"}},
      {"{a\\,b,c}", {"a\\,b", "c"}},
      {"p{1,2}q{x}r{", {"p1qxr{", "p2qxr{"}},
      {"{a,b}\\}{c}", {"a\\}c", "b\\}c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_expand_braces(c.pattern), c.alternatives) << c.pattern;
    // The count must agree with the real expansion, so callers can check the caps without
    // expanding the pattern.
    EXPECT_EQ(glob_alternative_count(c.pattern), c.alternatives.size()) << c.pattern;
  }
}

TEST(GlobBraces, RefusesPatternsBeyondTheCap) {
  // 2^12 = 4096 alternatives is the most allowed; one more group doubles past it.
  std::string at_cap;
  for (int i = 0; i < 12; ++i) at_cap += "{a,b}";
  EXPECT_EQ(glob_alternative_count(at_cap), MAX_GLOB_ALTERNATIVES);
  const std::optional<Glob> ok = glob_new(at_cap);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->alternatives.size(), MAX_GLOB_ALTERNATIVES);
  EXPECT_TRUE(glob_is_match(*ok, "abababababab"));

  // Exponential input: 64 groups would be 2^64 alternatives; counting saturates.
  std::string huge;
  for (int i = 0; i < 64; ++i) huge += "{a,b}";
  // The count stops at the cap plus one instead of overflowing, so any value above the cap simply
  // means too many.
  EXPECT_EQ(glob_alternative_count(huge), MAX_GLOB_ALTERNATIVES + 1);
  EXPECT_FALSE(glob_new(huge).has_value());
  EXPECT_FALSE(glob_new(at_cap + "{x,y}").has_value());
  // Many single-alternative groups multiply to one and stay cheap.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "{a}";
  EXPECT_EQ(glob_alternative_count(many), 1u);
  EXPECT_TRUE(glob_expansion_fits(many));

  // The byte limit: 4096 alternatives of 4 KiB each exactly fill it; one more
  // byte in the tail goes over.
  const std::string tail(MAX_GLOB_EXPANDED_BYTES / MAX_GLOB_ALTERNATIVES - 12, 't');
  // Each alternative of at_cap takes 12 bytes from its groups, so the tail brings each one to
  // exactly MAX_GLOB_EXPANDED_BYTES / 4096 bytes. The 4096 alternatives then total the byte limit
  // exactly.
  EXPECT_TRUE(glob_expansion_fits(at_cap + tail));
  EXPECT_FALSE(glob_expansion_fits(at_cap + tail + "t"));
  EXPECT_FALSE(glob_new(at_cap + tail + "t").has_value());
}

TEST(GlobCompile, ClassesRangesAndEscapes) {
  using K = ClassItem::Kind;
  // Reads as a, '*', '?', escaped '*', then a negated class where a leading ']' is a member and a
  // trailing '-' is literal. Next comes [a-] with a literal '-', and a lone trailing backslash
  // that becomes a literal.
  const GlobAlternative tokens = glob_compile_alternative("a*?\\*[!]x-z-][a-]\\");
  ASSERT_EQ(tokens.size(), 7u);
  EXPECT_EQ(tokens[0].kind, GlobToken::Kind::Literal);
  EXPECT_EQ(tokens[0].byte, 'a');
  EXPECT_EQ(tokens[1].kind, GlobToken::Kind::Star);
  EXPECT_EQ(tokens[2].kind, GlobToken::Kind::AnyOne);
  EXPECT_EQ(tokens[3].kind, GlobToken::Kind::Literal);
  EXPECT_EQ(tokens[3].byte, '*');
  EXPECT_EQ(tokens[4].kind, GlobToken::Kind::Class);
  EXPECT_TRUE(tokens[4].negated);
  const std::vector<ClassItem> items4 = {
      {K::Single, ']', ']'}, {K::Range, 'x', 'z'}, {K::Single, '-', '-'}};
  EXPECT_EQ(tokens[4].items, items4);
  EXPECT_FALSE(tokens[5].negated);
  const std::vector<ClassItem> items5 = {{K::Single, 'a', 'a'}, {K::Single, '-', '-'}};
  EXPECT_EQ(tokens[5].items, items5);
  EXPECT_EQ(tokens[6].kind, GlobToken::Kind::Literal);
  EXPECT_EQ(tokens[6].byte, '\\');

  // An unclosed class leaves a literal '[' and compiles the rest as ordinary bytes.
  const GlobAlternative unclosed = glob_compile_alternative("[a*");
  ASSERT_EQ(unclosed.size(), 3u);
  EXPECT_EQ(unclosed[0].byte, '[');
  EXPECT_EQ(unclosed[2].kind, GlobToken::Kind::Star);
  // Multi-byte characters are one token per byte.
  EXPECT_EQ(glob_compile_alternative("\xc3\xa9").size(), 2u);
}

// After an unclosed '[' every later '[' is a literal too; a long run of them
// compiles in one pass (quadratic work here would time the suite out).
TEST(GlobCompile, UnclosedBracketsStayLiteralInOnePass) {
  const std::string run(1'000'000, '[');
  const GlobAlternative tokens = glob_compile_alternative(run);
  ASSERT_EQ(tokens.size(), run.size());
  EXPECT_EQ(tokens.front().kind, GlobToken::Kind::Literal);
  EXPECT_EQ(tokens.back().byte, '[');
  // Shows the literal run still matches byte for byte: with one '[' fewer and no tail, the text is
  // too short.
  const Glob g = compile("x" + run + "*");
  EXPECT_TRUE(glob_is_match(g, "x" + run + "tail"));
  EXPECT_FALSE(glob_is_match(g, "x" + run.substr(1)));

  struct Case {
    std::string pattern;
    std::string text;
    bool match;
  };
  // Closed classes before the first unclosed '[' still act as classes.
  const Case cases[] = {
      {"[ab][", "a[", true}, {"[ab][", "[ab][", false}, {"[[a]", "a", true},
      {"[[a]", "[", true},   {"[![a", "[![a", true},    {"[\\]a", "[]a", true},
      {"[a[b]", "[", true},  {"[a[b]", "b", true},      {"[]x[", "]x[", false},
      {"[]x[]", "x", true},  {"[]x[]", "]x[]", false},  {"[x\\]", "[x]", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_is_match(compile(c.pattern), c.text), c.match)
        << "pattern " << c.pattern << " text " << c.text;
  }
}

TEST(GlobMatch, ByteWiseEdgeCases) {
  struct Case {
    std::string pattern;
    std::string text;
    bool match;
  };
  const Case cases[] = {
      {"*", "", true},
      {"*", "anything/at/all", true},
      {"**", "", true},
      {"**", "xy", true},
      {"a*", "a/b/c", true},
      {"?", "/", true},
      {"", "", true},
      {"", "a", false},
      {"a{b,c}d", "acd", true},
      {"a{b,c}d", "ad", false},
      {"{a,b", "{a,b", true},
      {"{a,b", "a", false},
      {"\\{a,b}", "{a,b}", true},
      {"\\{a,b}", "a", false},
      {"{a\\,b,c}", "a,b", true},
      {"{a\\,b,c}", "c", true},
      {"{a\\,b,c}", "a", false},
      {"{a,{b,c}}", "{b}", true},
      {"{a,{b,c}}", "b", false},
      {"[abc]", "b", true},
      {"[a-c]", "b", true},
      {"[!d-z]", "b", true},
      {"[!a-c]", "b", false},
      {"[]a]", "]", true},
      {"[!]a]", "]", false},
      {"[!]a]", "b", true},
      {"[a\\-c]", "-", true},
      {"[a\\-c]", "c", true},
      {"[a\\-c]", "b", false},
      {"[z-a]", "a", false},
      {"[z-a]", "z", false},
      {"[abc", "[abc", true},
      {"[abc", "a", false},
      {"[]", "[]", true},
      {"[!]", "[!]", true},
      {"?", "\xc3\xa9", false},
      {"??", "\xc3\xa9", true},
      {"caf?", "caf\xc3\xa9", false},
      {"caf??", "caf\xc3\xa9", true},
      {"abc\\", "abc\\", true},
      {"abc\\", "abc", false},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"Foo", "foo", false},
      {"[\x80-\xff]", "\xc3", true},
      {"[!\x01-\x7f]", "\xff", true},
      {"*a*b", "xaxxbxb", true},
      {"*a*b", "xaxxbx", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_is_match(compile(c.pattern), c.text), c.match)
        << "pattern " << c.pattern << " text " << c.text;
  }
}

// Verdicts of Python's fnmatch.fnmatchcase, generated once by gen_fnmatch_cases.py
// over ASCII patterns without backslashes or braces, where the two agree.
TEST(GlobMatch, AgreesWithFnmatchTable) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // The included file supplies rows of pattern, text and expected verdict.
  static const Case cases[] = {
#include "fnmatch_cases.inc"
  };
  size_t checked = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(glob_is_match(compile(c.pattern), c.text), c.match)
        << "pattern " << c.pattern << " text " << c.text;
    ++checked;
  }
  // An empty or cut-short table would let the loop pass while checking nothing.
  EXPECT_GT(checked, 1000u);
}

TEST(GlobEscape, EscapedTextMatchesOnlyItself) {
  const std::string texts[] = {"src/a*b?[c]{d,e}\\f.py", "plain/path.rs", "{,}", ""};
  for (const std::string& t : texts) {
    // Escaping must not produce braces that expand, so every special byte in the text has to
    // become a literal.
    const Glob g = compile(glob_escape(t));
    EXPECT_EQ(g.alternatives.size(), 1u) << t;
    EXPECT_TRUE(glob_is_match(g, t)) << t;
    EXPECT_FALSE(glob_is_match(g, t + "x")) << t;
  }
  // The escaped '?' is a literal, so it does not match 'b'.
  EXPECT_FALSE(glob_is_match(compile(glob_escape("a?c")), "abc"));
}

}  // namespace
}  // namespace glimra
